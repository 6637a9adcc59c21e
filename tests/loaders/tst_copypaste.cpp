/*
 * Checks copying and pasting of scene items through CopyPasteHandler, within one instance and
 * between two that talk over a local socket. CopyPasteFixture builds the handler on top of the
 * loader test caches and wraps a copy, a paste and the making of clipboard bytes, and a PasteRun
 * collects what one paste reported. FakeOwner plays the owning instance from a script, while
 * serveRequester plays the asking one on a raw socket, so both ends of the exchange are tested
 * apart. Messages on the wire are length-prefixed frames. ItemLeakWatch has to start before the
 * paste it guards, since it misses items made earlier.
 */
#include "testutil_loaders.h"

#include "app/files/savefileloader.h"
#include "app/loaders/copypastehandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"

#include <QClipboard>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>

// Qt's object-tracking hooks, as debugging tools use them: every QObject
// made while a check runs is remembered until it is destroyed.
QT_BEGIN_NAMESPACE
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

namespace {

// Index of the slot in qtHookData whose function Qt calls for each new QObject; the removal slot
// follows it.
constexpr int AddObjectHook = 3;
constexpr int RemoveObjectHook = 4;
// Writer and reader must use the same stream version, and QDataStream's default changes with the
// Qt release, so every stream here is pinned to this one.
constexpr auto StreamVersion = QDataStream::Qt_5_15;

// Guards liveObjects, because the hooks run on whichever thread creates or destroys a QObject.
QMutex liveLock;
QSet<QObject*> liveObjects;

// Runs inside the QObject constructor, when the object is not yet a GraphicsItem. Nothing can be
// filtered by type here, so every object is stored and sorted out later in liveItems().
void objectAdded(QObject* object)
{
    QMutexLocker locker(&liveLock);
    liveObjects.insert(object);
}

// Objects made before the watch began also end up here; removing a pointer that is not in the set
// does nothing.
void objectRemoved(QObject* object)
{
    QMutexLocker locker(&liveLock);
    liveObjects.remove(object);
}

// Counts the scene items made while it lives and not deleted since.
class ItemLeakWatch
{
public:
    // The set is emptied before the hooks go in, so the count starts from zero for each watch. The
    // set and the hook slots are global, so two watches must not overlap.
    ItemLeakWatch()
    {
        liveObjects.clear();
        qtHookData[AddObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
        qtHookData[RemoveObjectHook] = reinterpret_cast<quintptr>(&objectRemoved);
    }
    // Zero switches a hook off. As this happens in the destructor, a check that returns early on a
    // failed QVERIFY leaves no hook behind.
    ~ItemLeakWatch()
    {
        qtHookData[AddObjectHook] = 0;
        qtHookData[RemoveObjectHook] = 0;
    }
    // Returns how many tracked objects are GraphicsItems at this moment. The cast works here
    // because construction has long finished.
    int liveItems() const
    {
        // Items given to deleteLater() are still alive until their event is handled, so they are
        // flushed first. This must come before the lock: each deletion calls objectRemoved(),
        // which takes the same non-recursive mutex and would deadlock.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMutexLocker locker(&liveLock);
        int count = 0;
        for (QObject* object : std::as_const(liveObjects)) {
            if (qobject_cast<GraphicsItem*>(object))
                ++count;
        }
        return count;
    }
};

// The process's peak of reserved memory, in kilobytes.
qint64 peakVirtualKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmPeak:   123456 kB" the first 7 characters are cut, the blanks trimmed and the
        // part before the space taken, which gives 123456.
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Puts a 4-byte big-endian length in front of the body. The length does not count itself: "next"
// becomes 8 bytes, 00 00 00 04 and the four letters.
QByteArray frame(const QByteArray& body)
{
    QByteArray result(4, Qt::Uninitialized);
    qToBigEndian<qint32>(qint32(body.size()), result.data());
    return result + body;
}

// Builds the owner's first answer: its version and the number of images that will follow. For
// "2.0" that is 14 bytes: a 4-byte string length, 6 bytes of UTF-16 and the 4-byte count.
QByteArray versionReply(const QString& version, qint32 count)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << version << count;
    return body;
}

// An image message with a hand-written id list: `announced` ids are claimed,
// the given ones follow.
QByteArray imageMessage(const ImageData& image, quint32 announced, const QList<qint64>& ids)
{
    // The count and the ids are written one by one in the layout QDataStream uses for a
    // QList<qint64>. With an honest count the bytes equal a streamed list, and with a false one
    // the reader meets a list that claims more than it carries.
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << image << announced;
    for (qint64 id : ids)
        stream << id;
    return body;
}

// The honest form: the announced count is the real length of the list.
QByteArray imageMessage(const ImageData& image, const QList<qint64>& ids)
{
    return imageMessage(image, quint32(ids.size()), ids);
}

// The picture's path is made from the colour, for example "/pictures/#ff0000.png" for red, so two
// colours never share a source.
ImageData pngData(QSize size, QColor colour)
{
    ImageData data;
    data.format = QStringLiteral("png");
    data.data = StoreCachesFixture::png(size, colour);
    data.source = data.origin = QStringLiteral("/pictures/%1.png").arg(colour.name());
    return data;
}

// A script entry equal to this is never sent; it makes FakeOwner hang up instead.
const QByteArray CloseMarker = QByteArrayLiteral("<close>");

// Another instance as seen from the socket: answers each frame it receives
// with the next scripted body, or closes when told to or out of script.
class FakeOwner : public QObject
{
public:
    // The parameter hides the member of the same name, so the move takes the list out of the
    // parameter.
    FakeOwner(const QString& socketPath, QList<QByteArray> script)
        : script(std::move(script))
    {
        // A socket file left by an earlier run would make listen() fail on Unix.
        QLocalServer::removeServer(socketPath);
        server.listen(socketPath);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
    }

