/*
 * Drives a started main window through what it does with notes: filling them from text or HTML,
 * asking before a long paste, turning them to the viewer, and tracking unsaved text while one is
 * edited. A fresh window is made before each test function or data row and dropped after it, so
 * tests share no scene. Questions the window asks are modal; a repeating timer answers and counts
 * them while the call under test is still running. Where work finishes later, the tests wait for
 * it by processing events and only then read the result.
 */
#include "tests/mainwindow/testutil_autosaveprobe.h"
#include "testutil_mainwindow.h"

#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/core/transformutils.h"
#include "framework/frames/confirmdialog.h"
#include "framework/customize/mainframe.h"
#include "tests/scene/testutil_items.h"

#include <QApplication>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The link targets of a document with the text each one covers.
QList<QPair<QString, QString>> anchors(QTextDocument* document)
{
    // Entries come in document order, one per fragment. A fragment is a run of text with one
    // format, so a link whose format changed halfway would give two entries; a size of 1 therefore
    // also means the link is in one piece.
    QList<QPair<QString, QString>> result;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                result.append({fragment.charFormat().anchorHref(), fragment.text()});
        }
    }
    return result;
}

// Heavier weights than Bold count too, and an empty document gives false.
bool anyBold(QTextDocument* document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                return true;
        }
    }
    return false;
}

} // namespace

// The window's part in making notes of pasted and dropped text.
class TestNoteHooks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noteContent_data();
    void noteContent();
    void noteSetupFromTheLoaderThread();
    void longPaste_data();
    void longPaste();
    void newNotesFaceTheViewer();
    void pastedTextBecomesANote();
    void editedNoteKeepsItsCursor();
    void typedTextIsKeptWhileEditing_data();
    void typedTextIsKeptWhileEditing();

private:
    // Answers the next modal confirmation, if one shows, with `accept`;
    // counts the questions shown.
    void answerQuestions(bool accept);

    std::unique_ptr<MainWindowFixture> fixture;
    // Comes from fixture->start() and is valid only until cleanup() resets the fixture.
    MainWindow* window = nullptr;
    // Set back to 0 in init() only, so several questions within one test add up.
    int questions = 0;
    QTimer answerer;
    // Lasts for the whole run, not for one test: both rows of the typing test use the same path in
    // it.
    QTemporaryDir dir;
};

void TestNoteHooks::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // A check that fails in init() keeps QtTest from running the test function, so the tests use
    // the window without testing it for null.
    QVERIFY(window);
    questions = 0;
}

void TestNoteHooks::cleanup()
{
    // The timer outlives the window. It is silenced first so that an answer set up by this test
    // can't reach a dialog of the next one.
    answerer.stop();
    answerer.disconnect();
    fixture.reset();
    window = nullptr;
}

void TestNoteHooks::answerQuestions(bool accept)
{
    // Polls: the question is modal and runs its own loop. Nothing here ever
    // waits on a dialog that no one answers.
    answerer.disconnect();
    // The disconnect before this matters when the method is called twice in a test: the earlier
    // answer would otherwise still be connected and run first.
    connect(&answerer, &QTimer::timeout, this, [this, accept] {
        // With no modal widget, or one of another type, the cast gives null and the tick does
        // nothing.
        if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())) {
            ++questions;
            accept ? dialog->accept() : dialog->reject();
        }
    });
    // Keeps ticking after an answer, so later questions get the same one until cleanup() stops it.
    answerer.start(10);
}

