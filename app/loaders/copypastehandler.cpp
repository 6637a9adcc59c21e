#include "app/loaders/copypastehandler.h"

#include "app/images/cacheutils.h"
#include "app/images/imagedata.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/scene/itemrecordcodec.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "framework/core/numberchecks.h"

#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <cmath>
#include <limits>
#include <utility>

namespace {

const Error::Code pasteerr = Error::_registerErrorMessage(
    "pasteerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Encountered errors while pasting.")));
const Error::Code pastesenderr = Error::_registerErrorMessage(
    "pastesenderr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Encountered errors while sending paste data.")));
const Error::Code pastevererr = Error::_registerErrorMessage(
    "pastevererr", TrString(QStringLiteral("ErrorMessage"),
                            QStringLiteral("Can't paste between Mirabo instances of different versions.")));
const Error::Code pastedatainvalid = Error::_registerErrorMessage(
    "pastedatainvalid", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Received paste data was invalid.")));

constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19
const QString RequestCommand = QStringLiteral("requestPasteData");
const QString ExchangeVersion = QStringLiteral("2.0");
const QByteArray NextMessage = QByteArrayLiteral("next");
const QString RecordVersion = QStringLiteral("1.10");

void warnInvalid()
{
    qWarning().noquote() << "Received invalid Mirabo paste data.";
}

// Each item before its children, the children in their stacking order.
template<typename Func>
void visitDepthFirst(const QList<GraphicsItem*>& items, Func func)
{
    for (GraphicsItem* item : items) {
        if (!item)
            continue;
        func(item);
        visitDepthFirst(item->childItems(false), func);
    }
}

// Whether the next message of an exchange is still to be handled: not once
// the exchange ended, nor once its job was cancelled, which also closes the
// connection.
template<typename Exchange>
bool exchangeGoesOn(const Exchange& exchange, LocalCommandHandler* handler)
{
    if (exchange.ended)
        return false;
    if (exchange.job->isCanceled()) {
        handler->close();
        return false;
    }
    return true;
}

} // namespace

const QString CopyPasteHandler::MimeType = QStringLiteral("mirabo/binary");

// One paste that fetches its images from another instance.
struct CopyPasteHandler::PasteExchange
{
    LoadJob* job = nullptr;
    QList<GraphicsItem*> items;
    QPointF offset;
    // A reply may not announce more images or ids than this: every image
    // and every id stands for one pasted image item.
    int imageItemCount = 0;
    int receivedImageCount = 0;
    int expectedImageCount = 0;
    bool ended = false;
};

// One requester being served the images of this instance's copy.
struct CopyPasteHandler::SendExchange
{
    LoadJob* job = nullptr;
    // Image id with the ids of the items showing it, both ascending.
    QList<QPair<qint64, QList<qint64>>> groups;
    // Keeps the images stored while they are sent.
    QMap<qint64, ResourceHandle> handles;
    int sentImageCount = 0;
    bool ended = false;
};

int CopyPasteHandler::CopyImageSettings::renderOptions(int copiedCount) const
{
    int options = 0;
    if (borders)
        options |= 1;
    if (background == 1 || (background == 2 && copiedCount > 1))
        options |= 2;
    if (includeChildren)
        options |= 16;
    return options;
}

CopyPasteHandler::CopyPasteHandler(ItemRecordCodec* loader, LocalServer& server, SceneSerializer& serializer,
                                   ToastHandler& toasts)
    : loader(loader)
    , server(server)
    , serializer(serializer)
    , toasts(toasts)
{
    qRegisterMetaType<const QMimeData*>("const QMimeData*");
    qRegisterMetaType<QClipboard::Mode>("QClipboard::Mode");

    // Direct: the step must see the own-change flag exactly as the copy that
    // caused the notification left it. Queued to this thread, a copy made
    // while an older notification waits would be judged by that one.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::changed, this, &CopyPasteHandler::onClipboardChanged,
                Qt::DirectConnection);
    }

    server.registerCommandHandler(RequestCommand, this, [this](const QByteArray&, LocalCommandHandler* handler) {
        servePasteData(handler);
    });
}

