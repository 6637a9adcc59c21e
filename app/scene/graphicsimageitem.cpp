#include "app/scene/graphicsimageitem.h"

#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/images/resourceloadrequest.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/applicationutils.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/transformutils.h"
#include "framework/widgets/iconimage.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QPainter>
#include <QPair>
#include <QStyleOptionGraphicsItem>
#include <QTextOption>

#include <cmath>

namespace {
// Whether a crop region leaves the whole picture visible: an axis-aligned
// rectangle around the picture's area, so that clipping to it cuts nothing.
bool cropCoversImage(const QPainterPath& crop, const QTransform& imageTransform, QSize size)
{
    if (imageTransform.type() > QTransform::TxScale || crop.elementCount() != 5)
        return false;
    const QRectF bounds = crop.boundingRect();
    QPainterPath rect;
    rect.addRect(bounds);
    return rect == crop && bounds.contains(imageTransform.mapRect(QRectF(QPointF(0, 0), QSizeF(size))));
}


// One line of the tooltip. Texts from outside the program (file names, web
// addresses, formats) are escaped so that they show as written and cannot
// inject markup; they are concatenated rather than substituted so that a
// "%1" inside them stays as it is.
QString tooltipLine(const QString& label, const QString& value)
{
    return QStringLiteral("<div><b>") + label + QStringLiteral(":</b> ") + value + QStringLiteral("</div>");
}

// Movie handle metadata: the frame to show and whether it shows in grey.
using FrameAndGrey = QPair<int, bool>;

// Whether no pixel of a 32-bit image with alpha lets anything through.
bool allPixelsOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xffffffffu;
        for (int x = 0; x < image.width(); ++x)
            all &= line[x];
        if (qAlpha(all) != 255)
            return false;
    }
    return true;
}

void releaseHeldImage(void* image)
{
    delete static_cast<QImage*>(image);
}

} // namespace

GraphicsImageItem::GraphicsImageItem(QString name, QPointF pos)
    : GraphicsItem(pos)
{
    setName(name);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
}

GraphicsImageItem::~GraphicsImageItem()
{
    // Leave the scene while this class's overrides still exist: the scene
    // asks for the bounding rectangle on the way out.
    if (GraphicsScene* scene = graphicsScene())
        scene->QGraphicsScene::removeItem(this);
    m_pendingRequest.reset();
    deleteMovie();
}

QString GraphicsImageItem::getItemTypeName() const
{
    return QCoreApplication::translate("GraphicsImageItem", "Image");
}

QString GraphicsImageItem::getToolTip() const
{
    QGraphicsScene* scene = this->scene();
    if (!scene)
        return QString();
    const QFontMetrics metrics(scene->font());

    QString tip = QStringLiteral("<b>")
                  + metrics.elidedText(getDisplayName(), Qt::ElideRight, 2000).toHtmlEscaped()
                  + QStringLiteral("</b>");
    tip += QStringLiteral("<p style=\"white-space:nowrap\">");
    if (!m_source.isEmpty())
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Source"), metrics.elidedText(m_source, Qt::ElideMiddle, 2000).toHtmlEscaped());
    if (!m_origin.isEmpty() && m_origin != m_source)
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Origin"), metrics.elidedText(m_origin, Qt::ElideMiddle, 2000).toHtmlEscaped());
    if (!m_format.isEmpty())
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Format"), m_format.toUpper().toHtmlEscaped());
    if (m_imageSize.width() > 0 && m_imageSize.height() > 0) {
        QString dimensions = QStringLiteral("%1x%2").arg(m_imageSize.width()).arg(m_imageSize.height());
        if (m_originalSize.width() > 0 && m_originalSize.height() > 0 && m_originalSize != m_imageSize)
            dimensions += QStringLiteral(" (%1x%2)").arg(m_originalSize.width()).arg(m_originalSize.height());
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Dimensions"), dimensions);
    }
    if (m_dataSize != 0)
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Size"), humanReadableFileSize(m_dataSize));
    if (m_movie)
        tip += tooltipLine(QCoreApplication::translate("GraphicsImageItem", "Frames"), QString::number(m_movie->frameCount()));
    tip += QStringLiteral("</p>");
    return tip;
}

QString GraphicsImageItem::getIconPath() const
{
    if (m_playbackState != NoPlayback)
        return QStringLiteral(":/icons/playback_frames.svg");
    return QStringLiteral(":/icons/image.svg");
}

QString GraphicsImageItem::getSource() const
{
    return m_source;
}

