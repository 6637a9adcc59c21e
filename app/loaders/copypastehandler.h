#pragma once

#include "app/images/resourcehandle.h"
#include "app/loaders/baseloader.h"
#include "app/scene/graphicsitem.h"

#include <QByteArray>
#include <QClipboard>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QSize>

#include <memory>

class LoadJob;
class LocalCommandHandler;
class LocalServer;
class QMimeData;
class ItemRecordCodec;
class SceneSerializer;
class ToastHandler;

// Moves items between the scene and the system clipboard.
//
// A copy writes the items as records into "mirabo/binary", beside an image
// of them for other programs. The records name their images only by item id,
// so the handler keeps those images alive while its copy is on the
// clipboard: a paste in this instance still finds them after the items were
// deleted, and another instance fetches them with "requestPasteData" over
// the local server, one image per message.
//
// Lives on the loader thread; copy() and the clipboard itself belong to the
// GUI thread. The copy's state (kept images, the mime data being built, the
// own-change flag) is shared between the two and guarded by one mutex; the
// clipboard-change step runs on the GUI thread as the clipboard reports, so
// that it is judged against exactly the copies made before it.
class CopyPasteHandler : public BaseLoader
{
    Q_OBJECT

public:
    // The mime type of the items' records.
    static const QString MimeType;

    // What the window's copy hook reads when a copy asks for an image. The
    // handler itself only keeps it; `background` holds the window's
    // background mode (0 never, 1 always, 2 with more than one item).
    struct CopyImageSettings
    {
        bool asImage = true;
        QSize maxSize = QSize(10000, 10000);
        int background = 2;
        bool borders = false;
        bool includeChildren = false;

        // The render option bits for a copy of `copiedCount` items: 1
        // borders, 2 canvas background, 16 children.
        int renderOptions(int copiedCount) const;
    };

    CopyPasteHandler(ItemRecordCodec* loader, LocalServer& server, SceneSerializer& serializer, ToastHandler& toasts);
    ~CopyPasteHandler() override;

    // GUI thread. Keeps the items' images and puts the records on the
    // clipboard at once, so that a paste right after the copy finds them;
    // then asks for the image of the copy through itemsCopyRequested, which
    // finalizeCopy adds.
    void copy(QList<GraphicsItem*> items);
    // Any thread; the clipboard is set on the GUI thread. Adds the image to
    // the copy on the clipboard; a null image adds nothing. Without a
    // pending copy (its result came late), or once something else took the
    // clipboard, it does nothing.
    void finalizeCopy(QImage image);
    // Any thread. Whether a copy still waits for its image.
    bool isCopyPending() const;

    // Loader thread. Pastes the records of "mirabo/binary" with the centre of
    // their bounds at `point`, fetching the images from the copying instance
    // when another one made the copy.
    void paste(QByteArray data, QPointF point, LoadJob* job = nullptr);
    // Loader thread. Stores the parsed items with their kept images and hands
    // the top-level ones over.
    void performPaste(QList<GraphicsItem*> items, LoadJob* job);

    // Any thread.
    CopyImageSettings copyImageSettings() const;
    void setCopyImageSettings(const CopyImageSettings& settings);
    // The item ids whose images are kept, ascending.
    QList<qint64> copiedImageIds() const;

signals:
    void itemsCopyRequested(QList<GraphicsItem*> items);

private:
    struct PasteExchange;
    struct SendExchange;

    void onClipboardChanged(QClipboard::Mode mode);
    // GUI thread. Puts the mime data on the clipboard as this instance's own
    // change, unless a newer copy was made than `serial` names or, with
    // `overOwnCopyOnly`, something else holds the clipboard now.
    void publish(QMimeData* mimeData, quint64 serial, bool overOwnCopyOnly);
    void finishPaste(LoadJob* job);
    void giveUp(QList<GraphicsItem*>& items);
    void releaseCopiedImages();

    // Requesting side.
    void requestImages(const QString& key, const std::shared_ptr<PasteExchange>& exchange);
    void onPasteReply(const std::shared_ptr<PasteExchange>& exchange, const QByteArray& reply,
                      LocalCommandHandler* handler);
    void onImageReceived(const std::shared_ptr<PasteExchange>& exchange, const QByteArray& message,
                         LocalCommandHandler* handler);
    void endPasteExchange(const std::shared_ptr<PasteExchange>& exchange);
    void rejectExchange(const std::shared_ptr<PasteExchange>& exchange, LocalCommandHandler* handler);

    // Owning side.
    void servePasteData(LocalCommandHandler* handler);
    void sendNextImage(const std::shared_ptr<SendExchange>& exchange, LocalCommandHandler* handler);

    ItemRecordCodec* loader;
    LocalServer& server;
    SceneSerializer& serializer;
    ToastHandler& toasts;

    mutable QMutex stateLock;
    // Guarded by stateLock.
    QMap<qint64, ResourceHandle> copiedImages;
    // The records of the copy that waits for its image; empty when none does.
    QByteArray pendingRecords;
    // Counts the copies, so that a late image never joins a newer copy.
    quint64 copySerial = 0;
    // This instance's latest copy is what the clipboard holds.
    bool copyOnClipboard = false;
    bool ignoreClipboardChange = false;
    CopyImageSettings imageSettings;

    // Loader thread. The exchange counters live with each exchange, so that
    // two pastes (or two requesters) in flight at once do not count for each
    // other; pasteOffset is set from the exchange just before its items are
    // stored.
    QPointF pasteOffset;
};
