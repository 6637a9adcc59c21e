#include "imagemagicksetup.h"

#include "app/images/imageformats.h"
#include "app/images/magickmemorypool.h"
#include "app/images/magickmodule.h"
#include "app/images/rowencoder.h"
#include "framework/core/ovassert.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

static void initImageMagickResources()
{
    // Resources of a static library are registered only when asked for.
    Q_INIT_RESOURCE(imagemagick);
}

namespace imagemagicksetup {

namespace {

std::unique_ptr<QTemporaryDir>& privateConfigFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

QString& configFolderPath()
{
    static QString path;
    return path;
}

MagickModuleSetup& recordedSetup()
{
    static MagickModuleSetup setup = [] {
        MagickModuleSetup helpers;
        // Needed also where ImageMagick is used without this set-up.
        helpers.straightRow = RowEncoder::straightRow;
        helpers.newPicture = [](int width, int height, QImage::Format format) {
            return MagickMemoryPool::newPicture(width, height, format);
        };
        helpers.excludedFormats = excludedImageFormats();
        helpers.maxPixels = MaxPixels;
        return helpers;
    }();
    return setup;
}

quint64 physicalMemory()
{
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return quint64(4) << 30;
    return quint64(pages) * quint64(pageSize);
}

quint64 memoryLimit()
{
    return physicalMemory() / 2;
}

quint64 mapLimit()
{
    return physicalMemory() - memoryLimit();
}

bool writePolicy(QString const& folder, int threads)
{
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(folder + QStringLiteral("/policy.xml"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(policyText(threads));
    return file.commit();
}

} // namespace

QByteArray policyText(int threads)
{
    initImageMagickResources();
    QFile resource(QStringLiteral(":/imagemagick/policy.xml"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = resource.readAll();
    // Heap and mapped pixel caches together no larger than the machine's
    // memory: with no disk cache, a picture beyond that is refused instead
    // of being allocated, cleared and paged out. Width and height are bounded
    // by the area only.
    text.replace("@MEMORY@", QByteArray::number(memoryLimit()) + "B");
    text.replace("@MAP@", QByteArray::number(mapLimit()) + "B");
    text.replace("@AREA@", QByteArray::number(MaxPixels));
    text.replace("@SIDE@", QByteArray::number(std::numeric_limits<qint32>::max()));
    text.replace("@THREADS@", QByteArray::number(std::max(1, threads)));
    return text;
}

bool initialize(int threads, QString const& temporaryPath)
{
    threads = std::max(1, threads);

    // The policy must be in place before ImageMagick reads its configuration.
    QString folder;
    if (!temporaryPath.isEmpty()) {
        folder = temporaryPath + QStringLiteral("/config");
    } else {
        privateConfigFolder() = std::make_unique<QTemporaryDir>();
        if (privateConfigFolder()->isValid())
            folder = privateConfigFolder()->path();
    }
    bool const policyWritten = !folder.isEmpty() && writePolicy(folder, threads);
    if (policyWritten) {
        configFolderPath() = folder;
        qputenv("MAGICK_CONFIGURE_PATH", QFile::encodeName(folder));
    } else {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to write the ImageMagick policy into ") + folder);
    }

    // Before ImageMagick allocates anything, so that its pixel caches reuse
    // memory between pictures.
    MagickMemoryPool::install();
    // The program's own decoders use OpenMP too, whether ImageMagick is
    // ever opened or not.
    omp_set_num_threads(threads);
    MagickModuleSetup& setup = recordedSetup();
    setup.configured = true;
    setup.threads = threads;
    setup.temporaryPath = QFile::encodeName(temporaryPath);
    setup.maxPixels = MaxPixels;
    setup.memoryLimit = memoryLimit();
    setup.mapLimit = mapLimit();
    setup.acquireAligned = MagickMemoryPool::acquireAligned;
    setup.relinquishAligned = MagickMemoryPool::relinquishAligned;
    // ImageMagick is set up when its module opens, the first time a picture
    // needs it; a module opened before (a set-up after a terminate) sets it
    // up again now.
    if (magickmodule::isOpen())
        magickmodule::functions()->initialize(setup);
    return policyWritten;
}

void terminate()
{
    if (magickmodule::isOpen())
        magickmodule::functions()->terminate();
    privateConfigFolder().reset();
    configFolderPath().clear();
}

MagickModuleSetup moduleSetup()
{
    return recordedSetup();
}

QString configurationPath()
{
    return configFolderPath();
}

} // namespace imagemagicksetup
