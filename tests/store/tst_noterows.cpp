// Notes in the store: their rows written whole, read back, and carried
// through a saved scene file.

#include "testutil_store.h"
#include "tests/files/testutil_scenefiles.h"

#include "app/images/imagemagicksetup.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicstextitem.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// style holds the number of a NoteStyle, with 1 for Compact. An invalid background stands for the
// scene's colour, and the default size of (-1, -1) for a note that sizes itself.
struct NoteValues
{
    QString html;
    QColor background;
    int style = 0;
    QSizeF fixedSize = QSizeF(-1, -1);
};

// The note's visible text, whatever HTML wrapping a writer added.
QString visibleText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

GraphicsTextItem* onlyNote(const QList<GraphicsItem*>& items)
{
    // The count is checked before first(), which must not be called on an empty list. The result
    // is null unless there is exactly one item and it is a note, so callers check it before use.
    return items.size() == 1 ? qobject_cast<GraphicsTextItem*>(items.first()) : nullptr;
}

} // namespace

// addColumn and QFETCH carry the values by metatype, which needs the type declared; the macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(NoteValues)

class TestNoteRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roundTrip_data();
    void roundTrip();
    void updateLeavesLegacyColourAlone();
    void legacyColourIsApplied();
    void savedSceneFile();
    void clipboardRecords();

private:
    // Fills a note initialised on this thread, as the window does.
    static void fill(GraphicsTextItem& note, const NoteValues& values);

    // One directory for all the tests, ImageMagick's temporary files included; it goes with the
    // object, after cleanupTestCase() has ended ImageMagick.
    QTemporaryDir dir;
};

void TestNoteRows::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString magickTemp = dir.filePath(QStringLiteral("magick"));
    QDir().mkpath(magickTemp);
    QVERIFY(imagemagicksetup::initialize(2, magickTemp));
}

void TestNoteRows::cleanupTestCase()
{
    imagemagicksetup::terminate();
}

void TestNoteRows::fill(GraphicsTextItem& note, const NoteValues& values)
{
    // The note gets its text control in init(), so that comes before the text is set.
    note.init();
    note.setHtml(values.html);
    note.setBackgroundColor(values.background);
    note.setNoteStyle(GraphicsTextItem::NoteStyle(values.style), false);
    note.setFixedSize(values.fixedSize);
    note.setName(QStringLiteral("named"));
    note.setTransform(QTransform::fromTranslate(40, -30));
}

void TestNoteRows::roundTrip_data()
{
    QTest::addColumn<NoteValues>("values");
    QTest::newRow("automatic size, scene colour") << NoteValues{QStringLiteral("<b>bold</b> and plain"), QColor(), 0};
    QTest::newRow("compact, own colour, fixed")
        << NoteValues{QStringLiteral("line one<br>line two"), QColor(10, 20, 30, 40), 1, QSizeF(250, 120)};
    // The escaped brackets and ampersand are visible characters. Were the escaping lost on the
    // way, the bracketed b would turn into a bold tag and vanish from the text.
    QTest::newRow("markup characters") << NoteValues{QStringLiteral("a &lt;b&gt; &amp; c"), QColor(Qt::yellow), 0};
}

