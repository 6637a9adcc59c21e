// Drawings in the store: their rows written, updated and read back, the
// stroke text other instances' files carry; and the writers of the drawing
// and note commands on execute, undo and redo.

#include "testutil_storecaches.h"

#include "app/commands/drawcommand.h"
#include "app/commands/scenecommandfactory.h"
#include "app/commands/textchangecommand.h"
#include "app/commands/textpropertychangecommand.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsscene.h"
#include "app/store/commandsaver.h"
#include "app/store/unsavedchangesinterface.h"
#include "framework/actions/commandhandler.h"

#include <QDataStream>
#include <QTest>

namespace {

// Colour and width are fixed, so strokes differ in their ends and style alone. The first control
// point lies on the start and the second on the end, which makes the curve a straight line.
// Without moveTo() the path would begin at the origin.
GraphicsDrawItem::Stroke stroke(QPointF from, QPointF to, int style)
{
    GraphicsDrawItem::Stroke s;
    s.color = QColor(200, 10, 20);
    s.width = 6;
    s.point = from;
    s.started = true;
    s.style = style;
    s.path.moveTo(from);
    s.path.cubicTo(from, to, to);
    return s;
}

// The expected text comes from the same conversion as is used on any variant, so comparisons with
// it show that the right list was written, not that the format stayed the same.
QString strokesText(const QList<GraphicsDrawItem::Stroke>& strokes)
{
    return qvariantToString(QVariant::fromValue(strokes));
}

// Stands in for the application's answer to the saver, so that what is written does not hang on a
// real state of unsaved changes.
class AlwaysUnsaved : public UnsavedChangesInterface
{
public:
    bool hasUnsavedChanges() const override { return true; }
};

} // namespace

class TestDrawingRows : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so ids and rows of one case do not reach
    // the next.
    void init() { fixture = std::make_unique<StoreCachesFixture>(); }
    void cleanup() { fixture.reset(); }

    void storedUpdatedAndReadBack();
    void foreignStrokeText_data();
    void foreignStrokeText();
    void drawCommandIsWritten();
    void noteCommandsAreWritten_data();
    void noteCommandsAreWritten();

private:
    std::unique_ptr<StoreCachesFixture> fixture;
};

// Takes one drawing through insert, update, flush and reading. The insert is checked in memory
// before any flush, the update on disk after it.
void TestDrawingRows::storedUpdatedAndReadBack()
{
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsDrawItem drawing;
    drawing.setName(QStringLiteral("sketch"));
    drawing.setStrokes({stroke(QPointF(0, 0), QPointF(40, 10), GraphicsDrawItem::Arrow)});
    const qint64 id = store.storeItem(&drawing, -1).value();
    // updateItem() is given nothing but the drawing, so the id of its row has to be on it first.
    drawing.setId(id);
    QCOMPARE(memoryRow(store, QStringLiteral("items_drawings"), id).value(QStringLiteral("strokes")).toString(),
             strokesText(drawing.getStrokes()));

    // The list grows from one stroke to two, so a row left as it was inserted would fail the
    // comparison below.
    drawing.setStrokes(drawing.getStrokes() << stroke(QPointF(5, 5), QPointF(9, 9), GraphicsDrawItem::Dotted));
    QVERIFY(store.updateItem(&drawing).isSuccess());
    // diskRow() reads the file, so the change has to be flushed before it is looked at.
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskRow(store, QStringLiteral("items_drawings"), id).value(QStringLiteral("strokes")).toString(),
             strokesText(drawing.getStrokes()));

    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isSuccess());
    QCOMPARE(items.value().size(), 1);
    auto* read = qobject_cast<GraphicsDrawItem*>(items.value().first());
    QVERIFY(read);
    QCOMPARE(read->getName(), QStringLiteral("sketch"));
    QCOMPARE(read->getStrokes(), drawing.getStrokes());
    QCOMPARE(read->boundingRect(), drawing.boundingRect());
    // The items read back belong to the caller, and no scene has taken them here.
    qDeleteAll(items.value());
}

void TestDrawingRows::foreignStrokeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("strokes");
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        // The version is fixed because the stream's default follows the Qt in use, and the bytes
        // of a variant differ between versions.
        out.setVersion(QDataStream::Qt_5_15);
        out << QVariant::fromValue(QList<GraphicsDrawItem::Stroke>{stroke(QPointF(0, 0), QPointF(1, 1), 0)});
    }
    QTest::newRow("sound") << good << 1;
    QByteArray hugeCount = good;
    // The list's count follows the type (4), the null flag (1), the name's
    // length (4) and the name.
    const int countAt = 9 + int(qstrlen("QList<GraphicsDrawItem::Stroke>"));
    hugeCount[countAt] = char(0x40);
    QTest::newRow("count beyond the bytes") << hugeCount << 0;
    // Type, name and count at the front stay whole, so the lack shows while the stroke itself is
    // read.
    QTest::newRow("cut short") << good.left(good.size() - 5) << 0;
}

void TestDrawingRows::foreignStrokeText()
{
    // A drawing row from another instance's file: a list that does not fit
    // its bytes reads as no strokes.
    QFETCH(QByteArray, bytes);
    QFETCH(int, strokes);
    SceneSerializerSqlite& store = *fixture->store;
    // The drawing row needs its row in items under the same id. The columns left out keep their
    // defaults.
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(5)"));
    // Latin-1 has one character for each byte value, so the binary stream can be kept in a text
    // column.
    writeDisk(store, QStringLiteral("INSERT INTO items_drawings(id, strokes) VALUES(5, ?)"),
              {QString::fromLatin1(bytes)});
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isSuccess());
    // Unreadable strokes cost the drawing its content but not its place: the item is still
    // returned.
    QCOMPARE(items.value().size(), 1);
    auto* read = qobject_cast<GraphicsDrawItem*>(items.value().first());
    QVERIFY(read);
    QCOMPARE(read->getStrokes().size(), strokes);
    qDeleteAll(items.value());
}

