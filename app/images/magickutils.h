#pragma once

// The steps of the ImageMagick way that both reading and writing take: an
// ImageMagick call whose exception becomes an error, its core structures
// owned, its thread count, and the reading of frames from bytes. Meant for
// the files of this folder that talk to ImageMagick; everything else goes
// through imageutils.h.

#include "app/images/imageerrors.h"
#include "app/images/imageutils.h"

#include <Magick++.h>

#include <QByteArray>
#include <QDebug>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// Runs one ImageMagick step; its exception becomes the returned error.
template<typename Step>
Error magickStep(Step&& step)
{
    try {
        step();
    } catch (Magick::Exception const& exception) {
        Error error = gatherErrorsRecursive(exception);
        if (error.isError())
            qDebug().noquote() << error.errorString();
        return error;
    } catch (std::exception const& exception) {
        Error error(ImageErrors::imgdataerr, {QString::fromLocal8Bit(exception.what())});
        qDebug().noquote() << error.errorString();
        return error;
    }
    return {};
}

struct ExceptionInfoDeleter
{
    void operator()(MagickCore::ExceptionInfo* info) const { MagickCore::DestroyExceptionInfo(info); }
};
using ExceptionInfoPtr = std::unique_ptr<MagickCore::ExceptionInfo, ExceptionInfoDeleter>;

struct ImageInfoDeleter
{
    void operator()(MagickCore::ImageInfo* info) const { MagickCore::DestroyImageInfo(info); }
};
using ImageInfoPtr = std::unique_ptr<MagickCore::ImageInfo, ImageInfoDeleter>;

// The number of OpenMP threads a pixel loop may use: a cache view holds one
// slot per ImageMagick thread, so never more than that.
int pixelLoopThreads();

// Thrown inside a read step when the data is of a refused format; not an
// std::exception, so that only magickReadStep catches it.
struct RefusedFormat
{
    QString format;
};

// Reads the frames of `data` into `frames`, by the hint `format` when there
// is one, else by the content; `format` becomes the format ImageMagick names.
// A refused format throws RefusedFormat, any other failure ImageMagick's
// exception. With `ping`, only the headers are read (no pixels are allocated).
void magickReadImages(QList<Magick::Image>& frames, QByteArray const& data, QString& format, bool ping = false);

// Like magickStep, but a refused format becomes its own error.
template<typename Step>
Error magickReadStep(Step&& step)
{
    try {
        return magickStep(std::forward<Step>(step));
    } catch (RefusedFormat const& refused) {
        return Error(ImageErrors::imgloadunsupportederr, {refused.format});
    }
}

// The frame's pixels as premultiplied ARGB32; null, with `error` set when
// ImageMagick could not give every row.
QImage magickToQImage(Magick::Image& frame, Error& error);

// The decoder that ImageMagick would run for a format name.
MagickCore::DecodeImageHandler* magickDecoder(char const* name);