void TestNoteRows::roundTrip()
{
    QFETCH(NoteValues, values);
    SceneFileFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;

    GraphicsTextItem note;
    fill(note, values);
    const Result<long long> id = store.storeItem(&note, -1);
    QVERIFY(id.isSuccess());
    note.setId(id.value());
    const QSqlRecord row = memoryRow(store, QStringLiteral("items_notes"), id.value());
    // Compared with note.text() and not with values.html, since the note may wrap the HTML it was
    // given.
    QCOMPARE(row.value(QStringLiteral("text")).toString(), note.text());
    QCOMPARE(row.value(QStringLiteral("style")).toInt(), values.style);
    // The store leaves text_color null for a new note; the column matters for older rows, as the
    // two legacy tests below show.
    QVERIFY(row.isNull(QStringLiteral("text_color")));
    QVERIFY(store.flush(true).isSuccess());

    const Result<QList<GraphicsItem*>> read = store.getAllItems();
    QVERIFY(read.isSuccess());
    std::unique_ptr<GraphicsTextItem> back(onlyNote(read.value()));
    QVERIFY(back);
    QCOMPARE(back->getId(), id.value());
    QCOMPARE(back->getName(), QStringLiteral("named"));
    QCOMPARE(back->transform(), note.transform());
    QCOMPARE(back->text(), note.text());
    QCOMPARE(back->getBackgroundColor(), values.background);
    QCOMPARE(int(back->getNoteStyle()), values.style);
    QCOMPARE(back->getFixedSize(), note.getFixedSize());

    // Set up, it lays out as the original did.
    back->init();
    // The getters above work on the item as it was read; what depends on the text's layout is
    // compared after init().
    QCOMPARE(back->plainText(), note.plainText());
    QCOMPARE(back->boundingRect(), note.boundingRect());
    QCOMPARE(back->document()->documentMargin(), note.document()->documentMargin());
}

void TestNoteRows::updateLeavesLegacyColourAlone()
{
    SceneFileFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    GraphicsTextItem note;
    fill(note, NoteValues{QStringLiteral("old"), QColor(), 0});
    note.setId(store.storeItem(&note, -1).value());
    QVERIFY(store.flush(true).isSuccess());
    // The colour is written past the store, straight to the disk row, as storeItem() leaves it
    // null. The flush before it is needed, since otherwise there would be no disk row to change.
    QVERIFY(!writeDisk(store, QStringLiteral("UPDATE items_notes SET text_color='#ff00ff00' WHERE id=?"),
                       {note.getId()})
                 .isValid());

    note.setHtml(QStringLiteral("new"));
    note.setBackgroundColor(Qt::red);
    note.setNoteStyle(GraphicsTextItem::Compact, false);
    QVERIFY(store.updateItem(&note).isSuccess());
    const QSqlRecord memory = memoryRow(store, QStringLiteral("items_notes"), note.getId());
    // A null here means that the column was not changed: the flush must skip it instead of writing
    // the null over the green on disk.
    QVERIFY(memory.isNull(QStringLiteral("text_color")));
    QCOMPARE(memory.value(QStringLiteral("deleted")).toInt(), 0);
    QVERIFY(store.flush(true).isSuccess());

    const QSqlRecord disk = diskRow(store, QStringLiteral("items_notes"), note.getId());
    QCOMPARE(disk.value(QStringLiteral("text_color")).toString(), QStringLiteral("#ff00ff00"));
    QCOMPARE(visibleText(disk.value(QStringLiteral("text")).toString()), QStringLiteral("new"));
    QCOMPARE(disk.value(QStringLiteral("style")).toInt(), 1);
    // The colour is stored as alpha, red, green and blue, two hex digits each, so opaque red is
    // #ffff0000.
    QCOMPARE(disk.value(QStringLiteral("background_color")).toString(), QStringLiteral("#ffff0000"));
}

void TestNoteRows::legacyColourIsApplied()
{
    SceneFileFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    GraphicsTextItem note;
    fill(note, NoteValues{QStringLiteral("tinted"), QColor(), 0});
    note.setId(store.storeItem(&note, -1).value());
    GraphicsTextItem plain;
    fill(plain, NoteValues{QStringLiteral("untinted"), QColor(), 0});
    plain.setId(store.storeItem(&plain, -1).value());
    QVERIFY(store.flush(true).isSuccess());
    writeDisk(store, QStringLiteral("UPDATE items_notes SET text_color='#ff00ff00' WHERE id=?"), {note.getId()});
    // An empty string has to count as no colour, just like null, so this note should come back
    // with an invalid QColor.
    writeDisk(store, QStringLiteral("UPDATE items_notes SET text_color='' WHERE id=?"), {plain.getId()});

    const Result<QList<GraphicsItem*>> read = store.getAllItems();
    QVERIFY(read.isSuccess());
    QCOMPARE(read.value().size(), 2);
    for (GraphicsItem* item : read.value()) {
        auto* back = qobject_cast<GraphicsTextItem*>(item);
        QVERIFY(back);
        back->init();
        // #ff00ff00 is opaque green, QColor(0, 255, 0). The items are told apart by id, so their
        // order in the list does not matter.
        const QColor expected = back->getId() == note.getId() ? QColor(0, 255, 0) : QColor();
        QCOMPARE(back->getLegacyTextBaseColor(), expected);
    }
    qDeleteAll(read.value());
}

