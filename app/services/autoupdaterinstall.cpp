// The second half of an update: the temporary copy, the downloads, the
// installer programs and the replacement of the program's files with
// backups and a revert.

#include "app/services/autoupdater.h"

#include "app/services/updateerrors.h"
#include "app/services/updateplatform.h"
#include "app/services/updatesignature.h"
#include "app/startup/applicationutils.h"
#include "app/startup/localserver.h"
#include "app/startup/updatepolicy.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/progressentry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace UpdateErrors;

namespace {

// The SHA-256 sum of a file's bytes in lower-case hexadecimal; empty when it
// cannot be read.
QString sha256Of(QFile& file)
{
    // A file that is already open is hashed from its current position, so callers pass it freshly
    // opened. A file opened here is left open; closing it is the caller's job.
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() reads to the end of the file and returns false when a read fails, so the sum of
    // half a file is never handed back as a result.
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

const QString RunningVersion = QStringLiteral("2.0.3");
// installerProgress() divides the tick count by 60, so its curve is laid out in minutes only while
// a tick lasts one second. Changing this interval changes the pace of the bar.
constexpr int InstallerTickMs = 1000;
constexpr int RestoreAttempts = 5;
// Masked out of the folder's permissions for new files that are not programs: a folder with 0755
// gives a plain file 0644.
constexpr QFileDevice::Permissions ExecutePermissions(QFileDevice::ExeOwner | QFileDevice::ExeUser
                                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther);

// Downloads under way at once; the others wait for their turn, so that an
// update of many large files holds a few buffers, not every file.
constexpr int MaxParallelDownloads = 2;
// What the network layer may hold of one download before it is written.
constexpr qint64 DownloadBufferBytes = 1024 * 1024;

// This pause and the two hooks below belong to the whole process, not to one AutoUpdater, so a
// value set through the static setters applies to later runs of every instance.
int restorePauseMs = 1000;
std::function<qint64(const QString&)> availableSpaceHook;
std::function<void(const QString&)> beforeMoveHook;

// Creates the folders between root and the folder of path. The ".." parts
// are dropped, not resolved: the paths given here were checked before.
bool ensureTempPathExists(QString path, const QString& root)
{
    path.remove(QStringLiteral(".."));
    const int separator = path.lastIndexOf(QLatin1Char('/'));
    // Expects path to begin with root and a slash. With root "/tmp/u" and path "/tmp/u/a/b/f.txt"
    // the folder is "/tmp/u/a/b/", and cutting root.size() + 1 = 7 characters leaves "a/b/". A
    // file directly in root leaves nothing, and there is nothing to create.
    QString folder = separator >= 0 ? path.left(separator + 1) : QString();
    folder = folder.mid(root.size() + 1);
    if (folder.isEmpty())
        return true;
    return QDir(root).mkpath(folder);
}

// What the volume holding path offers, or -1 when it is not known.
qint64 availableBytes(const QString& path, QString* volumeName)
{
    QStorageInfo info(path);
    if (volumeName)
        *volumeName = info.displayName();
    // A hook result of zero or more replaces the real figure; a negative one falls through to the
    // volume itself. Callers skip their space check on -1, so an unknown volume does not stop an
    // update.
    if (availableSpaceHook) {
        const qint64 bytes = availableSpaceHook(path);
        if (bytes >= 0)
            return bytes;
    }
    if (!info.isValid() || !info.isReady())
        return -1;
    return info.bytesAvailable();
}

bool existsOrIsLink(const QString& path)
{
    // exists() follows links and is false for a link whose target is gone, hence the second test.
    // Without it a dangling link would look like a free name, would not be backed up, and the
    // rename onto it would fail.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The path with its folders resolved but not its own name: removing a link
// removes the link, not what it points to.
QString resolvedFolderPath(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    // canonicalFilePath() is empty for a folder that does not exist yet; the cleaned absolute path
    // then stands in, so paths the update is still to create can be compared too.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

bool sameFile(const QString& one, const QString& other)
{
    return resolvedFolderPath(one) == resolvedFolderPath(other);
}

// Whether following the link at path, through the update's own links and
// the links already on disk, comes back to a link it passed.
bool linkChainLoops(const QString& path, const QHash<QString, QString>& newLinks)
{
    // The keys of newLinks must come from resolvedFolderPath(), because the lookup uses that form.
    // If the update links a to b and b on disk links to a, the walk passes a, then b, and meets a
    // again: a loop. A chain that reaches something other than a link ends with false.
    QSet<QString> passed;
    QString current = resolvedFolderPath(path);
    for (int step = 0; step < 64; ++step) {
        if (passed.contains(current))
            return true;
        passed.insert(current);
        QString target;
        // The update's own link wins over what the disk holds under the same name, since the chain
        // is judged as it will be after the update.
        if (newLinks.contains(current))
            target = newLinks.value(current);
        else if (QFileInfo(current).isSymLink())
            target = QFile::symLinkTarget(current);
        else
            return false;
        // Targets from the update are stored as given and may be relative to the link's folder, so
        // they are made absolute before the next step.
        if (QDir::isRelativePath(target))
            target = QFileInfo(current).absolutePath() + QLatin1Char('/') + target;
        current = resolvedFolderPath(target);
    }
    // Longer than any chain a program folder needs.
    return true;
}

} // namespace

// One download on its way to disk: a temporary file beside its target, put
// in place only once its checksum is right, and the checksum of what was
// written so far.
struct AutoUpdater::DownloadSink
{
    explicit DownloadSink(const QString& target)
        : target(target)
        , file(target)
    {
    }

    const QString target;
    SaveFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    // Stays at -1 until a successful reply names its length, so a download of unknown length adds
    // nothing to the space check. With 10 announced and 4 written, 6 bytes are still needed.
    qint64 announced = -1;
    qint64 written = 0;
};

void AutoUpdater::setRestorePause(int ms)
{
    restorePauseMs = ms;
}

void AutoUpdater::setAvailableSpaceHook(std::function<qint64(const QString&)> hook)
{
    availableSpaceHook = std::move(hook);
}

// installFiles() calls the hook for each file once the old one has been backed up and before the
// new one is moved in, the moment at which a failure has something to revert.
void AutoUpdater::setBeforeMoveHook(std::function<void(const QString&)> hook)
{
    beforeMoveHook = std::move(hook);
}

int AutoUpdater::installerProgress(int ticks)
{
    // The download fills the first half of an installer's entry and this curve the second. Tick 0
    // gives 50, tick 1 gives 54 (the curve is about 0.091), tick 60 gives 99. It rises fast and
    // then flattens, as the real duration is unknown.
    const double curve = 1.0 - std::pow(10.0, -2.5 * double(float(ticks) / 60.0f));
    // The curve reaches 100 in double precision after a few minutes; only
    // the installer's end may complete its entry.
    return std::min(99, int(50.0 + 50.0 * curve));
}

QString AutoUpdater::getUpdateDataPath() const
{
    return updateDataDir ? updateDataDir->path() : QString();
}

bool AutoUpdater::isSafeRelativePath(const QString& root, const QString& path)
{
    // The test for ".." looks at the text, not at path parts, so a harmless name such as
    // "a..b.txt" is refused as well. With an empty root this check on the text is the whole test.
    if (path.isEmpty() || path.contains(QStringLiteral("..")) || !QDir::isRelativePath(path)
        || path.startsWith(QLatin1Char('~')) || path.contains(QLatin1Char('\\')))
        return false;
    if (root.isEmpty())
        return true;
    // A folder on the way may be a link that leads elsewhere: the deepest
    // part that exists is resolved, the rest is plain names.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    QString existing = QDir::cleanPath(root + QLatin1Char('/') + path);
    // Climbs until something exists, but not above root. With root "/opt/app" and path
    // "new/x.txt", neither part existing, it stops at "/opt/app" and the path is accepted.
    // existsOrIsLink() makes it stop at a dangling link too, instead of climbing past it and
    // missing where it leads.
    while (!existsOrIsLink(existing) && existing.size() > root.size())
        existing = QFileInfo(existing).path();
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty()) // a dangling link
        resolved = QFileInfo(QFileInfo(existing).symLinkTarget()).absoluteFilePath();
    // The slash matters: without it "/opt/app2/x" would count as lying inside "/opt/app".
    return resolved == canonicalRoot || resolved.startsWith(canonicalRoot + QLatin1Char('/'));
}

QString AutoUpdater::installationFolder(bool* fromBundle) const
{
    QString folder = QFileInfo(applicationPath).absolutePath();
    // In a bundle the executable lies one level below the folder the update works on: for
    // "/Apps/Demo.app/Contents/MacOS/demo" the result is "/Apps/Demo.app/Contents". Elsewhere it
    // is the executable's own folder.
    const bool bundle = QFileInfo(folder).fileName() == QLatin1String("MacOS");
    if (bundle)
        folder = QFileInfo(folder).absolutePath();
    if (fromBundle)
        *fromBundle = bundle;
    return folder;
}

bool AutoUpdater::offerIsSigned()
{
    if (offerVerified)
        return true;
    fail(Error(UpdateSignature::publicKey().isEmpty() ? updatenokeyerr : updatesignerr), false);
    return false;
}

bool AutoUpdater::namesSha256Sums()
{
    // Collects every entry without a SHA-256 sum, so that one message names them all. Later steps
    // compare these sums with SHA-256 text, and a sum of another kind could not match.
    QStringList unsummed;
    for (const UpdateFileData& file : updateFiles) {
        if (!UpdateSignature::isSha256(file.checksum))
            unsummed.append(file.path);
    }
    // When runUpdate() calls this, the list holds the installers alone; the program's files are
    // added after the checks. deleteFiles is left out because its entries may carry "force" in
    // place of a sum.
    for (const DownloadEntry& entry : downloadEntries) {
        if (entry.isInstaller && !UpdateSignature::isSha256(entry.file.checksum))
            unsummed.append(entry.file.path);
    }
    if (unsummed.isEmpty())
        return true;
    fail(Error(verificationerr, QList<Error>{Error(updatesumerr, {unsummed.join(QStringLiteral(", "))})}), false);
    return false;
}

bool AutoUpdater::validateServerPaths()
{
    // Two bases are in play: updates, deletions and links are relative to the installation folder,
    // copyFiles to the executable's folder. In a bundle these differ. The first bad path is kept
    // in bad and is the one reported.
    const QString root = installationFolder();
    const QString programFolder = QFileInfo(applicationPath).absolutePath();
    QString bad;
    for (const DownloadEntry& entry : downloadEntries) {
        // Stored in a fresh folder of their own.
        if (bad.isEmpty() && entry.isInstaller && !isSafeRelativePath(QString(), entry.file.path))
            bad = entry.file.path;
    }
    for (const UpdateFileData& file : updateFiles) {
        if (bad.isEmpty() && !isSafeRelativePath(root, file.path))
            bad = file.path;
    }
    for (const UpdateFileData& file : deleteFiles) {
        if (bad.isEmpty() && !isSafeRelativePath(root, file.path))
            bad = file.path;
    }
    // All links are gathered before one is judged, because a link of the update may point to
    // another one that is not on disk yet.
    QHash<QString, QString> newLinks;
    for (const LinkData& link : updateLinks)
        newLinks.insert(resolvedFolderPath(root + QLatin1Char('/') + link.path), link.target);
    for (const LinkData& link : updateLinks) {
        if (!bad.isEmpty())
            break;
        if (linkChainLoops(root + QLatin1Char('/') + link.path, newLinks)) {
            bad = link.path;
            break;
        }
        if (!isSafeRelativePath(root, link.path)) {
            bad = link.path;
        } else {
            // A link's target is read from the link's own folder.
            const QString linkFolder = QFileInfo(root + QLatin1Char('/') + link.path).path();
            // For the link "lib/x.so" with the target "y.so" the folder is "lib" and the path
            // tested is "lib/y.so"; for a link directly in root relativeFilePath() gives "." and
            // the target is used as it is.
            const QString relativeFolder = QDir(root).relativeFilePath(linkFolder);
            const QString target = relativeFolder == QLatin1String(".") ? link.target
                                                                         : relativeFolder + QLatin1Char('/') + link.target;
            // The bare target is tested as well as the joined one: joining would hide an absolute
            // target such as "/etc/x", which would become "lib//etc/x" and look relative.
            if (!isSafeRelativePath(root, link.target) || !isSafeRelativePath(root, target))
                bad = link.target;
        }
    }
    for (const QString& name : copyFiles) {
        if (bad.isEmpty() && !isSafeRelativePath(programFolder, name))
            bad = name;
    }
    if (bad.isEmpty())
        return true;
    fail(Error(downloaderr, QList<Error>{Error(invpatherr, {bad})}), false);
    return false;
}

bool AutoUpdater::keepsOwnExecutable()
{
    const QString root = installationFolder();
    for (const UpdateFileData& file : deleteFiles) {
        // sameFile() compares resolved folders but not a resolved last name, so the link the
        // program was started through and the file behind it are two separate comparisons. An
        // empty canonical path means there is no such file to compare.
        const QString path = root + QLatin1Char('/') + file.path;
        // Also the file the program's path leads to when that is a link.
        const QString program = QFileInfo(applicationPath).canonicalFilePath();
        if (!sameFile(path, applicationPath) && (program.isEmpty() || !sameFile(path, program)))
            continue;
        // Deletions come last: nothing the update brings could take its
        // place afterwards.
        qWarning().noquote() << QStringLiteral("The update would delete the program's executable '%1' (entry '%2', "
                                               "checksum %3): refused.")
                                    .arg(applicationPath, file.path, file.checksum);
        fail(wrapText(updaterr, tr("The update would delete the program's own executable %1. Nothing was changed.")
                                    .arg(applicationPath)),
             false);
        return false;
    }
    return true;
}

bool AutoUpdater::programFolderWritable() const
{
    // Tried, not read from the permission bits: those say nothing for
    // read-only mounts and for the administrator.
    QTemporaryFile probe(installationFolder() + QStringLiteral("/.mirabo-update-XXXXXX"));
    return probe.open();
}

void AutoUpdater::startUpdate(const QString& newSceneToReopen)
{
    if (!updaterInstallsUpdates()) {
        qWarning().noquote() << "Not updating:" << packageManagerUpdatesText();
        return;
    }
    if (!copyFiles.isEmpty()) {
        if (!validateServerPaths()) {
            show();
            return;
        }
        // Until setAutoRemove(false) below, each early return deletes the half-made copy through
        // this object's destructor.
        QTemporaryDir copy(localServer.getTempFolderPath(QStringLiteral("updatecopy")));
        Error error;
        if (!copy.isValid()) {
            error = wrapText(cpupdaterr, copy.errorString());
        } else {
            const QDir source(QFileInfo(applicationPath).absolutePath());
            // The sizes are added up before the first copy, so that a volume that is too small is
            // reported at once and not after part of the files has been written.
            qint64 total = 0;
            for (const QString& name : copyFiles)
                total += QFileInfo(source.filePath(name)).size();
            QString volume;
            const qint64 available = availableBytes(copy.path(), &volume);
            if (available >= 0 && available < total) {
                error = Error(nospaceupdaterr, {humanReadableFileSize(total), volume});
            } else {
                for (QString name : copyFiles) {
                    name.remove(QStringLiteral(".."));
                    const QString from = source.filePath(name);
                    const QString to = copy.path() + QLatin1Char('/') + name;
                    if (!ensureTempPathExists(to, copy.path())) {
                        error = Error(cpupdaterr2);
                        break;
                    }
                    QFile file(from);
                    if (!file.copy(to)) {
                        error = fileErrorToError(file);
                        error.specify(cpupdaterr3, {name, to});
                        break;
                    }
                }
            }
        }
        if (error.isError()) {
            ErrorDialog dialog(parentWidget() ? parentWidget() : this);
            dialog.exec(Error(updaterr, QList<Error>{error}));
            return;
        }
        // Nothing starts the copy on this platform; the stale-data clean-up
        // removes it once this instance is gone.
        copy.setAutoRemove(false);
    }
    sceneToReopen = newSceneToReopen;
    fetchChangelog();
    runUpdate();
}

void AutoUpdater::runUpdate()
{
    // Each run has its own progress entry: a failed one stays cancelled.
    makeProgressEntry();
    updateFinished = false;
    show();
    // A failed run leaves its files in the list and its installers half
    // done: a new run starts from the reply's installers again.
    downloadEntries.erase(std::remove_if(downloadEntries.begin(), downloadEntries.end(),
                                         [](const DownloadEntry& entry) { return !entry.isInstaller; }),
                          downloadEntries.end());
    for (DownloadEntry& entry : downloadEntries) {
        entry.progress = 0;
        entry.size = 0;
        entry.localPath.clear();
    }
    pendingInstallers.clear();

    if (!programFolderWritable()) {
        fail(wrapText(updaterr, tr("The program's folder cannot be written: update it with the system's package "
                                   "manager.")),
             false);
        return;
    }
    // The order counts, because the chain stops at the first check that fails and each check
    // reports its own failure. Nothing is downloaded before all four have passed.
    if (!offerIsSigned() || !validateServerPaths() || !keepsOwnExecutable() || !namesSha256Sums())
        return;

    const QString base = QFileInfo(applicationPath).absolutePath();
    // A file whose local copy already has the offered checksum is not fetched. One that is missing
    // or unreadable has no hash and is downloaded.
    for (const UpdateFileData& file : updateFiles) {
        QFile local(base + QLatin1Char('/') + file.path);
        QString hash;
        if (local.open(QIODevice::ReadOnly)) {
            hash = sha256Of(local);
            local.close();
        }
        if (!hash.isEmpty() && hash == file.checksum)
            continue;
        DownloadEntry entry;
        entry.file = file;
        // Files are appended after the installers, so installers have the lowest indexes and are
        // fetched first. The callbacks keep an index into this list, so it must not be reordered
        // or shortened while downloads or installers are running.
        downloadEntries.push_back(entry);
    }

    progressEntry->setInfoText(tr("Downloading new files"), 3);
    mainButton->setEnabled(true);
    if (!downloadManager)
        downloadManager = new QNetworkAccessManager(this);
    // Each entry is worth 100 steps: three entries give a range of 0 to 300, and
    // updateTotalProgress() sets the sum of the entries.
    progressEntry->setRange(0, 100 * int(downloadEntries.size()));

    // Replacing the old object removes the folder of an earlier run along with what it had
    // downloaded.
    updateDataDir = std::make_unique<QTemporaryDir>(localServer.getTempFolderPath(QStringLiteral("updatedata")));
    if (!updateDataDir->isValid()) {
        fail(wrapText(tmpupdateerr, updateDataDir->errorString()), false);
        return;
    }

    if (downloadEntries.empty()) {
        // Nothing to fetch: links and deletions may still be due.
        finalizeUpdate();
        return;
    }
    nextDownload = 0;
    runningDownloads = 0;
    downloadSinks.clear();
    startNextDownloads();
}

void AutoUpdater::startNextDownloads()
{
    // With five entries, 0 and 1 start at once, and 2 starts when either of them has finished. A
    // request that is refused ends the loop, since startDownload() has then already failed the
    // run.
    while (runningDownloads < MaxParallelDownloads && nextDownload < int(downloadEntries.size())
           && !progressEntry->wasCanceled()) {
        if (!startDownload(nextDownload++))
            return;
    }
}

bool AutoUpdater::startDownload(int index)
{
    const DownloadEntry& entry = downloadEntries[size_t(index)];
    QUrl url(filesUrl);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("file"), entry.file.path);
    query.addQueryItem(QStringLiteral("version"), newVersion);
    url.setQuery(query);
    QString refusal;
    QNetworkReply* reply = request(downloadManager, url.toString(QUrl::FullyEncoded), Fetch::File, &refusal);
    if (!reply) {
        fail(Error(downloaderr, QList<Error>{Error(downloadfileerr, {entry.file.path, refusal})}), false);
        return false;
    }
    ++runningDownloads;
    // A QPointer turns null when the entry is deleted, so a late signal of an earlier run cannot
    // match the current entry by accident.
    const QPointer<ProgressEntry> run(progressEntry);
    // The callbacks share ownership of the sink, while downloadSinks holds a plain pointer for the
    // space check. That pointer must leave the hash before the sink dies, which the finished
    // handler does before anything else.
    auto sink = std::make_shared<DownloadSink>(updateDataDir->path() + QLatin1Char('/') + entry.file.path);
    downloadSinks.insert(index, sink.get());
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, index, run, sink] {
        if (run == progressEntry)
            handleDownloadHeaders(reply, index, *sink);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, index, run, sink] {
        if (run == progressEntry)
            handleDownloadData(reply, index, *sink);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, index, run](qint64 received, qint64 total) {
        if (run == progressEntry)
            handleDownloadProgress(reply, index, received, total);
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, index, run, sink] {
        if (run != progressEntry) {
            reply->deleteLater();
            return;
        }
        if (downloadSinks.value(index) == sink.get())
            downloadSinks.remove(index);
        // Gives the slot back before the result is handled, so that startNextDownloads() can fill
        // it. A leftover of an earlier run returns above without this step, because runUpdate()
        // has already set the counter to 0.
        --runningDownloads;
        handleDownloadFinished(reply, index, *sink);
        startNextDownloads();
    });
    return true;
}

