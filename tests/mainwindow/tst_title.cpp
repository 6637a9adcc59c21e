/*
 * Checks how the window title, the title label with its tool tip, the scene state and the view's
 * lock follow edits, undo and the signals of the save and load handler. A new window is started
 * before each test row and destroyed after it, so no row sees another's scene or path. Most cases
 * reach their state through edit() and markSavedAs() or emit the handler's signals themselves,
 * with no board file involved. The last case instead restarts the window with command-line
 * commands and lets it load an image and save a board.
 */
#include "testutil_mainwindow.h"

#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/view/graphicsview.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/widgets/popuplabel.h"
#include "tests/scene/testutil_items.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestTitle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titleAndLabel_data();
    void titleAndLabel();
    void emptyPathForgetsTheFolder();
    void saveFeedback_data();
    void saveFeedback();
    void saveFailureLocksUntilResolved();
    void failedLoadClearsAgain_data();
    void failedLoadClearsAgain();
    void titleAfterScriptedSave();

private:
    void edit();
    // What a successful save leaves: the current step is the saved one.
    void markSavedAs(const QString& path);
    QString labelText() const { return window->getFrame()->titleLabel()->text(); }
    QString labelToolTip() const { return window->getFrame()->titleLabel()->toolTip(); }
    // False for a new scene and true from the first edit on; saving or emptying the path does not
    // turn it back, as the rows of titleAndLabel_data() show.
    bool loadedScene() const { return window->loadedSceneState->getState().toBool(); }

    std::unique_ptr<MainWindowFixture> fixture;
    // Owned by the fixture, so it must be fetched again whenever the fixture is replaced.
    MainWindow* window = nullptr;
    qint64 nextId = 1;
};

void TestTitle::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // When this fails, Qt Test skips the test function, so the cases can use the window without
    // checking it again.
    QVERIFY(window);
    nextId = 1;
}

void TestTitle::cleanup()
{
    fixture.reset();
    window = nullptr;
}

// Adds one item within a command group of its own, so that one undo() takes back exactly one
// edit(). The row that undoes to the saved state relies on this.
void TestTitle::edit()
{
    CommandHandler* commands = window->getCommandHandler();
    commands->beginGroup();
    window->getScene()->addItem(new TestItem(nextId++), true);
    commands->endGroup();
}

void TestTitle::markSavedAs(const QString& path)
{
    SaveLoadHandler* saveLoad = window->getSaveLoadHandler();
    saveLoad->clear();
    saveLoad->setSavePath(path);
}

void TestTitle::titleAndLabel_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("loaded");

    const QString board = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/a/Board.mrb"));
    const QString native = QDir::toNativeSeparators(board);
    // The tool tip holds the path with forward slashes, while the window title shows it with the
    // platform's separators; the two differ on Windows.
    const QString tip = QStringLiteral("<p style=\"white-space:pre;\">%0</p>").arg(board);

    QTest::newRow("new scene") << QStringList{} << "Mirabo" << "" << "" << false;
    QTest::newRow("one edit") << QStringList{"edit"} << "*Untitled - Mirabo" << "*Untitled" << "" << true;
    QTest::newRow("saved") << QStringList{"edit", "save:" + board} << "Board - Mirabo - " + native << "Board" << tip
                           << true;
    // The star marks unsaved changes: it is gone after the save and back after the next edit. The
    // row below undoes that edit and so loses the star again, with no second save.
    QTest::newRow("one edit later") << QStringList{"edit", "save:" + board, "edit"} << "*Board - Mirabo - " + native
                                    << "*Board" << tip << true;
    QTest::newRow("undone to the saved state") << QStringList{"edit", "save:" + board, "edit", "undo"}
                                               << "Board - Mirabo - " + native << "Board" << tip << true;
    // The setting changes the label alone: it shows the whole path with its suffix, while the
    // window title reads as before.
    QTest::newRow("full path in the label") << QStringList{"fullpath", "edit", "save:" + board, "edit"}
                                            << "*Board - Mirabo - " + native << "*" + board << tip << true;
    QTest::newRow("full path, never saved") << QStringList{"fullpath", "edit"} << "*Untitled - Mirabo" << "*Untitled" << ""
                                            << true;
    // Just the last suffix is cut off, so a.b.mrb is shown as a.b and not as a.
    const QString dotted = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/a.b.mrb"));
    QTest::newRow("inner dots kept") << QStringList{"edit", "save:" + dotted}
                                     << "a.b - Mirabo - " + QDir::toNativeSeparators(dotted) << "a.b"
                                     << QStringLiteral("<p style=\"white-space:pre;\">%0</p>").arg(dotted) << true;
    // The step has nothing after its colon, so an empty path is set. The scene then counts as
    // untitled and unsaved, although it was marked as saved just before.
    QTest::newRow("empty path") << QStringList{"edit", "save:" + board, "path:"} << "*Untitled - Mirabo" << "*Untitled" << ""
                                << true;
    // A path typed on the command line names the file from the folder it
    // was typed in: the title shows the file itself, as the recent list does.
    const QString here = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("Board.mrb")));
    // Run from /x/work, this gives ../work/sub/../Board.mrb, which resolves to /x/work/Board.mrb.
    // The folder sub need not exist, as the path is cleaned as text.
    const QString relative = QStringLiteral("../") + QDir::current().dirName() + QStringLiteral("/sub/../Board.mrb");
    QTest::newRow("relative path shown absolute")
        << QStringList{"edit", "save:" + relative} << "Board - Mirabo - " + QDir::toNativeSeparators(here) << "Board"
        << QStringLiteral("<p style=\"white-space:pre;\">%0</p>").arg(here) << true;
}