CopyPasteHandler::~CopyPasteHandler()
{
    QMap<qint64, ResourceHandle> released;
    QMutexLocker locker(&stateLock);
    released.swap(copiedImages);
    locker.unlock();
}

bool CopyPasteHandler::isCopyPending() const
{
    QMutexLocker locker(&stateLock);
    return !pendingRecords.isEmpty();
}

CopyPasteHandler::CopyImageSettings CopyPasteHandler::copyImageSettings() const
{
    QMutexLocker locker(&stateLock);
    return imageSettings;
}

void CopyPasteHandler::setCopyImageSettings(const CopyImageSettings& settings)
{
    QMutexLocker locker(&stateLock);
    imageSettings = settings;
}

QList<qint64> CopyPasteHandler::copiedImageIds() const
{
    QMutexLocker locker(&stateLock);
    return copiedImages.keys();
}

void CopyPasteHandler::releaseCopiedImages()
{
    // Dropped outside the lock: the last handle of an image reaches into
    // the caches.
    QMap<qint64, ResourceHandle> released;
    QMutexLocker locker(&stateLock);
    released.swap(copiedImages);
    locker.unlock();
}

// --- copying ------------------------------------------------------------------

void CopyPasteHandler::copy(QList<GraphicsItem*> items)
{
    QList<GraphicsItem*> working = items;
    graphicsItemsRemoveChildren(working);
    graphicsItemsSortByDepth(working);
    const QRectF bounds = graphicsItemsBounds(working);

    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << server.getKey() << qint32(working.size()) << bounds;
        if (loader)
            loader->writeRecords(stream, working);
    }

    QMap<qint64, ResourceHandle> images;
    visitDepthFirst(working, [&images](GraphicsItem* item) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images.insert(image->getId(), image->getImage());
    });

    auto* mimeData = new QMimeData;
    mimeData->setData(MimeType, bytes);
    // One note goes to other programs as its text, which they can edit;
    // anything else as a picture, if the window wants one.
    auto* note = items.size() == 1 ? qobject_cast<GraphicsTextItem*>(items.first()) : nullptr;
    if (note) {
        mimeData->setText(note->plainText());
        mimeData->setHtml(note->text());
    }

    quint64 serial = 0;
    {
        QMutexLocker locker(&stateLock);
        serial = ++copySerial;
        // A note needs no picture: the copy is complete as it is.
        pendingRecords = note ? QByteArray() : bytes;
        images.swap(copiedImages);
    }
    // The previous copy's images now sit in `images` and go with it.

    // On the clipboard before any picture is made: rendering many items
    // takes seconds, and a paste (here or in another instance) meanwhile
    // must find this copy, not the one before it or nothing.
    publish(mimeData, serial, false);
    if (!note)
        emit itemsCopyRequested(items);
}

void CopyPasteHandler::finalizeCopy(QImage image)
{
    QByteArray records;
    quint64 serial = 0;
    {
        QMutexLocker locker(&stateLock);
        records = std::exchange(pendingRecords, QByteArray());
        serial = copySerial;
        if (records.isEmpty() || !copyOnClipboard)
            return;
    }
    if (image.isNull())
        return;

    // The clipboard's data cannot change in place: the copy goes on again,
    // now with its picture for other programs.
    auto* mimeData = new QMimeData;
    mimeData->setData(MimeType, records);
    mimeData->setImageData(image);
    // The clipboard may only be set from the GUI thread; a render may report
    // from elsewhere.
    if (QThread::currentThread() == qApp->thread()) {
        publish(mimeData, serial, true);
        return;
    }
    QPointer<CopyPasteHandler> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, mimeData, serial] {
            if (self)
                self->publish(mimeData, serial, true);
            else
                delete mimeData;
        },
        Qt::QueuedConnection);
}

void CopyPasteHandler::publish(QMimeData* mimeData, quint64 serial, bool overOwnCopyOnly)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    {
        QMutexLocker locker(&stateLock);
        // A newer copy is on the clipboard, or something else took it while
        // the picture was made: neither may be replaced by this one.
        const bool current = serial == copySerial && (!overOwnCopyOnly || copyOnClipboard);
        if (!clipboard || !current) {
            locker.unlock();
            delete mimeData;
            return;
        }
        ignoreClipboardChange = true;
        copyOnClipboard = true;
    }
    // The clipboard takes ownership.
    clipboard->setMimeData(mimeData, QClipboard::Clipboard);
}

