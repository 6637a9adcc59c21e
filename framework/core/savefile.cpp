#include "framework/core/savefile.h"

#include "framework/core/filelock.h"
#include "framework/core/ovassert.h"
#include "framework/core/regularfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Longer chains are almost certainly loops; the target is then replaced as
// given, like the system would when it gives up.
constexpr int maxSymLinkSteps = 126;
constexpr int maxUniqueNameAttempts = 100;
// A leftover is removed only once it has not changed for this long; a live
// save refreshes its file far more often than that.
constexpr qint64 LeftoverAgeSeconds = 10 * 60;
constexpr int RefreshSeconds = 60;
constexpr int CopyBufferSize = 1 << 20;
// Used where a file system does not say how long its names may be.
constexpr long DefaultNameMax = 255;

// Marks a temporary file as one of ours; a user's file never ends in it.
const QString TemporaryTag = QStringLiteral(".mirabo-save");
// The files SQLite keeps beside a database it opens; the temporary copy of
// a scene is one. The longest decides how long a temporary name may be.
const char* const Companions[] = {"-journal", "-wal", "-shm"};
constexpr int LongestCompanion = 8;

// Follows a chain of symbolic links one link at a time, so that saving
// through a link replaces the file it leads to and keeps the link itself.
// Empty when the chain does not end (a loop or a longer chain).
QString resolveSymLinks(const QString& path)
{
    QString current = path;
    for (int step = 0; step < maxSymLinkSteps; ++step) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return QString();
}

// Renaming over a device node, a pipe, a socket or a folder would put a plain
// file in its place: a settings file named /dev/null must never replace the
// device. Only a regular file, or nothing at all, may be replaced. Checked
// without following links: the path given is already resolved.
bool isReplaceable(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// Six characters, the first a letter: never all digits, so that the random
// part is never read as anything else.
QString randomPart()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QRandomGenerator* random = QRandomGenerator::global();
    QString result;
    result += QLatin1Char(letters[random->bounded(int(sizeof(letters) - 1))]);
    for (int i = 1; i < 6; ++i)
        result += QLatin1Char(chars[random->bounded(int(sizeof(chars) - 1))]);
    return result;
}

// Exactly the names this class gives, with the journals SQLite adds.
const QRegularExpression& leftoverPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.[0-9]{1,10}\\.[A-Za-z][A-Za-z0-9]{5}\\.mirabo-save(-journal|-wal|-shm)?$"));
    return pattern;
}

long nameMax(const QString& folder)
{
    const long max = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? max : DefaultNameMax;
}

// The target's name, cut at its end until it and the suffix (and a journal's
// suffix after that) fit in a name the file system takes.
QString namePrefix(QString name, long budget)
{
    while (!name.isEmpty() && QFile::encodeName(name).size() > budget) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name;
}

bool existsAtAll(const QByteArray& path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 || errno != ENOENT;
}

// The temporary files of this process's SaveFiles, kept fresh: their times
// are renewed every minute, so that another computer that sees the folder
// but not the locks never takes a live save's file for a leftover. The
// object and its thread live until the process ends.
class LiveTemporaries
{
public:
    static LiveTemporaries& instance()
    {
        static LiveTemporaries* const self = new LiveTemporaries;
        return *self;
    }

    void add(int fd, const QByteArray& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files[fd] = path;
        if (!running) {
            running = true;
            std::thread([this] { refresh(); }).detach();
        }
    }

    void remove(int fd)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files.erase(fd);
    }

    QList<QByteArray> paths()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QByteArray> result;
        for (const auto& entry : files)
            result.append(entry.second);
        return result;
    }

private:
    [[noreturn]] void refresh()
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(RefreshSeconds));
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& entry : files)
                ::futimens(entry.first, nullptr);
        }
    }

    std::mutex mutex;
    // Descriptor to path; a descriptor leaves before it is closed.
    std::map<int, QByteArray> files;
    bool running = false;
};

void removeCompanions(const QByteArray& path)
{
    for (const char* companion : Companions)
        ::unlink((path + companion).constData());
}

// Whether a leftover candidate at path may go: a regular file of this user,
// unchanged for long enough, whose lock nobody holds. Opened only after the
// name's own look says it is such a file, and never waited for.
bool isDeadLeftover(const QByteArray& path, bool checkLock)
{
    struct stat named;
    if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
        return false;
    if (qint64(::time(nullptr)) - qint64(named.st_mtim.tv_sec) < LeftoverAgeSeconds)
        return false;
    if (!checkLock)
        return true;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened;
    // A file system that cannot tell about locks leaves the age to decide.
    const bool dead = ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
                      && filelock::holder(fd) != filelock::Holder::Someone;
    ::close(fd);
    return dead;
}

bool isContentError(QFileDevice::FileError error)
{
    return error == QFileDevice::WriteError || error == QFileDevice::ResizeError;
}

} // namespace