bool GraphicsImageItem::hasResources() const
{
    return true;
}

bool GraphicsImageItem::alwaysDrawBorder() const
{
    return true;
}

bool GraphicsImageItem::imageUsable() const
{
    return m_imageHandle.isValid() && m_loadErrorType.load() == 0 && m_usable.load();
}

bool GraphicsImageItem::hasImage() const
{
    return imageUsable();
}

Error GraphicsImageItem::getMipLoadStatus() const
{
    return m_levelHandle.loadStatus();
}

bool GraphicsImageItem::downscaled() const
{
    return m_originalSize.width() > 0 && m_originalSize.height() > 0 && m_originalSize != m_imageSize;
}

void GraphicsImageItem::setImage(const ResourceHandle& handle)
{
    if (handle.getResourceId() == m_levelHandle.getResourceId() && handle.getResourceId() != -1)
        return;

    // A level of the previous resource must not arrive after this one.
    m_pendingRequest.reset();
    m_loading = true;
    m_imageHandle = handle;
    m_levelHandle = handle;
    forgetPaintedLevel();
    m_loadErrorType.exchange(int(handle.loadStatus().type()));
    m_imageLoaded = false;
    m_usable.exchange(true);
    m_levelRequestDue = true;
    deleteMovie();

    ImageCache* imageCache = ImageCache::instance;
    if (handle.isValid() && imageCache && handle.getId().provider == imageCache) {
        m_playbackState = NoPlayback;
        if (!m_mipCountConnection)
            m_mipCountConnection =
                connect(imageCache, &ImageCache::maxMipCountChanged, this, &GraphicsImageItem::onMaxMipCountChanged);
        const auto metadata = handle.metadata<ImageCache::ImageMetadata>();
        m_mipCount = imageCache->getImageMipCount(handle);
        m_imageSize = metadata.size;
        m_originalSize = metadata.originalSize;
        m_source = metadata.source;
        m_origin = metadata.origin;
        m_format = metadata.format;
        m_linked = metadata.linked;
        m_dataSize = metadata.dataSize;
    } else if (handle.isValid()) {
        disconnect(m_mipCountConnection);
        m_mipCountConnection = QMetaObject::Connection();
        const auto metadata = handle.metadata<MovieCache::MovieMetadata>();
        m_mipCount = 1;
        m_imageSize = metadata.size;
        m_originalSize = metadata.size;
        m_source = metadata.source;
        m_origin = metadata.origin;
        m_format = metadata.format;
        m_linked = metadata.linked;
        m_dataSize = metadata.dataSize;
        if (m_playbackState == NoPlayback)
            m_playbackState = Playing;
    }

    if (!handle.isValid()) {
        m_mipCount = 1;
        m_imageSize = QSize(-1, -1);
        m_originalSize = QSize(-1, -1);
    }
    if (!handle.isValid() || m_loadErrorType.load() != 0)
        finishLoadAtOnce();

    if (m_cropPath.isEmpty())
        initImageBounds();

    update();
    // An item outside a scene is checked when it enters one. Items a loader
    // makes would otherwise each leave a call in the loader thread's queue,
    // which every one of them then searches when it moves to the window's
    // thread.
    if (scene())
        scheduleOutOfViewRelease();
}

void GraphicsImageItem::finishLoadAtOnce()
{
    m_usable.exchange(false);
    m_levelRequestDue = false;
    emit imageLoadFinished();
    m_imageLoaded = true;
    m_loading = false;
}

void GraphicsImageItem::initImageBounds()
{
    if (!imageUsable())
        return;
    // Single precision on purpose: stored crop paths were made this way, and
    // the same corner must come out for the same image.
    const float x = -float(m_imageSize.width()) / 2.0f;
    const float y = -float(m_imageSize.height()) / 2.0f;
    prepareGeometryChange();
    m_cropPath.addRect(QRectF(x, y, m_imageSize.width(), m_imageSize.height()));
    m_imageTransform.translate(x, y);
}

ResourceHandle GraphicsImageItem::getImage() const
{
    ResourceHandle copy = m_imageHandle;
    if (m_playbackState != NoPlayback)
        copy.setHandleMetadata(FrameAndGrey(m_playbackState == Paused ? m_currentFrame.load() : 0, false));
    return copy;
}

int GraphicsImageItem::getMipLevel(const QTransform& transform) const
{
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(transform);
    if (m_mipCount < 2)
        return 0;
    // The deepest level whose scale still reaches the level of detail.
    for (int level = 1; level < m_mipCount; ++level) {
        if (lod > ImageCache::mipLod(level))
            return level - 1;
    }
    return m_mipCount - 1;
}

