/*
 * Turns the failures of files, renames and data streams into Error values, and opens, names, sizes
 * and classifies paths for the rest of the program. The codes are registered while static objects
 * are initialised, and the functions return an empty Error for success. Paths to be opened are
 * first parsed by QUrl, and the scheme decides what happens: openFileLocation deals with local
 * files itself and hands other addresses to openFileWithOtherApp, which refuses what is neither
 * local nor web.
 */
#include "framework/core/fileutils.h"

#include "framework/core/ovassert.h"
#include "framework/core/platformutils.h"
#include "framework/core/regularfile.h"
#include "framework/core/savefile.h"
#include "framework/core/trstring.h"

#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>

namespace {

// The file and data-stream errors carry the platform's own text, so they are
// not translated.
const Error::Code filerr = Error::_registerErrorMessage("filerr", TrString(QString(), QStringLiteral("%0")));
const Error::Code streampastenderr = Error::_registerErrorMessage(
    "streampastenderr", TrString(QString(), QStringLiteral("The data stream has read past the end of the data.")));
const Error::Code streamcorrupterr = Error::_registerErrorMessage(
    "streamcorrupterr", TrString(QString(), QStringLiteral("The data stream has read corrupt data.")));
const Error::Code streamwriteerr = Error::_registerErrorMessage(
    "streamwriteerr", TrString(QString(), QStringLiteral("The data stream cannot write to the underlying device.")));
// The text has no placeholder, so a path given as argument is appended in parentheses: "Source not
// found. (/a/b)".
const Error::Code opensrcmissing = Error::_registerErrorMessage(
    "opensrcmissing", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Source not found.")));

bool isLocalScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme.isEmpty() || scheme == QLatin1String("file");
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Whether path is the folder itself or lies below it: "/tmpdata/x" is not in
// "/tmp". The folder may come from the environment with a trailing slash.
bool isInFolder(const QString& path, QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // An unset variable arrives here as an empty string; without this check the prefix below would
    // be "/" and match every absolute path.
    if (folder.isEmpty())
        return false;
    // The root already ends in a slash; the general test would look for "//" and miss everything
    // below it.
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

Error fileErrorToError(const QFile& file)
{
    // A RegularFile also fails where QFile itself sees no error.
    const auto* regular = qobject_cast<const RegularFile*>(&file);
    // error() is not virtual, so the call has to go through the derived type to reach
    // RegularFile's own state.
    if ((regular ? regular->error() : file.error()) == QFileDevice::NoError)
        return Error();
    // The platform's text fills "%0" and the unused path follows it, as in "Permission denied
    // (/a/b)".
    return Error(filerr, {file.errorString(), QFileInfo(file.fileName()).absoluteFilePath()});
}

Error fileErrorToError(const SaveFile& file)
{
    if (file.error() == QFileDevice::NoError)
        return Error();
    return Error(filerr, {file.errorString(), file.fileName()});
}

Error renameFileErrorToError(const QFile& file, const QString& newName)
{
    if (file.error() == QFileDevice::NoError)
        return Error();
    return Error(filerr, {file.errorString(), newName});
}

// A stream keeps its first failure until the status is reset, so one call after a series of reads
// or writes is enough.
Error dataStreamErrorToError(QDataStream& stream)
{
    switch (stream.status()) {
    case QDataStream::ReadPastEnd:
        return Error(streampastenderr, QList<QString>());
    case QDataStream::ReadCorruptData:
        return Error(streamcorrupterr, QList<QString>());
    case QDataStream::WriteFailed:
        return Error(streamwriteerr, QList<QString>());
    default:
        return Error();
    }
}

Error openFileLocation(const QString& path)
{
    if (path.isEmpty())
        return Error(opensrcmissing, QList<QString>());

    const QUrl url = QUrl::fromUserInput(path);
    if (isLocalScheme(url)) {
        if (!QFileInfo::exists(url.toLocalFile()))
            return Error(opensrcmissing, {path});
        PlatformUtils::openInFileExplorer(path);
        return Error();
    }
    // A web address that fails to open is not worth a second error dialog;
    // an address of any other kind is refused, and that is reported.
    const Error error = openFileWithOtherApp(path);
    return isWebScheme(url) ? Error() : error;
}

Error openFileWithOtherApp(const QString& path)
{
    const QUrl url = QUrl::fromUserInput(path);
    // The paths come from error messages and scene data; an address of any
    // other kind could make the desktop run something.
    if (!url.isLocalFile() && !isWebScheme(url)) {
        // Text that QUrl cannot parse ends here too, as an empty URL with an empty scheme.
        OV_FAILURE_WARNING() << "Refusing to open an address with the scheme \"" << url.scheme()
                             << "\": " << path;
        return Error(opensrcmissing, {path});
    }
    if (!QDesktopServices::openUrl(url))
        return Error(opensrcmissing, {path});
    return Error();
}

QRegularExpressionValidator* createFileNameValidator(QObject* parent)
{
    // The backslash only escapes the slash in the pattern, so a backslash in a name is accepted.
    // The parent owns the validator.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\/]+")), parent);
}

QString cleanupFileName(const QString& name)
{
    // A device name stays reserved with an extension: "con.txt" matches, "console" does not.
    static const QRegularExpression reservedDeviceName(
        QStringLiteral("^(CON|AUX|PRN|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);

    QString result = name;
    for (const QChar c : QStringLiteral("\"*/:<>?\\|"))
        result.remove(c);
    // Checked after the removal, because that can produce a reserved name: "C:ON" becomes "CON".
    if (reservedDeviceName.match(result).hasMatch())
        return QString();
    return result;
}

QString humanReadableFileSize(qint64 bytes)
{
    const QString formatted = QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    QStringList parts = formatted.split(QLatin1Char(' '));
    // From 1024 on there are two decimals, so trimming stops at the separator at the latest:
    // "1.50" becomes "1.5" and "1.00" becomes "1". Plain byte counts have no decimals, and "100"
    // would shrink to "1".
    if (bytes >= 1024 && !parts.isEmpty()) {
        QString& number = parts.first();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')) || number.endsWith(QLatin1Char(',')))
            number.chop(1);
    }
    if (parts.size() >= 2)
        parts[1] = parts[1].toUpper();
    return parts.join(QLatin1Char(' '));
}

bool fileInTemp(const QString& path)
{
    // Without AssumeLocalFile a relative name such as "notes.txt" could be taken for a web host.
    const QUrl url = QUrl::fromUserInput(path, QString(), QUrl::AssumeLocalFile);
    if (!url.isLocalFile())
        return true;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return true;
    // Resolves symbolic links, so a link elsewhere that leads into a temporary folder counts as
    // temporary. The result is empty for a missing file, hence the check before.
    const QString canonical = info.canonicalFilePath();
    if (isInFolder(canonical, QDir::tempPath()))
        return true;
    return isInFolder(canonical, qEnvironmentVariable("TMPDIR"));
}