void TestNoteHooks::noteContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("bold");

    // The ampersand has a meaning in HTML, so this row also checks that it comes through unchanged
    // in both the target and the shown text.
    const QString address = QStringLiteral("https://example.com/a?b=1&c=2");
    QTest::newRow("web address") << address << false << address << address << false;
    // Markup inside an address stays text of the link, not markup of the note.
    const QString crafted = QStringLiteral("example.com/<b>bold</b>");
    QTest::newRow("address with markup") << crafted << false << crafted << crafted << false;
    // Holds spaces as well: the link has to run to the end of the text, not stop at the first
    // space.
    const QString image = QStringLiteral("example.com/<img src=x onerror=y>");
    QTest::newRow("address with an element") << image << false << image << image << false;
    // An empty link column means that the note must hold no link at all.
    QTest::newRow("html-looking plain text") << "<b>not bold</b> <i>here</i>" << false
                                             << "<b>not bold</b> <i>here</i>" << QString() << false;
    QTest::newRow("html") << "<b>bold</b> text" << true << "bold text" << QString() << true;
    QTest::newRow("plain text") << "two\nlines" << false << "two\nlines" << QString() << false;
}

void TestNoteHooks::noteContent()
{
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(QString, plain);
    QFETCH(QString, link);
    QFETCH(bool, bold);

    // Belongs to no scene, so the set-up has to work on a note that was not added yet.
    GraphicsTextItem note;
    window->setupNoteContent(&note, text, html);
    QVERIFY(note.isInitialized());
    QCOMPARE(note.plainText(), plain);
    QCOMPARE(anyBold(note.document()), bold);
    // Whatever an address holds, the note shows it whole as one link to
    // exactly itself.
    const auto found = anchors(note.document());
    QCOMPARE(found.size(), link.isEmpty() ? 0 : 1);
    if (!link.isEmpty()) {
        QCOMPARE(found.first().first, link);
        QCOMPARE(found.first().second, link);
    }
}

void TestNoteHooks::noteSetupFromTheLoaderThread()
{
    GraphicsTextItem* note = nullptr;
    // Writes to a local of the main thread by reference; that is sound because the local is read
    // only after the wait() below has succeeded.
    std::unique_ptr<QThread> loader(QThread::create([&note, this] {
        note = new GraphicsTextItem(QPointF(5, 5));
        // A QObject belongs to the thread that creates it, here the loader. For the thread check
        // at the end to hold, this request has to bring the note over to the window's thread.
        window->requestNoteSetup(note, QStringLiteral("from the loader"), false);
    }));
    loader->start();
    QElapsedTimer timer;
    timer.start();
    // Events are processed here instead of just waiting: work handed to the main thread could not
    // run while that thread is blocked. The limit of 20 seconds turns a hang into a failure.
    while (!loader->isFinished() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QVERIFY(loader->wait(1000));
    // Takes ownership before the checks, since a failing check returns from the function at once.
    std::unique_ptr<GraphicsTextItem> owned(note);
    QVERIFY(note);
    QCOMPARE(note->thread(), window->thread());
    QVERIFY(note->isInitialized());
    QCOMPARE(note->plainText(), QStringLiteral("from the loader"));
}

void TestNoteHooks::longPaste_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("canceled");

    // The two sides of the limit: 10000 characters pass without a question, 10001 bring one up.
    QTest::newRow("short") << 10000 << false << false << 0 << false;
    QTest::newRow("long, pasted") << 10001 << false << true << 1 << false;
    QTest::newRow("long, declined") << 10001 << false << false << 1 << true;
    // Twice the limit, yet no question and no cancel, because the setting is on; the accept value
    // plays no part.
    QTest::newRow("long, remembered") << 20000 << true << false << 0 << false;
}

void TestNoteHooks::longPaste()
{
    QFETCH(int, length);
    QFETCH(bool, remembered);
    QFETCH(bool, accept);
    QFETCH(int, asked);
    QFETCH(bool, canceled);

    window->hidePasteWarning->set(remembered);
    answerQuestions(accept);
    LoadJob job;
    // Has to exist before the call, as a spy records only what is emitted after it was made.
    QSignalSpy cancels(&job, &LoadJob::canceledCalled);
    // Returns only after a question has been answered, so the counts can be compared without
    // waiting.
    window->validateNotePaste(QString(length, QLatin1Char('x')), &job);
    QCOMPARE(questions, asked);
    QCOMPARE(job.isCanceled(), canceled);
    QCOMPARE(cancels.count(), canceled ? 1 : 0);
}