void CopyPasteHandler::onClipboardChanged(QClipboard::Mode mode)
{
    // Only the clipboard holds copies: selecting text elsewhere (the X11
    // selection) must not release the images of a copy still on it.
    if (mode != QClipboard::Clipboard)
        return;
    QMap<qint64, ResourceHandle> released;
    QMutexLocker locker(&stateLock);
    if (ignoreClipboardChange) {
        ignoreClipboardChange = false;
        return;
    }
    released.swap(copiedImages);
    copyOnClipboard = false;
    locker.unlock();
}

// --- pasting ------------------------------------------------------------------

void CopyPasteHandler::finishPaste(LoadJob* job)
{
    if (!job->errors.isEmpty())
        toasts.queueToast(Error(pasteerr, job->errors), ToastHandler::ToastOptions());
    emitFinished(job);
}

void CopyPasteHandler::giveUp(QList<GraphicsItem*>& items)
{
    QList<GraphicsItem*> tops = items;
    items.clear();
    graphicsItemsRemoveChildren(tops);
    qDeleteAll(tops);
    releaseCopiedImages();
}

void CopyPasteHandler::paste(QByteArray data, QPointF point, LoadJob* job)
{
    job = start(TrString(QStringLiteral("CopyPasteHandler"), QStringLiteral("Pasting")), job);

    QDataStream stream(data);
    stream.setVersion(StreamVersion);
    QString key;
    stream >> key;
    if (stream.status() != QDataStream::Ok || key.isEmpty()) {
        warnInvalid();
        finishPaste(job);
        return;
    }

    qint32 count = 0;
    QRectF bounds;
    stream >> count >> bounds;
    // The data may come from any program: bounds that are not numbers, or
    // beyond any canvas, would place every item at a position that is not one.
    if (stream.status() != QDataStream::Ok || !isSoundRect(bounds)) {
        warnInvalid();
        finishPaste(job);
        return;
    }

    QList<GraphicsItem*> items;
    if (!loader || !loader->loadRecords(RecordVersion, stream, count, items)) {
        qWarning().noquote() << "Failed parsing Mirabo paste data.";
        finishPaste(job);
        return;
    }

    const QPointF offset(bounds.x() + 0.5 * bounds.width() - point.x(),
                         bounds.y() + 0.5 * bounds.height() - point.y());
    pasteOffset = offset;

    int imageItemCount = 0;
    for (const GraphicsItem* item : std::as_const(items)) {
        if (item->hasResources())
            ++imageItemCount;
    }

    if (imageItemCount > 0 && key != server.getKey()) {
        auto exchange = std::make_shared<PasteExchange>();
        exchange->job = job;
        exchange->items = items;
        exchange->offset = offset;
        exchange->imageItemCount = imageItemCount;
        requestImages(key, exchange);
        return;
    }

    bool stale = false;
    {
        QMutexLocker locker(&stateLock);
        stale = !copiedImages.isEmpty() && !copiedImages.first().isValid();
    }
    if (stale) {
        // The caches were cleared since the copy: its images are gone.
        giveUp(items);
        finishPaste(job);
        return;
    }

    performPaste(items, job);
    finishPaste(job);
}

void CopyPasteHandler::performPaste(QList<GraphicsItem*> items, LoadJob* job)
{
    QMap<qint64, ResourceHandle> images;
    {
        QMutexLocker locker(&stateLock);
        images = copiedImages;
    }

    const QPointF offset = pasteOffset;
    QList<Error> errors;
    const QList<GraphicsItem*> stored = storeItems(
        items,
        [&images, offset](GraphicsItem* item, int) {
            if (auto* image = qobject_cast<GraphicsImageItem*>(item)) {
                const auto found = images.constFind(item->getId());
                if (found == images.constEnd()) {
                    qWarning().noquote() << "A pasted image item is missing its image data.";
                    return false;
                }
                image->setImage(found.value());
            }
            if (!item->parentItem()) {
                item->setPos(item->pos() - offset);
                item->setOrderValue(BigRational(0));
                item->setZValue(std::numeric_limits<double>::lowest());
            }
            return true;
        },
        serializer, errors);

    // What was not stored is not wanted by anyone: refused items and those
    // under them go here, each subtree once through its top.
    const QSet<GraphicsItem*> kept(stored.cbegin(), stored.cend());
    QList<GraphicsItem*> refused;
    for (GraphicsItem* item : std::as_const(items)) {
        if (!kept.contains(item))
            refused.append(item);
    }
    graphicsItemsRemoveChildren(refused);
    qDeleteAll(refused);

    for (GraphicsItem* item : stored) {
        if (!item->parentItem())
            emitItemGenerated(item, job);
    }
    job->errors.append(errors);
}