ResourceHandle GraphicsImageItem::getMipHandle(int level)
{
    const bool grey = m_renderFlags.testFlag(Grayscale);
    if (m_playbackState == NoPlayback) {
        if (!ImageCache::instance)
            return ResourceHandle();
        return ImageCache::instance->getMipHandle(m_levelHandle, level,
                                                  grey ? ImageCache::Grayscale : ImageCache::NoOptions);
    }
    ResourceHandle copy = m_imageHandle;
    copy.setHandleMetadata(FrameAndGrey(m_playbackState == Paused ? m_currentFrame.load() : 0, grey));
    return copy;
}

void GraphicsImageItem::markInUse()
{
    if (m_markedInUse)
        return;
    if (GraphicsScene* scene = graphicsScene()) {
        m_markedInUse = true;
        scene->markImageInUse(this);
    }
}

void GraphicsImageItem::requestNewMipLevel(int level, bool highPriority)
{
    markInUse();
    m_outOfViewCheckArmed = false;
    m_levelRequestDue = false;
    m_currentLevel = level;

    // Replacing the request deletes the previous one and with it the
    // connection, so a superseded level never arrives.
    m_pendingRequest.reset(new ResourceLoadRequest(getMipHandle(level)));
    m_loading = true;
    ResourceLoadRequest* request = m_pendingRequest.get();
    connect(
        request, &ResourceLoadRequest::finished, request,
        [this](ResourceHandle handle) { onLevelArrived(handle); }, Qt::DirectConnection);
    if (ResourceLoader::instance)
        ResourceLoader::instance->requestResource(request, highPriority);
}

void GraphicsImageItem::reloadMip()
{
    requestNewMipLevel(m_currentLevel, true);
}

void GraphicsImageItem::onLevelArrived(ResourceHandle handle)
{
    m_loading = false;
    if (handle.loadStatus().type() == Error::Cancelled) {
        // Given up by the loader (paused): keep what shows, ask again later.
        m_levelRequestDue = true;
    } else {
        m_levelHandle = handle;
        forgetPaintedLevel();
        if (handle.loadStatus().isSuccess())
            m_levelHandle.load();
        m_usable.exchange(!(m_levelHandle.loaded() && resourceImageIsNull(m_levelHandle)));
        m_loadErrorType.exchange(int(m_levelHandle.loadStatus().type()));

        if (ImageCache::instance && handle.getId().provider == ImageCache::instance) {
            const auto metadata = handle.metadata<ImageCache::ImageMetadata>();
            m_source = metadata.source;
            m_originalSize = metadata.originalSize;
            m_dataSize = metadata.dataSize;
        } else if (m_playbackState != NoPlayback && m_levelHandle.loaded()) {
            OV_ASSERT(!m_movie, "A movie should never be loaded multiple times since it doesn't have mips!");
            deleteMovie();
            const auto metadata = handle.metadata<MovieCache::MovieMetadata>();
            m_source = metadata.source;
            m_dataSize = metadata.dataSize;

            m_movie = new Movie(m_levelHandle.get().toByteArray(), QByteArray(), this);
            m_movie->setGrayscale(m_renderFlags.testFlag(Grayscale));
            if (m_pendingFrame > 0) {
                m_movie->jumpToFrame(m_pendingFrame);
                m_pendingFrame = 0;
                m_currentFrame.exchange(m_movie->currentFrameNumber());
            }
            setPlaybackState(m_playbackState);
            m_movie->setPlaybackSpeed(m_playbackSpeed);
            // Connected only now: the start above is the restored state, not
            // a change to report.
            connect(m_movie, &Movie::frameChanged, this, &GraphicsImageItem::onMovieFrameChanged);
            connect(m_movie, &Movie::stateChanged, this, &GraphicsImageItem::onMovieStateChanged);
            connect(m_movie, &Movie::playbackSpeedChanged, this, &GraphicsImageItem::playbackSpeedChanged);
        }

        if (!m_imageLoaded) {
            emit imageLoadFinished();
            m_imageLoaded = true;
        }
    }
    // Deleting the request inside its own signal is safe: nothing touches it
    // after the emission that brought us here.
    m_pendingRequest.reset();
    update();
}

void GraphicsImageItem::onMovieFrameChanged(int frame)
{
    update();
    m_currentFrame.exchange(frame);
    emit currentFrameChanged(frame);
    QGraphicsScene* scene = this->scene();
    if (scene && !scene->views().isEmpty()) {
        QWidget* window = scene->views().first()->window();
        if (window && window->isMinimized())
            pauseMovieQuietly();
    }
}