    // Frame bodies in the order they came in, without their length prefix.
    QList<QByteArray> received;
    // Lets a test prove that nobody connected at all.
    int connections = 0;

private:
    // Splits the byte stream into frames and answers each one. Reads do not follow frame borders:
    // with 6 of the 8 bytes of a "next" frame the loop returns and waits for the next signal, and
    // two frames arriving in one read are both answered in this call.
    void onReadyRead(QLocalSocket* socket)
    {
        buffer.append(socket->readAll());
        while (buffer.size() >= 4) {
            const qint32 length = qFromBigEndian<qint32>(buffer.constData());
            if (buffer.size() < 4 + length)
                return;
            received.append(buffer.mid(4, length));
            buffer.remove(0, 4 + length);
            // An exhausted script closes the connection, so a requester that asks too often gets
            // an end and not silence.
            const QByteArray next = script.isEmpty() ? CloseMarker : script.takeFirst();
            if (next == CloseMarker) {
                // Bytes already written still go out before the socket closes. Returning here
                // leaves the rest of the buffer unanswered.
                socket->disconnectFromServer();
                return;
            }
            socket->write(frame(next));
        }
    }

    QLocalServer server;
    QList<QByteArray> script;
    // Shared by all connections, so one FakeOwner serves one requester at a time.
    QByteArray buffer;
};

// What one paste produced. The items belong to the caller, which has to delete them.
struct PasteRun
{
    QList<GraphicsItem*> items;
    QList<Error> toasts;
    // A count and not a flag, so that a job reported as finished twice is noticed.
    int finished = 0;
    // True when the finished signal came before paste() returned, meaning that no event loop was
    // needed.
    bool finishedInCall = false;
};

// Holds the handler with everything it is built on. The server, store and pool come from the base
// fixture; the toast handler, the file loader and the handler itself are made here.
class CopyPasteFixture : public StoreCachesFixture
{
public:
    CopyPasteFixture()
    {
        toasts = new ToastHandler(&window, &provider);
        files = std::make_unique<SaveFileLoader>(pool, *store);
        handler = std::make_unique<CopyPasteHandler>(files.get(), *server, *store, *toasts);
    }

    ~CopyPasteFixture()
    {
        // The handler holds a plain pointer to the file loader, so it goes first. Both go before
        // the base fixture takes down the pool and store they were given.
        handler.reset();
        files.reset();
    }

    // Makes an image item with a cached picture and a chosen id, so that tests can compare
    // copiedImageIds() with known numbers. The caller owns the item.
    GraphicsImageItem* image(qint64 id, QColor colour, QPointF pos, QSize size = QSize(40, 20))
    {
        auto* item = new GraphicsImageItem(QStringLiteral("image"), pos);
        item->setImage(cachePng(size, colour));
        item->setId(id);
        return item;
    }

    // Copies as the window does: the copy hook answers at once.
    QMimeData* copy(const QList<GraphicsItem*>& items, bool asImage, QList<GraphicsItem*>* requested = nullptr)
    {
        // A lambda connected without a receiver runs directly inside the signal, so finalizeCopy()
        // is called while handler->copy() is still on the stack and the clipboard is complete when
        // that returns. Without asImage the rendered picture stays null and only the records are
        // offered.
        const auto connection = QObject::connect(handler.get(), &CopyPasteHandler::itemsCopyRequested,
                                                 [this, asImage, requested](QList<GraphicsItem*> asked) {
                                                     if (requested)
                                                         *requested = asked;
                                                     QImage rendered;
                                                     if (asImage) {
                                                         rendered = QImage(8, 8, QImage::Format_ARGB32);
                                                         rendered.fill(Qt::red);
                                                     }
                                                     handler->finalizeCopy(rendered);
                                                 });
        handler->copy(items);
        // The lambda must not outlive this call, since requested may point to a local of the test.
        // It would also answer later copies.
        QObject::disconnect(connection);
        // The clipboard owns the returned data, so the pointer is good only until the clipboard
        // changes. Tests that go on copying take the bytes out first.
        return const_cast<QMimeData*>(QGuiApplication::clipboard()->mimeData());
    }

    // Runs one paste on the given handler and gathers its signals. On a time-out it returns with
    // finished still 0, which the callers' comparisons then catch. The target may be the fixture's
    // own handler or a second one that plays another instance.
    PasteRun paste(CopyPasteHandler& target, const QByteArray& bytes, QPointF point, int timeoutMs = 10000)
    {
        PasteRun run;
        QList<QMetaObject::Connection> connections;
        connections << QObject::connect(&target, &BaseLoader::itemGenerated,
                                        [&run](GraphicsItem* item, LoadJob*) { run.items << item; });
        connections << QObject::connect(&target, &BaseLoader::finished, [&run](LoadJob* job) {
            ++run.finished;
            // The job is the receiver's to dispose of; deleteLater() is used because the handler
            // is still emitting with it.
            job->deleteLater();
        });
        connections << QObject::connect(toasts, &ToastHandler::errorQueued,
                                        [&run](const Error& error) { run.toasts << error; });
        target.paste(bytes, point, nullptr);
        // Has to be read before the wait below, because from then on events are handled and an
        // answer over the socket could also finish the job.
        run.finishedInCall = run.finished == 1;
        QTest::qWaitFor([&run] { return run.finished > 0; }, timeoutMs);
        // Late reports of a finished exchange would show here.
        QTest::qWait(50);
        // The lambdas write into the local run by reference, so a signal after the return would
        // hit a dead variable.
        for (const auto& c : connections)
            QObject::disconnect(c);
        return run;
    }

    // "mirabo/binary" as another instance writes it.
    QByteArray pasteData(const QString& key, const QList<GraphicsItem*>& items, QRectF bounds)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        // The count covers the top-level items handed in. readHeader() reads the same three fields
        // in the same order, and the item records follow them.
        stream << key << qint32(items.size()) << bounds;
        files->writeItemMetadata(stream, items, {});
        return bytes;
    }

