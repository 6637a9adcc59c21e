#pragma once

#include "app/images/movie.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceloadrequest.h"
#include "app/scene/graphicsitem.h"
#include "framework/core/error.h"

#include <QFlags>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPainterPath>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTransform>

#include <atomic>
#include <memory>


// A scene item that shows one image resource: a still image drawn from the
// level that suits the zoom, or an animated GIF played by a Movie.
//
// Levels are loaded on the worker pool: painting asks for the fitting level
// and keeps showing the previous one, scaled to full size, until it arrives,
// so zooming never waits for pixels and never shows a gap. A missing or
// locked resource shows a card that says so. GUI thread only.
class GraphicsImageItem : public GraphicsItem
{
    Q_OBJECT

    friend class GraphicsScene;

public:
    // Levels from this size up are asked for and kept only while something
    // of them shows (a million pixels, 4 MB).
    static constexpr qint64 CoverCheckPixels = qint64(1) << 20;

    enum RenderFlag
    {
        Bilinear = 1,
        Grayscale = 2,
    };
    Q_DECLARE_FLAGS(RenderFlags, RenderFlag)

    // Kept by the scene store and the scene files as plain numbers.
    enum PlaybackState
    {
        NoPlayback = 0,
        Stopped = 1,
        Paused = 2,
        Playing = 3,
    };
    Q_ENUM(PlaybackState)

    explicit GraphicsImageItem(QString name = QString(), QPointF pos = QPointF());
    ~GraphicsImageItem() override;

    QString getItemTypeName() const override;
    QString getToolTip() const override;
    QString getIconPath() const override;
    QString getSource() const override;
    bool hasResources() const override;
    void releaseResources() override;
    void paintDirect(QPainter* painter, const QStyleOptionGraphicsItem* option) override;
    bool alwaysDrawBorder() const override;
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setImage(const ResourceHandle& handle);
    // For a movie, the copy carries the frame to show (the current one when
    // paused, else 0) in its own metadata.
    ResourceHandle getImage() const;
    bool hasImage() const;
    bool imageLoaded() const { return m_imageLoaded; }
    Error getMipLoadStatus() const;

    int getMipLevel(const QTransform& transform) const;
    ResourceHandle getMipHandle(int level);
    void requestNewMipLevel(int level, bool highPriority);
    void reloadMip();

    QSize getImageSize() const { return m_imageSize; }
    QSize getOriginalSize() const { return m_originalSize; }
    bool downscaled() const;
    QString getOrigin() const { return m_origin; }
    QString getFormat() const { return m_format; }
    bool linked() const { return m_linked; }
    qint64 getDataSize() const { return m_dataSize; }
    int getMipCount() const { return m_mipCount; }
    int getCurrentMipLevel() const { return m_currentLevel; }
    bool isLoading() const { return m_loading; }
    const ResourceHandle& getLevelHandle() const { return m_levelHandle; }

    void setImageBounds(QPainterPath path);
    QPainterPath getImageBounds() const { return m_cropPath; }
    void setImageTransform(QTransform transform);
    QTransform getImageTransform() const { return m_imageTransform; }
    void setRenderFlags(RenderFlags flags);
    RenderFlags getRenderFlags() const { return m_renderFlags; }
    bool wasRendered() const { return m_rendered; }
    void setRendered(bool rendered) { m_rendered = rendered; }
    // Puts the item on its scene's list of images in use (see
    // GraphicsScene::takeImagesInUse), once until the list is taken.
    void markInUse();

    bool supportsPlayback() const { return m_playbackState != NoPlayback; }
    void setPlaybackState(PlaybackState state);
    PlaybackState getPlaybackState() const { return m_playbackState; }
    void stepFrame(bool forward);
    void setCurrentFrame(int frame);
    int getCurrentFrame() const { return m_currentFrame.load(); }
    void setPlaybackSpeed(float speed);
    float getPlaybackSpeed() const { return m_playbackSpeed; }
    // The animation's frames, one at a time: an animation may have hundreds
    // of thousands of them. 0 frames and null thumbnails without a movie.
    int getFrameCount() const;
    QImage getFrameThumbnail(int frame, QSize size) const;
    int getFrameDelay(int frame) const;
    QImage getCurrentFrameImage() const;
    Movie* getMovie() const { return m_movie; }

    void setCropping(bool cropping);
    bool getCropping() const { return m_cropping; }