// Checks the stored row after each of execute, undo and redo, without a flush, since it looks at
// the memory rows.
void TestDrawingRows::drawCommandIsWritten()
{
    SceneSerializerSqlite& store = *fixture->store;
    CommandHandler handler;
    AlwaysUnsaved unsaved;
    // Locals go in reverse order, so the saver and the scene are destroyed before the handler they
    // were given.
    CommandSaver saver(handler, store, unsaved);
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* drawing = new GraphicsDrawItem();
    // The row exists, without strokes, before the command runs, so the command has a row to
    // update.
    drawing->setId(store.storeItem(drawing, -1).value());
    scene.addItem(drawing, false);

    // The command is created before the strokes are set, while the drawing is still empty; that is
    // the state undo has to bring back.
    auto* command = handler.create<DrawCommand>(drawing);
    drawing->setStrokes({stroke(QPointF(0, 0), QPointF(3, 4), 0)});
    handler.execute(command);
    // Reads the row anew on each call, as every step of the handler may have changed it.
    const auto stored = [&] {
        return memoryRow(store, QStringLiteral("items_drawings"), drawing->getId()).value(QStringLiteral("strokes"));
    };
    QCOMPARE(stored().toString(), strokesText(drawing->getStrokes()));
    handler.undo();
    // Undo leaves the row in place with the encoded form of an empty list.
    QCOMPARE(stored().toString(), strokesText({}));
    handler.redo();
    QCOMPARE(stored().toString(), strokesText(drawing->getStrokes()));
    QVERIFY(!saver.hasFailedCommands());
}

void TestDrawingRows::noteCommandsAreWritten_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("text change") << QStringLiteral("TextChangeCommand");
    QTest::newRow("html") << QStringLiteral("TextHtmlChangeCommand");
    QTest::newRow("background") << QStringLiteral("TextBackgroundColorChangeCommand");
    QTest::newRow("style") << QStringLiteral("TextStyleChangeCommand");
}

// One body serves all four commands: each branch creates its command, changes the note and
// executes, and the steps after it are shared.
void TestDrawingRows::noteCommandsAreWritten()
{
    QFETCH(QString, command);
    SceneSerializerSqlite& store = *fixture->store;
    CommandHandler handler;
    AlwaysUnsaved unsaved;
    CommandSaver saver(handler, store, unsaved);
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* note = new GraphicsTextItem(QPointF(10, 10));
    note->init();
    // This text is set before the note is stored and before any command exists, so it is what undo
    // must return to.
    note->setPlainText(QStringLiteral("before"));
    note->setId(store.storeItem(note, -1).value());
    scene.addItem(note, false);

    const auto row = [&] { return memoryRow(store, QStringLiteral("items_notes"), note->getId()); };
    // Compares the row with the note as it is now, not with fixed values, so the same check holds
    // after execute, undo and redo. The transform is read from the items table, the rest from
    // items_notes.
    const auto rowMatches = [&] {
        const QSqlRecord r = row();
        return r.value(QStringLiteral("text")).toString() == note->text()
               && r.value(QStringLiteral("background_color")).toString()
                      == qvariantToString(QVariant::fromValue(note->getBackgroundColor()))
               && r.value(QStringLiteral("style")).toInt() == int(note->getNoteStyle())
               && r.value(QStringLiteral("fixed_size")).toString()
                      == qvariantToString(QVariant::fromValue(note->getFixedSize()))
               && memoryRow(store, QStringLiteral("items"), note->getId()).value(QStringLiteral("transform")).toString()
                      == qvariantToString(QVariant::fromValue(note->transform()));
    };
    const QList<GraphicsTextItem*> notes{note};
    if (command == QLatin1String("TextChangeCommand")) {
        // As with the drawing, the command comes first and the changes follow. Text, colour and
        // fixed size change together here, so one command has to carry all three.
        auto* change = handler.create<TextChangeCommand>(note);
        note->setPlainText(QStringLiteral("after, and longer"));
        note->setBackgroundColor(Qt::green);
        note->setFixedSize(QSizeF(300, 200));
        // finalize() has to follow the last change to the note and precede execute().
        change->finalize();
        handler.execute(change);
    } else if (command == QLatin1String("TextHtmlChangeCommand")) {
        auto* change = handler.create<TextHtmlChangeCommand>(notes);
        note->setPlainText(QStringLiteral("after"));
        handler.execute(change);
    } else if (command == QLatin1String("TextBackgroundColorChangeCommand")) {
        auto* change = handler.create<TextBackgroundColorChangeCommand>(notes);
        note->setBackgroundColor(Qt::blue);
        handler.execute(change);
    } else {
        auto* change = handler.create<TextStyleChangeCommand>(notes);
        note->setNoteStyle(GraphicsTextItem::Compact, false);
        handler.execute(change);
    }
    // With a single group one undo() takes back the whole change; with more, the checks below
    // would see a part of it.
    QCOMPARE(handler.groupCount(), 1);
    QVERIFY(rowMatches());
    handler.undo();
    QVERIFY(rowMatches());
    // This tells something for the two commands that change the text; the background and style
    // cases never touch it.
    QCOMPARE(note->plainText(), QStringLiteral("before"));
    handler.redo();
    QVERIFY(rowMatches());
    QVERIFY(!saver.hasFailedCommands());
}

QTEST_MAIN(TestDrawingRows)
#include "tst_drawingrows.moc"