    QWidget window;
    TestOverlayProvider provider;
    ToastHandler* toasts = nullptr;
    std::unique_ptr<SaveFileLoader> files;
    std::unique_ptr<CopyPasteHandler> handler;
};

struct BinaryHeader
{
    QString key;
    qint32 count = -1;
    QRectF bounds;
};

// Reads only the fields in front of the item records; the rest of the bytes is left untouched.
BinaryHeader readHeader(const QByteArray& bytes)
{
    BinaryHeader header;
    QDataStream stream(bytes);
    stream.setVersion(StreamVersion);
    stream >> header.key >> header.count >> header.bounds;
    return header;
}

QRectF worldBounds(const QList<GraphicsItem*>& items)
{
    return graphicsItemsBounds(items);
}

QString codeOf(const Error& error)
{
    return error.code().toString();
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls each test once per row of
// its _data slot. Every test builds a fresh fixture, but the clipboard belongs to the whole
// process and carries over between them.
class TestCopyPaste : public QObject
{
    Q_OBJECT

private slots:
    void copyClipboard_data();
    void copyClipboard();
    void copyNotes_data();
    void copyNotes();
    void foreignCopyReleasesImages();
    void recordsOnClipboardBeforeTheImage_data();
    void recordsOnClipboardBeforeTheImage();
    void pasteLandsOnPoint_data();
    void pasteLandsOnPoint();
    void pasteAfterCacheCleared();
    void copyOnGuiThreadPasteOnLoaderThread();
    void pasteBetweenInstances();
    void fakeOwner_data();
    void fakeOwner();
    void invalidPasteData_data();
    void serveRequester_data();
    void serveRequester();
    void invalidPasteData();
};

void TestCopyPaste::copyClipboard_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("asImage");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<qint64>>("imageIds");

    QTest::newRow("two images, as image") << "images" << true << 2 << QList<qint64>{1, 2};
    QTest::newRow("two images, records only") << "images" << false << 2 << QList<qint64>{1, 2};
    // Child b is selected together with its group. It must not be copied twice, so one record is
    // expected although two items are selected.
    QTest::newRow("group with one of its children") << "group" << true << 1 << QList<qint64>{1, 2};
    QTest::newRow("nested group, records only") << "nested" << false << 1 << QList<qint64>{1, 2};
}

void TestCopyPaste::copyClipboard()
{
    QFETCH(QString, shape);
    QFETCH(bool, asImage);
    QFETCH(int, count);
    QFETCH(QList<qint64>, imageIds);

    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(1, Qt::red, QPointF(10, 10));
    GraphicsImageItem* b = f.image(2, Qt::blue, QPointF(200, 60));
    // Three lists are kept apart: owned is what the test deletes, selection is what is copied, and
    // tops is what should remain once children of selected groups are dropped.
    QList<GraphicsItem*> owned{a, b};
    QList<GraphicsItem*> selection{a, b};
    QList<GraphicsItem*> tops{a, b};
    if (shape != QLatin1String("images")) {
        auto* group = new GraphicsGroupItem;
        group->setId(3);
        a->setParentItem(group);
        if (shape == QLatin1String("nested")) {
            auto* inner = new GraphicsGroupItem;
            inner->setId(4);
            inner->setParentItem(group);
            // The nested shape puts b two levels down: group 3 holds a and group 4, and group 4
            // holds b.
            b->setParentItem(inner);
        } else {
            b->setParentItem(group);
        }
        owned = {group};
        selection = {b, group};
        tops = {group};
    }

    QList<GraphicsItem*> requested;
    const QMimeData* clipboard = f.copy(selection, asImage, &requested);
    QVERIFY(clipboard);
    // The render request carries the selection as it was given, with the child still in it; only
    // the records are reduced to the top items.
    QCOMPARE(requested, selection);

    QVERIFY(clipboard->hasFormat(CopyPasteHandler::MimeType));
    const BinaryHeader header = readHeader(clipboard->data(CopyPasteHandler::MimeType));
    QCOMPARE(header.key, f.server->getKey());
    QCOMPARE(header.count, count);
    QCOMPARE(header.bounds, worldBounds(tops));
    QCOMPARE(clipboard->hasImage(), asImage);
    QVERIFY(!clipboard->hasText());
    QVERIFY(!clipboard->hasHtml());
    // Images inside groups are kept as well, at any depth: the nested row has a single record but
    // still lists ids 1 and 2.
    QCOMPARE(f.handler->copiedImageIds(), imageIds);

    // The records read back as the copied items.
    QList<GraphicsItem*> parsed;
    QDataStream stream(clipboard->data(CopyPasteHandler::MimeType));
    stream.setVersion(StreamVersion);
    QString key;
    qint32 records;
    QRectF bounds;
    stream >> key >> records >> bounds;
    QVERIFY(f.files->loadItemMetadata(QStringLiteral("1.10"), stream, records, parsed));
    // Children are counted too: two images give 2, a group with two images 3, and the nested shape
    // 4, for two groups and two images.
    const int expectedParsed = shape == QLatin1String("images") ? 2 : shape == QLatin1String("group") ? 3 : 4;
    QCOMPARE(parsed.size(), expectedParsed);
    // A group deletes its children. Only the top items may stay in the list, or qDeleteAll would
    // delete the children a second time.
    graphicsItemsRemoveChildren(parsed);
    qDeleteAll(parsed);
    qDeleteAll(owned);
}

void TestCopyPaste::copyNotes_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("asText");
    QTest::newRow("one note") << "note" << true;
    QTest::newRow("a group holding one note") << "group" << false;
    QTest::newRow("two notes") << "notes" << false;
}

