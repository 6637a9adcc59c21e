/*
 * Serves an animation's frames as list rows. setImage takes the frame count once and swaps image,
 * count and kept thumbnails inside one reset, so no view sees a mix of two animations. data
 * answers from that count and has thumbnails decoded on demand, through a bounded cache.
 */
#include "app/toolbars/framesmodel.h"

#include "app/scene/graphicsimageitem.h"

namespace {

const QSize ThumbnailSize(70, 70);

} // namespace

FramesModel::FramesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void FramesModel::setImage(GraphicsImageItem* newImage)
{
    beginResetModel();
    image = newImage;
    frames = newImage ? newImage->getFrameCount() : 0;
    thumbnails.clear();
    endResetModel();
}

int FramesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : frames;
}

QVariant FramesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= frames)
        return QVariant();
    const int frame = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(frame + 1);
    case Qt::DecorationRole:
        return QVariant::fromValue(thumbnail(frame));
    case Qt::ToolTipRole:
        // The image is held weakly and can be destroyed while frames still holds its count, so
        // each use tests it first.
        return toolTipText && image ? toolTipText(frame, image->getFrameDelay(frame)) : QVariant();
    case Qt::UserRole:
        return QVariant::fromValue(image.data());
    default:
        return QVariant();
    }
}

Qt::ItemFlags FramesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

QImage FramesModel::thumbnail(int frame) const
{
    if (const QImage* kept = thumbnails.object(frame))
        return *kept;
    if (!image)
        return QImage();
    QImage decoded = image->getFrameThumbnail(frame, ThumbnailSize);
    // A frame that does not decode keeps its place in the strip.
    if (decoded.isNull()) {
        decoded = QImage(ThumbnailSize, QImage::Format_ARGB32_Premultiplied);
        decoded.fill(Qt::transparent);
    }
    // The cache takes ownership of the new QImage. Each entry has the default cost of 1, so the
    // limit counts images, not bytes.
    thumbnails.insert(frame, new QImage(decoded));
    return decoded;
}