SaveFile::SaveFile(const QString& fileName, const QString& source, QObject* parent)
    : QFile(parent)
    , m_targetPath(fileName)
    , m_sourcePath(source)
{
}

SaveFile::~SaveFile()
{
    if (isOpen())
        QFile::close();
    discardTemporaryFile();
}

void SaveFile::setSource(const QString& source)
{
    OV_ASSERT(!isOpen(), "Can't change source after the file has been opened.");
    if (isOpen())
        return;
    m_sourcePath = source;
}

bool SaveFile::open(OpenMode mode)
{
    OV_ASSERT(!isOpen(), "File already open");
    if (isOpen())
        return false;

    unsetError();
    m_writeError = NoError;

    OV_ASSERT((mode & (ReadOnly | WriteOnly)) != 0, "Open mode not specified");
    if ((mode & (ReadOnly | WriteOnly)) == 0)
        return false;

    const QFileInfo targetInfo(m_targetPath);
    const bool targetExisted = targetInfo.exists();
    if (targetExisted && !targetInfo.isWritable())
        return failOpen(tr("File to overwrite is not writable: %0").arg(m_targetPath));

    m_resolvedTargetPath = resolveSymLinks(m_targetPath);
    // A link that leads nowhere in the end would be replaced itself.
    if (m_resolvedTargetPath.isEmpty()) {
        m_resolvedTargetPath = m_targetPath;
        return failOpen(tr("Too many levels of symbolic links: %0").arg(m_targetPath));
    }
    if (!isReplaceable(m_resolvedTargetPath))
        return failOpen(tr("File to overwrite is not a regular file: %0").arg(m_resolvedTargetPath));

    const bool hasSource = !m_sourcePath.isEmpty();
    if (hasSource && !QFileInfo::exists(m_sourcePath))
        return failOpen(tr("Source file %0 does not exist.").arg(m_sourcePath));

    const QFileInfo resolved(m_resolvedTargetPath);
    const QString folder = resolved.absolutePath();
    // A save killed half-way leaves its temporary file behind, as big as the
    // scene; a later one in the same folder takes it away.
    removeLeftovers(folder);

    // Whatever an earlier failed attempt left behind goes now.
    discardTemporaryFile();
    const int creationPermissions = targetExisted ? 0600 : 0666;
    if (!createTemporaryFile(folder, resolved.fileName(), creationPermissions))
        return false;

    if (hasSource) {
        // The source is read only when it is a regular file, and its open
        // never waits: a pipe in its place fails the copy at once.
        const int sourceFd = openRegularFile(m_sourcePath, O_RDONLY);
        const int openFailure = errno;
        const bool copied = sourceFd >= 0 && copySource(sourceFd);
        const int copyFailure = errno;
        if (sourceFd >= 0)
            ::close(sourceFd);
        if (!copied) {
            const QString reason = sourceFd < 0 && openFailure == EINVAL
                                       ? tr("Not a regular file")
                                       : qt_error_string(sourceFd < 0 ? openFailure : copyFailure);
            const QString message = tr("Source file %0 can not be copied to %1: %2.")
                                        .arg(m_sourcePath, m_activeTemporaryPath, reason);
            discardTemporaryFile();
            return failOpen(message);
        }
        ::fchmod(m_holdFd, 0600);
    }
    if (targetExisted) {
        struct stat target;
        if (::stat(QFile::encodeName(m_resolvedTargetPath).constData(), &target) == 0)
            ::fchmod(m_holdFd, target.st_mode & 0777);
    }
    if ((mode & Truncate) && ::ftruncate(m_holdFd, 0) != 0) {
        setDeviceError(ResizeError, qt_error_string(errno));
        discardTemporaryFile();
        return false;
    }

    // The file is always opened for reading and writing and never truncated
    // unless asked, so that a copied source keeps its contents. The device
    // itself keeps the caller's mode.
    const OpenMode engineMode = (mode & ~(NewOnly | ExistingOnly | Truncate)) | ReadWrite;
    const int deviceFd = ::fcntl(m_holdFd, F_DUPFD_CLOEXEC, 0);
    if (deviceFd < 0 || !QFile::open(deviceFd, engineMode, AutoCloseHandle)) {
        const QString reason = deviceFd < 0 ? qt_error_string(errno) : QFile::errorString();
        if (deviceFd >= 0)
            ::close(deviceFd);
        setDeviceError(OpenError,
                       tr("Could not create temporary save file %0: %1").arg(m_activeTemporaryPath, reason));
        discardTemporaryFile();
        return false;
    }

    const OpenMode deviceMode = mode & ~(NewOnly | ExistingOnly);
    if (openMode() != deviceMode)
        setOpenMode(deviceMode);
    return true;
}