void TestCopyPaste::copyNotes()
{
    QFETCH(QString, shape);
    QFETCH(bool, asText);

    CopyPasteFixture f;
    auto* note = new GraphicsTextItem(QPointF(10, 10));
    note->setId(1);
    note->setPlainText(QStringLiteral("Look at this"));
    QList<GraphicsItem*> owned{note};
    QList<GraphicsItem*> selection{note};
    if (shape == QLatin1String("group")) {
        auto* group = new GraphicsGroupItem;
        group->setId(2);
        note->setParentItem(group);
        owned = selection = {group};
    } else if (shape == QLatin1String("notes")) {
        auto* other = new GraphicsTextItem(QPointF(100, 10));
        other->setId(3);
        other->setPlainText(QStringLiteral("other"));
        owned = selection = {note, other};
    }

    QList<GraphicsItem*> requested;
    // The copy offers a picture in every row, so a missing image shows that the handler never
    // asked for one.
    const QMimeData* clipboard = f.copy(selection, true, &requested);
    QVERIFY(clipboard);
    QVERIFY(clipboard->hasFormat(CopyPasteHandler::MimeType));
    // A group counts as one record here, just like the single note, so the text form depends on
    // the kind of item and not only on the count.
    QCOMPARE(readHeader(clipboard->data(CopyPasteHandler::MimeType)).count, int(selection.size()));
    // A single note is text for other programs and is never rendered.
    QCOMPARE(requested.isEmpty(), asText);
    QCOMPARE(clipboard->hasImage(), !asText);
    QCOMPARE(clipboard->hasText(), asText);
    QCOMPARE(clipboard->hasHtml(), asText);
    if (asText) {
        QCOMPARE(clipboard->text(), QStringLiteral("Look at this"));
        // For a note, text() is the HTML form, while the clipboard's plain text has just the
        // words.
        QCOMPARE(clipboard->html(), note->text());
        QVERIFY(clipboard->html().contains(QStringLiteral("Look at this")));
    }
    qDeleteAll(owned);
}

void TestCopyPaste::foreignCopyReleasesImages()
{
    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(7, Qt::green, QPointF(0, 0));
    f.copy({a}, false);
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{7});

    // A later copy of this instance replaces the kept images and keeps its own.
    GraphicsImageItem* b = f.image(8, Qt::yellow, QPointF(0, 0));
    f.copy({b}, true);
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{8});
    // The bytes are copied out now, because the next setMimeData() replaces the clipboard's
    // content. The new QMimeData then belongs to the clipboard.
    const QByteArray ours = QGuiApplication::clipboard()->mimeData()->data(CopyPasteHandler::MimeType);

    auto* other = new QMimeData;
    other->setText(QStringLiteral("copied elsewhere"));
    QGuiApplication::clipboard()->setMimeData(other);
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{});

    // Our records pasted now find no image: the image item is dropped.
    const PasteRun run = f.paste(*f.handler, ours, QPointF());
    // Items a and b are still alive with their pictures, but the paste looks among the kept
    // images, which are gone. The job nevertheless ends normally.
    QCOMPARE(run.items.size(), 0);
    QCOMPARE(run.finished, 1);
    delete a;
    delete b;
}

void TestCopyPaste::recordsOnClipboardBeforeTheImage_data()
{
    // What happens while the picture of the copy is being made.
    QTest::addColumn<bool>("foreignCopy");
    QTest::newRow("nothing") << false;
    QTest::newRow("another program copies") << true;
}

void TestCopyPaste::recordsOnClipboardBeforeTheImage()
{
    QFETCH(bool, foreignCopy);

    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(31, Qt::red, QPointF(10, 10));
    GraphicsImageItem* b = f.image(32, Qt::blue, QPointF(90, 10));
    QList<GraphicsItem*> requested;
    // This time the request is only noted and not answered, which holds the copy in the state
    // between records and picture.
    const auto connection = QObject::connect(f.handler.get(), &CopyPasteHandler::itemsCopyRequested,
                                             [&requested](QList<GraphicsItem*> asked) { requested = asked; });
    // Without this, records from an earlier test could be taken for those of the copy below.
    QGuiApplication::clipboard()->clear();
    f.handler->copy({a, b});
    QObject::disconnect(connection);
    QCOMPARE(requested.size(), 2);
    QVERIFY(f.handler->isCopyPending());

    // A paste right after the copy finds its records, not an empty or an
    // older clipboard, and pastes the items with their images.
    const QMimeData* early = QGuiApplication::clipboard()->mimeData();
    QVERIFY(early && early->hasFormat(CopyPasteHandler::MimeType));
    QVERIFY(!early->hasImage());
    // Kept as a separate byte array, both for the paste and for comparison with the final
    // clipboard, when the early pointer may no longer be valid.
    const QByteArray records = early->data(CopyPasteHandler::MimeType);
    QCOMPARE(readHeader(records).count, 2);
    const PasteRun run = f.paste(*f.handler, records, QPointF());
    QCOMPARE(run.items.size(), 2);
    qDeleteAll(run.items);
    QCOMPARE(f.handler->copiedImageIds(), (QList<qint64>{31, 32}));

    if (foreignCopy) {
        auto* other = new QMimeData;
        other->setText(QStringLiteral("copied elsewhere"));
        QGuiApplication::clipboard()->setMimeData(other);
    }
    QImage rendered(8, 8, QImage::Format_ARGB32);
    rendered.fill(Qt::green);
    // Called in both rows: the pending state must end even if the picture comes too late to be
    // used.
    f.handler->finalizeCopy(rendered);
    QVERIFY(!f.handler->isCopyPending());

    const QMimeData* late = QGuiApplication::clipboard()->mimeData();
    QVERIFY(late);
    if (foreignCopy) {
        // The late picture never replaces what another program copied.
        QVERIFY(!late->hasFormat(CopyPasteHandler::MimeType));
        QCOMPARE(late->text(), QStringLiteral("copied elsewhere"));
        QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{});
    } else {
        // The same records, now with the picture; the images stay kept.
        QCOMPARE(late->data(CopyPasteHandler::MimeType), records);
        QVERIFY(late->hasImage());
        QCOMPARE(f.handler->copiedImageIds(), (QList<qint64>{31, 32}));
    }
    delete a;
    delete b;
}

