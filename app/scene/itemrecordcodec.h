#pragma once

#include <QList>
#include <QString>

class GraphicsItem;
class QDataStream;

// The item records that old scene files, the clipboard and drags share:
// items written to a stream and read back as new items. The scene-file
// loader implements it; the clipboard and the hierarchy panel are handed
// that loader as this and never see the file formats.
class ItemRecordCodec
{
public:
    virtual ~ItemRecordCodec() = default;

    virtual void writeRecords(QDataStream& stream, const QList<GraphicsItem*>& items) = 0;
    // Reads count records of the given version with the codec's own tables,
    // on the thread the codec lives on.
    virtual bool loadRecords(const QString& version, QDataStream& stream, int count,
                             QList<GraphicsItem*>& items) = 0;
    // The same with tables of its own, so that it may run on any thread
    // beside a load that fills the codec's tables.
    virtual bool readRecords(const QString& version, QDataStream& stream, int count,
                             QList<GraphicsItem*>& items) const = 0;
};
