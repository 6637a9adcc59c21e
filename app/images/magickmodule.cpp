#include "magickmodule.h"

#include "app/images/imagemagicksetup.h"

#include <QFile>
#include <QFileInfo>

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
