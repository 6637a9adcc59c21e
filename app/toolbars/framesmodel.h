#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QPointer>
#include <QSize>

#include <functional>

class GraphicsImageItem;

// The rows of the frame strip, one per frame of an animation. A thumbnail is
// decoded when its row is first shown and only the most recent ones are
// kept: an animation can have hundreds of thousands of frames, and a strip
// that decoded them all would take gigabytes before it showed anything.
//
// Roles: the frame number (from 1) as display text, the thumbnail as
// decoration, the tool tip from the toolbar's text, and the animated image
// as Qt::UserRole.
class FramesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int MaxKeptThumbnails = 256;

    explicit FramesModel(QObject* parent = nullptr);

    // The tool tip of a frame from its number (from 0) and its delay.
    void setToolTipText(std::function<QString(int frame, int delayMs)> text) { toolTipText = std::move(text); }
    // Rows for every frame of image; none for a null image.
    void setImage(GraphicsImageItem* image);
    void clear() { setImage(nullptr); }
    int keptThumbnails() const { return int(thumbnails.count()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QImage thumbnail(int frame) const;

    QPointer<GraphicsImageItem> image;
    int frames = 0;
    std::function<QString(int, int)> toolTipText;
    mutable QCache<int, QImage> thumbnails{MaxKeptThumbnails};
};
