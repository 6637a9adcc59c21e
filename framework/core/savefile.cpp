#include "framework/core/savefile.h"

#include "framework/core/ovassert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer chains are almost certainly loops; the target is then replaced as
// given, like the system would when it gives up.
constexpr int maxSymLinkSteps = 126;
constexpr int maxUniqueNameAttempts = 100;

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

QString randomSuffix()
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString result;
    for (int i = 0; i < 6; ++i)
        result += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof(chars) - 1))]);
    return result;
}

// Marks a temporary file as one of ours; a user's file never ends in it.
const QString TemporaryTag = QStringLiteral(".mirabo-save");

QString processId()
{
    return QString::number(QCoreApplication::applicationPid());
}

// The name of the program a process runs, as the kernel keeps it.
QByteArray programName(const QByteArray& pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
    if (!comm.open(QIODevice::ReadOnly))
        return QByteArray();
    return comm.readAll().trimmed();
}

// Whether the process that made a temporary file may still be writing it:
// it runs and runs this program (or cannot be told apart from one that
// does). A process id reused by another program does not count.
bool ownerMayBeWriting(qint64 pid)
{
    if (pid == QCoreApplication::applicationPid())
        return true;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const QByteArray theirs = programName(QByteArray::number(pid));
    return theirs.isEmpty() || theirs == programName("self");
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
    // A save killed half-way leaves its temporary file behind, as big as the
    // scene; the next one in the same folder takes it away.
    removeLeftovers(resolved.absolutePath());
    m_temporaryPath = resolved.absoluteFilePath() + QLatin1Char('.') + processId();
    if (hasSource)
        m_temporaryPath += TemporaryTag;

    const bool copySource = hasSource && m_sourcePath != m_temporaryPath;
    if (copySource) {
        const QFileInfo leftover(m_temporaryPath);
        if (leftover.exists() || leftover.isSymLink()) {
            QFile old(m_temporaryPath);
            if (!old.remove()) {
                return failOpen(tr("Failed to create temporary save file because a file with the same "
                                   "name already exists and can't be removed: %0: %1")
                                    .arg(m_temporaryPath, old.errorString()));
            }
        }
    }

    // Whatever an earlier failed attempt left behind goes now.
    discardTemporaryFile();
    const Permissions creationPermissions = targetExisted
        ? (ReadOwner | WriteOwner)
        : (ReadOwner | WriteOwner | ReadGroup | WriteGroup | ReadOther | WriteOther);
    if (hasSource)
        m_activeTemporaryPath = m_temporaryPath;

    if (copySource) {
        QFile source(m_sourcePath);
        if (!source.copy(m_temporaryPath)) {
            // The temporary path stays ours, so that whatever the copy left
            // behind is deleted with this object.
            return failOpen(tr("Source file %0 can not be copied to %1: %2.")
                                .arg(m_sourcePath, m_temporaryPath, source.errorString()));
        }
        QFile::setPermissions(m_temporaryPath, ReadOwner | WriteOwner);
    }

    // The file is always opened for reading and writing and never truncated
    // unless asked, so that a copied source keeps its contents. The device
    // itself keeps the caller's mode.
    const OpenMode engineMode =
        (mode & ~(NewOnly | ExistingOnly)) | ReadWrite;
    bool opened;
    if (hasSource) {
        QFile::setFileName(m_temporaryPath);
        opened = QFile::open(engineMode, creationPermissions);
    } else {
        opened = createUniqueTemporaryFile(engineMode, creationPermissions);
    }

    if (!opened) {
        FileError code = QFile::error();
        if (code == UnspecifiedError || code == NoError)
            code = OpenError;
        const QString attempted = QFile::fileName().isEmpty() ? m_temporaryPath : QFile::fileName();
        setDeviceError(code, tr("Could not create temporary save file %0: %1").arg(attempted, QFile::errorString()));
        if (copySource)
            QFile::remove(m_temporaryPath);
        m_activeTemporaryPath.clear();
        return false;
    }

    const OpenMode deviceMode = mode & ~(NewOnly | ExistingOnly);
    if (openMode() != deviceMode)
        setOpenMode(deviceMode);
    if (targetExisted)
        QFile::setPermissions(m_activeTemporaryPath, QFile::permissions(m_resolvedTargetPath));
    return true;
}

bool SaveFile::createUniqueTemporaryFile(OpenMode engineMode, Permissions permissions)
{
    for (int attempt = 0; attempt < maxUniqueNameAttempts; ++attempt) {
        const QString candidate = m_temporaryPath + QLatin1Char('.') + randomSuffix() + TemporaryTag;
        QFile::setFileName(candidate);
        // NewOnly creates the file exclusively, so a file of someone else is
        // never opened by accident.
        if (QFile::open(engineMode | NewOnly, permissions)) {
            m_activeTemporaryPath = candidate;
            return true;
        }
        const QFileInfo existing(candidate);
        if (!existing.exists() && !existing.isSymLink())
            return false;
    }
    return false;
}

int SaveFile::removeLeftovers(const QString& folder)
{
    static const QRegularExpression leftover(
        QStringLiteral("^.+\\.([0-9]{1,10})(\\.[A-Za-z0-9]{6})?\\.mirabo-save(-journal|-wal|-shm)?$"));
    const QDir dir(folder);
    const QStringList candidates =
        dir.entryList({QStringLiteral("*.mirabo-save*")}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString& name : candidates) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid <= 0 || pid > 0x7fffffff || ownerMayBeWriting(pid))
            continue;
        // Never a link, a folder or another user's file, whatever its name.
        const QString path = dir.filePath(name);
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0) {
            qInfo().noquote() << QStringLiteral("Removed the temporary file of a save that did not end: ") + path;
            ++removed;
        }
    }
    return removed;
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

    // rename() replaces the target in one step; readers see either the old
    // or the new file, never a mix.
    if (::rename(QFile::encodeName(m_activeTemporaryPath).constData(),
                 QFile::encodeName(m_resolvedTargetPath).constData())
        != 0) {
        const QString reason = qt_error_string(errno);
        setDeviceError(RenameError, tr("Could not overwrite save file %0: %1").arg(m_resolvedTargetPath, reason));
        discardTemporaryFile();
        return false;
    }
    m_activeTemporaryPath.clear();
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

void SaveFile::discardTemporaryFile()
{
    if (m_activeTemporaryPath.isEmpty())
        return;
    QFile::remove(m_activeTemporaryPath);
    m_activeTemporaryPath.clear();
}
