#include "magickmodule.h"

#include "app/images/imageerrors.h"
#include "app/images/imagemagicksetup.h"
#include "framework/core/ovassert.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>

#include <mutex>

namespace magickmodule {

namespace {

constexpr char const* ModuleName = "libmirabo_magick.so";

struct State
{
    std::mutex mutex;
    bool tried = false;
    MagickModuleFunctions const* functions = nullptr;
    QString error;
    QString path;
};

State& state()
{
    static State s;
    return s;
}

// The folder of the program's private libraries, as its run path names it:
// relative to the program's own folder, or fixed by a distribution package.
QString privateLibraryFolder()
{
    QString folder = QString::fromUtf8(MIRABO_PRIVATE_LIBRARY_DIR);
    if (folder.startsWith(QLatin1String("$ORIGIN"))) {
        QString const program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        folder.replace(0, 7, QFileInfo(program).absolutePath());
    }
    return folder;
}

QString defaultPath()
{
    QString const installed = privateLibraryFolder() + QLatin1Char('/') + QLatin1String(ModuleName);
    if (QFileInfo::exists(installed))
        return installed;
    // Programs run from the build tree (the program, its tests and
    // benchmarks) find the module where it was built.
    return QString::fromUtf8(MIRABO_MAGICK_MODULE_BUILD_PATH);
}

MagickModuleFunctions const* open(QString const& path, QString& error)
{
    QByteArray const name = QFile::encodeName(path);
    void* const handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    auto const entry = reinterpret_cast<MagickModuleEntry>(dlsym(handle, MIRABO_MAGICK_MODULE_ENTRY));
    MagickModuleFunctions const* const functions = entry ? entry() : nullptr;
    if (!functions || functions->interfaceVersion != MagickModuleInterfaceVersion) {
        error = QStringLiteral("%1 is not this program's ImageMagick module").arg(path);
        dlclose(handle);
        return nullptr;
    }
    // Never closed: ImageMagick keeps threads and handlers of its own.
    functions->initialize(imagemagicksetup::moduleSetup());
    return functions;
}

} // namespace

MagickModuleFunctions const* functions(QString* error)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried) {
        s.tried = true;
        if (s.path.isEmpty())
            s.path = defaultPath();
        s.functions = open(s.path, s.error);
    }
    if (!s.functions && error)
        *error = s.error;
    return s.functions;
}

bool isOpen()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.functions;
}

QString modulePath()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path.isEmpty() ? defaultPath() : s.path;
}

void setModulePath(QString const& path)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path = path;
}

} // namespace magickmodule

namespace {

// The exception at `index` of `chain` and the ones nested in it as an error
// tree; a warning is only logged and gives no error.
Error errorFromMagickAt(QList<MagickModuleException> const& chain, qsizetype index)
{
    MagickModuleException const& exception = chain.at(index);
    if (exception.warning) {
        OV_LOG_FAILURE_WARNING(exception.text);
        return {};
    }

    QString message = exception.text;
    int const location = message.indexOf(QLatin1String(" @ error/"));
    if (location >= 0)
        message.truncate(location);
    QStringList parts = message.split(QLatin1String(": "));
    if (parts.size() >= 2) {
        parts.removeFirst(); // the client name ImageMagick puts first
        message = parts.join(QLatin1String(": "));
    }
    message.remove(QLatin1Char('\r'));
    message.remove(QLatin1Char('\n'));

    // The security policy refused the coder. Depending on the library's
    // message catalogue the text is the bare tag or a sentence; the
    // exception's class says it either way.
    if (message.startsWith(QLatin1String("NotAuthorized")) || exception.policy) {
        message = QStringLiteral("Unrecognized image format.");
    } else {
        static QRegularExpression const pattern(QStringLiteral("(.+?)(?: '| `'| `|$)(.*?)(?:': |'|$)(.*)$"));
        static QRegularExpression const wordBreak(
            QStringLiteral("[\\s]|(?<![0-9]|[A-Z])(?=[0-9]|[A-Z])|(?<=[0-9]|[A-Z])(?=[0-9]|[A-Z][a-z])"));
        QRegularExpressionMatch const match = pattern.match(message);
        if (match.hasMatch()) {
            QStringList words = match.captured(1).split(wordBreak, Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < words.size(); ++i) {
                QString& word = words[i];
                word[0] = i == 0 ? word[0].toUpper() : word[0].toLower();
            }
            QString built = words.join(QLatin1Char(' '));
            if (!match.captured(2).isEmpty())
                built += QLatin1String(": ") + match.captured(2);
            if (!match.captured(3).isEmpty())
                built += QLatin1Char(' ') + match.captured(3);
            message = built;
        }
    }

    Error error = exception.fileLevel ? Error(Error::InvalidCache, ImageErrors::imgdataerr, {message})
                                      : Error(ImageErrors::imgdataerr, {message});
    if (index + 1 < chain.size()) {
        Error const sub = errorFromMagickAt(chain, index + 1);
        if (sub.isError())
            error.appendSubError(sub);
    }
    return error;
}

} // namespace

Error errorFromMagick(QList<MagickModuleException> const& chain)
{
    return chain.isEmpty() ? Error() : errorFromMagickAt(chain, 0);
}

Error errorFromMagick(MagickModuleFailure const& failure)
{
    for (QString const& warning : failure.warnings)
        OV_LOG_FAILURE_WARNING(warning);
    if (!failure.refusedFormat.isEmpty())
        return Error(ImageErrors::imgloadunsupportederr, {failure.refusedFormat});
    if (!failure.exceptions.isEmpty())
        return errorFromMagick(failure.exceptions);
    if (!failure.message.isEmpty())
        return Error(ImageErrors::imgdataerr, {failure.message});
    return {};
}

Error magickModuleMissing(QString const& reason)
{
    return Error(ImageErrors::imgdataerr, {QStringLiteral("ImageMagick could not be loaded: %1").arg(reason)});
}
