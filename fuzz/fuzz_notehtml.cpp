// Note HTML, as scene files and pastes bring it: set on a note, laid out and
// painted, once set up at once and once as an opened scene sets it up.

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
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    GraphicsTextItem note;
    note.init();
    note.setHtml(html);
    QImage canvas(128, 128, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QStyleOptionGraphicsItem option;
    option.exposedRect = note.boundingRect();
    note.paint(&painter, &option, nullptr);

    // As an opened scene sets it up: a long note is laid out in steps.
    GraphicsTextItem opened;
    opened.setHtml(html);
    opened.initDeferred(QString());
    while (!opened.layOutStep()) {
    }
    option.exposedRect = opened.boundingRect();
    opened.paint(&painter, &option, nullptr);
    return 0;
}
