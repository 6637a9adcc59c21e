#pragma once

// What the module's files share: ImageMagick's exceptions described for the
// program, a step whose exception becomes a failure, and the thread count of
// pixel loops.

#include "app/images/magickmodule.h"
#include "app/images/magickmodule/magickexceptions.h"

#include <Magick++.h>

#include <omp.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace magickmodule {

// Runs one ImageMagick step; its exception becomes `failure`.
template<typename Step>
void runStep(MagickModuleFailure& failure, Step&& step)
{
    try {
        step();
    } catch (Magick::Warning const& warning) {
        failure.warnings.append(QString::fromLocal8Bit(warning.what()));
    } catch (Magick::Exception const& exception) {
        failure.exceptions = describeException(exception);
    } catch (std::exception const& exception) {
        failure.message = QString::fromLocal8Bit(exception.what());
    }
}

struct ExceptionInfoDeleter
{
    void operator()(MagickCore::ExceptionInfo* info) const { MagickCore::DestroyExceptionInfo(info); }
};
using ExceptionInfoPtr = std::unique_ptr<MagickCore::ExceptionInfo, ExceptionInfoDeleter>;

// The number of OpenMP threads a pixel loop may use: a cache view holds one
// slot per ImageMagick thread, so never more than that.
inline int pixelLoopThreads()
{
    qint64 const magickThreads = qint64(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource));
    return int(std::max<qint64>(1, std::min<qint64>(omp_get_max_threads(), magickThreads)));
}

// The set-up the module was given (the program's helpers among it).
MagickModuleSetup const& setup();

MagickModuleFrames* readFrames(QByteArray const& data, QString& format, bool ping, MagickModuleFailure& failure);
void releaseFrames(MagickModuleFrames* frames);
QList<MagickModuleFrameInfo> frameInfo(MagickModuleFrames const* frames);
QImage largestFrame(MagickModuleFrames* frames, bool& oriented, QRect& page, MagickModuleFailure& failure);

QByteArray encode(QImage const& image, QByteArray const& format, int quality,
                  std::function<bool(int, int)> const& progress, MagickModuleFailure& failure);

} // namespace magickmodule
