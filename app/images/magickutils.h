#pragma once

// The frames ImageMagick reads from a picture's bytes, through the
// ImageMagick module (magickmodule.h), for the files of this folder that
// read through ImageMagick; everything else goes through imageutils.h.

#include "app/images/imageerrors.h"
#include "app/images/magickmodule.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class MagickFrames
{
public:
    MagickFrames() = default;
    ~MagickFrames();
    MagickFrames(MagickFrames const&) = delete;
    MagickFrames& operator=(MagickFrames const&) = delete;

    // Reads the frames of `data` (MagickModuleFunctions::readFrames), in
    // place of any read before. The error of a refused format is its own
    // (imgloadunsupportederr); a warning is logged and gives none, and the
    // frames read are kept. Where the module cannot be opened, it says so.
    Error read(QByteArray const& data, QString& format, bool ping = false);
    // Whether ImageMagick said anything at all in the last read, even a warning.
    bool spokeUp() const { return m_spokeUp; }

    QList<MagickModuleFrameInfo> info() const;
    // MagickModuleFunctions::largestFrame; the frames are gone afterwards.
    QImage takeLargest(bool& oriented, QRect& page, Error& error);

private:
    void release();

    MagickModuleFunctions const* m_module = nullptr;
    MagickModuleFrames* m_frames = nullptr;
    bool m_spokeUp = false;
};