void TestCopyPaste::pasteLandsOnPoint_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QPointF>("point");

    // The points cover a negative and a fractional coordinate, so rounding or clamping on the way
    // would show.
    QTest::newRow("two images") << false << QPointF(-30, 700);
    QTest::newRow("group of two") << true << QPointF(100.5, 50.25);
}

void TestCopyPaste::pasteLandsOnPoint()
{
    QFETCH(bool, grouped);
    QFETCH(QPointF, point);

    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(1, Qt::red, QPointF(10, 10));
    GraphicsImageItem* b = f.image(2, Qt::blue, QPointF(300, 90), QSize(30, 60));
    // Resource id and distance are noted now, since both items are deleted before the paste.
    const qint64 imageA = a->getImage().getResourceId();
    const QPointF relative = b->worldPos() - a->worldPos();
    QList<GraphicsItem*> selection{a, b};
    GraphicsGroupItem* group = nullptr;
    if (grouped) {
        group = new GraphicsGroupItem;
        group->setId(3);
        a->setParentItem(group);
        b->setParentItem(group);
        selection = {group};
    }
    f.copy(selection, true);
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(CopyPasteHandler::MimeType);

    // The copied items are deleted: the kept handles still hold the images.
    if (group)
        delete group;
    else
        qDeleteAll(selection);

    // Started after the originals are gone, so what it counts was made by the paste, including
    // items that were built and then dropped.
    ItemLeakWatch watch;
    const PasteRun run = f.paste(*f.handler, bytes, point);
    QVERIFY2(run.finishedInCall, "a paste within one instance never waits for the local server");
    QCOMPARE(run.toasts.size(), 0);
    QCOMPARE(run.items.size(), grouped ? 1 : 2);

    // The common bounds of all pasted items are centred on the point, not each item by itself;
    // that keeps their distance to one another.
    QCOMPARE(worldBounds(run.items).center(), point);
    QList<GraphicsItem*> all = run.items;
    // In the grouped row run.items holds just the group, so the images have to be collected from
    // its children.
    graphicsItemsIncludeChildren(all);
    const QList<GraphicsImageItem*> images = graphicsItemsFilterByType<GraphicsImageItem, GraphicsImageItem>(all);
    QCOMPARE(images.size(), 2);
    for (GraphicsImageItem* image : images) {
        QVERIFY(image->getImage().isValid());
        QVERIFY(image->getId() != GraphicsItem::InvalidId);
    }
    // The order of the pasted items is not relied on; the one showing the noted resource is taken
    // as the copy of a.
    GraphicsImageItem* pastedA = images.at(0)->getImage().getResourceId() == imageA ? images.at(0) : images.at(1);
    GraphicsImageItem* pastedB = pastedA == images.at(0) ? images.at(1) : images.at(0);
    QCOMPARE(pastedA->getImage().getResourceId(), imageA);
    QCOMPARE(pastedB->worldPos() - pastedA->worldPos(), relative);
    // lowest() is the most negative double, whereas min() would be a tiny positive number. Only
    // top-level items are checked for it.
    for (GraphicsItem* item : run.items)
        QCOMPARE(item->zValue(), std::numeric_limits<double>::lowest());

    qDeleteAll(run.items);
    QCOMPARE(watch.liveItems(), 0);
}

void TestCopyPaste::pasteAfterCacheCleared()
{
    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(1, Qt::red, QPointF(10, 10));
    f.copy({a}, true);
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(CopyPasteHandler::MimeType);
    delete a;
    // Emptying the cache takes the pictures away even from a copy that was keeping them. The paste
    // then drops its item and finishes, and no kept id is reported any more.
    f.images->clear();

    ItemLeakWatch watch;
    const PasteRun run = f.paste(*f.handler, bytes, QPointF(5, 5));
    QCOMPARE(run.items.size(), 0);
    QCOMPARE(run.finished, 1);
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{});
    QCOMPARE(watch.liveItems(), 0);
}