void TestNoteHooks::newNotesFaceTheViewer()
{
    GraphicsView* view = window->getView();
    QTransform zoom;
    zoom.rotate(30);
    zoom.scale(2, 2);
    // False replaces the view's transform instead of multiplying it with the one already there.
    view->setTransform(zoom, false);

    GraphicsTextItem note(QPointF(10, 20));
    window->orientNewNote(&note);
    // The view turns by 30 degrees and doubles sizes, so the note must turn back by 30 and halve.
    // Only the translation is not taken from the inverse: it stays at the note's own 10, 20.
    const QTransform expected = view->transform().inverted();
    QVERIFY(fuzzyEqual(note.transform(), QTransform(expected.m11(), expected.m12(), expected.m13(), expected.m21(),
                                                    expected.m22(), expected.m23(), 10, 20, expected.m33())));
    // On screen the note is upright and at its own size.
    QVERIFY(fuzzyEqual(::rotationAndScale(note.transform() * view->transform()), QTransform()));

    // An item that is not a text note must keep its transform exactly, hence the comparison
    // without tolerance.
    TestItem other;
    other.setTransform(QTransform::fromTranslate(3, 4));
    window->orientNewNote(&other);
    QCOMPARE(other.transform(), QTransform::fromTranslate(3, 4));
}

void TestNoteHooks::pastedTextBecomesANote()
{
    LoadSource source;
    source.text = QStringLiteral("a note <b>as text</b>");
    source.position = QPointF(30, 40);
    window->loadImage(source);
    // The scene is searched only once the window is idle, as the load need not be over when
    // loadImage() returns.
    QVERIFY(fixture->waitIdle());

    QList<GraphicsTextItem*> notes;
    for (GraphicsItem* item : window->getScene()->items()) {
        if (auto* note = qobject_cast<GraphicsTextItem*>(item))
            notes.append(note);
    }
    QCOMPARE(notes.size(), 1);
    GraphicsTextItem* note = notes.first();
    QVERIFY(note->isInitialized());
    QCOMPARE(note->plainText(), source.text);
    QVERIFY(note->getId() != GraphicsItem::InvalidId);

    // One undo step takes it away again.
    QVERIFY(window->getCommandHandler()->canUndo());
    window->getCommandHandler()->undo();
    // Reads the note after the undo, so this relies on undo taking the note out of the scene
    // without deleting it.
    QVERIFY(!note->scene());
}

void TestNoteHooks::editedNoteKeepsItsCursor()
{
    auto* note = new GraphicsTextItem;
    note->setId(77);
    window->getScene()->addItem(note, false);
    note->setPlainText(QStringLiteral("some text"));
    QTextCursor cursor = note->textCursor();
    cursor.setPosition(4);
    note->setTextCursor(cursor);
    // Must come before the font size changes, while the cursor is still at 4, right after "some".
    note->saveCursor();
    // Anything the save does to the text cursor meanwhile.
    note->setFontSize(30);
    // Shows that the cursor really was moved, to the end of the 9 characters. Without that,
    // finding it at 4 later would prove nothing.
    QCOMPARE(note->textCursor().position(), 9);

    // Stands for a save that interrupted the editing of this note.
    window->editedNoteId = 77;
    window->restoreEditedNote();
    QCOMPARE(window->editedNoteId, GraphicsItem::InvalidId);
    // Edited again, with the cursor where it was rather than where starting
    // to edit puts it.
    QCOMPARE(window->getView()->editingTextItem(), note);
    QCOMPARE(note->textCursor().position(), 4);
    window->getView()->stopEditingText();

    // A note that is gone by the end of the save leaves nothing to restore.
    window->editedNoteId = 78;
    // No note has the id 78, and the id must be cleared all the same.
    window->restoreEditedNote();
    QCOMPARE(window->editedNoteId, GraphicsItem::InvalidId);
}