void GraphicsImageItem::onMovieStateChanged(Movie::State state)
{
    if (!m_automaticPlaybackChange) {
        switch (state) {
        case Movie::NotRunning:
            emit playbackStateChanged(Stopped);
            break;
        case Movie::Paused:
            emit playbackStateChanged(Paused);
            break;
        case Movie::Running:
            emit playbackStateChanged(Playing);
            break;
        }
    }
    m_automaticPlaybackChange = false;
}

void GraphicsImageItem::pauseMovieQuietly()
{
    if (!m_movie)
        return;
    m_automaticPlaybackChange = true;
    m_movie->setPaused(true);
    // The movie may have had nothing to change (and so nothing to report);
    // a flag left standing would swallow the next real change.
    m_automaticPlaybackChange = false;
}

void GraphicsImageItem::onMaxMipCountChanged(int count)
{
    Q_UNUSED(count);
    if (imageUsable() && ImageCache::instance)
        m_mipCount = ImageCache::instance->getImageMipCount(m_levelHandle);
}

void GraphicsImageItem::deleteMovie()
{
    delete m_movie;
    m_movie = nullptr;
}

void GraphicsImageItem::setImageBounds(QPainterPath path)
{
    if (path.isEmpty())
        return;
    prepareGeometryChange();
    m_cropPath = path;
}

void GraphicsImageItem::setImageTransform(QTransform transform)
{
    m_imageTransform = transform;
    update();
}

void GraphicsImageItem::setRenderFlags(RenderFlags flags)
{
    const bool greyChanged = (flags ^ m_renderFlags).testFlag(Grayscale);
    m_renderFlags = flags;
    if (greyChanged) {
        if (m_movie)
            m_movie->setGrayscale(flags.testFlag(Grayscale));
        else if (hasImage())
            m_levelRequestDue = true;
    }
    update();
}

void GraphicsImageItem::setPlaybackState(PlaybackState state)
{
    m_playbackState = state;
    if (!m_movie)
        return;
    switch (state) {
    case Paused:
        m_movie->setPaused(true);
        break;
    case Stopped:
        m_movie->stop();
        break;
    default:
        m_movie->start();
        break;
    }
}

void GraphicsImageItem::stepFrame(bool forward)
{
    if (!m_movie)
        return;
    if (forward)
        m_movie->next();
    else
        m_movie->prev();
}

void GraphicsImageItem::setCurrentFrame(int frame)
{
    if (frame < 0)
        return;
    if (m_movie)
        m_movie->jumpToFrame(frame);
    else
        m_pendingFrame = frame;
}

void GraphicsImageItem::setPlaybackSpeed(float speed)
{
    if (!(speed > 0.0f))
        return;
    m_playbackSpeed = speed;
    if (m_movie)
        m_movie->setPlaybackSpeed(speed);
}

int GraphicsImageItem::getFrameCount() const
{
    return m_movie ? m_movie->frameCount() : 0;
}

QImage GraphicsImageItem::getFrameThumbnail(int frame, QSize size) const
{
    return m_movie ? m_movie->frameThumbnail(frame, size) : QImage();
}

int GraphicsImageItem::getFrameDelay(int frame) const
{
    return m_movie ? m_movie->frameDelay(frame) : 0;
}

QImage GraphicsImageItem::getCurrentFrameImage() const
{
    if (!m_movie)
        return QImage();
    return m_movie->currentImage();
}

void GraphicsImageItem::setCropping(bool cropping)
{
    prepareGeometryChange();
    m_cropping = cropping;
}

QRectF GraphicsImageItem::boundingRect() const
{
    if (m_cropping)
        return m_imageTransform.mapRect(QRectF(0, 0, m_imageSize.width(), m_imageSize.height()));
    return m_cropPath.boundingRect();
}

void GraphicsImageItem::scheduleOutOfViewRelease()
{
    m_outOfViewCheckArmed = true;
    if (GraphicsScene* scene = graphicsScene())
        scene->queueOutOfViewCheck(this);
    else
        QMetaObject::invokeMethod(this, &GraphicsImageItem::runOutOfViewCheck, Qt::QueuedConnection);
}

void GraphicsImageItem::runOutOfViewCheck()
{
    if (!m_outOfViewCheckArmed)
        return;
    QGraphicsScene* scene = this->scene();
    if (!scene || scene->views().isEmpty())
        return;
    QGraphicsView* view = scene->views().first();
    const QRectF visible = view->mapToScene(QRect(0, 0, view->width(), view->height())).boundingRect();
    if (!visible.intersects(worldBoundingRect()))
        releaseResources();
}