void TestCopyPaste::copyOnGuiThreadPasteOnLoaderThread()
{
    // As the program runs it: the handler on the loader thread, copying and
    // the clipboard on this one, the render reporting from elsewhere.
    CopyPasteFixture f;
    QThread loaderThread;
    // From here on, queued calls and events for the handler run on the loader thread, while direct
    // calls such as copy() below still run on this one.
    f.handler->moveToThread(&loaderThread);
    loaderThread.start();

    GraphicsImageItem* a = f.image(21, Qt::red, QPointF(10, 10));
    const qint64 imageA = a->getImage().getResourceId();
    QObject::connect(f.handler.get(), &CopyPasteHandler::itemsCopyRequested, f.handler.get(),
                     [&f](QList<GraphicsItem*>) {
                         QImage rendered(4, 4, QImage::Format_ARGB32);
                         rendered.fill(Qt::green);
                         f.handler->finalizeCopy(rendered);
                     },
                     Qt::QueuedConnection);
    QGuiApplication::clipboard()->clear();
    f.handler->copy({a});
    // Keeps this thread's event loop running until the picture arrives; the clear above rules out
    // an image from an older copy.
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasImage());
    // Our own change was seen as ours: the images stay.
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{21});
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(CopyPasteHandler::MimeType);
    delete a;

    QList<GraphicsItem*> items;
    QMutex itemsLock;
    // Raised on the loader thread and polled here. Once it reads 1, the list of items is complete
    // and can be used without the lock.
    std::atomic<int> finished{0};
    QThread* guiThread = QThread::currentThread();
    QObject::connect(f.handler.get(), &BaseLoader::itemGenerated, f.handler.get(),
                     [&, guiThread](GraphicsItem* item, LoadJob*) {
                         // An object can only be pushed away by the thread it lives in. The direct
                         // connection runs this on the emitting loader thread, so the item can
                         // later be deleted here.
                         item->moveToThread(guiThread);
                         QMutexLocker locker(&itemsLock);
                         items << item;
                     },
                     Qt::DirectConnection);
    QObject::connect(f.handler.get(), &BaseLoader::finished, f.handler.get(),
                     [&finished](LoadJob* job) {
                         job->deleteLater();
                         ++finished;
                     },
                     Qt::DirectConnection);
    // Queued to the loader thread. The bytes are captured by value, as the lambda runs after this
    // statement has ended.
    QMetaObject::invokeMethod(f.handler.get(), [&f, bytes] { f.handler->paste(bytes, QPointF(0, 0), nullptr); });
    QTRY_COMPARE(finished.load(), 1);
    QCOMPARE(items.size(), 1);
    QCOMPARE(qobject_cast<GraphicsImageItem*>(items.first())->getImage().getResourceId(), imageA);
    qDeleteAll(items);

    auto* other = new QMimeData;
    other->setText(QStringLiteral("copied elsewhere"));
    QGuiApplication::clipboard()->setMimeData(other);
    QCOMPARE(f.handler->copiedImageIds(), QList<qint64>{});

    // The thread must have ended before loaderThread goes out of scope, because destroying a
    // running QThread aborts the program.
    loaderThread.quit();
    loaderThread.wait();
    f.handler->moveToThread(QThread::currentThread());
}

void TestCopyPaste::pasteBetweenInstances()
{
    // Two instances in one process: the owner copied three items showing two
    // images; the other fetches them over the local server.
    CopyPasteFixture f;
    LocalServer otherServer(f.pool);
    // Uses its own server and therefore another key than the one written into the clipboard bytes,
    // so it has to ask the owner for the images.
    CopyPasteHandler requester(f.files.get(), otherServer, *f.store, *f.toasts);

    GraphicsImageItem* a = f.image(11, Qt::red, QPointF(0, 0));
    GraphicsImageItem* b = f.image(12, Qt::red, QPointF(50, 0));
    // Now a and b show the same resource, giving three items on two images.
    b->setImage(a->getImage());
    GraphicsImageItem* c = f.image(13, Qt::blue, QPointF(100, 0));
    f.copy({a, b, c}, true);
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(CopyPasteHandler::MimeType);
    QCOMPARE(f.handler->copiedImageIds(), (QList<qint64>{11, 12, 13}));

    QList<QPair<int, int>> ownerRanges;
    int ownerFinished = 0;
    QObject::connect(f.handler.get(), &BaseLoader::progressRangeChanged,
                     [&](int min, int max, LoadJob*) { ownerRanges << qMakePair(min, max); });
    QObject::connect(f.handler.get(), &BaseLoader::finished, [&](LoadJob* job) {
        ++ownerFinished;
        job->deleteLater();
    });

    ItemLeakWatch watch;
    const PasteRun run = f.paste(requester, bytes, QPointF(0, 0));
    // The answer needs the event loop, as both ends live in this thread; a paste that finished
    // inside the call could not have asked the owner.
    QVERIFY(!run.finishedInCall);
    QCOMPARE(run.finished, 1);
    QCOMPARE(run.toasts.size(), 0);
    QCOMPARE(run.items.size(), 3);
    // The owner may see the end of the connection later than the requester, so its job is waited
    // for separately.
    QTRY_COMPARE(ownerFinished, 1);
    // The range counts images and not items, so it is 0 to 2 for three items. It is set back to 0,
    // 0 at the end.
    QCOMPARE(ownerRanges.first(), qMakePair(0, 2));
    QCOMPARE(ownerRanges.last(), qMakePair(0, 0));

    // QMap sorts by key, and moving all items by the same distance keeps their order from left to
    // right. Values 0, 1 and 2 therefore belong to a, b and c wherever the paste landed: the first
    // two must share a resource and the third must differ.
    QMap<qint64, qint64> resourceByX;
    for (GraphicsItem* item : run.items) {
        auto* image = qobject_cast<GraphicsImageItem*>(item);
        QVERIFY(image && image->getImage().isValid());
        resourceByX.insert(qRound(item->worldPos().x()), image->getImage().getResourceId());
    }
    const QList<qint64> resources = resourceByX.values();
    QCOMPARE(resources.at(0), resources.at(1));
    QVERIFY(resources.at(0) != resources.at(2));

    qDeleteAll(run.items);
    QCOMPARE(watch.liveItems(), 0);
    delete a;
    delete b;
    delete c;
}

