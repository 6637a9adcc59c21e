// Item records, as the clipboard, drag and drop and the legacy files carry
// them. The first byte picks the form (1.6, 1.7, 1.8 or the current one),
// the second how many records to read; the records follow. What is read is
// laid out and painted once: numbers from the records must never reach
// painting unchecked.

#include "fuzz/fuzzsupport.h"

#include "app/files/savefileloader.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicstextitem.h"

#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cstddef>
#include <cstdint>

namespace {

void paintTree(QPainter& painter, GraphicsItem* item, int depth)
{
    if (depth > 64)
        return;
    if (auto* note = qobject_cast<GraphicsTextItem*>(item))
        note->init();
    QStyleOptionGraphicsItem option;
    option.exposedRect = item->boundingRect();
    painter.save();
    painter.setTransform(item->sceneTransform(), true);
    item->paint(&painter, &option, nullptr);
    painter.restore();
    for (GraphicsItem* child : item->childItems(false)) {
        if (child)
            paintTree(painter, child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_records");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return -1;
    static const char* const versions[] = {"1.6", "1.7", "1.8", "1.10"};
    const QString version = QString::fromLatin1(versions[data[0] % 4]);
    const int count = 1 + data[1] % 16;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_15);
    QList<GraphicsItem*> items;
    if (!SaveFileLoader::readItemMetadata(version, stream, count, items))
        return 0;

    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QList<GraphicsItem*> tops;
    {
        QPainter painter(&canvas);
        for (GraphicsItem* item : std::as_const(items)) {
            if (!item->parentItem()) {
                tops.append(item);
                paintTree(painter, item, 0);
            }
        }
    }
    qDeleteAll(tops);
    return 0;
}