namespace {

// Whether the transform keeps rectangles rectangles: scaling, mirroring and
// quarter turns, with no perspective.
bool keepsRectangles(const QTransform& transform)
{
    if (transform.type() == QTransform::TxProject)
        return false;
    const bool straight = qFuzzyIsNull(transform.m12()) && qFuzzyIsNull(transform.m21());
    const bool quarter = qFuzzyIsNull(transform.m11()) && qFuzzyIsNull(transform.m22());
    return straight || quarter;
}

bool isRectangle(const QPainterPath& path)
{
    QPainterPath rectangle;
    rectangle.addRect(path.boundingRect());
    return path.elementCount() <= 5 && path.simplified() == rectangle.simplified();
}

// JPEG has no transparency, though its pictures are decoded into a format
// that could hold some.
bool isJpegFormat(const QString& format)
{
    static const QStringList names{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                   QStringLiteral("jfif"), QStringLiteral("jif")};
    return names.contains(format, Qt::CaseInsensitive);
}

} // namespace

qint64 GraphicsImageItem::levelPixels(int level) const
{
    const QSize size = ImageCache::calculateMipSize(m_imageSize, level);
    return qint64(qMax(0, size.width())) * qMax(0, size.height());
}

void GraphicsImageItem::dropLargeLevel()
{
    // Asked for or held: either way the pixels would not show. A smaller
    // level is kept, as it costs little and shows at once when uncovered.
    if (m_currentLevel < 0 || levelPixels(m_currentLevel) < CoverCheckPixels)
        return;
    m_pendingRequest.reset();
    m_loading = false;
    m_levelHandle.release();
    forgetPaintedLevel();
    m_levelRequestDue = true;
}

QRectF GraphicsImageItem::opaqueSceneRect() const
{
    return opaqueRect(false);
}

QRectF GraphicsImageItem::paintedOpaqueSceneRect()
{
    // The item paints this level in the same frame: its pixels are looked
    // at now, once per level, as its paint would.
    if (m_playbackState == NoPlayback && m_levelHandle.loaded())
        paintableLevel();
    return opaqueRect(true);
}

QRectF GraphicsImageItem::opaqueRect(bool inThisFrame) const
{
    if (!scene() || !isVisible() || m_cropping || m_playbackState != NoPlayback || getItemOpacity() < 1.0f
        || effectiveOpacity() < 1.0 || !m_usable.load())
        return QRectF();
    if (m_levelHandle.loaded()) {
        const QImage image = m_levelHandle.get().value<QImage>();
        // paintableLevel looked at the pixels of the level it paints.
        const bool foundOpaque =
            inThisFrame && image.cacheKey() == m_paintedLevelKey && !m_paintedLevel.hasAlphaChannel();
        if (image.isNull() || (image.hasAlphaChannel() && !isJpegFormat(m_format) && !foundOpaque))
            return QRectF();
    } else if (inThisFrame ? !(imageUsable() && placeholderOpaque()) : !placeholderHidesBelow()) {
        return QRectF();
    }
    const QTransform toScene = sceneTransform();
    if (!keepsRectangles(toScene) || !keepsRectangles(m_imageTransform) || !isRectangle(m_cropPath))
        return QRectF();
    const QRectF pixels = m_imageTransform.mapRect(QRectF(QPointF(), QSizeF(m_imageSize)));
    return toScene.mapRect(pixels & m_cropPath.boundingRect());
}

bool GraphicsImageItem::placeholderHidesBelow() const
{
    // Without a level the item paints its loading placeholder, which hides
    // what lies below when its colours are opaque. Only a photo is trusted
    // to: its pixels will be opaque too once they arrive, so what it hides
    // now stays hidden. Items that a loader places several in one frame
    // would otherwise each ask for their full picture, under a newer photo
    // whose level is still on its way, and have it decoded again.
    return imageUsable() && isJpegFormat(m_format) && placeholderOpaque();
}

bool GraphicsImageItem::placeholderOpaque() const
{
    const GraphicsScene* scene = graphicsScene();
    return scene && scene->getCanvasColor().alpha() == 255 && scene->getItemPlaceholderColor().alpha() == 255;
}