void AutoUpdater::handleDownloadHeaders(QNetworkReply* reply, int index, DownloadSink& sink)
{
    if (progressEntry->wasCanceled())
        return;
    // A redirect's headers say nothing of the file.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (status < 200 || status >= 300 || !known || announced < 0)
        return;
    sink.announced = announced;
    // Checked before a byte is written: the downloads under way are all
    // going to the same volume, and each still needs what it has not
    // written yet.
    qint64 needed = 0;
    // Adds up what is still to come, not full sizes, since written bytes are already missing from
    // the free space. One download with 100 MB announced and 40 written and a second with 50
    // announced need 60 + 50 = 110 MB.
    for (const DownloadSink* other : std::as_const(downloadSinks)) {
        if (other->announced > other->written)
            needed += other->announced - other->written;
    }
    QString volume;
    const qint64 available = availableBytes(updateDataDir->path(), &volume);
    if (available >= 0 && available < needed) {
        fail(Error(downloaderr, QList<Error>{Error(nospaceupdaterr, {humanReadableFileSize(needed), volume})}), false);
        reply->abort();
        return;
    }
    Q_UNUSED(index);
}

bool AutoUpdater::handleDownloadData(QNetworkReply* reply, int index, DownloadSink& sink)
{
    // False means that the run has failed or was cancelled and the caller must stop; true also
    // covers the cases where there was nothing to read or the data was left alone.
    if (progressEntry->wasCanceled())
        return false;
    const DownloadEntry& entry = downloadEntries[size_t(index)];
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() <= 0)
        return true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that the reply carries no HTTP status; its data is accepted.
    if (status != 0 && (status < 200 || status >= 300))
        return true; // an error page: the reply fails when it ends
    // Opened with the first data, not with the request, so a reply without a body leaves no file
    // and is recognised later by written being 0.
    if (!sink.file.isOpen()) {
        if (!QDir().mkpath(QFileInfo(sink.target).absolutePath())) {
            fail(Error(downloaderr, QList<Error>{Error(downloadpatherr, {entry.file.path})}), false);
            reply->abort();
            return false;
        }
        if (!sink.file.open(QIODevice::WriteOnly)) {
            fail(Error(downloaderr, QList<Error>{fileErrorToError(sink.file)}), false);
            reply->abort();
            return false;
        }
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray block = reply->read(DownloadBufferBytes);
        if (block.isEmpty())
            break;
        // Hashing each block as it passes spares a second read of the file at the end, and it
        // covers exactly the bytes handed to write().
        sink.hash.addData(block);
        if (sink.file.write(block) != block.size()) {
            fail(Error(updatewriteerr, QList<Error>{fileErrorToError(sink.file)}), false);
            reply->abort();
            return false;
        }
        sink.written += block.size();
    }
    return true;
}

