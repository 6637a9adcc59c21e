// Note HTML, as scene files and pastes bring it: set on a note, laid out and
// painted.

#include "fuzz/fuzzsupport.h"

#include "app/scene/graphicstextitem.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_notehtml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GraphicsTextItem note;
    note.init();
    note.setHtml(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    QImage canvas(128, 128, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QStyleOptionGraphicsItem option;
    option.exposedRect = note.boundingRect();
    note.paint(&painter, &option, nullptr);
    return 0;
}
