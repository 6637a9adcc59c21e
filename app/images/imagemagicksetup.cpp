#include "imagemagicksetup.h"

#include "app/images/magickmemorypool.h"
#include "framework/core/ovassert.h"

#include <Magick++.h>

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

// The security policy elements that are installed on top of the policy file,
// one element per call.
QList<QByteArray> securityPolicyElements(int threads)
{
    return {
        "<policy domain=\"module\" rights=\"none\" pattern=\"URL\" />",
        "<policy domain=\"filter\" rights=\"none\" pattern=\"*\" />",
        "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>",
        "<policy domain=\"delegate\" rights=\"read | write\" pattern=\"*\" />",
        QByteArray("<policy domain=\"resource\" name=\"thread\" value=\"%0\"/>")
            .replace("%0", QByteArray::number(threads)),
    };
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
    Magick::InitializeMagick("");

    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    for (QByteArray const& element : securityPolicyElements(threads))
        MagickCore::SetMagickSecurityPolicy(element.constData(), exception);
    Magick::ResourceLimits::thread(MagickCore::MagickSizeType(threads));
    // Also when the policy could not be written (a policy value is a ceiling,
    // so these can only lower what a system policy allows). No time limit:
    // ImageMagick counts it from its first pixel cache in the process and
    // ends the whole process when it runs out, which in a program that runs
    // for days would be any later decode.
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(MaxPixels));
    Magick::ResourceLimits::memory(MagickCore::MagickSizeType(memoryLimit()));
    Magick::ResourceLimits::map(MagickCore::MagickSizeType(mapLimit()));
    Magick::ResourceLimits::disk(0);
    omp_set_num_threads(threads);
    if (!temporaryPath.isEmpty()) {
        QByteArray const path = QFile::encodeName(temporaryPath);
        MagickCore::SetImageRegistry(MagickCore::StringRegistryType, "temporary-path", path.constData(),
                                     exception);
    }
    MagickCore::DestroyExceptionInfo(exception);
    return policyWritten;
}

void terminate()
{
    Magick::TerminateMagick();
    privateConfigFolder().reset();
    configFolderPath().clear();
}

QString configurationPath()
{
    return configFolderPath();
}

} // namespace imagemagicksetup