void TestTitle::titleAndLabel()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(QString, toolTip);
    QFETCH(bool, loaded);

    for (const QString& step : std::as_const(steps)) {
        if (step == QLatin1String("edit"))
            edit();
        else if (step == QLatin1String("undo"))
            window->undo();
        else if (step == QLatin1String("fullpath"))
            setGeneralSetting(QStringLiteral("ShowFullPathInTitlebar"), true);
        else if (step.startsWith(QLatin1String("save:")))
            markSavedAs(step.mid(5));
        else if (step.startsWith(QLatin1String("path:")))
            window->getSaveLoadHandler()->setSavePath(step.mid(5));
    }
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(labelText(), label);
    QCOMPARE(labelToolTip(), toolTip);
    QCOMPARE(loadedScene(), loaded);
}

void TestTitle::emptyPathForgetsTheFolder()
{
    const QString board = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/a/Board.mrb"));
    edit();
    markSavedAs(board);
    QCOMPARE(window->sceneFolder, QDir::cleanPath(QDir::tempPath() + QStringLiteral("/a")));
    QCOMPARE(window->currentSaveFile(), board);
    window->getSaveLoadHandler()->setSavePath(QString());
    QVERIFY(window->sceneFolder.isEmpty());
    QVERIFY(window->currentSaveFile().isEmpty());
    QCOMPARE(window->sceneName, QStringLiteral("Untitled"));
}

void TestTitle::saveFeedback_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("popup");

    QTest::newRow("saved") << qint64(120) << true << "Save successful!";
    // A duration of -1 stands for a save that was held up by a question; it must bring the same
    // popup as a timed one.
    QTest::newRow("saved after a question") << qint64(-1) << true << "Save successful!";
    QTest::newRow("failed") << qint64(120) << false << "";
}

void TestTitle::saveFeedback()
{
    QFETCH(qint64, duration);
    QFETCH(bool, success);
    QFETCH(QString, popup);

    // The signal alone is under test: no file is written, and the path need not exist.
    emit window->getSaveLoadHandler()->saveFinished(QStringLiteral("/tmp/x.mrb"), duration, success);
    QCOMPARE(lastPopupText(window), popup);
}

void TestTitle::saveFailureLocksUntilResolved()
{
    GraphicsView* view = window->getView();
    // Checked first, so that the lock seen after the signal is known to come from it.
    QVERIFY(!view->isLocked());
    emit window->getSaveLoadHandler()->saveFailed();
    QVERIFY(view->isLocked());
    QVERIFY(!window->allowSceneEdits());
    emit window->getSaveLoadHandler()->saveFailureResolved();
    QVERIFY(!view->isLocked());
}

void TestTitle::failedLoadClearsAgain_data()
{
    QTest::addColumn<bool>("clearedByLoad");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("emptyAfter");

    // The scene is emptied only if the load failed, asked for a clear and had itself cleared the
    // old scene. Each later row breaks one of these conditions and keeps its item; in the third
    // the scene may still be the user's own.
    QTest::newRow("failed, cleared, asks to clear") << true << true << false << true;
    QTest::newRow("failed, cleared, keeps") << true << false << false << false;
    QTest::newRow("failed, not cleared by the load") << false << true << false << false;
    QTest::newRow("succeeded") << true << true << true << false;
}

void TestTitle::failedLoadClearsAgain()
{
    QFETCH(bool, clearedByLoad);
    QFETCH(bool, clear);
    QFETCH(bool, success);
    QFETCH(bool, emptyAfter);

    SaveLoadHandler* saveLoad = window->getSaveLoadHandler();
    emit saveLoad->loadStarted(QStringLiteral("/tmp/x.mrb"));
    // What the scene-file loader leaves after its own clear: a partial scene.
    window->clearRequested = clearedByLoad;
    window->getScene()->addItem(new TestItem(nextId++), false);
    emit saveLoad->loadFinished(QStringLiteral("/tmp/x.mrb"), 10, success, clear);
    QCOMPARE(window->getScene()->items().isEmpty(), emptyAfter);
}

void TestTitle::titleAfterScriptedSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("a.png"));
    QVERIFY(writePng(image, QSize(20, 10), Qt::green));
    const QString board = dir.filePath(QStringLiteral("my.board.mrb"));

    // The first window is destroyed before the second is made; assigning the new fixture directly
    // would have both alive for a while.
    fixture.reset();
    fixture = std::make_unique<MainWindowFixture>();
    // The two commands run in the order given, so the image is in the scene when the board is
    // saved.
    window = fixture->start({QStringLiteral("-c"), QStringLiteral("load;") + image, QStringLiteral("-c"),
                             QStringLiteral("save;") + board});
    QVERIFY(window);
    QVERIFY(fixture->waitIdle());
    // Retries for a while instead of comparing once, since the title may follow the save a little
    // later.
    QTRY_COMPARE(window->windowTitle(), "my.board - Mirabo - " + QDir::toNativeSeparators(board));
    QCOMPARE(labelText(), QStringLiteral("my.board"));
}

QTEST_MAIN(TestTitle)
#include "tst_title.moc"