bool GraphicsImageItem::coveredByOpaqueItems() const
{
    QGraphicsScene* scene = this->scene();
    if (!scene)
        return false;
    const QRectF shown = sceneTransform().mapRect(boundingRect());
    if (shown.isEmpty())
        return false;
    const QList<QGraphicsItem*> above = scene->items(shown, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    for (QGraphicsItem* item : above) {
        if (item == this)
            break;
        const auto* image = dynamic_cast<const GraphicsImageItem*>(item);
        if (image && image->opaqueSceneRect().contains(shown))
            return true;
    }
    return false;
}

void GraphicsImageItem::releaseResources()
{
    if (m_playbackState == Playing && m_movie)
        pauseMovieQuietly();
    if (!imageUsable())
        return;
    const int smallest = m_mipCount - 1;
    if (m_levelHandle.loaded() && m_currentLevel == smallest)
        return;
    // Keep the smallest level rather than nothing: the item can still show
    // something at once when it comes back into view.
    requestNewMipLevel(smallest, false);
}

QVariant GraphicsImageItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemSceneHasChanged) {
        // The previous scene's list may still name the item; whoever takes it
        // skips an item now elsewhere.
        m_markedInUse = false;
        if (scene()) {
            // Whatever the item held before it came is looked at by the
            // next cull.
            markInUse();
            scheduleOutOfViewRelease();
        } else {
            // An item out of the scene (deleted, waiting in the undo history)
            // holds no pixels; a level still on its way would load them again.
            m_pendingRequest.reset();
            m_levelHandle.release();
            forgetPaintedLevel();
            // The movie comes back (undo, redo) on the frame it left on,
            // which the frame strip still shows.
            if (m_movie)
                m_pendingFrame = m_currentFrame.load();
            deleteMovie();
            m_levelRequestDue = true;
        }
    }
    return GraphicsItem::itemChange(change, value);
}

void GraphicsImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(widget);
    m_rendered = true;
    markInUse();
    if (!hasImage()) {
        if (!skipsFrame(painter))
            drawItem(painter, option, false, QImage(), false);
        return;
    }

    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()
                                                                            * m_imageTransform);
    int level = 0;
    if (m_mipCount >= 2) {
        level = m_mipCount - 1;
        for (int k = 1; k < m_mipCount; ++k) {
            if (lod > ImageCache::mipLod(k)) {
                level = k - 1;
                break;
            }
        }
    }
    // A large level that nothing of shows is not worth its memory: photos
    // dropped together arrive stacked at one point, and each one painted
    // at full size would otherwise keep its full picture until they are
    // spread out. Only large levels are checked, so the scene look-up runs
    // for the few items that fill much of the view, not for every one.
    // Nothing of a covered item shows either, not even its placeholder: an
    // import of many photos would otherwise fill the view once for each
    // photo under the newest, every frame, a cost that grows with the run.
    if (levelPixels(level) >= CoverCheckPixels && coveredByOpaqueItems()) {
        dropLargeLevel();
        if (GraphicsScene* scene = graphicsScene())
            scene->noteHiddenImage();
        return;
    }
    if (skipsFrame(painter))
        return;
    if ((level != m_currentLevel || m_levelRequestDue) && ResourceLoader::instance
        && !ResourceLoader::instance->paused())
        requestNewMipLevel(level, true);

    QImage image;
    if (m_playbackState == NoPlayback) {
        // The previous level stays on screen until the new one arrives.
        image = paintableLevel();
    } else if (m_movie) {
        const QSizeF shown = ::scale(painter->worldTransform()).mapRect(QRectF(QPointF(), boundingRect().size())).size();
        if (shown.width() * shown.height() < 300.0) {
            pauseMovieQuietly();
        } else if (m_playbackState == Playing && m_movie->state() != Movie::Running) {
            m_automaticPlaybackChange = true;
            m_movie->start();
            m_automaticPlaybackChange = false;
        }
        image = m_movie->currentImage();
    }
    drawItem(painter, option, true, image, m_cropping);
}

bool GraphicsImageItem::skipsFrame(QPainter* painter)
{
    // The canvas found this frame that an opaque item above hides it: a pile
    // of items that a load places at one point would otherwise cost each
    // frame as much as the pile is high. Either way the scene learns how the
    // item lies.
    GraphicsScene* scene = graphicsScene();
    if (m_hiddenInFrame) {
        if (scene)
            scene->noteHiddenImage();
        return true;
    }
    if (scene)
        scene->notePaintedImage(painter->worldTransform().mapRect(boundingRect()));
    return false;
}