void AutoUpdater::updateTotalProgress()
{
    int total = 0;
    for (const DownloadEntry& entry : downloadEntries)
        total += entry.progress;
    progressEntry->setValue(total);
}

void AutoUpdater::handleDownloadProgress(QNetworkReply* reply, int index, qint64 received, qint64 total)
{
    if (progressEntry->wasCanceled()) {
        reply->abort();
        return;
    }
    // An unannounced length (negative) moves nothing until the end.
    if (total <= 0)
        return;
    DownloadEntry& entry = downloadEntries[size_t(index)];
    qDebug().noquote() << QStringLiteral("[%1/%2] %3").arg(received).arg(total).arg(entry.file.path);
    // An installer's download counts for half of its entry: 30 of 40 bytes give 37 for an
    // installer and 75 for a plain file. The clamp holds the value in range if more arrives than
    // was announced.
    const double share = entry.isInstaller ? 0.5 : 1.0;
    entry.progress = std::clamp(int(double(received) / double(total) * 100.0 * share), 0, int(100 * share));
    updateTotalProgress();
}

void AutoUpdater::handleDownloadFinished(QNetworkReply* reply, int index, DownloadSink& sink)
{
    reply->deleteLater();
    if (progressEntry->wasCanceled())
        return;
    DownloadEntry& entry = downloadEntries[size_t(index)];
    // What the last report left behind.
    if (reply->error() == QNetworkReply::NoError && !handleDownloadData(reply, index, sink))
        return;
    // A reply that succeeds but brings no byte counts as a failure too, so an empty file cannot be
    // delivered this way.
    if (reply->error() != QNetworkReply::NoError || sink.written == 0) {
        const QString reason =
            reply->error() != QNetworkReply::NoError ? replyErrorText(reply) : tr("Nothing to download.");
        fail(Error(downloaderr, QList<Error>{Error(downloadfileerr, {entry.file.path, reason})}), false);
        return;
    }

    const QString& target = sink.target;
    const QString hash = QString::fromLatin1(sink.hash.result().toHex());
    // Compared before commit(), so a file with the wrong sum is not put in place under its target
    // name.
    if (hash != entry.file.checksum) {
        fail(Error(verificationerr,
                   QList<Error>{Error(verificationerr2, {QFileInfo(target).absoluteFilePath(), hash, entry.file.checksum})}),
             false);
        return;
    }
    if (!sink.file.commit()) {
        fail(Error(updatewriteerr, QList<Error>{fileErrorToError(sink.file)}), false);
        return;
    }
    entry.localPath = QFileInfo(target).absoluteFilePath();
    entry.size = sink.written;

    if (entry.isInstaller) {
        // installerTicks doubles as the busy flag: startInstalling() sets it to 1 and
        // releaseInstaller() back to 0. Installers therefore run one at a time, and those that
        // arrive meanwhile wait in the queue.
        if (installerTicks == 0)
            startInstalling(index);
        else
            pendingInstallers.enqueue(index);
    } else {
        entry.progress = 100;
        updateTotalProgress();
        qDebug() << "[DONE]" << entry.file.path << "Final size:" << entry.size;
    }
    // Called after each download; it returns at once while some entry is below 100. An installer
    // just started stands at 50 at most, so it holds the update back until it has ended.
    finalizeUpdate();
}