void TestNoteHooks::typedTextIsKeptWhileEditing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new note") << false;
    QTest::newRow("note edited again") << true;
}

void TestNoteHooks::typedTextIsKeptWhileEditing()
{
    QFETCH(bool, existing);
    GraphicsView* view = window->getView();
    CommandHandler* commands = window->getCommandHandler();
    SaveLoadHandler* saveLoad = window->getSaveLoadHandler();
    QLabel* label = window->getFrame()->titleLabel();
    // True only if the window title and the label in the frame both carry the star.
    const auto marked = [&] {
        return window->windowTitle().startsWith(QLatin1Char('*')) && label->text().startsWith(QLatin1Char('*'));
    };

    GraphicsTextItem* note = nullptr;
    if (existing) {
        view->addNote(true);
        note = view->editingTextItem();
        QVERIFY(note);
        QTest::keyClicks(view->viewport(), QStringLiteral("first"));
        // Makes "first" an undo step of its own, so that the undo at the end goes back to it and
        // does not remove the note.
        view->stopEditingText();
    }
    // What a save leaves: the scene equals its file.
    saveLoad->clear();
    saveLoad->setSavePath(dir.filePath(QStringLiteral("board.mrb")));
    QVERIFY(!saveLoad->hasUnsavedChanges());
    QVERIFY(!marked());

    // Taken after the preparation, because the existing note has already added steps.
    const int steps = commands->groupCount();
    if (existing) {
        view->setEditingText(note);
        // Puts the cursor behind "first", so the text goes from "first" to "firstx", back to
        // "first", and then to "first typed".
        QTest::keyClick(view->viewport(), Qt::Key_End, Qt::ControlModifier);
        // A change undone is no change.
        QTest::keyClicks(view->viewport(), QStringLiteral("x"));
        QTRY_VERIFY(saveLoad->hasUnsavedChanges());
        QVERIFY(marked());
        // The document's own undo, not the window's command handler, whose count of steps has to
        // stay as it was.
        note->document()->undo();
        QTRY_VERIFY(!saveLoad->hasUnsavedChanges());
        QVERIFY(!marked());
    } else {
        view->addNote(true);
        note = view->editingTextItem();
        QVERIFY(note);
    }
    QTest::keyClicks(view->viewport(), QStringLiteral(" typed"));

    // The scene has changed though no undo step exists yet.
    QTRY_VERIFY(saveLoad->hasUnsavedChanges());
    QVERIFY(marked());
    QCOMPARE(view->editingTextItem(), note);
    QCOMPARE(commands->groupCount(), steps);
    // The text reaches the autosave file with the store's delayed flush,
    // while the note is still being edited, and the file says "unsaved".
    const QString autosave = window->getSerializer()->getFilePath();
    QTRY_VERIFY_WITH_TIMEOUT(noteTextInFile(autosave, note->getId()).endsWith(QStringLiteral(" typed")), 30000);
    // Read without waiting: once the text is in the file, the mark must be there too.
    QCOMPARE(valueInFile(autosave, QStringLiteral("SELECT saved FROM metadata WHERE id=0")), QVariant(0));
    QCOMPARE(view->editingTextItem(), note);

    // Ending the editing makes all of it one undo step.
    view->stopEditingText();
    QCOMPARE(commands->groupCount(), steps + 1);
    QVERIFY(saveLoad->hasUnsavedChanges());
    commands->undo();
    if (existing)
        QCOMPARE(note->plainText(), QStringLiteral("first"));
    else
        QVERIFY(!note->scene());
    // The undo leads back to the state set up as saved, so the change flag and the stars go at
    // once.
    QVERIFY(!saveLoad->hasUnsavedChanges());
    QVERIFY(!marked());
}

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestNoteHooks)
#include "tst_notehooks.moc"
