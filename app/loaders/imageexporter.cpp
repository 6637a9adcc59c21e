#include "app/loaders/imageexporter.h"

#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagedata.h"
#include "app/images/imageutils.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/notelayoutqueue.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScopeGuard>
#include <QSet>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const Error::Code sceneexperr = Error::_registerErrorMessage(
    "sceneexperr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to export scene.")));
const Error::Code imgexperr = Error::_registerErrorMessage(
    "imgexperr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to export images.")));
const Error::Code imgexperr2 = Error::_registerErrorMessage(
    "imgexperr2", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to export some images.")));
const Error::Code imgexppatherr = Error::_registerErrorMessage(
    "imgexppatherr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("The file %0 would lie outside the folder %1.")));

const QString OriginalFormat = QStringLiteral("Original");

// The colours a render uses when it must not depend on the user's theme.
GraphicsScene::SceneColors defaultSceneColors()
{
    GraphicsScene::SceneColors colors;
    colors.canvasColor = QColor(29, 29, 29, 255);
    colors.itemBorderColor = QColor(17, 17, 17, 255);
    colors.itemBackgroundColor = QColor(17, 17, 17, 217);
    colors.itemSelectionColor = QColor(46, 132, 170, 255);
    colors.itemPlaceholderColor = QColor(86, 86, 86, 255);
    colors.itemPlaceholderTextColor = QColor(245, 245, 245, 255);
    return colors;
}

// The scene paints its canvas for exports the same way it does for views;
// drawBackground is protected, so it is reached through a member pointer
// taken inside a subclass.
struct SceneBackground : GraphicsScene
{
    static void paint(GraphicsScene& scene, QPainter* painter, const QRectF& rect)
    {
        (scene.*(&SceneBackground::drawBackground))(painter, rect);
    }
};

int roundHalfAway(double value)
{
    return int(std::lround(value));
}

// Fits a size into a bound by its longer side only; the shorter side keeps
// the aspect ratio. A side that had pixels is never rounded down to none.
QSize fitSize(QSize size, QSize bound)
{
    const int w = size.width();
    const int h = size.height();
    auto follow = [](int side, int boundSide, int longSide) {
        return side > 0 ? std::max(1, roundHalfAway(double(boundSide) * side / longSide)) : side;
    };
    if (w < h)
        return h > bound.height() ? QSize(follow(w, bound.height(), h), bound.height()) : size;
    return w > bound.width() ? QSize(bound.width(), follow(h, bound.width(), w)) : size;
}

// The callers' maximum, never beyond what a render may take.
QSize boundedMaximum(QSize maximum)
{
    const int limit = ImageExporter::MaxRenderSize;
    const int w = maximum.width() > 0 ? std::min(maximum.width(), limit) : limit;
    const int h = maximum.height() > 0 ? std::min(maximum.height(), limit) : limit;
    return QSize(w, h);
}

// Image names, formats and templates come from scene files, other instances
// and settings; none of them may lead a file out of the chosen folder.
QString safeFileNamePart(const QString& text)
{
    QString cleaned = cleanupFileName(text);
    cleaned.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return cleaned;
}

QString imageName(const GraphicsItem* item)
{
    const QString name = safeFileNamePart(item->getDisplayName());
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

bool insideFolder(const QString& path, const QString& folder)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(QDir(folder).absolutePath());
}

ToastHandler::ToastOptions errorToastOptions()
{
    ToastHandler::ToastOptions options;
    options.closable = true;
    options.closeOnDetails = true;
    options.idleTimeout = 5000;
    return options;
}

} // namespace

// What makes two exported files the same: the stored image and, when the
// visible part is exported, how it is placed and cropped.
struct ImageExportData
{
    ResourceHandle image;
    QTransform transform;
    QPainterPath bounds;

    bool operator==(const ImageExportData& other) const
    {
        return image.getResourceId() == other.image.getResourceId() && transform == other.transform
               && bounds == other.bounds;
    }
};

size_t qHash(const ImageExportData& key, size_t seed = 0)
{
    return qHash(key.image.getResourceId(), seed) ^ size_t(key.bounds.elementCount()) ^ qHash(key.transform, seed);
}

ImageExporter::ImageExporter(SceneSerializer& serializer, ToastHandler& toasts, LoadScheduler& scheduler,
                             GraphicsScene& scene, QWidget& window, PlatformHandler& platform)
    : serializer(serializer)
    , toasts(toasts)
    , scheduler(scheduler)
    , scene(scene)
    , window(window)
    , platform(platform)
{
    qRegisterMetaType<ImageExporter::ExportSettings>("ImageExporter::ExportSettings");
    qRegisterMetaType<QList<GraphicsImageItem*>>("QList<GraphicsImageItem*>");
    qRegisterMetaType<QImage*>("QImage*");
    // The loader thread waits in the emit until the items are painted, so
    // that it releases their levels only after they were used.
    connect(this, &ImageExporter::imagesRenderRequested, &window,
            [this](int first, int count) { renderItems(first, count); }, Qt::BlockingQueuedConnection);
}

ImageExporter::~ImageExporter() = default;

QString ImageExporter::getFileName(const QString& name, const QString& folder, const QString& suffix)
{
    const QString pattern = folder + QStringLiteral("/%0.") + suffix;
    auto taken = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    QString path = QString(pattern).replace(QStringLiteral("%0"), name);
    for (int k = 1; taken(path); ++k)
        path = QString(pattern).replace(QStringLiteral("%0"), name + QStringLiteral("(%1)").arg(k));
    return path;
}

QString ImageExporter::exportedName(const QString& nameTemplate, const QString& imageName, int sequence, int count,
                                   const QString& sceneName)
{
    if (nameTemplate.isEmpty())
        return imageName;
    const QString number = QString::number(sequence);
    QString plainName = imageName;
    plainName.remove(QLatin1Char('%'));
    QString name = nameTemplate;
    name.replace(QStringLiteral("%0"), plainName);
    name.replace(QStringLiteral("%1"), number);
    name.replace(QStringLiteral("%2"), number.rightJustified(int(QString::number(count).size()), QLatin1Char('0')));
    name.replace(QStringLiteral("%3"), sceneName);
    name = safeFileNamePart(name);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString ImageExporter::exportedSuffix(const QString& format, const QString& imageFormat)
{
    const QString suffix =
        format == OriginalFormat ? safeFileNamePart(imageFormat).toLower() : safeFileNamePart(format);
    return suffix.isEmpty() ? QStringLiteral("png") : suffix;
}

QString ImageExporter::exportedFileName(const QList<GraphicsImageItem*>& images, const ExportSettings& settings)
{
    if (images.isEmpty() || !images.first())
        return QString();
    const GraphicsImageItem* first = images.first();
    QString imageFormat;
    const ResourceHandle handle = first->getImage();
    if (ImageCache::instance && handle.getId().provider == ImageCache::instance)
        imageFormat = handle.metadata<ImageCache::ImageMetadata>().format;
    return exportedName(settings.nameTemplate, imageName(first), 1, int(images.size()), settings.sceneName)
           + QLatin1Char('.') + exportedSuffix(settings.format, imageFormat);
}

void ImageExporter::exportScene(const TrString& title, QList<GraphicsItem*> items,
                                std::function<void(LoadJob*, QImage)> done, GraphicsItemsRenderOptions options,
                                QRectF rect, QSize size, QSize maximumSize, bool exactSize)
{
    NoteLayoutQueue::instance().finishAll();
    RenderRequest request;
    request.title = title;
    for (GraphicsItem* item : std::as_const(items)) {
        if (item)
            request.items.append(item);
    }
    request.done = std::move(done);
    request.options = options;
    request.rect = rect;
    request.size = size;
    request.maximumSize = maximumSize;
    request.exactSize = exactSize;

    // One painter and one picture at a time: a render asked for meanwhile
    // waits with its own request until the running one has been handed over.
    if (rendering) {
        pendingRenders.append(std::move(request));
        return;
    }
    startRender(std::move(request));
}

void ImageExporter::startRender(RenderRequest request)
{
    rendering = true;
    const QSize maximum = boundedMaximum(request.maximumSize);
    const QRectF rect = request.rect;

    QSize content;
    if (!request.size.isValid()) {
        scene.updateSceneRect();
        const QRectF sceneRect = scene.sceneRect();
        content = QSize(int(std::ceil(sceneRect.width())), int(std::ceil(sceneRect.height())));
    } else if (request.exactSize) {
        content = request.size;
    } else {
        content = fitSize(QSize(int(std::ceil(rect.width())), int(std::ceil(rect.height()))), request.size);
    }
    content = fitSize(content, maximum);

    QPointF offset;
    if (request.size.isValid() && request.options.testFlag(PadToSize)) {
        exportState.image = QImage(fitSize(request.size, maximum), QImage::Format_ARGB32_Premultiplied);
        exportState.image.fill(QColor(24, 24, 24, 255));
        offset = QPointF(roundHalfAway((exportState.image.width() - content.width()) * 0.5),
                         roundHalfAway((exportState.image.height() - content.height()) * 0.5));
    } else {
        exportState.image = QImage(content, QImage::Format_ARGB32_Premultiplied);
        exportState.image.fill(Qt::transparent);
    }

    QList<GraphicsItem*> items;
    for (const QPointer<GraphicsItem>& item : std::as_const(request.items)) {
        if (item)
            items.append(item);
    }
    if (request.options.testFlag(IncludeChildren))
        graphicsItemsIncludeChildren(items);
    graphicsItemsSortByDepth(items);
    exportState.items.clear();
    for (GraphicsItem* item : std::as_const(items))
        exportState.items.append(item);
    exportState.rect = rect;
    exportState.options = request.options;

    // An empty area or a picture too large to allocate renders nothing; the
    // job still runs so that done is called the same way.
    const bool paintable = !exportState.image.isNull() && rect.width() > 0 && rect.height() > 0 && !content.isEmpty();
    exportState.painter.reset();
    QTransform painterTransform;
    if (paintable) {
        const double scale = std::min(content.width() / rect.width(), content.height() / rect.height());
        exportState.painter = std::make_unique<QPainter>(&exportState.image);
        QPainter* painter = exportState.painter.get();
        painter->setPen(window.palette().color(QPalette::Text));
        painter->setClipRect(exportState.image.rect(), Qt::IntersectClip);
        painter->setWorldTransform(QTransform::fromTranslate(-rect.left(), -rect.top())
                                       * QTransform::fromScale(scale, scale)
                                       * QTransform::fromTranslate(offset.x(), offset.y()),
                                   true);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painterTransform = painter->worldTransform();

        if (request.options.testFlag(CanvasBackground)) {
            const GraphicsScene::SceneColors saved = scene.getSceneColors();
            if (request.options.testFlag(DefaultSceneColors))
                scene.setSceneColors(defaultSceneColors());
            SceneBackground::paint(scene, painter, rect);
            scene.setSceneColors(saved);
        }
    }

    auto* job = new LoadJob;
    exportState.job = job;
    connect(job, &LoadJob::finished, &window, [this, job, done = std::move(request.done)]() { finishRender(job, done); });

    // The level each image item is painted from, chosen by the same
    // transform the item's own painting computes, so that the level loaded
    // on the loader thread is the one the paint uses.
    QList<ResourceHandle> handles;
    handles.reserve(items.size());
    for (GraphicsItem* item : std::as_const(items)) {
        auto* image = dynamic_cast<GraphicsImageItem*>(item);
        if (paintable && image) {
            const QTransform transform = item->sceneTransform() * painterTransform * image->getImageTransform();
            handles.append(image->getMipHandle(image->getMipLevel(transform)));
        } else {
            handles.append(ResourceHandle());
        }
    }

    const TrString title = request.title;
    scheduler.scheduleLoad(this, [this, title, handles = std::move(handles), job]() mutable {
        exportScene(title, std::move(handles), job);
    });
}

void ImageExporter::exportScene(const TrString& title, QList<ResourceHandle> handles, LoadJob* job)
{
    start(title, job);
    const auto finish = qScopeGuard([this, job] { emitFinished(job); });
    emitProgressRange(0, int(handles.size()), job);
    // Every trip to the GUI thread lets the window repaint, and a repaint
    // costs more the more items the scene holds (the progress shown over the
    // canvas repaints the items under it): trips in proportion to the items
    // made rendering (and with it saving, which renders the thumbnail) grow
    // with the square of the item count. Items without a level to load
    // (groups, notes, drawings) go along with the next trip, and a large
    // scene puts more of them on a trip, so that their trips stay as few as
    // for a small one. The loaded levels held at once stay few.
    constexpr int MaxLoadedPerTrip = 16;
    constexpr int MinItemsPerTrip = 256;
    const int count = int(handles.size());
    int itemsPerTrip = std::max(MinItemsPerTrip, (count + MaxTripsWithoutLevels - 1) / MaxTripsWithoutLevels);
    QElapsedTimer tripClock;
    for (int first = 0; first < count;) {
        int end = first;
        int loaded = 0;
        while (end < count && end - first < itemsPerTrip
               && (loaded < MaxLoadedPerTrip || !handles.at(end).isValid())) {
            ResourceHandle& handle = handles[end];
            if (handle.isValid()) {
                handle.load();
                ++loaded;
            }
            ++end;
        }
        tripClock.start();
        emit imagesRenderRequested(first, end - first);
        // What the GUI thread did before it came to the trip, mostly that
        // repaint, costs the same however many items the trip carries: when
        // it took longer than the painting, later trips carry twice as many,
        // so that the waiting stays within about the time the painting takes.
        const qint64 painting = exportState.tripNanoseconds;
        if (tripClock.nsecsElapsed() - painting > painting)
            itemsPerTrip = int(std::min<qint64>(count, qint64(itemsPerTrip) * 2));
        // A cancel stops the trip after the item in hand.
        const int painted = job->isCanceled() ? qBound(1, exportState.paintedInTrip, end - first) : end - first;
        for (int i = first; i < end; ++i) {
            handles[i].release();
            if (i < first + painted)
                emitProgress(i + 1, job);
        }
        if (job->isCanceled())
            break;
        first = end;
    }
}

void ImageExporter::renderItems(int first, int count)
{
    QElapsedTimer clock;
    clock.start();
    const auto timed = qScopeGuard([this, &clock] { exportState.tripNanoseconds = clock.nsecsElapsed(); });
    exportState.paintedInTrip = 0;
    QPainter* painter = exportState.painter.get();
    if (!painter || first < 0 || count <= 0)
        return;

    const GraphicsScene::BorderMode borderMode = scene.getBorderMode();
    if (!exportState.options.testFlag(ImageBorders))
        scene.setBorderMode(GraphicsScene::Off);
    const GraphicsScene::SceneColors colors = scene.getSceneColors();
    if (exportState.options.testFlag(DefaultSceneColors))
        scene.setSceneColors(defaultSceneColors());

    const int end = int(qMin(exportState.items.size(), qsizetype(first) + count));
    for (int index = first; index < end; ++index) {
        if (GraphicsItem* item = exportState.items.at(index))
            scene.renderItem(painter, item, exportState.rect);
        ++exportState.paintedInTrip;
        if (exportState.job && exportState.job->isCanceled())
            break;
    }

    scene.setBorderMode(borderMode);
    scene.setSceneColors(colors);
}

void ImageExporter::finishRender(LoadJob* job, const std::function<void(LoadJob*, QImage)>& done)
{
    // The painter must be done with the picture before it is handed over.
    exportState.painter.reset();
    const QImage image = exportState.image;
    exportState.image = QImage();
    exportState.items.clear();
    exportState.rect = QRectF();
    exportState.options = {};
    exportState.job.clear();
    rendering = false;

    if (done)
        done(job, image);

    if (!rendering && !pendingRenders.isEmpty())
        startRender(pendingRenders.takeFirst());
}

void ImageExporter::exportScene(const QString& path, int width, int height, GraphicsItemsRenderOptions options,
                                QList<GraphicsItem*> items)
{
    // Long notes of a scene just opened may still wait for their layout;
    // the bounds and the picture need them laid out.
    NoteLayoutQueue::instance().finishAll();
    QRectF rect;
    if (!items.isEmpty()) {
        rect = graphicsItemsBounds(items);
    } else {
        scene.updateSceneRect();
        rect = scene.sceneRect();
        items = scene.items();
    }
    bool exactSize = false;
    const QSize size = requestedExportSize(width, height, rect.size(), &exactSize);
    exportScene(
        TrString(QStringLiteral("ImageExporter"), QStringLiteral("Rendering scene")), items,
        [this, path](LoadJob* job, QImage image) {
            if (job->isCanceled())
                return;
            ExportSettings settings;
            settings.cropping = true;
            settings.path = path;
            auto* exportJob = new LoadJob;
            scheduler.scheduleLoad(this, [this, image, settings, exportJob]() { exportImage(image, settings, exportJob); });
        },
        options, rect, size, QSize(MaxRenderSize, MaxRenderSize), exactSize);
}

QSize ImageExporter::requestedExportSize(int width, int height, QSizeF sceneSize, bool* exactSize)
{
    *exactSize = false;
    const auto side = [](double value) { return std::clamp(roundHalfAway(value), 1, int(MaxRenderSize)); };
    if (width < 0 && height < 0)
        return QSize(-1, -1);
    if (width >= 0 && height >= 0)
        return QSize(side(width), side(height));
    if (sceneSize.width() <= 0 || sceneSize.height() <= 0)
        return QSize(-1, -1);
    // One side given: that side exactly, the other one after the scene's
    // aspect ratio. The render keeps both within its maximum.
    *exactSize = true;
    if (width >= 0) {
        const int w = side(width);
        return QSize(w, std::max(1, roundHalfAway(w * sceneSize.height() / sceneSize.width())));
    }
    const int h = side(height);
    return QSize(std::max(1, roundHalfAway(h * sceneSize.width() / sceneSize.height())), h);
}

void ImageExporter::exportImage(const QImage& image, const ExportSettings& settings, LoadJob* job)
{
    job = start(TrString(QStringLiteral("ImageExporter"), QStringLiteral("Exporting scene")), job);
    emitProgressRange(0, 100, job);

    {
        // Destroyed uncommitted on every failure, which leaves the target as
        // it was.
        SaveFile file(settings.path);
        if (!file.open(QIODevice::ReadWrite)) {
            job->errors.append(fileErrorToError(file));
        } else {
            QString format = QFileInfo(settings.path).suffix();
            if (format.isEmpty())
                format = QStringLiteral("PNG");
            int reported = 0;
            const Result<QByteArray> encoded = writeImage(
                image, format,
                [this, job, &reported](int done, int total) {
                    if (job->isCanceled())
                        return false;
                    const int percent = total > 0 ? int(double(done) / total * 100) : 0;
                    if (percent > reported) {
                        reported = percent;
                        emitProgress(percent, job);
                    }
                    return true;
                },
                -1);
            if (encoded.isError()) {
                // A cancelled encoding is not a failure of the export.
                if (!job->isCanceled())
                    job->errors.append(encoded.error());
            } else if (job->isCanceled()) {
                // Cancelled after the encoder's last check: the target stays
                // as it was.
            } else if (file.write(encoded.value()) != encoded.value().size() || !file.commit()) {
                Error error = fileErrorToError(file);
                if (!error.isError())
                    error = Error(sceneexperr, QList<QString>{settings.path});
                job->errors.append(error);
            }
        }
    }

    if (!job->isCanceled() && !job->errors.isEmpty())
        showErrorToast(Error(sceneexperr, job->errors));
    emitFinished(job);
}

void ImageExporter::exportAllImages(const QString& folder, bool cropping, const QString& nameTemplate,
                                    const QString& sceneName)
{
    ExportSettings settings;
    settings.cropping = cropping;
    settings.path = folder;
    settings.nameTemplate = nameTemplate;
    settings.format = QStringLiteral("png");
    settings.sceneName = sceneName;

    QList<GraphicsItem*> items = scene.items();
    graphicsItemsSortByOrder(items, Qt::AscendingOrder);
    const QList<GraphicsImageItem*> images = graphicsItemsFilterByType<GraphicsImageItem, GraphicsImageItem>(items);
    scheduler.scheduleLoad(this, [this, images, settings]() { exportImages(images, settings, nullptr); });
}

void ImageExporter::exportImages(const QList<GraphicsImageItem*>& images, ExportSettings settings, LoadJob* job)
{
    job = start(TrString(QStringLiteral("ImageExporter"), QStringLiteral("Exporting images")), job);
    emitProgressRange(0, int(images.size()), job);

    const Result<QString> lastLoadPath = serializer.getLastLoadPath();
    const Result<QString> lastSavePath = serializer.getLastSavePath();
    const int count = int(images.size());
    const QString folder = settings.path;

    QSet<ImageExportData> exported;
    QList<QString> written;
    int writtenCount = 0;

    // Writes through write(path) under name, and once more under the plain
    // sequence number when that fails (a name the file system refuses).
    // Returns the error that remains and sets path to the last one tried.
    auto writeWithRetry = [&](const QString& name, const QString& sequence, const QString& suffix,
                              const std::function<Error(const QString&)>& write, QString& path) {
        path = getFileName(name, folder, suffix);
        Error error = insideFolder(path, folder) ? write(path) : Error(imgexppatherr, {path, folder});
        if (error.isError() && error.type() != Error::Cancelled && !job->isCanceled()) {
            const QString retryPath = getFileName(sequence, folder, suffix);
            const Error retry = write(retryPath);
            if (!retry.isError()) {
                path = retryPath;
                error = Error();
            }
        }
        return error;
    };
    // Keeps the error of an image the store could not give. True when only
    // that image is lost (a failure), false when the export cannot go on.
    auto keepStoreError = [&](const Error& error) {
        job->errors.append(error);
        return error.type() == Error::Failure;
    };

    for (int i = 0; i < images.size(); ++i) {
        GraphicsImageItem* item = images.at(i);
        if (!item || !item->hasImage())
            continue;

        ImageExportData key;
        key.image = item->getImage();
        if (settings.cropping) {
            key.transform = item->getImageTransform();
            key.bounds = item->getImageBounds();
        }
        if (exported.contains(key))
            continue;
        exported.insert(key);

        const QString sequence = QString::number(writtenCount + 1);
        const QString name =
            exportedName(settings.nameTemplate, imageName(item), writtenCount + 1, count, settings.sceneName);

        bool stop = false;
        if (settings.format != OriginalFormat) {
            QImage picture;
            if (settings.cropping) {
                picture = graphicsItemRender(item);
            } else {
                ResourceHandle handle = item->getImage();
                bool tried = false;
                if (ImageCache::instance && handle.getId().provider == ImageCache::instance) {
                    const auto metadata = handle.metadata<ImageCache::ImageMetadata>();
                    if (!metadata.size.isEmpty() && metadata.size == metadata.originalSize) {
                        handle.load();
                        picture = resourceToImage(handle);
                    } else {
                        // Downscaled when it was loaded: the full picture is
                        // only in the store.
                        tried = true;
                        Result<ImageData> stored = serializer.getImage(handle.getResourceId());
                        if (stored.isError()) {
                            if (keepStoreError(stored.error()))
                                continue;
                            break;
                        }
                        // The stored size would act as a downscale bound.
                        stored.value().size = QSize();
                        Result<QImage> decoded = loadImageFromImageData(serializer, stored.value());
                        if (decoded.isError()) {
                            job->errors.append(decoded.error());
                            continue;
                        }
                        picture = decoded.value();
                    }
                }
                if (picture.isNull() && !tried) {
                    handle.load();
                    picture = resourceToImage(handle);
                }
            }

            QString path;
            const Error error = writeWithRetry(
                name, sequence, exportedSuffix(settings.format, QString()),
                [&](const QString& target) {
                    const Result<EmptyResultType> saved = saveImage(
                        picture, target,
                        [job, &written, target](int, int) {
                            if (!job->isCanceled())
                                return true;
                            // The half-written file goes with the others.
                            if (!written.contains(target))
                                written.append(target);
                            return false;
                        },
                        -1);
                    return saved.error();
                },
                path);
            if (error.isError()) {
                if (!job->isCanceled()) {
                    job->errors.append(error);
                    if (error.type() != Error::Cancelled)
                        break;
                }
            } else {
                written.append(path);
                ++writtenCount;
            }
        } else {
            const ResourceHandle handle = item->getImage();
            Result<ImageData> stored = serializer.getImage(handle.getResourceId());
            if (stored.isError()) {
                if (keepStoreError(stored.error()))
                    continue;
                break;
            }
            ImageData& data = stored.value();
            const Result<EmptyResultType> loaded =
                loadImageDataFromFolders(data, lastLoadPath.value(), lastSavePath.value());
            if (loaded.isError()) {
                job->errors.append(loaded.error());
                continue;
            }

            const QString suffix = exportedSuffix(settings.format, data.format);
            const QByteArray bytes = data.data;
            QString path;
            const Error error = writeWithRetry(
                name, sequence, suffix,
                [&bytes](const QString& target) {
                    // NewOnly: a file that appeared since the name was chosen
                    // is never replaced.
                    QFile file(target);
                    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                        return fileErrorToError(file);
                    const qint64 count = file.write(bytes);
                    file.close();
                    if (count <= 0 || count != bytes.size()) {
                        Error error = fileErrorToError(file);
                        if (!error.isError())
                            error = Error(imgexperr, QList<QString>{target});
                        file.remove();
                        return error;
                    }
                    return Error();
                },
                path);
            if (error.isError()) {
                if (!job->isCanceled())
                    job->errors.append(error);
                stop = true;
            } else {
                written.append(path);
                ++writtenCount;
            }
            if (stop && !job->isCanceled())
                break;
        }

        emitProgress(i, job);
        if (job->isCanceled())
            break;
    }

    if (job->isCanceled()) {
        for (const QString& path : std::as_const(written))
            QFile::remove(path);
    } else if (!job->errors.isEmpty()) {
        showErrorToast(Error(writtenCount == 0 ? imgexperr : imgexperr2, job->errors));
    }
    emitFinished(job);
}

void ImageExporter::showErrorToast(const Error& error)
{
    toasts.queueToast(error, errorToastOptions());
}