// Each row gives the owner's scripted answers, whether it listens at all, the number of items
// pasted and the cause expected in the toast. A row without a cause expects no toast: an owner
// that goes away is not reported, malformed or unsuitable answers are.
void TestCopyPaste::fakeOwner_data()
{
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("pasted");
    QTest::addColumn<QString>("toastCause");

    const ImageData red = pngData(QSize(40, 20), Qt::red);
    const ImageData blue = pngData(QSize(40, 20), Qt::blue);
    // The usual opening: a matching version and two images to come.
    const QByteArray two = versionReply(QStringLiteral("2.0"), 2);

    QTest::newRow("2.0, three items on two images")
        << QList<QByteArray>{two, imageMessage(red, {11, 12}), imageMessage(blue, {13})} << true << 3 << QString();
    // Only the items on the unreadable image are lost: 11 and 12 are dropped, 13 is pasted, and
    // the toast still appears.
    QTest::newRow("an image the owner could not read")
        << QList<QByteArray>{two, imageMessage(ImageData(), {11, 12}), imageMessage(blue, {13})} << true << 1
        << "pastedatainvalid";
    QTest::newRow("another version") << QList<QByteArray>{versionReply(QStringLiteral("1.9"), 2)} << true << 0
                                     << "pastevererr";
    QTest::newRow("owner gone") << QList<QByteArray>{} << false << 0 << QString();
    QTest::newRow("owner holds no images") << QList<QByteArray>{CloseMarker} << true << 0 << QString();
    // All or nothing: the first image arrives complete, yet nothing is pasted when the owner
    // leaves before the second.
    QTest::newRow("owner leaves midway") << QList<QByteArray>{two, imageMessage(red, {11, 12}), CloseMarker} << true
                                         << 0 << QString();
    QTest::newRow("count 0") << QList<QByteArray>{versionReply(QStringLiteral("2.0"), 0)} << true << 0
                             << "pastedatainvalid";
    // Three image items can show at most three images, so a count of 4 is refused before any image
    // is asked for.
    QTest::newRow("count above the image items")
        << QList<QByteArray>{versionReply(QStringLiteral("2.0"), 4)} << true << 0 << "pastedatainvalid";
    // Reserving room for that many 8-byte ids would take about 32 GiB, which the memory check in
    // fakeOwner() would reveal.
    QTest::newRow("id list announcing 2^32-1 entries")
        << QList<QByteArray>{two, imageMessage(red, 0xFFFFFFFFu, {11, 12})} << true << 0 << "pastedatainvalid";
    QTest::newRow("id list longer than the items")
        << QList<QByteArray>{two, imageMessage(red, {11, 12, 13, 14})} << true << 0 << "pastedatainvalid";
    // The frame itself is intact, with a length of 30; it is the message inside that ends too
    // early. The same holds for the next row, where 5 bytes cover the string length and one byte
    // of its text.
    QTest::newRow("truncated message")
        << QList<QByteArray>{two, imageMessage(red, {11, 12}).left(30)} << true << 0 << "pastedatainvalid";
    QTest::newRow("truncated version reply") << QList<QByteArray>{two.left(5)} << true << 0 << "pastedatainvalid";
}

void TestCopyPaste::fakeOwner()
{
    QFETCH(QList<QByteArray>, script);
    QFETCH(bool, listening);
    QFETCH(int, pasted);
    QFETCH(QString, toastCause);

    CopyPasteFixture f;
    const QString key = QUuid::createUuid().toString(QUuid::Id128);
    // Every row leaves a lock file named after the made-up key, even the one in which nobody
    // listens on that key's socket.
    QFile lock(f.server->getTempFolderPath() + QLatin1Char('/') + key + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    std::unique_ptr<FakeOwner> owner;
    if (listening)
        owner = std::make_unique<FakeOwner>(f.server->socketPath(key), script);

    GraphicsImageItem* a = f.image(11, Qt::red, QPointF(0, 0));
    GraphicsImageItem* b = f.image(12, Qt::red, QPointF(50, 0));
    GraphicsImageItem* c = f.image(13, Qt::blue, QPointF(100, 0));
    const QList<GraphicsItem*> copied{a, b, c};
    const QByteArray bytes = f.pasteData(key, copied, worldBounds(copied));
    // Only the ids and positions in the bytes are needed from here on; the images have to come
    // from the fake owner.
    qDeleteAll(copied);

    const qint64 peakBefore = peakVirtualKb();
    ItemLeakWatch watch;
    QElapsedTimer timer;
    timer.start();
    const PasteRun run = f.paste(*f.handler, bytes, QPointF(0, 0));
    QCOMPARE(run.finished, 1);
    QVERIFY2(timer.elapsed() < 5000, "the exchange ends at once, without waiting for a time-out");
    // The limit is 256 MiB, as the figures are in kilobytes.
    QVERIFY(peakVirtualKb() - peakBefore < 256 * 1024);

    QCOMPARE(run.items.size(), pasted);
    for (GraphicsItem* item : run.items)
        QVERIFY(qobject_cast<GraphicsImageItem*>(item)->getImage().isValid());
    if (toastCause.isEmpty()) {
        QCOMPARE(run.toasts.size(), 0);
    } else {
        QCOMPARE(run.toasts.size(), 1);
        QCOMPARE(codeOf(run.toasts.first()), QStringLiteral("pasteerr"));
        // The outer error is the same for every failure, and its first sub-error tells the cause.
        // value(0) gives an empty error if there is none, so the comparison fails instead of
        // reading past the end.
        QCOMPARE(codeOf(run.toasts.first().subErrors().value(0)), toastCause);
    }
    if (pasted == 3) {
        // One request and one "next" for each of the two images; nothing is sent after the last
        // image.
        QCOMPARE(owner->received.size(), 3);
        QCOMPARE(owner->received.at(1), QByteArray("next"));
        QCOMPARE(owner->received.at(2), QByteArray("next"));
        QMap<qint64, qint64> resourceByX;
        for (GraphicsItem* item : run.items)
            resourceByX.insert(qRound(item->worldPos().x()),
                               qobject_cast<GraphicsImageItem*>(item)->getImage().getResourceId());
        const QList<qint64> resources = resourceByX.values();
        QCOMPARE(resources.at(0), resources.at(1));
        QVERIFY(resources.at(0) != resources.at(2));
    }
    if (owner) {
        // The command is a streamed QString, unlike "next", which travels as bare bytes. If
        // nothing was received, the command stays empty and the comparison fails.
        QDataStream request(owner->received.value(0));
        request.setVersion(StreamVersion);
        QString command;
        request >> command;
        QCOMPARE(command, QStringLiteral("requestPasteData"));
    }

    qDeleteAll(run.items);
    QCOMPARE(watch.liveItems(), 0);
    QFile::remove(lock.fileName());
}

void TestCopyPaste::invalidPasteData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("nanBounds");

    // The bytes of this row and of "no records" need a fixture to be written, so
    // invalidPasteData() fills them in.
    QTest::newRow("NaN bounds") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray() << false;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    QTest::newRow("key only") << QByteArray("\x00\x00\x00\x02\x00\x41", 6) << false;
    QTest::newRow("no records") << QByteArray() << false;
}