void AutoUpdater::startInstalling(int index)
{
    const DownloadEntry& entry = downloadEntries[size_t(index)];
    installerTicks = 1;
    installerProcess = new QProcess(this);
    installerTimer = new QTimer(this);
    connect(installerProcess, &QProcess::readyReadStandardOutput, this,
            [this] { qInfo() << installerProcess->readAllStandardOutput(); });
    connect(installerProcess, &QProcess::readyReadStandardError, this,
            [this] { qInfo() << installerProcess->readAllStandardError(); });
    connect(installerTimer, &QTimer::timeout, this, [this, index] { tickInstaller(index); });
    connect(installerProcess, &QProcess::finished, this, [this, index](int exitCode, QProcess::ExitStatus status) {
        handleInstallerFinished(index, exitCode, int(status));
    });
    // A program that cannot be started emits errorOccurred() but not finished(), so without this
    // connection the run would wait for it for ever.
    connect(installerProcess, &QProcess::errorOccurred, this, [this, index] { handleInstallerError(index); });

    // The installer gets the program's folder, the running version and the new version, then its
    // own arguments. splitCommand() keeps quoted text together: --mode "a b" becomes two
    // arguments, not three.
    QStringList arguments{QFileInfo(applicationPath).absolutePath(), RunningVersion, newVersion};
    arguments += QProcess::splitCommand(entry.installerArguments);
    qDebug() << "[STARTING INSTALL]" << entry.file.path << arguments;
    // Adds the owner's execute bit to what the downloaded file has, since the system refuses to
    // start a file without it.
    QFile::setPermissions(entry.localPath, QFile::permissions(entry.localPath) | QFileDevice::ExeOwner);
    useOwnProcessGroup(*installerProcess);
    // The id is known only once the process has started, and processId() gives 0 after it has
    // ended. It is kept here so that releaseInstaller() can still end the group when the installer
    // itself is gone.
    connect(installerProcess, &QProcess::started, this, [this] { installerGroup = installerProcess->processId(); });
    installerProcess->start(entry.localPath, arguments, QIODevice::ReadOnly);
    installerTimer->start(InstallerTickMs);
}

