/*
 * Tests editing in a text note by sending it key presses and calling its formatting methods, then
 * reading back the document. NoteFixture sets up a scene with one focused note in editing mode,
 * and each test or data row makes its own, so undo steps and cursor start afresh. The tests cover
 * list shortcuts, indents, alignment, links, colours and formatting passed between notes. Several
 * go through the application's clipboard, which is shared, so each sets the content it needs
 * first.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "framework/actions/commandhandler.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextList>
#include <QtTest>

// A note being edited, fed keys as the scene delivers them.
class NoteFixture
{
public:
    // The order matters: an item can take the focus only once it is in the scene, and editing is
    // switched on last, when the note is set up and focused.
    NoteFixture()
        : sceneCommands(handler)
        , scene(nullptr, handler, sceneCommands)
    {
        note = new GraphicsTextItem(QPointF(0, 0));
        note->setId(1);
        note->init();
        scene.addItem(note, false);
        scene.setFocusItem(note);
        note->setEditing(true);
    }

    // Sends the event straight to the note through the scene, so no window or shortcut handling
    // sees it first. Keys that should insert something need text as well as a key code.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        scene.sendEvent(note, &event);
    }

    void type(const QString& text)
    {
        // Qt's key codes for letters equal their upper-case characters, so "a" is sent as
        // Qt::Key_A with the text "a".
        for (QChar c : text)
            key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }

    QString firstBlock() const { return note->document()->firstBlock().text(); }

    // Members are destroyed in reverse, so the scene goes before the factory and the handler it
    // was built with. Keep this order.
    CommandHandler handler;
    SceneCommandFactory sceneCommands;
    GraphicsScene scene;
    // Owned by the scene once added.
    GraphicsTextItem* note = nullptr;
};

class TestNoteEditing : public QObject
{
    Q_OBJECT

private slots:
    void listShortcuts_data();
    void listShortcuts();
    void backspaceRightAfterTheShortcut();
    void backspaceLaterLeavesTheList();
    void enterInEmptyItemEndsTheList();
    void tabIndentsTheListOrTypesATab();
    void backspaceLowersTheIndent();
    void standardKeysAreLeftToTheActions();
    void centringFixesTheSize();
    void emptyBulletIsNotEmpty();
    void linkColourChangesTheWholeLink();
    void pastedAddress_data();
    void pastedAddress();
    void formattingCopiedToAnotherNote();
    void noColourTakesTheBrushOff();
    void foreignTextFormat_data();
    void foreignTextFormat();
};

// typed is entered before a space, and left is what the first paragraph must then hold. A shortcut
// that works leaves nothing behind; otherwise the typed text and the space both stay.
void TestNoteEditing::listShortcuts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("left");
    QTest::newRow("bullet") << QStringLiteral("*") << int(GraphicsTextItem::BulletedList) << QString();
    QTest::newRow("numbered after spaces") << QStringLiteral("  1.") << int(GraphicsTextItem::NumberedList)
                                           << QString();
    QTest::newRow("checklist after spaces") << QStringLiteral("  [ ]") << int(GraphicsTextItem::Checklist)
                                            << QString();
    QTest::newRow("short checklist") << QStringLiteral("[]") << int(GraphicsTextItem::Checklist) << QString();
    QTest::newRow("after a word") << QStringLiteral("a 1.") << int(GraphicsTextItem::NoList)
                                  << QStringLiteral("a 1. ");
    QTest::newRow("after a letter") << QStringLiteral("x*") << int(GraphicsTextItem::NoList) << QStringLiteral("x* ");
    QTest::newRow("two asterisks") << QStringLiteral("**") << int(GraphicsTextItem::NoList) << QStringLiteral("** ");
}

void TestNoteEditing::listShortcuts()
{
    QFETCH(QString, typed);
    QFETCH(int, style);
    QFETCH(QString, left);
    NoteFixture f;
    f.type(typed);
    // The space sets off the shortcut; the marker alone changes nothing yet.
    f.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCOMPARE(int(f.note->getCurrentListStyle()), style);
    QCOMPARE(f.firstBlock(), left);
}

void TestNoteEditing::backspaceRightAfterTheShortcut()
{
    NoteFixture f;
    f.type(QStringLiteral("*"));
    f.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCOMPARE(f.note->getCurrentListStyle(), GraphicsTextItem::BulletedList);
    // Directly after the shortcut, Backspace takes back the conversion rather than a character, so
    // the marker returns together with its space.
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.note->getCurrentListStyle(), GraphicsTextItem::NoList);
    QCOMPARE(f.firstBlock(), QStringLiteral("* "));
}

void TestNoteEditing::backspaceLaterLeavesTheList()
{
    NoteFixture f;
    f.type(QStringLiteral("*"));
    f.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    f.type(QStringLiteral("ab"));
    // With text typed since, Backspace at the start only leaves the list: the marker does not come
    // back and "ab" stays.
    f.key(Qt::Key_Home);
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.note->getCurrentListStyle(), GraphicsTextItem::NoList);
    QCOMPARE(f.firstBlock(), QStringLiteral("ab"));
}

void TestNoteEditing::enterInEmptyItemEndsTheList()
{
    NoteFixture f;
    f.type(QStringLiteral("*"));
    f.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    f.type(QStringLiteral("one"));
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCOMPARE(f.note->getCurrentListStyle(), GraphicsTextItem::BulletedList);
    // The first Return opened a second, empty item. This one turns that item into a plain
    // paragraph instead of adding a third, so two blocks remain.
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCOMPARE(f.note->getCurrentListStyle(), GraphicsTextItem::NoList);
    QCOMPARE(f.note->document()->blockCount(), 2);
}

void TestNoteEditing::tabIndentsTheListOrTypesATab()
{
    NoteFixture f;
    f.type(QStringLiteral("*"));
    f.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    f.type(QStringLiteral("one"));
    f.key(Qt::Key_Home);
    // At the start of an item Tab moves the list from indent 1 to 2 and types nothing.
    f.key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QTextList* list = f.note->textCursor().currentList();
    QVERIFY(list);
    QCOMPARE(list->format().indent(), 2);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(f.note->textCursor().currentList()->format().indent(), 1);
    // Indent 1 is the lowest for a list, so a second step back has no effect.
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(f.note->textCursor().currentList()->format().indent(), 1);
    // In the middle of a paragraph Tab types a tab.
    f.key(Qt::Key_End);
    // Puts the cursor between "n" and "e" of "one", where Tab must insert a character.
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCOMPARE(f.firstBlock(), QStringLiteral("on\te"));
}

void TestNoteEditing::backspaceLowersTheIndent()
{
    NoteFixture f;
    f.type(QStringLiteral("first"));
    f.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    f.type(QStringLiteral("second"));
    f.note->indentSelectedText();
    f.key(Qt::Key_Home);
    // At the start of an indented paragraph the first Backspace takes off the indent, and only the
    // next one joins the paragraph to the one before.
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.note->getCurrentBlockFormat().indent(), 0);
    QCOMPARE(f.note->document()->blockCount(), 2);
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.note->document()->blockCount(), 1);
    QCOMPARE(f.firstBlock(), QStringLiteral("firstsecond"));
}

void TestNoteEditing::standardKeysAreLeftToTheActions()
{
    NoteFixture f;
    f.type(QStringLiteral("text"));
    // Gives Ctrl+V something to insert, so that unchanged text proves the note left the key alone.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    f.key(Qt::Key_A, Qt::ControlModifier);
    f.key(Qt::Key_V, Qt::ControlModifier);
    f.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.note->plainText(), QStringLiteral("text"));
    QVERIFY(!f.note->hasSelection());
}

void TestNoteEditing::centringFixesTheSize()
{
    NoteFixture f;
    f.type(QStringLiteral("some words"));
    QVERIFY(f.note->autoSize());
    f.note->setSelectedTextAlignment(Qt::AlignLeft);
    QVERIFY(f.note->autoSize());
    // Taken before centring, because this is the size the note must then keep.
    const QSizeF size = f.note->boundingRect().size();
    f.note->setSelectedTextAlignment(Qt::AlignHCenter);
    QVERIFY(!f.note->autoSize());
    QCOMPARE(f.note->getFixedSize(), size);
}

void TestNoteEditing::emptyBulletIsNotEmpty()
{
    NoteFixture f;
    QVERIFY(f.note->isEmpty());
    f.note->setSelectedList(GraphicsTextItem::BulletedList);
    // The document holds no characters, but a visible bullet counts as content for the note.
    QVERIFY(f.note->document()->isEmpty());
    QVERIFY(!f.note->isEmpty());
}

void TestNoteEditing::linkColourChangesTheWholeLink()
{
    NoteFixture f;
    f.note->setHtml(QStringLiteral("a <a href=\"https://example.org\">link text</a> b"));
    QTextCursor cursor = f.note->textCursor();
    cursor.setPosition(5); // inside "link text"
    f.note->setTextCursor(cursor);
    f.note->setSelectedLink(QStringLiteral("https://example.org"), Qt::red);
    QTextCursor probe(f.note->document());
    // The text is "a link text b", with the link at characters 2 to 10. A cursor reports the
    // format of the character before it, so 3, 5 and 11 read the link's first, third and last
    // character.
    for (int position : {3, 5, 11}) {
        probe.setPosition(position);
        QCOMPARE(probe.charFormat().foreground().color(), QColor(Qt::red));
    }
}

void TestNoteEditing::pastedAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain address") << QStringLiteral("https://example.org/page");
    QTest::newRow("address with markup") << QStringLiteral("example.org/<b>bold</b>");
}

void TestNoteEditing::pastedAddress()
{
    QFETCH(QString, text);
    NoteFixture f;
    auto* data = new QMimeData();
    data->setText(text);
    // The clipboard takes ownership of data, so the test must not delete it.
    QApplication::clipboard()->setMimeData(data);
    f.note->paste();
    // The address is the link's text and target, whatever it holds.
    QCOMPARE(f.note->plainText(), text);
    QTextCursor probe(f.note->document());
    probe.setPosition(1);
    QVERIFY(probe.charFormat().isAnchor());
    QCOMPARE(probe.charFormat().anchorHref(), text);
    // The markup row would turn bold here if the address were read as HTML.
    QVERIFY(probe.charFormat().fontWeight() != QFont::Bold);
}

void TestNoteEditing::formattingCopiedToAnotherNote()
{
    NoteFixture first;
    first.type(QStringLiteral("x"));
    first.note->selectAllText();
    first.note->setSelectedTextColor(Qt::green);
    first.note->setSelectedTextSize(40);
    first.note->copyFormatting();
    // A note in a second scene, so the format has to travel outside the first one.
    NoteFixture second;
    second.type(QStringLiteral("abc"));
    second.note->selectAllText();
    second.note->pasteFormatting();
    QTextCursor probe(second.note->document());
    probe.setPosition(2);
    QCOMPARE(probe.charFormat().foreground().color(), QColor(Qt::green));
    // The size is kept as a pixel size, so it is read from that property and not as points.
    QCOMPARE(probe.charFormat().property(QTextFormat::FontPixelSize).toInt(), 40);
}

void TestNoteEditing::noColourTakesTheBrushOff()
{
    // The colour dialog's Clear: an invalid colour removes the text colour
    // and the highlight from the selection in one step, and from what is
    // typed next.
    NoteFixture f;
    f.type(QStringLiteral("abc"));
    f.note->selectAllText();
    f.note->setSelectedTextColor(Qt::green);
    f.note->setSelectedHighlightColor(Qt::yellow);
    QTextCursor probe(f.note->document());
    // Reads the format of "b", in the middle of the selected text, through a cursor of its own
    // that the note does not move.
    probe.setPosition(2);
    f.note->setSelectedTextColor(QColor());
    QVERIFY(!probe.charFormat().hasProperty(QTextFormat::ForegroundBrush));
    // A single undo must bring the green back, which shows that the clearing was one step.
    f.note->document()->undo();
    QCOMPARE(probe.charFormat().foreground().color(), QColor(Qt::green));
    f.note->setSelectedTextColor(QColor());
    f.note->setSelectedHighlightColor(QColor());
    QVERIFY(!probe.charFormat().hasProperty(QTextFormat::ForegroundBrush));
    QVERIFY(!probe.charFormat().hasProperty(QTextFormat::BackgroundBrush));
    // Nothing left to take off: no step.
    const int cleared = f.note->document()->availableUndoSteps();
    f.note->setSelectedTextColor(QColor());
    QCOMPARE(f.note->document()->availableUndoSteps(), cleared);

    // Without a selection the colour applies only to what is typed next: red is set and taken off
    // again before "d", the fourth character.
    QTextCursor end = f.note->textCursor();
    end.movePosition(QTextCursor::End);
    f.note->setTextCursor(end);
    f.note->setSelectedTextColor(Qt::red);
    f.note->setSelectedTextColor(QColor());
    f.type(QStringLiteral("d"));
    probe.setPosition(4);
    QVERIFY(!probe.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

void TestNoteEditing::foreignTextFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray other;
    {
        QDataStream out(&other, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        // A well-formed variant, but of a string, so reading succeeds and only the type is wrong.
        out << QVariant(QStringLiteral("not a format"));
    }
    QTest::newRow("another type") << other;
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    QTest::newRow("garbage") << QByteArray("\x00\x00\x04\x00\x00\xff\xff\xff\xff", 9);
    QByteArray image;
    {
        QDataStream out(&image, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        QTextCharFormat format;
        // A real text format, but its background brush carries an image.
        format.setBackground(QBrush(QImage(4, 4, QImage::Format_RGB32)));
        out << QVariant::fromValue(format);
    }
    QTest::newRow("a texture inside") << image;
    QByteArray cut;
    {
        QDataStream out(&cut, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        QTextCharFormat format;
        format.setForeground(Qt::red);
        out << QVariant::fromValue(format);
    }
    // A valid format without its last three bytes, so the stream ends too early.
    QTest::newRow("cut short") << cut.left(cut.size() - 3);
}

void TestNoteEditing::foreignTextFormat()
{
    QFETCH(QByteArray, bytes);
    NoteFixture f;
    f.type(QStringLiteral("abc"));
    f.note->selectAllText();
    // Taken after selecting, so that both readings describe the same selection. Each row's bytes
    // must leave the format exactly as it was.
    const QTextCharFormat before = f.note->textCursor().charFormat();
    auto* data = new QMimeData();
    data->setData(QStringLiteral("mirabo/textformat"), bytes);
    QApplication::clipboard()->setMimeData(data);
    f.note->pasteFormatting();
    QCOMPARE(f.note->textCursor().charFormat(), before);
}

QTEST_MAIN(TestNoteEditing)
#include "tst_noteediting.moc"