void TestNoteRows::savedSceneFile()
{
    const QString path = dir.filePath(QStringLiteral("notes.mrb"));
    const NoteValues values{QStringLiteral("<i>kept</i> across the file"), QColor(1, 2, 3, 200), 1, QSizeF(300, 80)};
    // Kept outside the block, since the note and its store are gone when the file is loaded.
    QString html;
    {
        // The block ends the first fixture, so whatever the second one holds came from the file.
        SceneFileFixture fixture;
        GraphicsTextItem note;
        fill(note, values);
        html = note.text();
        QVERIFY(fixture.store->storeItem(&note, -1).isSuccess());
        QVERIFY(fixture.store->flush(true).isSuccess());
        const SceneFileFixture::Run run = fixture.save(path);
        // value(0) gives a default error for an empty list, where first() would not be allowed;
        // the message may be evaluated even when the check holds.
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
    }

    SceneFileFixture fixture;
    const SceneFileFixture::Run run = fixture.load(path);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
    GraphicsTextItem* back = onlyNote(fixture.answerer.items);
    QVERIFY(back);
    QCOMPARE(back->text(), html);
    QCOMPARE(back->getBackgroundColor(), values.background);
    QCOMPARE(int(back->getNoteStyle()), values.style);
    QCOMPARE(back->getFixedSize(), values.fixedSize);
    QCOMPARE(back->getName(), QStringLiteral("named"));
    QCOMPARE(visibleText(back->text()), QStringLiteral("kept across the file"));
}

void TestNoteRows::clipboardRecords()
{
    // The clipboard's own format holds item records; a copy that includes a
    // note comes back whole, the note with its text and look.
    SceneFileFixture fixture;
    GraphicsTextItem note;
    fill(note, NoteValues{QStringLiteral("copied"), QColor(Qt::green), 1});
    note.setId(5);
    GraphicsGroupItem group;
    group.setId(6);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Writer and reader must use the same stream version, since Qt's encoding of its types can
        // change between versions.
        out.setVersion(QDataStream::Qt_5_15);
        fixture.loader->writeItemMetadata(out, {&note, &group});
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    QList<GraphicsItem*> items;
    const bool read = fixture.loader->loadItemMetadata(QStringLiteral("1.10"), in, 2, items);
    // Both pointers take ownership before the first check, so a failed check leaks neither item,
    // and value() gives null for one that was not read. The order is the one they were written in.
    const std::unique_ptr<GraphicsItem> noteCopy(items.value(0));
    const std::unique_ptr<GraphicsItem> groupCopy(items.value(1));
    QVERIFY(read);
    QCOMPARE(items.size(), 2);
    auto* pasted = qobject_cast<GraphicsTextItem*>(noteCopy.get());
    QVERIFY(pasted);
    QVERIFY(qobject_cast<GraphicsGroupItem*>(groupCopy.get()));
    // Pasted notes get their text control on the GUI thread, as here.
    pasted->init();
    QCOMPARE(pasted->plainText(), QStringLiteral("copied"));
    QCOMPARE(pasted->getBackgroundColor(), QColor(Qt::green));
    QCOMPARE(pasted->getNoteStyle(), GraphicsTextItem::Compact);
    QCOMPARE(pasted->getName(), QStringLiteral("named"));
    QCOMPARE(pasted->getId(), qint64(5));
}

// A note needs fonts and text layout, so these tests run with a GUI application.
QTEST_MAIN(TestNoteRows)
#include "tst_noterows.moc"