    // Draws a picture of any level so that it fills the full-size geometry.
    void paintImage(QPainter* painter, const QImage& image, QSize size, QRectF exposed, bool cropping) const;

    // Gives up the fitting level for the smallest one, at the next turn of
    // the event loop, unless the item is in the first view by then.
    void scheduleOutOfViewRelease();

    // The part of the scene that this item covers with opaque pixels, or a
    // null rectangle when it may let anything through: no pixels yet (but
    // for a photo's opaque placeholder), a picture with transparency, see-through opacity, a shaped crop, a
    // movie, or a turn other than a quarter.
    QRectF opaqueSceneRect() const;
    // The part of the scene that this item paints with opaque pixels in the
    // frame being painted: as opaqueSceneRect, but any picture's loading
    // placeholder counts when its colours are opaque, and so does a level
    // whose pixels all were found opaque. What it hides now may show again
    // once its own picture arrives.
    QRectF paintedOpaqueSceneRect();
    // Set by the canvas for one frame: an opaque item above hides this one
    // whole, and it paints nothing.
    void setHiddenInFrame(bool hidden) { m_hiddenInFrame = hidden; }
    bool hiddenInFrame() const { return m_hiddenInFrame; }
    // Whether an opaque image item above this one hides all of its pixels.
    bool coveredByOpaqueItems() const;
    // Whether the loading placeholder, painted while no level is loaded,
    // hides the items below as the picture will.
    bool placeholderHidesBelow() const;
    // Whether the loading placeholder fills its rectangle with opaque
    // colours.
    bool placeholderOpaque() const;

signals:
    void imageLoadFinished();
    void playbackStateChanged(GraphicsImageItem::PlaybackState newState);
    void playbackSpeedChanged(float newSpeed);
    void currentFrameChanged(int frame);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void onLevelArrived(ResourceHandle handle);
    void onMovieFrameChanged(int frame);
    void onMovieStateChanged(Movie::State state);
    void onMaxMipCountChanged(int count);
    void runOutOfViewCheck();
    qint64 levelPixels(int level) const;
    void dropLargeLevel();
    void finishLoadAtOnce();
    void initImageBounds();
    bool imageUsable() const;
    void deleteMovie();
    // Pauses the movie without reporting it as the user's choice.
    void pauseMovieQuietly();

    void drawItem(QPainter* painter, const QStyleOptionGraphicsItem* option, bool imagePresent,
                  const QImage& image, bool cropping);
    void drawLoadingPlaceholder(QPainter* painter) const;
    void drawMissingImageCard(QPainter* painter) const;

    RenderFlags m_renderFlags = Bilinear;
    std::unique_ptr<ResourceLoadRequest, ResourceLoadRequestDisposer> m_pendingRequest;
    ResourceHandle m_imageHandle;
    ResourceHandle m_levelHandle;
    // The level as the canvas paints it; see paintableLevel.
    QImage m_paintedLevel;
    qint64 m_paintedLevelKey = 0;
    QImage paintableLevel();
    void forgetPaintedLevel();
    QRectF opaqueRect(bool inThisFrame) const;
    // True when the item is hidden in the frame being painted and paints
    // nothing; tells the scene how it lies.
    bool skipsFrame(QPainter* painter);
    QString m_source;
    QString m_origin;
    QString m_format;
    bool m_linked = false;
    QSize m_imageSize{-1, -1};
    QSize m_originalSize{-1, -1};
    qint64 m_dataSize = 0;
    int m_currentLevel = -1;
    int m_mipCount = 1;
    bool m_levelRequestDue = false;
    QTransform m_imageTransform;
    QPainterPath m_cropPath;
    bool m_imageLoaded = false;
    bool m_rendered = false;
    bool m_hiddenInFrame = false;
    // On the scene's list of images in use; cleared when the list is taken.
    bool m_markedInUse = false;
    bool m_loading = true;
    bool m_outOfViewCheckArmed = false;
    std::atomic<bool> m_usable{true};
    std::atomic<int> m_loadErrorType{0};
    Movie* m_movie = nullptr;
    std::atomic<int> m_currentFrame{0};
    PlaybackState m_playbackState = NoPlayback;
    float m_playbackSpeed = 1.0f;
    bool m_automaticPlaybackChange = false;
    int m_pendingFrame = 0;
    bool m_cropping = false;
    QMetaObject::Connection m_mipCountConnection;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsImageItem::RenderFlags)