void TestCopyPaste::invalidPasteData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, nanBounds);

    CopyPasteFixture f;
    // Another instance that would answer at once, if it were asked.
    const QString key = QUuid::createUuid().toString(QUuid::Id128);
    QFile lock(f.server->getTempFolderPath() + QLatin1Char('/') + key + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    FakeOwner owner(f.server->socketPath(key), {versionReply(QStringLiteral("2.0"), 1)});

    if (nanBounds || QByteArray(QTest::currentDataTag()) == "no records") {
        GraphicsImageItem* a = f.image(11, Qt::red, QPointF(0, 0));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The item gives "no records" valid bounds, so that the empty list is the only thing wrong
        // with that row. In the NaN row it is the other way round: one good record and a bad x.
        const QRectF bounds = nanBounds ? QRectF(nan, 0, 40, 20) : worldBounds({a});
        bytes = f.pasteData(key, nanBounds ? QList<GraphicsItem*>{a} : QList<GraphicsItem*>{}, bounds);
        delete a;
    }

    ItemLeakWatch watch;
    const PasteRun run = f.paste(*f.handler, bytes, QPointF(0, 0));
    QVERIFY(run.finishedInCall);
    QCOMPARE(run.items.size(), 0);
    QCOMPARE(run.toasts.size(), 0);
    // Bad data has to be turned down before the network is used. The owner is listening and would
    // have answered, so zero connections means it was not asked.
    QCOMPARE(owner.connections, 0);
    QCOMPARE(watch.liveItems(), 0);
    QFile::remove(lock.fileName());
}

void TestCopyPaste::serveRequester_data()
{
    QTest::addColumn<int>("nexts");
    QTest::addColumn<int>("imageMessages");

    QTest::newRow("takes both images") << 2 << 2;
    QTest::newRow("leaves after the first image") << 1 << 1;
    // The owner sends one image per "next" until it has none left: four requests still bring two
    // images.
    QTest::newRow("asks for more than there is") << 4 << 2;
}

void TestCopyPaste::serveRequester()
{
    QFETCH(int, nexts);
    QFETCH(int, imageMessages);

    // The owning side, asked by a requester on a raw socket.
    CopyPasteFixture f;
    GraphicsImageItem* a = f.image(31, Qt::red, QPointF(0, 0));
    GraphicsImageItem* b = f.image(32, Qt::blue, QPointF(50, 0));
    f.copy({a, b}, false);

    int finished = 0;
    QObject::connect(f.handler.get(), &BaseLoader::finished, [&finished](LoadJob* job) {
        ++finished;
        job->deleteLater();
    });
    QList<Error> toasts;
    QObject::connect(f.toasts, &ToastHandler::errorQueued, [&toasts](const Error& error) { toasts << error; });

    QLocalSocket socket;
    // The handler is reached through its own server's socket, the way another instance would do
    // it.
    socket.connectToServer(f.server->socketPath(f.server->getKey()));
    QVERIFY(socket.waitForConnected(5000));
    QByteArray request;
    {
        QDataStream stream(&request, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << QStringLiteral("requestPasteData");
    }
    socket.write(frame(request));

    QList<QByteArray> frames;
    QByteArray buffer;
    // The counterpart of FakeOwner::onReadyRead(): it moves complete frames from the buffer to the
    // list and leaves a partial one for the next call.
    auto readFrames = [&] {
        buffer.append(socket.readAll());
        while (buffer.size() >= 4) {
            const qint32 length = qFromBigEndian<qint32>(buffer.constData());
            if (buffer.size() < 4 + length)
                break;
            frames << buffer.mid(4, length);
            buffer.remove(0, 4 + length);
        }
    };
    // The macro evaluates its expression again on every try, so the comma makes each try read
    // first. The extra parentheses keep that comma from splitting the macro's arguments.
    QTRY_VERIFY((readFrames(), frames.size() == 1));
    QDataStream version(frames.first());
    version.setVersion(StreamVersion);
    QString text;
    qint32 groups = 0;
    version >> text >> groups;
    QCOMPARE(text, QStringLiteral("2.0"));
    QCOMPARE(groups, 2);

    for (int i = 0; i < nexts; ++i) {
        socket.write(frame("next"));
        // The owner runs in this same thread, so it can answer only while events are handled here.
        QTest::qWait(30);
        readFrames();
    }
    // One version frame plus the images: 3 frames for the row with four requests, 2 for the one
    // that leaves early.
    QTRY_VERIFY((readFrames(), frames.size() == 1 + imageMessages));
    // A surplus frame could come a little later, so the count is checked again after a pause.
    QTest::qWait(50);
    readFrames();
    QCOMPARE(frames.size(), 1 + imageMessages);

    QDataStream first(frames.at(1));
    first.setVersion(StreamVersion);
    ImageData image;
    QList<qint64> ids;
    // The ids are read as a plain QList, which confirms the layout that imageMessage() writes by
    // hand.
    first >> image >> ids;
    QCOMPARE(ids, QList<qint64>{31});
    QVERIFY(image.isValid());

    socket.disconnectFromServer();
    QTRY_COMPARE(finished, 1);
    QTest::qWait(50);
    // Still one after the pause: the owner's job ends once, and without a toast, even if the
    // requester leaves before taking every image.
    QCOMPARE(finished, 1);
    QCOMPARE(toasts.size(), 0);
    delete a;
    delete b;
}

QTEST_MAIN(TestCopyPaste)
#include "tst_copypaste.moc"
