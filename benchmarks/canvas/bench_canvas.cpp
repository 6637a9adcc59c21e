// Times the synchronous repaint of the canvas while it pans across 1000
// image items at four zoom levels, and the same for a plain QGraphicsView
// with QGraphicsPixmapItems of the same pictures at the same transforms.
// Loading the image levels a step needs happens before its timing starts.
//
// Usage: bench_canvas [zoom ...], default 0.05 0.25 1 4. Naming zooms runs
// only those, so that a profiler can look at one of them. Under callgrind
// each timed repaint is written out on its own, named "view" or
// "reference", with the work Qt's painting threads did for it: add up the
// summaries of the parts of each name. Whatever ran between them is written
// out under "between", so that it lands in neither.

#include "tests/scene/testutil_imagecaches.h"
#include "tests/view/testutil_view.h"

#include "app/scene/graphicsimageitem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QTextStream>

#include <algorithm>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_PROFILE_START() CALLGRIND_DUMP_STATS_AT("between")
#define BENCH_PROFILE_END(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define BENCH_PROFILE_START()
#define BENCH_PROFILE_END(name)
#endif

namespace {
constexpr int ItemCount = 1000;
constexpr int PictureCount = 100;
constexpr int Columns = 40;
constexpr double Spacing = 1100.0;
constexpr int Steps = 24;

QImage makePicture(int index)
{
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    const QColor base = QColor::fromHsv((index * 37) % 360, 160 + index % 80, 200);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 512, 512);
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, base.darker(200 + index));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    for (int i = 0; i < 8; ++i)
        painter.drawEllipse(QPointF(256, 256), 30.0 + i * (index % 7 + 20), 30.0 + i * 25);
    painter.end();
    return image;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

QTransform itemTransform(int index)
{
    static const double scales[] = {0.25, 0.5, 1.0, 1.5, 2.0};
    const double s = scales[index % 5];
    return QTransform::fromScale(s, s);
}

QPointF itemPosition(int index)
{
    return QPointF((index % Columns) * Spacing, (index / Columns) * Spacing);
}

double elapsedMs(QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(mirabo_resources);
    QTextStream out(stdout);

    ImageCachesFixture caches;
    QList<ResourceHandle> handles;
    QList<QPixmap> pixmaps;
    for (int i = 0; i < PictureCount; ++i) {
        const QImage picture = makePicture(i);
        ImageData data;
        data.format = QStringLiteral("png");
        data.data = encodePng(picture);
        handles.append(cacheImage(data).value());
        pixmaps.append(QPixmap::fromImage(picture));
    }

    const QSize size(1280, 800);
    ViewFixture fixture(size);
    GraphicsView* view = fixture.view;
    // The reference paints a white background; so does the canvas here.
    view->setCanvasColor(Qt::white);
    QList<GraphicsImageItem*> images;
    QList<GraphicsItem*> toAdd;
    for (int i = 0; i < ItemCount; ++i) {
        auto* item = new GraphicsImageItem();
        item->setId(i + 1);
        item->setImage(handles.at(i % PictureCount));
        // The position is the transform's translation: set it last.
        item->setTransform(itemTransform(i));
        item->setPos(itemPosition(i));
        images.append(item);
        toAdd.append(item);
    }
    fixture.scene->addItems(toAdd, false);
    fixture.scene->updateSceneRect();

    QGraphicsScene referenceScene;
    for (int i = 0; i < ItemCount; ++i) {
        auto* item = new QGraphicsPixmapItem(pixmaps.at(i % PictureCount));
        // Image items are centred on their position.
        item->setOffset(-256, -256);
        item->setPos(itemPosition(i));
        item->setTransform(itemTransform(i));
        item->setTransformationMode(Qt::SmoothTransformation);
        referenceScene.addItem(item);
    }
    QGraphicsView reference(&referenceScene);
    reference.setRenderHints(view->renderHints());
    reference.setFrameShape(QFrame::NoFrame);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.resize(size);
    reference.show();
    QCoreApplication::processEvents();

    const QString dumpDir = qEnvironmentVariable("BENCH_CANVAS_DUMP");
    const QRectF sceneBounds = referenceScene.itemsBoundingRect();
    double worstView = 0;
    double worstRatio = 0;
    QList<double> zooms;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const double zoom = QByteArray(argv[i]).toDouble(&ok);
        if (ok && zoom > 0)
            zooms.append(zoom);
    }
    if (zooms.isEmpty())
        zooms = {0.05, 0.25, 1.0, 4.0};
    for (double zoom : std::as_const(zooms)) {
        view->setTransform(QTransform::fromScale(zoom, zoom), false);
        reference.setTransform(QTransform::fromScale(zoom, zoom));
        double viewTotal = 0;
        double referenceTotal = 0;
        // Across the middle row, from the left edge to the right one.
        // On a row of items, stepping from column to column, so that every
        // zoom level has pictures in view.
        const double y = 12 * Spacing;
        for (int step = 0; step < Steps; ++step) {
            const double x = Spacing * int(Columns * (step + 0.5) / Steps);
            view->centerOn(QPointF(x, y));
            reference.centerOn(QPointF(x, y));
            QCoreApplication::processEvents();

            // Request the levels this step needs and wait for them.
            view->viewport()->repaint();
            QElapsedTimer wait;
            wait.start();
            while (std::any_of(images.begin(), images.end(), [](GraphicsImageItem* image) { return image->isLoading(); })
                   && wait.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            QCoreApplication::processEvents();

            BENCH_PROFILE_START();
            QElapsedTimer timer;
            timer.start();
            view->viewport()->repaint();
            viewTotal += elapsedMs(timer);
            BENCH_PROFILE_END("view");

            reference.viewport()->repaint();
            if (!dumpDir.isEmpty() && step == Steps / 2) {
                // What the two views showed, to compare by eye.
                view->viewport()->grab().save(QStringLiteral("%1/view-%2.png").arg(dumpDir).arg(zoom));
                reference.viewport()->grab().save(QStringLiteral("%1/reference-%2.png").arg(dumpDir).arg(zoom));
            }
            BENCH_PROFILE_START();
            timer.restart();
            reference.viewport()->repaint();
            referenceTotal += elapsedMs(timer);
            BENCH_PROFILE_END("reference");
        }
        const double viewMean = viewTotal / Steps;
        const double referenceMean = referenceTotal / Steps;
        const double ratio = referenceMean > 0 ? viewMean / referenceMean : 0;
        worstView = std::max(worstView, viewMean);
        worstRatio = std::max(worstRatio, ratio);
        out << QStringLiteral("zoom %1: view %2 ms/frame, reference %3 ms/frame, ratio %4")
                   .arg(zoom)
                   .arg(viewMean, 0, 'f', 2)
                   .arg(referenceMean, 0, 'f', 2)
                   .arg(ratio, 0, 'f', 2)
            << Qt::endl;
    }
    out << QStringLiteral("worst: %1 ms/frame, ratio %2").arg(worstView, 0, 'f', 2).arg(worstRatio, 0, 'f', 2)
        << Qt::endl;

    // Items go before the caches they hold handles of.
    fixture.scene->clear();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