void AutoUpdater::tickInstaller(int index)
{
    // Cancelling is noticed here, so a running installer may go on for up to one tick after the
    // user has cancelled.
    if (progressEntry->wasCanceled()) {
        releaseInstaller();
        return;
    }
    DownloadEntry& entry = downloadEntries[size_t(index)];
    if (entry.progress <= 99) {
        entry.progress = installerProgress(installerTicks);
        updateTotalProgress();
    }
    ++installerTicks;
}

void AutoUpdater::handleInstallerFinished(int index, int exitCode, int exitStatus)
{
    if (progressEntry->wasCanceled()) {
        releaseInstaller();
        return;
    }
    DownloadEntry& entry = downloadEntries[size_t(index)];
    if (exitStatus == QProcess::NormalExit && exitCode == entry.expectedExitCode) {
        // Must come before the next start: it clears installerProcess, installerTimer and
        // installerTicks, which startInstalling() sets anew for the queued installer.
        releaseInstaller();
        entry.progress = 100;
        updateTotalProgress();
        qDebug() << "[DONE]" << entry.file.path << "Final size:" << entry.size;
        if (!pendingInstallers.isEmpty())
            startInstalling(pendingInstallers.dequeue());
        else
            finalizeUpdate();
        return;
    }
    // The text is built before releaseInstaller(), which sets installerProcess to null. The
    // release also comes after fail(), because it looks at whether the run was cancelled to decide
    // about the process group.
    const QString text = exitStatus == QProcess::NormalExit
                             ? tr("The installer ended with the exit code %1 instead of %2.")
                                   .arg(exitCode)
                                   .arg(entry.expectedExitCode)
                             : installerProcess->errorString();
    fail(wrapText(updatedeperror, text), false);
    releaseInstaller();
}

