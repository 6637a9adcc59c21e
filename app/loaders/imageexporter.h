#pragma once

#include "app/images/resourcehandle.h"
#include "app/loaders/baseloader.h"
#include "framework/core/trstring.h"

#include <QFlags>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class GraphicsImageItem;
class GraphicsItem;
class GraphicsScene;
class LoadJob;
class LoadScheduler;
class PlatformHandler;
class QPainter;
class QWidget;
class SceneSerializer;
class ToastHandler;

// Turns scene items into pictures and pictures into files.
//
// A render is split between two threads: setting up the picture and painting
// each item happen on the GUI thread, which owns the scene, while the loader
// thread walks the items, loads the image level each one needs and asks the
// GUI thread to paint them a few at a time through imagesRenderRequested. The
// GUI thread thus stays responsive between batches and never waits for the
// loader thread. Writing files runs on the loader thread.
//
// The exporter lives on the loader thread; the render entry points are
// nevertheless called on the GUI thread.
class ImageExporter : public BaseLoader
{
    Q_OBJECT

public:
    enum GraphicsItemsRenderOption
    {
        ImageBorders = 1,
        CanvasBackground = 2,
        DefaultSceneColors = 4,
        PadToSize = 8,
        IncludeChildren = 16,
    };
    Q_DECLARE_FLAGS(GraphicsItemsRenderOptions, GraphicsItemsRenderOption)

    struct ExportSettings
    {
        // Image export: the cropped part of each image instead of all of it.
        bool cropping = true;
        // The target file of a scene picture; the target folder of images.
        QString path;
        QString nameTemplate;
        // "Original", "png", "jpg", "bmp" or another suffix; empty means png.
        QString format;
        QString sceneName;
    };

    // No picture is larger than this on either side, whatever a caller
    // asks for: a larger one would take gigabytes.
    static constexpr int MaxRenderSize = 20000;
    // A render's items that have no image level to load reach the GUI thread
    // in at most about this many trips, however many there are.
    static constexpr int MaxTripsWithoutLevels = 32;

    ImageExporter(SceneSerializer& serializer, ToastHandler& toasts, LoadScheduler& scheduler, GraphicsScene& scene,
                  QWidget& window, PlatformHandler& platform);
    ~ImageExporter() override;

    // Renders the items into a picture of rect (scene coordinates) and hands
    // it to done on the GUI thread once the render's job has finished, also
    // when it was cancelled (the picture then holds what was painted so far).
    // size is the wanted size (invalid: the scene's own size), fitted into
    // maximumSize unless exactSize. Renders run one after another; one asked
    // for while another runs waits for its turn. GUI thread.
    void exportScene(const TrString& title, QList<GraphicsItem*> items, std::function<void(LoadJob*, QImage)> done,
                     GraphicsItemsRenderOptions options, QRectF rect, QSize size, QSize maximumSize, bool exactSize);
    // Renders the items (no items: the whole scene) and writes the picture
    // to path, its format following the suffix. Width and height as
    // requestedExportSize takes them. GUI thread.
    void exportScene(const QString& path, int width, int height, GraphicsItemsRenderOptions options,
                     QList<GraphicsItem*> items);
    // The render size for a requested width and height, a negative one
    // standing for "not given": neither given, an invalid size (the scene's
    // own size); one given, that side and the other one after the aspect
    // ratio of sceneSize, exactly (*exactSize true); both given, the content
    // fitted into them. Given sides are kept within 1 to MaxRenderSize.
    static QSize requestedExportSize(int width, int height, QSizeF sceneSize, bool* exactSize);
    // Writes every image of the scene into folder as png files. GUI thread.
    void exportAllImages(const QString& folder, bool cropping, const QString& nameTemplate, const QString& sceneName);

    // Writes one picture to settings.path; the file is replaced only when the
    // whole picture was written. Loader thread.
    void exportImage(const QImage& image, const ExportSettings& settings, LoadJob* job);
    // Writes one file per image into settings.path. Loader thread.
    void exportImages(const QList<GraphicsImageItem*>& images, ExportSettings settings, LoadJob* job);

    // Modal dialogs that collect the options of an export, keep them in
    // settings and start it; they return when the dialog has closed, the
    // export going on as a job. The scene dialog opens on no cleared scene,
    // the image dialog on no image and not while a load runs. GUI thread.
    void exportSceneWithDialog(QList<GraphicsItem*> items, const QString& sceneName, const TrString& title);
    void exportImagesWithDialog(QList<GraphicsItem*> items, const QString& sceneName);

    // The first path of name in folder with the suffix that does not exist
    // yet; "(1)", "(2)", ... are appended to the name while one does. A
    // dangling link counts as existing: writing through it would land
    // wherever it points.
    static QString getFileName(const QString& name, const QString& folder, const QString& suffix);
    // The name (without folder or suffix) under which exportImages writes
    // the image named imageName as the sequence-th file (from 1) of count
    // images: nameTemplate filled in, or imageName when it is empty.
    static QString exportedName(const QString& nameTemplate, const QString& imageName, int sequence, int count,
                                const QString& sceneName);
    // The suffix of an exported image: the chosen format, or with "Original"
    // the image's own format; png when that is empty.
    static QString exportedSuffix(const QString& format, const QString& imageFormat);
    // The file name of the first image as the image export writes it,
    // which the export dialog previews.
    static QString exportedFileName(const QList<GraphicsImageItem*>& images, const ExportSettings& settings);

    // The scene name given to the previous scene export dialog.
    QString getLastSceneName() const { return lastSceneName; }
    void setLastSceneName(const QString& name) { lastSceneName = name; }

signals:
    // Blocks the loader thread until the GUI thread has painted the count
    // items from first on.
    void imagesRenderRequested(int first, int count);

private:
    struct RenderRequest
    {
        TrString title;
        QList<QPointer<GraphicsItem>> items;
        std::function<void(LoadJob*, QImage)> done;
        GraphicsItemsRenderOptions options;
        QRectF rect;
        QSize size;
        QSize maximumSize;
        bool exactSize = false;
    };

    // The render in progress; touched on the GUI thread only.
    struct SceneExportState
    {
        std::unique_ptr<QPainter> painter;
        QImage image;
        // Guarded, so that an item deleted while the render runs is skipped
        // instead of painted.
        QList<QPointer<GraphicsItem>> items;
        QRectF rect;
        GraphicsItemsRenderOptions options;
        // The render's job: a cancel stops the painting after the item in
        // hand.
        QPointer<LoadJob> job;
        // How many items the last trip painted; read by the loader thread
        // once the blocking trip has returned.
        int paintedInTrip = 0;
        // How long the GUI thread spent on the last trip's items; read the
        // same way.
        qint64 tripNanoseconds = 0;
    };

    void startRender(RenderRequest request);
    // The loader-thread half of a render.
    void exportScene(const TrString& title, QList<ResourceHandle> handles, LoadJob* job);
    void renderItems(int first, int count);
    void finishRender(LoadJob* job, const std::function<void(LoadJob*, QImage)>& done);
    void showErrorToast(const Error& error);

    SceneSerializer& serializer;
    ToastHandler& toasts;
    LoadScheduler& scheduler;
    GraphicsScene& scene;
    QWidget& window;
    PlatformHandler& platform;
    SceneExportState exportState;
    bool rendering = false;
    QList<RenderRequest> pendingRenders;
    QString lastSceneName;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ImageExporter::GraphicsItemsRenderOptions)
Q_DECLARE_METATYPE(ImageExporter::ExportSettings)
