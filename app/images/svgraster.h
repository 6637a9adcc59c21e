#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

class QSvgRenderer;

// Rasterises an SVG document to the very pixels Qt's SVG image reader gives
// for it, at its own size or at a scaled size, into memory of the memory
// pool (MagickMemoryPool::newPicture) instead of the ordinary allocator's.
//
// Why: a wallpaper-sized drawing is a 64 MB picture, which the reader got as
// fresh memory and cleared before drawing; on a virtual machine the page
// faults of that first touch, one per 4 KiB, cost more than the drawing
// itself. The pool's memory is touched once per 2 MiB huge page, or not at
// all when a block is reused. The drawing is the reader's: one renderer,
// one unclipped render onto a picture of the same size with the same bounds.
// Drawing horizontal bands on several threads, each clipped to its rows,
// would not be: Qt's rasteriser starts some of its steps (thin strokes,
// scaled pictures, gradients and clipped groups) from the clip and rounds
// some pixels differently by a level or three.
//
// The document must have been rewritten already (removeSvgExternalReferences).
class SvgRaster
{
public:
    // Parses `svg` on the calling thread.
    explicit SvgRaster(QByteArray const& svg);
    ~SvgRaster();
    SvgRaster(SvgRaster const&) = delete;
    SvgRaster& operator=(SvgRaster const&) = delete;

    // Whether the document parsed; the reader fails on what does not.
    bool isValid() const;
    // The document's own size, as the reader reports it.
    QSize size() const;

    // The picture at `size` (the document's own size or the size it is
    // scaled to), premultiplied ARGB32. Null where the reader would refuse
    // to allocate it (beyond its allocation limit), for an empty size, or
    // when memory runs out: the reader then reports the failure in its own
    // words.
    QImage render(QSize size) const;

private:
    std::unique_ptr<QSvgRenderer> renderer;
};
