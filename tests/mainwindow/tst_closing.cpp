/*
 * Drives a main window through closing, clearing, restarting and exiting, and checks what is
 * asked, what survives and what gets started. init() gives each test a fresh window, watched
 * through a QPointer that turns null once the window is deleted. A test that expects a question
 * creates a QuestionAnswerer before the call under test, because that call blocks in a modal
 * dialog until something answers it. The restart tests hand the window a small shell script in
 * place of the program and read back the arguments it recorded.
 */
#include "testutil_mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/view/graphicsview.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Answers the modal questions the window shows, so that none blocks a test:
// `answer` runs with each dialog while it is shown.
class QuestionAnswerer : public QObject
{
public:
    // The dialog's own event loop delivers the timer's ticks, so the answerer works while the
    // caller is blocked. It must exist before the call that asks.
    explicit QuestionAnswerer(std::function<void(QDialog*)> answer)
        : answer(std::move(answer))
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            // With no modal dialog on screen the cast gives null and the tick does nothing.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Counts ticks that found a dialog, not distinct dialogs. An answer therefore has
                // to close its dialog at once, or one question counts several times.
                ++shown;
                // The plain name would be the constructor's parameter, which is moved from and not
                // captured here; `this->` picks the member.
                this->answer(dialog);
            }
        });
        timer.start();
    }
    int shown = 0;

private:
    std::function<void(QDialog*)> answer;
    // Declared after `answer`, so it is destroyed first and cannot fire into a function that is
    // already gone.
    QTimer timer;
};

class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closingDuringALoadCancelsItBeforeAsking();
    void refusedCloseDropsTheRestart();
    void restartStartsTheProgramWithItsArguments_data();
    void restartStartsTheProgramWithItsArguments();
    void keepStoreRequestHoldsForOneClearOnly();
    void clearingEndsNoteEditingBeforeAsking();
    void closingEndsNoteEditingBeforeAsking();
    // Ends the event loop, after which no question can be asked: last.
    void exitCommandEndsWithoutAsking();
    void closingAfterASlideshow();

private:
    // One item placed as an undo step: the scene now differs from its file.
    void makeUnsavedChange();
    // A program that writes its arguments, one per line, to `output`.
    QString argumentRecorder(const QString& output);

    std::unique_ptr<MainWindowFixture> fixture;
    // Null once the window is deleted, which the tests wait for as the sign that a close went
    // ahead.
    QPointer<MainWindow> window;
    // One folder serves all tests of the run, so output files need names of their own, while
    // recorder.sh is simply overwritten.
    QTemporaryDir dir;
};

void TestClosing::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // A failure in init() makes Qt Test skip the test function, so the tests use the window
    // without checking it first.
    QVERIFY(window);
}

void TestClosing::cleanup()
{
    fixture.reset();
}

void TestClosing::makeUnsavedChange()
{
    // Its row exists already, as the loaders make it.
    auto* item = new GraphicsGroupItem();
    item->setId(window->getSerializer()->storeItem(item, -1).value());
    window->getScene()->addItem(item, true);
    // A failed check here leaves only this helper. The calling test runs on, though it is already
    // marked as failed.
    QVERIFY(window->getSaveLoadHandler()->hasUnsavedChanges());
}