// --- fetching images from the copying instance --------------------------------

void CopyPasteHandler::requestImages(const QString& key, const std::shared_ptr<PasteExchange>& exchange)
{
    server.sendCommandAsync(key, RequestCommand, QByteArray(), this,
                            [this, exchange](const QByteArray& reply, LocalCommandHandler* handler) {
                                onPasteReply(exchange, reply, handler);
                            });
}

void CopyPasteHandler::onPasteReply(const std::shared_ptr<PasteExchange>& exchange, const QByteArray& reply,
                                    LocalCommandHandler* handler)
{
    LoadJob* job = exchange->job;
    if (!handler || reply.isEmpty() || job->isCanceled()) {
        // The owner is gone, no longer holds the images, or no one waits.
        exchange->ended = true;
        giveUp(exchange->items);
        if (handler)
            handler->close();
        finishPaste(job);
        return;
    }

    connect(job, &LoadJob::canceledCalled, handler, &LocalCommandHandler::cancel);
    connect(handler, &LocalCommandHandler::done, this, [this, exchange, handler]() {
        endPasteExchange(exchange);
        handler->close();
    });

    QDataStream stream(reply);
    stream.setVersion(StreamVersion);
    QString version;
    stream >> version;
    if (stream.status() != QDataStream::Ok) {
        rejectExchange(exchange, handler);
        return;
    }
    if (version != ExchangeVersion) {
        job->errors.append(Error(pastevererr));
        giveUp(exchange->items);
        handler->close();
        return;
    }

    qint32 expected = 0;
    stream >> expected;
    if (stream.status() != QDataStream::Ok || expected < 1 || expected > exchange->imageItemCount) {
        rejectExchange(exchange, handler);
        return;
    }
    exchange->expectedImageCount = expected;
    emitProgressRange(0, expected, job);

    connect(handler, &LocalCommandHandler::readDone, this, [this, exchange, handler](const QByteArray& message) {
        onImageReceived(exchange, message, handler);
    });
    handler->write(NextMessage);
}

void CopyPasteHandler::onImageReceived(const std::shared_ptr<PasteExchange>& exchange, const QByteArray& message,
                                       LocalCommandHandler* handler)
{
    if (!exchangeGoesOn(*exchange, handler))
        return;
    LoadJob* job = exchange->job;

    QDataStream stream(message);
    stream.setVersion(StreamVersion);
    ImageData image;
    stream >> image;
    // The ids are read one by one: Qt's list reader would first reserve
    // whatever count the peer announces.
    quint32 idCount = 0;
    stream >> idCount;
    QList<qint64> ids;
    if (stream.status() == QDataStream::Ok && idCount <= quint32(exchange->imageItemCount)) {
        ids.reserve(int(idCount));
        for (quint32 i = 0; i < idCount && stream.status() == QDataStream::Ok; ++i) {
            qint64 id = 0;
            stream >> id;
            ids.append(id);
        }
    } else {
        stream.setStatus(QDataStream::ReadCorruptData);
    }
    if (stream.status() != QDataStream::Ok) {
        rejectExchange(exchange, handler);
        return;
    }

    if (image.isValid()) {
        const Result<ResourceHandle> cached = cacheImage(image);
        if (cached.isError()) {
            job->errors.append(cached.error());
        } else {
            QMutexLocker locker(&stateLock);
            for (qint64 id : std::as_const(ids))
                copiedImages.insert(id, cached.value());
        }
    } else {
        job->errors.append(Error(pastedatainvalid));
    }

    ++exchange->receivedImageCount;
    emitProgress(exchange->receivedImageCount, job);
    if (exchange->receivedImageCount >= exchange->expectedImageCount) {
        exchange->ended = true;
        pasteOffset = exchange->offset;
        QList<GraphicsItem*> items = std::exchange(exchange->items, {});
        performPaste(items, job);
        handler->close();
        finishPaste(job);
        return;
    }
    handler->write(NextMessage);
}

