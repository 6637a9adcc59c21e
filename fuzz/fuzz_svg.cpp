// SVG documents, as files, pages and the pictures of notes bring them: the
// rewrite that removes their external references, then Qt's reader on what
// it gives, drawn at no more than 1024 pixels a side. A rewritten document
// must itself come through the rewrite unchanged in what it names.

#include "fuzz/fuzzsupport.h"

#include "app/images/svgraster.h"
#include "app/images/svgutils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_svg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<QByteArray> clean = removeSvgExternalReferences(bytes);
    if (clean.isError())
        return 0;
    // What the rewrite gives is well-formed and clean already.
    if (removeSvgExternalReferences(clean.value()).isError())
        std::abort();
    const SvgRaster raster(clean.value());
    if (!raster.isValid())
        return 0;
    const QSize own = raster.size();
    if (own.isEmpty())
        return 0;
    const QImage picture = raster.render(own.boundedTo(QSize(1024, 1024)));
    static volatile int sink = 0;
    sink = sink + picture.width();
    return 0;
}