// Returns an empty string when the script cannot be written, which callers check before they use
// the path.
QString TestClosing::argumentRecorder(const QString& output)
{
    const QString path = dir.filePath(QStringLiteral("recorder.sh"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    // The script writes to a ".part" file and renames it at the end, so a test that sees the
    // output file finds it complete.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + output.toUtf8() + ".part\"\nmv \"" + output.toUtf8()
                 + ".part\" \"" + output.toUtf8() + "\"\n");
    // Closed first, so that the buffered text has reached the file before a process runs it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestClosing::closingDuringALoadCancelsItBeforeAsking()
{
    makeUnsavedChange();
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    // The job starts on its own time; the close must not be tried before it runs.
    QTRY_COMPARE(loader->jobCount(), 1);
    QVERIFY(window->isLoading());

    // Starts as true, so the check further down fails as well when the question never came.
    bool loadingWhenAsked = true;
    QuestionAnswerer cancel([&](QDialog* dialog) {
        loadingWhenAsked = window->isLoading();
        dialog->reject();
    });
    QVERIFY(!window->close());

    QCOMPARE(cancel.shown, 1);
    QVERIFY(!loadingWhenAsked);
    // Exactly one job ended, and it ended as canceled.
    QCOMPARE(loader->endedCanceled(), QList<bool>{true});
    // "Cancel" leaves the window and its scene as they were.
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->getSaveLoadHandler()->hasUnsavedChanges());
    QCOMPARE(window->getScene()->items().size(), qsizetype(1));
}

void TestClosing::refusedCloseDropsTheRestart()
{
    const QString output = dir.filePath(QStringLiteral("refused.txt"));
    const QString recorder = argumentRecorder(output);
    QVERIFY(!recorder.isEmpty());
    makeUnsavedChange();

    {
        // The block ends the answerer before the second close, which has to get by without any
        // answer.
        QuestionAnswerer cancel([](QDialog* dialog) { dialog->reject(); });
        window->restart(dir.filePath(QStringLiteral("scene.mrb")), recorder, false);
        QCOMPARE(cancel.shown, 1);
    }
    QVERIFY(window);
    // That nothing was started can only be seen by giving a started script time to write its file.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(output));

    // A later close that goes ahead starts nothing.
    setGeneralSetting(QStringLiteral("Unsaved Scene Behavior"), QStringLiteral("Discard"));
    QVERIFY(window->close());
    QTRY_VERIFY(!window);
    QTest::qWait(500);
    QVERIFY(!QFile::exists(output));
}

void TestClosing::restartStartsTheProgramWithItsArguments_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QStringList>("expectedTail");

    QTest::newRow("no scene") << QString() << QStringList();
    QTest::newRow("scene") << QStringLiteral("/scenes/board.mrb")
                           << QStringList{QStringLiteral("--"), QStringLiteral("/scenes/board.mrb")};
    // Named like an option, it must still arrive as a file.
    QTest::newRow("scene named like an option")
        << QStringLiteral("--restore=x.mrb") << QStringList{QStringLiteral("--"), QStringLiteral("--restore=x.mrb")};
}

void TestClosing::restartStartsTheProgramWithItsArguments()
{
    QFETCH(QString, scene);
    QFETCH(QStringList, expectedTail);
    // The row's name keeps the files apart, as in "args-no scene.txt". The script quotes the path,
    // so the space does no harm.
    const QString output = dir.filePath(QStringLiteral("args-%1.txt").arg(QTest::currentDataTag()));
    const QString recorder = argumentRecorder(output);
    QVERIFY(!recorder.isEmpty());

    window->restart(scene, recorder, false);
    QTRY_VERIFY(!window);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 10000);

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each argument ends with a newline, so "a\nb\n" splits into "a", "b" and an empty string,
    // which is dropped.
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    // This run's settings file first, the scene last.
    QVERIFY2(arguments.size() >= 2, qPrintable(arguments.join(QLatin1Char(' '))));
    QCOMPARE(arguments.first(), QStringLiteral("--settings"));
    // With an empty tail the comparison below is between two empty lists and passes anyway. This
    // line is what checks that no "--" comes without a scene.
    QVERIFY(!arguments.contains(QStringLiteral("--")) || !expectedTail.isEmpty());
    // With four arguments and a tail of two, mid(2) gives the last two.
    QCOMPARE(arguments.mid(arguments.size() - expectedTail.size()), expectedTail);
}

void TestClosing::keepStoreRequestHoldsForOneClearOnly()
{
    SceneSerializerSqlite* store = window->getSerializer();
    QVERIFY(!store->storeLastSavePath(QStringLiteral("/kept.mrb")).error().isError());

    // A scene-file load asks from the loader thread, which waits for the
    // answer.
    SaveFileLoader* loader = window->getSaveFileLoader();
    std::unique_ptr<QThread> asker(
        QThread::create([loader] { emit loader->sceneClearRequested(false); }));
    asker->start();
    // Keeps the event loop running while the other thread waits for its answer. A plain wait()
    // here would block the main thread, which has to give that answer.
    QTRY_VERIFY(asker->isFinished());
    // Destroying a QThread that still runs is fatal, so its end is awaited before the pointer goes
    // out of scope.
    asker->wait();

    QCOMPARE(store->getLastSavePath().value(), QStringLiteral("/kept.mrb"));
    // No new request came before this clear, so the earlier one must not spare the path again.
    window->forceClear();
    QCOMPARE(store->getLastSavePath().value(), QString());
}