void AutoUpdater::handleInstallerError(int index)
{
    const DownloadEntry& entry = downloadEntries[size_t(index)];
    if (!progressEntry->wasCanceled())
        fail(Error(updatedeperror, QList<Error>{Error(updatesyserr, {installerProcess->errorString(), entry.localPath})}),
             false);
    releaseInstaller();
}

void AutoUpdater::releaseInstaller()
{
    if (installerTimer) {
        installerTimer->stop();
        installerTimer->deleteLater();
        installerTimer = nullptr;
    }
    if (installerProcess) {
        // Cut off first, so that the end of a killed or crashed installer
        // is not reported a second time.
        disconnect(installerProcess, nullptr, this, nullptr);
        // A cancelled or failed run ends what the installer started too; a
        // successful installer may leave running what it meant to start.
        if (installerProcess->state() != QProcess::NotRunning || (progressEntry && progressEntry->wasCanceled()))
            endProcessGroup(installerGroup);
        installerProcess->close();
        installerProcess->deleteLater();
        installerProcess = nullptr;
    }
    installerGroup = 0;
    installerTicks = 0;
}

void AutoUpdater::finalizeUpdate()
{
    // Reached after each download and each installer, and directly from runUpdate() when there is
    // nothing to fetch, in which case the empty list passes the loop.
    for (const DownloadEntry& entry : downloadEntries) {
        if (entry.progress != 100)
            return;
    }
    // Installers have done their work and do not belong in the program's folder; left in the list,
    // installFiles() would count their size and move them there.
    downloadEntries.erase(std::remove_if(downloadEntries.begin(), downloadEntries.end(),
                                         [](const DownloadEntry& entry) { return entry.isInstaller; }),
                          downloadEntries.end());
    progressEntry->setInfoText(tr("Updating files"), 3);
    mainButton->setEnabled(false);

    if (!installFiles())
        return;

    progressEntry->setInfoText(tr("Finished updating"), 0);
    mainButton->setEnabled(true);
    statusIcon->setIconPath(QStringLiteral(":/icons/success.svg"));
    mainButton->setText(tr("Restart Mirabo"));
    mainButton->setObjectName(QStringLiteral("primary"));
    // A style sheet rule chosen by object name is not applied again when the name changes; taking
    // the style off and putting it back makes the button take its new look.
    mainButton->style()->unpolish(mainButton);
    mainButton->style()->polish(mainButton);
    // Only now, because installFiles() moves the downloaded files out of this folder.
    updateDataDir.reset();
    updateFinished = true;
}