void CopyPasteHandler::rejectExchange(const std::shared_ptr<PasteExchange>& exchange, LocalCommandHandler* handler)
{
    warnInvalid();
    exchange->job->errors.append(Error(pastedatainvalid));
    giveUp(exchange->items);
    handler->close();
}

void CopyPasteHandler::endPasteExchange(const std::shared_ptr<PasteExchange>& exchange)
{
    if (exchange->ended)
        return;
    exchange->ended = true;
    // The connection ended before every image arrived: the parsed items
    // have no one to go to.
    if (!exchange->items.isEmpty())
        giveUp(exchange->items);
    finishPaste(exchange->job);
}

// --- serving the images of this instance's copy -------------------------------

void CopyPasteHandler::servePasteData(LocalCommandHandler* handler)
{
    QMap<qint64, ResourceHandle> images;
    {
        QMutexLocker locker(&stateLock);
        images = copiedImages;
    }
    if (images.isEmpty() || !images.first().isValid()) {
        // An empty message ends the connection: the requester falls back to
        // the clipboard's other formats.
        handler->write(QByteArray());
        handler->finish();
        handler->close();
        return;
    }

    auto exchange = std::make_shared<SendExchange>();
    LoadJob* job = start(TrString(QStringLiteral("CopyPasteHandler"), QStringLiteral("Sending paste data")));
    exchange->job = job;

    QMap<qint64, QList<qint64>> byImage;
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        byImage[it.value().getResourceId()].append(it.key());
    for (auto it = byImage.cbegin(); it != byImage.cend(); ++it)
        exchange->groups.append(qMakePair(it.key(), it.value()));
    exchange->handles = std::move(images);

    connect(job, &LoadJob::canceledCalled, handler, &LocalCommandHandler::cancel);
    connect(handler, &LocalCommandHandler::done, this, [this, exchange, handler]() {
        if (exchange->ended)
            return;
        exchange->ended = true;
        exchange->handles.clear();
        // One toast for the whole exchange, however many images failed.
        LoadJob* job = exchange->job;
        if (!job->errors.isEmpty())
            toasts.queueToast(Error(pastesenderr, job->errors), ToastHandler::ToastOptions());
        emitFinished(job);
        handler->close();
    });
    connect(handler, &LocalCommandHandler::readDone, this,
            [this, exchange, handler](const QByteArray&) { sendNextImage(exchange, handler); });

    emitProgressRange(0, int(exchange->groups.size()), job);
    emitProgress(0, job);

    QByteArray reply;
    {
        QDataStream stream(&reply, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << ExchangeVersion << qint32(exchange->groups.size());
    }
    handler->write(reply);
}

void CopyPasteHandler::sendNextImage(const std::shared_ptr<SendExchange>& exchange, LocalCommandHandler* handler)
{
    if (!exchangeGoesOn(*exchange, handler))
        return;
    LoadJob* job = exchange->job;

    const int groupCount = int(exchange->groups.size());
    if (exchange->sentImageCount < groupCount) {
        const auto& group = exchange->groups.at(exchange->sentImageCount);
        QByteArray message;
        {
            QDataStream stream(&message, QIODevice::WriteOnly);
            stream.setVersion(StreamVersion);
            const Result<ImageData> image = serializer.getImage(group.first);
            if (image.isError()) {
                job->errors.append(image.error());
                stream << ImageData();
            } else {
                stream << image.value();
            }
            stream << group.second;
        }
        handler->write(message);
        ++exchange->sentImageCount;
        emitProgress(exchange->sentImageCount, job);
    }
    if (exchange->sentImageCount == groupCount) {
        emitProgressRange(0, 0, job);
        handler->finish();
    }
}