void TestClosing::clearingEndsNoteEditingBeforeAsking()
{
    GraphicsView* view = window->getView();
    view->addNote(true);
    GraphicsTextItem* note = view->editingTextItem();
    QVERIFY(note);
    QTest::keyClicks(view->viewport(), QStringLiteral("typed"));
    QCOMPARE(note->plainText(), QStringLiteral("typed"));

    bool editingWhenAsked = true;
    QuestionAnswerer cancel([&](QDialog* dialog) {
        editingWhenAsked = view->editingTextItem() != nullptr;
        dialog->reject();
    });
    window->clearScene();
    QCOMPARE(cancel.shown, 1);
    // The typed text is part of the scene the question is about.
    QVERIFY(!editingWhenAsked);
    QCOMPARE(window->getScene()->items().size(), qsizetype(1));
    QCOMPARE(note->plainText(), QStringLiteral("typed"));
}

void TestClosing::closingEndsNoteEditingBeforeAsking()
{
    // A scene that equals its file gets a new note, still being edited.
    SaveLoadHandler* saveLoad = window->getSaveLoadHandler();
    saveLoad->setSavePath(dir.filePath(QStringLiteral("board.mrb")));
    QVERIFY(!saveLoad->hasUnsavedChanges());
    GraphicsView* view = window->getView();
    CommandHandler* commands = window->getCommandHandler();
    // Taken before the note exists, so that the note and its text can be counted as one step
    // together.
    const int steps = commands->groupCount();
    view->addNote(true);
    GraphicsTextItem* note = view->editingTextItem();
    QVERIFY(note);
    QTest::keyClicks(view->viewport(), QStringLiteral("typed"));

    bool editingWhenAsked = true;
    QuestionAnswerer cancel([&](QDialog* dialog) {
        editingWhenAsked = view->editingTextItem() != nullptr;
        dialog->reject();
    });
    QVERIFY(!window->tryClose());
    // The note and its text are an undo step of their own, and unsaved.
    QCOMPARE(cancel.shown, 1);
    QVERIFY(!editingWhenAsked);
    QCOMPARE(commands->groupCount(), steps + 1);
    QVERIFY(saveLoad->hasUnsavedChanges());
    QCOMPARE(window->getScene()->items().size(), qsizetype(1));
    QCOMPARE(note->plainText(), QStringLiteral("typed"));
}

void TestClosing::exitCommandEndsWithoutAsking()
{
    makeUnsavedChange();
    // A question asked by mistake would block the test for good. This way it is dismissed and
    // shows up in the count.
    QuestionAnswerer noQuestion([](QDialog* dialog) { dialog->reject(); });
    window->hardExit(0);
    QCOMPARE(noQuestion.shown, 0);
    // Cleared, not closed.
    QVERIFY(window);
    QVERIFY(window->getScene()->items().isEmpty());
    QVERIFY(!window->getSaveLoadHandler()->hasUnsavedChanges());
}

// Two images, Alt+S, Alt+S, Ctrl+Q: the slideshow's bar was shown (and so
// raised among the canvas's overlays) and the window goes without a crash.
void TestClosing::closingAfterASlideshow()
{
    for (int i = 0; i < 2; ++i) {
        auto* image = new GraphicsImageItem(QStringLiteral("image"), QPointF(300 * i, 0));
        image->setId(window->getSerializer()->storeItem(image, -1).value());
        window->getScene()->addItem(image, false);
    }
    QAction* slideshow = nullptr;
    // Several objects may register an action of this name; the one whose parent is this window's
    // view is wanted.
    for (QAction* action : ActionHandler::instance->getActions(QStringLiteral("Slideshow")))
        if (action->parent() == window->getView())
            slideshow = action;
    QVERIFY(slideshow);
    auto* controls = window->findChild<SlideshowControls*>();
    QVERIFY(controls);
    // The first trigger starts the slideshow and the second ends it. Both are awaited, since the
    // bar need not change within the call.
    slideshow->trigger();
    QTRY_VERIFY(controls->isVisible());
    slideshow->trigger();
    QTRY_VERIFY(!controls->isVisible());

    // Turns null with the bar, which shows that it went together with the window.
    QPointer<SlideshowControls> gone = controls;
    fixture->closeWindow();
    QVERIFY(!window);
    QVERIFY(!gone);
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