QImage GraphicsImageItem::paintableLevel()
{
    // Levels are kept with an alpha channel, photos too, and painting such
    // a picture blends every pixel with what lies beneath. Marked opaque,
    // the same pixels are copied instead, for the same result. Looked at
    // once per level, not per frame.
    const QImage level = m_levelHandle.get().value<QImage>();
    if (level.cacheKey() == m_paintedLevelKey)
        return m_paintedLevel;
    m_paintedLevelKey = level.cacheKey();
    m_paintedLevel = level;
    const bool alpha32 =
        level.format() == QImage::Format_ARGB32_Premultiplied || level.format() == QImage::Format_ARGB32;
    if (alpha32 && (isJpegFormat(m_format) || allPixelsOpaque(level))) {
        // A view of the level's own pixels, which it keeps alive.
        auto* held = new QImage(level);
        QImage opaque(held->constBits(), held->width(), held->height(), held->bytesPerLine(), QImage::Format_RGB32,
                      releaseHeldImage, held);
        opaque.setColorSpace(level.colorSpace());
        opaque.setDevicePixelRatio(level.devicePixelRatio());
        m_paintedLevel = opaque;
    }
    return m_paintedLevel;
}

void GraphicsImageItem::forgetPaintedLevel()
{
    // Whatever level the canvas painted last is not held past its handle.
    m_paintedLevel = QImage();
    m_paintedLevelKey = 0;
}

void GraphicsImageItem::paintDirect(QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    if (!hasImage()) {
        drawItem(painter, option, false, QImage(), false);
        return;
    }
    ResourceHandle handle = getMipHandle(getMipLevel(painter->worldTransform() * m_imageTransform));
    handle.load();
    drawItem(painter, option, true, resourceToImage(handle), false);
}

void GraphicsImageItem::drawItem(QPainter* painter, const QStyleOptionGraphicsItem* option, bool imagePresent,
                                 const QImage& image, bool cropping)
{
    painter->save();
    bool drawBorder = true;
    if (imagePresent && image.isNull()) {
        drawLoadingPlaceholder(painter);
        drawBorder = false;
    } else if (imagePresent) {
        if (cropping) {
            painter->save();
            QPainterPath clip;
            clip.addPolygon(m_imageTransform.map(
                QPolygonF(QRectF(-0.05, -0.05, m_imageSize.width() + 0.1, m_imageSize.height() + 0.1))));
            painter->setClipPath(clip, Qt::ReplaceClip);
        }
        GraphicsScene* scene = graphicsScene();
        if (scene && scene->getAllowTransparency())
            painter->setOpacity(getItemOpacity());
        paintImage(painter, image, m_imageSize, option ? option->exposedRect : QRectF(), cropping);
        if (cropping) {
            painter->restore();
            QPainterPath outside;
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(boundingRect().adjusted(-1, -1, 1, 1));
            outside.addPath(m_cropPath);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 200));
            painter->drawPath(outside);
        }
    } else if (m_loading) {
        drawLoadingPlaceholder(painter);
        drawBorder = false;
    } else {
        drawMissingImageCard(painter);
    }
    painter->restore();
    if (drawBorder)
        drawBorders(painter);
}

void GraphicsImageItem::paintImage(QPainter* painter, const QImage& image, QSize size, QRectF exposed,
                                   bool cropping) const
{
    if (image.isNull() || image.width() <= 0)
        return;
    // Setting a clip path costs more than the drawing it saves for an image
    // that nothing is cut from, the common case.
    if (!cropping && !cropCoversImage(m_cropPath, m_imageTransform, size))
        painter->setClipPath(m_cropPath, Qt::ReplaceClip);

    // Any level fills the geometry of level 0.
    const double s = double(size.width()) / double(image.width());
    const QTransform levelToItem = QTransform::fromScale(s, s) * m_imageTransform;
    painter->setTransform(levelToItem * painter->transform());

    painter->setRenderHint(QPainter::SmoothPixmapTransform, m_renderFlags.testFlag(Bilinear));
    const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (exposed.width() > 0 && exposed.height() > 0) {
        // Only the exposed part, with a pixel of margin so that smooth
        // sampling at the edges has its neighbours.
        const QRectF source = levelToItem.inverted().mapRect(exposed).adjusted(-1, -1, 1, 1);
        painter->drawImage(source.topLeft(), image, source);
    } else {
        painter->drawImage(QPointF(0, 0), image);
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiasing);
}