bool SaveFile::createTemporaryFile(const QString& folder, const QString& name, int permissions)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const long budget =
        nameMax(folder) - QFile::encodeName(QStringLiteral(".%1.abcdef").arg(pid) + TemporaryTag).size()
        - LongestCompanion;
    const QString prefix = folder + QLatin1Char('/') + namePrefix(name, budget) + QLatin1Char('.') + pid;
    QString candidate;
    int reason = EEXIST;
    for (int attempt = 0; attempt < maxUniqueNameAttempts && reason == EEXIST; ++attempt) {
        candidate = prefix + QLatin1Char('.') + randomPart() + TemporaryTag;
        const QByteArray encoded = QFile::encodeName(candidate);
        // A journal under the new name would be taken by SQLite for the
        // journal of the new file: such a name is not used.
        bool companionFound = false;
        for (const char* companion : Companions)
            companionFound = companionFound || existsAtAll(encoded + companion);
        if (companionFound)
            continue;
        // Created here, exclusively, and never through a link: no file of
        // anyone else is ever opened as the temporary file.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        if (fd < 0) {
            reason = errno == EINTR ? EEXIST : errno;
            continue;
        }
        filelock::tryLock(fd);
        m_holdFd = fd;
        // The folder as it is now, wherever it is moved to before the end.
        m_folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_activeTemporaryPath = candidate;
        LiveTemporaries::instance().add(fd, encoded);
        return true;
    }
    setDeviceError(OpenError, tr("Could not create temporary save file %0: %1").arg(candidate, qt_error_string(reason)));
    return false;
}

bool SaveFile::copySource(int sourceFd)
{
    // In the kernel where it can (a clone on file systems that share
    // blocks), else through a buffer.
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(sourceFd, nullptr, m_holdFd, nullptr, CopyBufferSize * 64, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return false;
            kernelCopy = false;
            buffer.resize(CopyBufferSize);
        }
        const ssize_t read = ::read(sourceFd, buffer.data(), buffer.size());
        if (read == 0)
            break;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::write(m_holdFd, buffer.constData() + done, size_t(read - done));
            if (written < 0 && errno != EINTR)
                return false;
            if (written > 0)
                done += written;
        }
    }
    return ::lseek(m_holdFd, 0, SEEK_SET) == 0;
}