bool AutoUpdater::installFiles()
{
    // Runs in a fixed order: space check, files with a backup of each, bundle clean-up, links,
    // deletions. Failures up to the links go through failAndRevert(). The sum counts new files in
    // full and takes nothing off for those they replace.
    qint64 needed = 0;
    for (const DownloadEntry& entry : downloadEntries)
        needed += entry.size;
    QString volume;
    const qint64 available = availableBytes(QFileInfo(applicationPath).absolutePath(), &volume);
    if (available >= 0 && available < needed) {
        fail(Error(cpupdaterr4, QList<Error>{Error(nospaceupdaterr, {humanReadableFileSize(needed), volume})}),
             false);
        return false;
    }

    bool fromBundle = false;
    const QString root = installationFolder(&fromBundle);
    const QFileDevice::Permissions rootPermissions = PlatformUtils::getFileOwnershipAndPermissions(root);

    QTemporaryDir swap(localServer.getTempFolderPath(QStringLiteral("updateswapcopy")));
    if (!swap.isValid()) {
        fail(wrapText(cpupdaterr4, swap.errorString()), false);
        return false;
    }
    // The map is a member and still holds the entries of an earlier run; a revert would otherwise
    // act on targets this run never touched.
    backups.clear();

    const auto revertUpdate = [this] {
        for (auto it = backups.cbegin(); it != backups.cend(); ++it) {
            const QString& target = it.key();
            const QString& backup = it.value();
            qInfo() << "Reverting" << target;
            QFile newFile(target);
            // The new file has to go first, because QFile::rename() does not overwrite an existing
            // one.
            if (existsOrIsLink(target) && !newFile.remove()) {
                qDebug().noquote() << QStringLiteral("revertUpdate(): ");
                qWarning().noquote() << "Failed to remove new file during aborted update: "
                                            + fileErrorToError(newFile).errorString();
            }
            // No backup means that the target did not exist before the update, so removing the new
            // file was the whole revert.
            if (!existsOrIsLink(backup))
                continue;
            QFile file(backup);
            bool restored = false;
            // A rename may fail for a moment while another program holds the file. The pause
            // follows each failed attempt, the last included, so a file that cannot be restored
            // blocks this thread for 5 x 1000 ms by default.
            for (int attempt = 0; attempt < RestoreAttempts && !restored; ++attempt) {
                restored = file.rename(target);
                if (!restored)
                    QThread::msleep(ulong(restorePauseMs));
            }
            if (!restored) {
                Error error = renameFileErrorToError(file, target);
                error.specify(critupdaterr1, {backup, target});
                ErrorDialog dialog(this);
                dialog.exec(Error(critupdaterr, QList<Error>{error}));
            }
        }
    };
    const auto failAndRevert = [this, &revertUpdate](const Error& error) {
        fail(error, false);
        revertUpdate();
    };
    const auto applyPermissions = [&failAndRevert](const QString& path, QFileDevice::Permissions permissions) {
        qInfo().noquote() << QStringLiteral("Setting permissions for '%1'").arg(path);
        const QString problem = PlatformUtils::setFileOwnershipAndPermissions(path, permissions);
        if (problem.isEmpty())
            return true;
        Error error(updatesyserr, {problem});
        error.specify(updatepermerr, {path});
        failAndRevert(error);
        return false;
    };
    const QString swapPath = swap.path();
    const auto backUpFile = [this, &swapPath](const QString& target, const QString& relative) -> Error {
        const QString backup = swapPath + QLatin1Char('/') + relative;
        if (existsOrIsLink(target)) {
            qInfo() << "Backing up" << target << "->" << backup;
            if (!ensureTempPathExists(backup, swapPath))
                return Error(updatetmperr, {backup});
            QFile file(target);
            if (!file.rename(backup)) {
                Error error = renameFileErrorToError(file, backup);
                error.specify(updatemoveerr, {target, backup});
                return error;
            }
        }
        // Recorded also when the target did not exist, so that a revert removes the new file. It
        // is recorded only after the rename succeeded: otherwise a revert would delete an original
        // that was never moved away.
        backups.insert(target, backup);
        return Error();
    };

    for (const DownloadEntry& entry : downloadEntries) {
        const QString joined = root + QLatin1Char('/') + entry.file.path;
        const QString target = entry.file.isMain ? applicationPath : joined;
        // A new file takes the folder's permissions, which carry the execute
        // bits of a folder: only a program keeps them.
        const QFileDevice::Permissions permissions =
            existsOrIsLink(joined) ? PlatformUtils::getFileOwnershipAndPermissions(target)
            : entry.file.isMain || entry.file.isExecutable ? rootPermissions
                                                           : rootPermissions & ~ExecutePermissions;
        // Set on the downloaded file before it is moved, so the file never stands at its target
        // with the wrong permissions, and a failure here leaves this target untouched.
        if (!applyPermissions(entry.localPath, permissions))
            return false;

        QStringList missing;
        QString folder = QFileInfo(joined).absolutePath();
        // mkdir() makes one level at a time, so the missing folders are listed from the top down:
        // for "a/b/c.txt" under root first "a", then "a/b". The limit of 1000 ends the walk should
        // it never meet root.
        while (missing.size() < 1000 && folder != root && !QFileInfo::exists(folder)) {
            missing.prepend(folder);
            folder = QFileInfo(folder).absolutePath();
        }
        for (const QString& path : std::as_const(missing)) {
            if (!QDir().mkdir(path)) {
                qWarning().noquote() << QStringLiteral("Failed to create new dir '%1'").arg(path);
                // Not fatal by itself: if the folder is really missing, the move below fails and
                // reverts the update.
                continue;
            }
            if (!applyPermissions(path, rootPermissions))
                return false;
        }

        if (entry.file.isMain || sameFile(target, applicationPath))
            qInfo().noquote() << QStringLiteral("Replacing the program's executable '%1' with a file of checksum %2")
                                     .arg(target, entry.file.checksum);
        qInfo() << "Copying" << entry.localPath << "->" << target;
        const Error backupError = backUpFile(target, entry.file.path);
        if (backupError.isError()) {
            failAndRevert(Error(cpupdaterr4, QList<Error>{backupError}));
            return false;
        }
        if (beforeMoveHook)
            beforeMoveHook(target);
        QFile file(entry.localPath);
        // Works because backUpFile() has just freed the name. Where the download lies on another
        // volume, QFile::rename() copies the file and removes the source.
        if (!file.rename(target)) {
            Error error = renameFileErrorToError(file, target);
            error.specify(updatecperr, {entry.localPath, target});
            failAndRevert(Error(cpupdaterr4, QList<Error>{error}));
            return false;
        }
    }

    if (fromBundle && !skipPlatformAdjust) {
        if (!adjustInstalledBundle(root)) {
            failAndRevert(Error(cpupdaterr4, QList<Error>{Error(updatedotcleanerr)}));
            return false;
        }
        // With no file in the update the sweep would empty the bundle.
        if (!downloadEntries.empty()) {
            QSet<QString> kept;
            for (const DownloadEntry& entry : downloadEntries)
                kept.insert(entry.file.path);
            // The paths are collected first and moved afterwards, since moving files during the
            // walk would change the tree under the iterator. They are moved to the swap folder,
            // not deleted, so a later failure can bring them back.
            QStringList stale;
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(root).relativeFilePath(path);
                if (!kept.contains(relative))
                    stale.append(path);
            }
            for (const QString& path : std::as_const(stale)) {
                const Error error = backUpFile(path, QDir(root).relativeFilePath(path));
                if (error.isError()) {
                    failAndRevert(Error(cpupdaterr4, QList<Error>{error}));
                    return false;
                }
            }
        }
    }

    for (const LinkData& link : updateLinks) {
        qInfo() << "Creating symlink" << link.path << "->" << link.target;
        // QFile::link() does not replace an existing name; it fails and the update is reverted.
        if (!QFile::link(link.target, root + QLatin1Char('/') + link.path)) {
            failAndRevert(Error(cpupdaterr4, QList<Error>{Error(updatesymerr, {link.target})}));
            return false;
        }
    }

    // Deleted files get no backup, so this comes after the last step that can revert. From here on
    // a problem is logged and the update still counts as done.
    for (const UpdateFileData& doomed : deleteFiles) {
        const QString path = root + QLatin1Char('/') + doomed.path;
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            continue;
        const QString hash = sha256Of(file);
        file.close();
        // A file is removed only while it has the expected checksum, so one that was changed since
        // stays in place with a warning. "force" removes it whatever it holds.
        if (hash == doomed.checksum || doomed.checksum == QLatin1String("force")) {
            qInfo().noquote() << QStringLiteral("Removing file '%1' (checksum %2)").arg(path, doomed.checksum);
            if (!file.remove())
                qWarning().noquote() << QStringLiteral("Failed to remove file '%1': %2").arg(path, file.errorString());
        } else {
            qWarning().noquote() << QStringLiteral("Failed to remove file '%1': Checksum mismatch ('%2' != '%3')")
                                        .arg(path, hash, doomed.checksum);
        }
    }
    return true;
}