void GraphicsImageItem::drawLoadingPlaceholder(QPainter* painter) const
{
    GraphicsScene* scene = graphicsScene();
    QLinearGradient gradient(QPointF(-0.5, 0), QPointF(2, 0));
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, scene ? scene->getCanvasColor() : QColor());
    gradient.setColorAt(1, scene ? scene->getItemPlaceholderColor() : QColor());
    painter->fillRect(boundingRect(), gradient);
}

void GraphicsImageItem::drawMissingImageCard(QPainter* painter) const
{
    static const IconImage missingImageIcon(QStringLiteral(":/icons/missing_image.svg"));

    const Error status = m_levelHandle.loadStatus();
    const bool locked = status.type() == Error::DatabaseLocked;
    const QString title = locked ? QCoreApplication::translate("QObject", "Resource locked")
                                 : QCoreApplication::translate("QObject", "Missing image");
    QString detail;
    if (locked) {
        detail = status.errorString();
    } else {
        const QFontMetricsF metrics(painter->font());
        detail = QLatin1Char('"') + metrics.elidedText(getDisplayName(), Qt::ElideRight, 500) + QLatin1Char('"');
    }
    const QString hint = locked ? QCoreApplication::translate("QObject", "Double click to retry")
                                : QCoreApplication::translate("QObject", "Double click to browse");
    GraphicsScene* scene = graphicsScene();
    const QList<QString> relinkLines = scene ? scene->getRelinkText() : QList<QString>();

    const QColor textColor = painter->pen().color();
    const QColor iconColor = scene ? scene->getItemPlaceholderColor() : textColor;
    const QColor detailColor = scene ? scene->getItemPlaceholderTextColor() : textColor;
    const QColor canvas = scene ? scene->getCanvasColor() : QColor();
    const QColor placeholder = scene ? scene->getItemPlaceholderColor() : QColor();
    const QColor fill((canvas.red() + placeholder.red()) / 2, (canvas.green() + placeholder.green()) / 2,
                      (canvas.blue() + placeholder.blue()) / 2, (canvas.alpha() + placeholder.alpha()) / 2);
    painter->fillRect(boundingRect(), fill);

    // Upright on a rotated item.
    painter->setTransform(::rotation(worldTransform()).inverted() * painter->transform());

    auto fontOfSize = [painter](int pixels) {
        QFont font = painter->font();
        font.setPixelSize(pixels);
        return font;
    };
    const QFont titleFont = fontOfSize(11);
    const QFont detailFont = fontOfSize(14);
    const QFont hintFont = fontOfSize(10);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const QFontMetricsF hintMetrics(hintFont);

    const QSizeF iconSize = missingImageIcon.getSize(iconColor);
    double width = iconSize.width() + 8;
    double height = iconSize.height() + 8;
    auto addLine = [&](const QFontMetricsF& metrics, const QString& text, double gap) {
        width = qMax(width, metrics.horizontalAdvance(text));
        height += gap + metrics.height();
    };
    addLine(titleMetrics, title, 0);
    addLine(detailMetrics, detail, 3);
    addLine(hintMetrics, hint, 12);
    for (const QString& line : relinkLines)
        addLine(hintMetrics, line, 0);
    QRectF content(0, 0, width + 80, height + 80);
    content.moveCenter(QPointF(0, 0));

    painter->setPen(textColor);
    const double s = paintScaled(painter, content, boundingRect());
    if (s < 0.1)
        return;

    double top = content.top() + 40;
    if (s > 0.2) {
        missingImageIcon.draw(painter, iconColor,
                              QRectF(content.left() + 4, top, content.width() - 8, iconSize.height() + 4), 0);
    } else {
        // Too small for the icon to be recognised: a plain shape of its size.
        const QSizeF stand(iconSize.width() - 8, iconSize.height() - 8);
        painter->drawRect(QRectF(QPointF(content.center().x() - stand.width() / 2, top + 8), stand));
    }

    QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    auto drawLine = [&](const QFont& font, const QColor& color, const QString& text, double lineHeight) {
        painter->setFont(font);
        painter->setPen(color);
        paintTextOrLine(painter, QRectF(content.left(), top, content.width(), lineHeight), text, option, s);
    };
    top += iconSize.height() + 8;
    drawLine(titleFont, textColor, title, titleMetrics.height());
    top += titleMetrics.height() + 3;
    drawLine(detailFont, detailColor, detail, detailMetrics.height());
    top += detailMetrics.height() + 12;
    drawLine(hintFont, textColor, hint, hintMetrics.height());
    for (const QString& line : relinkLines) {
        top += hintMetrics.height();
        drawLine(hintFont, textColor, line, hintMetrics.height());
    }
}