int SaveFile::removeLeftovers(const QString& folder)
{
    const QDir dir(folder);
    const QStringList candidates =
        dir.entryList({QStringLiteral("*.mirabo-save*")}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    const auto removeFile = [&removed](const QByteArray& path) {
        if (::unlink(path.constData()) != 0)
            return;
        qInfo().noquote() << QStringLiteral("Removed the temporary file of a save that did not end: ")
                                 + QFile::decodeName(path);
        ++removed;
    };
    for (const QString& name : candidates) {
        const QRegularExpressionMatch match = leftoverPattern().match(name);
        if (!match.hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const QString companion = match.captured(1);
        if (companion.isEmpty()) {
            if (!isDeadLeftover(path, true))
                continue;
            removeFile(path);
            for (const char* suffix : Companions) {
                if (isDeadLeftover(path + suffix, false))
                    removeFile(path + suffix);
            }
        } else if (!existsAtAll(path.left(path.size() - QFile::encodeName(companion).size()))
                   && isDeadLeftover(path, false)) {
            // A journal whose file is gone; one beside a file that stays,
            // stays with it.
            removeFile(path);
        }
    }
    return removed;
}

void SaveFile::discardUnfinished()
{
    for (const QByteArray& path : LiveTemporaries::instance().paths()) {
        ::unlink(path.constData());
        removeCompanions(path);
    }
}

bool SaveFile::commit(int)
{
    OV_ASSERT(isOpen(), "File is not open");
    if (!isOpen())
        return false;
    if (m_activeTemporaryPath.isEmpty())
        return false;

    // A write that failed anywhere (disk full, file-size limit, a failed
    // flush) means the temporary file is not what the caller wrote, so it
    // must not replace the target.
    if (m_writeError == NoError) {
        if (!QFile::flush() || isContentError(QFile::error())) {
            markWriteFailed();
        } else if (::fsync(handle()) != 0) {
            setDeviceError(WriteError, qt_error_string(errno));
            m_writeError = WriteError;
        }
    }

    // Closing clears the error text of QFile; what we report survives it.
    const QString message = errorString();
    QFile::close();
    if (m_writeError == NoError && QFile::error() != NoError)
        markWriteFailed();
    else if (m_deviceError != NoError)
        setErrorString(message);

    if (m_writeError != NoError) {
        m_writeError = NoError;
        discardTemporaryFile();
        return false;
    }

    // The target may have changed since open(); a file that is no longer a
    // regular one is still not ours to replace.
    if (!isReplaceable(m_resolvedTargetPath)) {
        setDeviceError(RenameError,
                       tr("File to overwrite is not a regular file: %0").arg(m_resolvedTargetPath));
        discardTemporaryFile();
        return false;
    }

    // Only the file written here may be renamed over the target: whatever
    // took its name meanwhile is not.
    const QByteArray temporary = QFile::encodeName(m_activeTemporaryPath);
    struct stat named;
    struct stat written;
    if (::lstat(temporary.constData(), &named) != 0 || ::fstat(m_holdFd, &written) != 0
        || named.st_dev != written.st_dev || named.st_ino != written.st_ino) {
        setDeviceError(RenameError, tr("The temporary save file was removed or replaced: %0").arg(m_activeTemporaryPath));
        removeMovedTemporaryFile();
        releaseTemporaryFile(false);
        return false;
    }

    // rename() replaces the target in one step; readers see either the old
    // or the new file, never a mix.
    if (::rename(temporary.constData(), QFile::encodeName(m_resolvedTargetPath).constData()) != 0) {
        const QString reason = qt_error_string(errno);
        setDeviceError(RenameError, tr("Could not overwrite save file %0: %1").arg(m_resolvedTargetPath, reason));
        discardTemporaryFile();
        return false;
    }
    releaseTemporaryFile(false);
    return true;
}

void SaveFile::abort()
{
    if (!isOpen())
        return;
    setDeviceError(WriteError, tr("Writing aborted by application."));
    m_writeError = WriteError;
}

void SaveFile::close()
{
    // Deliberately empty: see the header.
}

QString SaveFile::fileName() const
{
    return m_activeTemporaryPath.isEmpty() ? m_targetPath : m_activeTemporaryPath;
}

qint64 SaveFile::size() const
{
    if (m_writeError != NoError || m_activeTemporaryPath.isEmpty())
        return 0;
    return QFile::size();
}

bool SaveFile::seek(qint64 offset)
{
    if (m_writeError != NoError)
        return false;
    return QFile::seek(offset);
}

bool SaveFile::resize(qint64 size)
{
    // Without a temporary file there is nothing of ours to resize.
    if (m_writeError != NoError || m_activeTemporaryPath.isEmpty())
        return false;
    if (!QFile::resize(size)) {
        markWriteFailed();
        return false;
    }
    return true;
}

QFileDevice::FileError SaveFile::error() const
{
    return m_deviceError != NoError ? m_deviceError : QFile::error();
}

void SaveFile::unsetError()
{
    m_deviceError = NoError;
    QFile::unsetError();
}

qint64 SaveFile::readData(char* data, qint64 maxSize)
{
    if (m_writeError != NoError)
        return -1;
    return QFile::readData(data, maxSize);
}

qint64 SaveFile::readLineData(char* data, qint64 maxSize)
{
    if (m_writeError != NoError)
        return -1;
    return QFile::readLineData(data, maxSize);
}

qint64 SaveFile::writeData(const char* data, qint64 size)
{
    if (m_writeError != NoError)
        return -1;
    const qint64 written = QFile::writeData(data, size);
    if (written != size)
        markWriteFailed();
    return written;
}

bool SaveFile::failOpen(const QString& message)
{
    setDeviceError(WriteError, message);
    m_writeError = WriteError;
    return false;
}

void SaveFile::setDeviceError(FileError error, const QString& message)
{
    m_deviceError = error;
    setErrorString(message);
}

void SaveFile::markWriteFailed()
{
    const FileError qtError = QFile::error();
    const QString message = errorString();
    m_deviceError = qtError == NoError ? WriteError : qtError;
    m_writeError = WriteError;
    if (!message.isEmpty())
        setErrorString(message);
}

void SaveFile::removeMovedTemporaryFile()
{
    // Its folder was renamed (and perhaps another put in its place): the
    // file is still ours where the name in that folder leads to it.
    struct stat written;
    struct stat there;
    const QByteArray name = QFile::encodeName(QFileInfo(m_activeTemporaryPath).fileName());
    if (m_folderFd < 0 || ::fstat(m_holdFd, &written) != 0
        || ::fstatat(m_folderFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || there.st_dev != written.st_dev || there.st_ino != written.st_ino)
        return;
    ::unlinkat(m_folderFd, name.constData(), 0);
    for (const char* companion : Companions)
        ::unlinkat(m_folderFd, (name + companion).constData(), 0);
}

void SaveFile::releaseTemporaryFile(bool remove)
{
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
    if (m_holdFd < 0)
        return;
    LiveTemporaries::instance().remove(m_holdFd);
    if (remove) {
        // Removed while still locked: no other process ever sees it unlocked.
        const QByteArray path = QFile::encodeName(m_activeTemporaryPath);
        ::unlink(path.constData());
        removeCompanions(path);
    }
    ::close(m_holdFd);
    m_holdFd = -1;
    m_activeTemporaryPath.clear();
}
