// Opening an old (1.10) scene file of photographs, whose images are decoded
// in parallel on the worker pool after the items appear.
//
// Open: SaveFileLoader::load of a 1.10 file of N embedded PNG photos (header
// and MD5, scene state, item records, storing the items, then one decoding
// job per image that caches the image and stores it) until the last image
// has reached its item. Reference: decoding the same PNG bytes one after
// another with QImage in this process, the least a reader that decodes them
// in turn has to do. The ratio below 1 is what the parallel decoding wins.
//
// Usage: bench_legacyopen [number of photos, default 200]
#include "../benchutil_home.h"
#include "../benchutil_photo.h"

#include "app/files/savefileloader.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

namespace {

// A 1.10 file laid out field by field: header, scene state, the PNG
// sections, one framed image record per photo, the save folder and the
// image index, with its checksum.
QByteArray legacySceneFile(const QList<QByteArray>& photos)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_13);
    const qint16 count = qint16(photos.size());
    stream << QStringLiteral("1.10") << count << count;
    const qint64 offsetPos = buffer.pos();
    stream << qint64(0) << QStringLiteral("2.0.3");
    const qint64 checksumPos = buffer.pos();
    stream << QString(32, QLatin1Char('X'));
    const qint64 hashStart = buffer.pos();
    stream << qint32(count + 1) << QRectF(0, 0, 10000, 10000) << QTransform() << qint32(0) << qint32(0);

    QList<QPair<qint64, qint64>> sections;
    for (const QByteArray& photo : photos) {
        const qint64 start = buffer.pos();
        stream.writeRawData(photo.constData(), int(photo.size()));
        sections.append({start, buffer.pos()});
    }
    for (qint32 id = 0; id < count; ++id) {
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_13);
        out << QStringLiteral("GraphicsImageItem") << QStringLiteral("photo%1.png").arg(id) << QStringLiteral("photo")
            << 1.0 << QTransform::fromTranslate(id * 700, 0) << id << double(id) << QTransform() << QPainterPath()
            << qint32(1) << false << QSize() << qint32(0);
        stream << qint64(buffer.pos() + 8 + body.size());
        stream.writeRawData(body.constData(), int(body.size()));
    }
    stream << QStringLiteral("/photos");
    const qint64 indexStart = buffer.pos();
    for (qint32 id = 0; id < count; ++id)
        stream << id << sections.at(id).first << sections.at(id).second;
    buffer.seek(offsetPos);
    stream << indexStart;
    buffer.seek(checksumPos);
    stream << QString::fromLatin1(QCryptographicHash::hash(bytes.mid(hashStart), QCryptographicHash::Md5).toHex());
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useTemporaryHome(home);
    QApplication app(argc, argv);
    const int count = qBound(1, argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200, 32767);
    SettingsStore settingsStore(nullptr, home.filePath(QStringLiteral("bench.ini")));
    SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;

    QThreadPool pool;
    pool.setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
    LocalServer server(pool);
    SceneSerializerSqlite store(server, nullptr);
    store.setWarnOnMainThreadDiskUsage(false);
    imagemagicksetup::initialize(pool.maxThreadCount(), home.filePath(QStringLiteral("magick")));
    ImageCache images(server, store);
    images.setCacheMode(ImageCache::InMemory);
    ImageCache::instance = &images;

    std::printf("encoding %d photos...\n", count);
    QList<QByteArray> photos;
    for (int i = 0; i < count; ++i) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        makePhotoLikePicture(640, 480, quint32(i + 1), 60, true).save(&buffer, "png");
        photos.append(png);
    }
    const QString scene = home.filePath(QStringLiteral("photos.mrb"));
    {
        QFile file(scene);
        if (!file.open(QIODevice::WriteOnly) || file.write(legacySceneFile(photos)) < 0) {
            std::fprintf(stderr, "writing the scene file failed\n");
            return 1;
        }
    }

    SaveFileLoader loader(pool, store);
    QList<GraphicsItem*> items;
    std::atomic<int> imagesLoaded{0};
    QObject::connect(&loader, &BaseLoader::itemGenerated, &loader,
                     [&](GraphicsItem* item, LoadJob*) { items.append(item); }, Qt::DirectConnection);
    QObject::connect(&loader, &SaveFileLoader::itemImageLoaded, &loader,
                     [&](GraphicsImageItem*, ResourceHandle, LoadJob*) { ++imagesLoaded; }, Qt::DirectConnection);
    QThread loaderThread;
    loader.moveToThread(&loaderThread);
    loaderThread.start();

    LoadJob job;
    std::atomic<bool> done{false};
    QObject::connect(&loader, &BaseLoader::finished, &loader, [&](LoadJob*) { done = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(&loader, [&] { loader.load(scene, &job); });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double open = timer.nsecsElapsed() / 1e9;
    if (!job.errors.isEmpty()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(job.errors.first().errorString()));
        return 1;
    }

    timer.restart();
    qint64 pixels = 0;
    for (const QByteArray& photo : std::as_const(photos)) {
        QImage image;
        image.loadFromData(photo, "png");
        pixels += qint64(image.width()) * image.height();
    }
    const double decode = timer.nsecsElapsed() / 1e9;

    std::printf("scene file: %.1f MB, %lld items, %d images attached, %d pool threads\n",
                QFileInfo(scene).size() / 1e6, qint64(items.size()), imagesLoaded.load(), pool.maxThreadCount());
    std::printf("open: %.3f s   decoding the PNGs one after another: %.3f s (%.1f Mpixel)\n", open, decode,
                pixels / 1e6);
    std::printf("open ratio: %.2f\n", open / decode);

    QMetaObject::invokeMethod(&loader, [&] { loader.moveToThread(app.thread()); }, Qt::BlockingQueuedConnection);
    loaderThread.quit();
    loaderThread.wait();
    qDeleteAll(items);
    pool.waitForDone();
    ImageCache::instance = nullptr;
    return 0;
}
