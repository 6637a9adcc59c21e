// The save and load controller: unsaved changes along the undo history, the
// periodic-save timer and its settings, the command-failure toast and its
// retry, and the reaction to changes of the scene file by other programs.

#include "testutil_saveload.h"

#include "app/startup/toast.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <limits>

namespace {
// These have to match the keys the controller reads, group name and blanks included. With a
// misspelt key the tests would see the behaviour for a setting that is not stored.
const QString PeriodicSaveKey = QStringLiteral("General Settings/PeriodicSave");
const QString IntervalKey = QStringLiteral("General Settings/PeriodicSaveInterval");
const QString HideExternalChangeKey = QStringLiteral("General Settings/Hide External Change Notification");

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as empty. If neither scene file could be read, the check
    // in externalChanges() that the two differ would fail rather than pass unnoticed.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rewrites the file in place, as a program that saves without renaming does.
bool overwrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The new bytes are a finished copy by the time the file is truncated, so a file can be
    // overwritten with its own content. A short or failed write does not give the full size and
    // returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace

// Each test builds its own SaveLoadFixture, so no settings, files or undo history pass from one to
// the next.
class TestSaveLoadHandler : public QObject
{
    Q_OBJECT

private slots:
    void undoingBackToTheSavedStateLeavesNoChanges();
    void periodicTimerFollowsStoredSettings_data();
    void periodicTimerFollowsStoredSettings();
    void periodicTimerFollowsSettingChanges();
    void commandFailureToastRetries_data();
    void commandFailureToastRetries();
    void externalChanges_data();
    void externalChanges();
};

void TestSaveLoadHandler::undoingBackToTheSavedStateLeavesNoChanges()
{
    SaveLoadFixture f;
    // Counts the changes of the file path, one from setSavePath() and one from clear() further
    // down.
    QSignalSpy paths(f.handler, &SaveLoadHandler::savePathChanged);
    QVERIFY(!f.handler->hasUnsavedChanges());

    f.addGroup(QStringLiteral("a"));
    QVERIFY(f.handler->hasUnsavedChanges());
    // Unsaved changes are a matter of position in the undo history: back at the saved position
    // there are none, and redo leaves it again.
    f.commands->undo();
    QVERIFY(!f.handler->hasUnsavedChanges());
    f.commands->redo();
    QVERIFY(f.handler->hasUnsavedChanges());

    // Emptying the scene makes the current position the saved one and
    // forgets the file.
    f.commands->redo();
    f.handler->setSavePath(f.dir.filePath(QStringLiteral("scene.mrb")));
    f.handler->clear();
    QVERIFY(!f.handler->hasUnsavedChanges());
    QCOMPARE(paths.size(), 2);
    // The second signal carries an empty path, which tells listeners that the scene no longer has
    // a file.
    QCOMPARE(paths.last().first().toString(), QString());
    // clear() keeps the history, so there is still a step to undo. Stepping back from the new
    // saved position counts as a change just as stepping forward does.
    f.commands->undo();
    QVERIFY(f.handler->hasUnsavedChanges());
}

// An invalid QVariant stands for a setting that is not stored. The largest row works out as 99999
// * 60000 = 5999940000 milliseconds, more than the 2147483647 an int can hold, so the interval
// ends at that maximum.
void TestSaveLoadHandler::periodicTimerFollowsStoredSettings_data()
{
    QTest::addColumn<QVariant>("periodicSave");
    QTest::addColumn<QVariant>("minutes");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("interval");

    const int oneMinute = 60000;
    QTest::newRow("on, 1 minute") << QVariant(true) << QVariant(1) << true << oneMinute;
    // 0 and negative values would make the timer fire on every turn of the
    // event loop; they count as the shortest interval.
    QTest::newRow("on, 0 minutes") << QVariant(true) << QVariant(0) << true << oneMinute;
    QTest::newRow("on, -5 minutes") << QVariant(true) << QVariant(-5) << true << oneMinute;
    // 99999 minutes overflow 32 bits of milliseconds; the longest interval
    // the timer takes is about 24.8 days.
    QTest::newRow("on, 99999 minutes") << QVariant(true) << QVariant(99999) << true
                                       << std::numeric_limits<int>::max();
    // Without a stored interval the timer runs every 10 minutes, 600000 milliseconds.
    QTest::newRow("on, interval not stored") << QVariant(true) << QVariant() << true << 10 * oneMinute;
    // The interval of 0 is a filler, as the test compares intervals only while the timer is
    // active.
    QTest::newRow("off, 1 minute") << QVariant(false) << QVariant(1) << false << 0;
    QTest::newRow("nothing stored") << QVariant() << QVariant() << false << 0;
}

void TestSaveLoadHandler::periodicTimerFollowsStoredSettings()
{
    QFETCH(QVariant, periodicSave);
    QFETCH(QVariant, minutes);
    QFETCH(bool, active);
    QFETCH(int, interval);

    // Only valid values are inserted, so that "not stored" means a missing key and not a key with
    // an empty value.
    QVariantHash stored;
    if (periodicSave.isValid())
        stored.insert(PeriodicSaveKey, periodicSave);
    if (minutes.isValid())
        stored.insert(IntervalKey, minutes);
    // The settings go in with the construction, so the timer has to be right from the start,
    // without any change signal.
    SaveLoadFixture f(stored);
    QTimer* timer = f.periodicTimer();
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), active);
    if (active) {
        // A single-shot timer would save once and then stop.
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->interval(), interval);
    }
}

void TestSaveLoadHandler::periodicTimerFollowsSettingChanges()
{
    SaveLoadFixture f;
    QTimer* timer = f.periodicTimer();

    // Changing the interval while periodic saving is off starts nothing.
    f.settings->setValue(IntervalKey, 5);
    QVERIFY(!timer->isActive());
    f.settings->setValue(PeriodicSaveKey, true);
    QVERIFY(timer->isActive());
    // The interval changed while saving was off is not lost: turning it on uses the 5 minutes, not
    // the default.
    QCOMPARE(timer->interval(), 5 * 60000);
    // While on, a new interval takes effect at once.
    f.settings->setValue(IntervalKey, 0);
    QVERIFY(timer->isActive());
    // The lower limit holds for changes as well as for stored values: 0 becomes one minute.
    QCOMPARE(timer->interval(), 60000);
    f.settings->setValue(PeriodicSaveKey, false);
    QVERIFY(!timer->isActive());
}

void TestSaveLoadHandler::commandFailureToastRetries_data()
{
    QTest::addColumn<bool>("storeBackInRetry");
    QTest::newRow("retry succeeds") << true;
    QTest::newRow("retry fails again") << false;
}

void TestSaveLoadHandler::commandFailureToastRetries()
{
    QFETCH(bool, storeBackInRetry);
    SaveLoadFixture f;
    f.window->show();
    // The window is shown first because the toast is one of its children.
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QSignalSpy failed(f.handler, &SaveLoadHandler::saveFailed);
    QSignalSpy resolved(f.handler, &SaveLoadHandler::saveFailureResolved);

    // From here the store refuses writes, so adding the group changes the scene but not its row.
    // The failure is reported before addGroup() returns.
    f.store->failWrites = true;
    GraphicsGroupItem* item = f.addGroup(QStringLiteral("a"));
    QCOMPARE(failed.size(), 1);
    QVERIFY(f.memoryRow(QStringLiteral("items"), item->getId()).value(QStringLiteral("name")) != QStringLiteral("a"));

    // The toast appears once the event loop has had a turn, not within the failing command.
    QCoreApplication::processEvents();
    // The QPointer turns null when the toast is deleted, which is how the end of the test can tell
    // whether it has gone.
    QPointer<Toast> toast = f.toasts->openToast(QStringLiteral("CommandSaver::saveFailed"));
    QVERIFY(toast);
    // The toast is read anew on each call, so the same checks serve for the first failure and for
    // the one after the retry. The error is a general command error with the store's own failure
    // as its single cause.
    const auto checkError = [&] {
        const Error error = toast->getError();
        QCOMPARE(QString::fromLatin1(error.code().key()), QStringLiteral("commanderr"));
        QCOMPARE(error.subErrors().size(), 1);
        QCOMPARE(error.subErrors().first().code(), saveLoadTestStoreFailure());
    };
    checkError();
    QVERIFY(toast->actionLink());

    // Decides the outcome of the retry before it is started.
    f.store->failWrites = !storeBackInRetry;
    // Emitting the label's signal has the effect of a click on the link, without having to find
    // its place on screen.
    emit toast->actionLink()->linkActivated(QStringLiteral("action"));
    // Expected in both cases: the retry first settles the old failure, and a new one is then
    // reported on its own.
    QCOMPARE(resolved.size(), 1);
    QCoreApplication::processEvents();
    if (storeBackInRetry) {
        QCOMPARE(failed.size(), 1);
        // The row now holds the name, so the retry wrote the command that had failed and did not
        // just close the toast.
        QCOMPARE(f.memoryRow(QStringLiteral("items"), item->getId()).value(QStringLiteral("name")).toString(),
                 QStringLiteral("a"));
        QTRY_VERIFY(!toast);
    } else {
        // The new failure shows in the same toast, which stays open for
        // another try.
        QCOMPARE(failed.size(), 2);
        QVERIFY(toast);
        // A second failure must not stack another toast on the first.
        QCOMPARE(f.window->findChildren<Toast*>().size(), 1);
        checkError();
        QVERIFY(f.memoryRow(QStringLiteral("items"), item->getId()).value(QStringLiteral("name")) != QStringLiteral("a"));
    }
}

// The remembered value is a stored answer to the question, the answer is the button to press if it
// is asked. The last three columns tell whether it was asked, whether the scene then counts as
// changed, and whether the file is still watched.
void TestSaveLoadHandler::externalChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("watched");

    QTest::newRow("changed, ignored") << "other" << false << "" << "Ignore" << true << true << true;
    QTest::newRow("changed, reloaded") << "other" << false << "" << "Reload" << true << false << true;
    QTest::newRow("changed, ignoring remembered") << "other" << false << "Ignore" << "" << false << true << true;
    QTest::newRow("touched, same content") << "same" << false << "" << "" << false << false << true;
    // Editors save by renaming a new file over the old one, which ends the
    // watch on the old file; the scene file must stay watched.
    QTest::newRow("replaced by renaming, same content")
        << "renamed" << false << "" << "" << false << false << true;
    // A file whose header cannot be read offers nothing to reload, so no question is asked, but
    // the scene counts as unsaved since the file no longer holds it.
    QTest::newRow("unreadable header") << "garbage" << false << "" << "" << false << true << true;
    // No checksum recorded (emptied scene, file path kept) and none
    // computed: two empty checksums do not make the file a known one.
    QTest::newRow("unreadable header, no checksum known")
        << "garbage, unknown" << false << "" << "" << false << true << true;
    // A missing file cannot be watched, and its removal alone does not mark the scene as changed.
    QTest::newRow("deleted") << "delete" << false << "" << "" << false << false << false;
    QTest::newRow("changed during a load") << "other" << true << "" << "" << false << false << true;
}

void TestSaveLoadHandler::externalChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, loading);
    QFETCH(QString, remembered);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, unsaved);
    QFETCH(bool, watched);

    // Periodic saving is on at 3 minutes, an interval unlike the default, so the end of the test
    // can tell that the timer runs with the user's value.
    QVariantHash stored{{PeriodicSaveKey, true}, {IntervalKey, 3}};
    if (!remembered.isEmpty())
        stored.insert(HideExternalChangeKey, remembered);
    SaveLoadFixture f(stored);

    // Two real scene files: the foreign version, then this instance's own,
    // whose checksum the controller records as the save reports it.
    const QString foreign = f.dir.filePath(QStringLiteral("foreign.mrb"));
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    f.addGroup(QStringLiteral("a"));
    // Saved with one group, before the second is added, so that the two files differ. The scene's
    // own file is saved last, because the checksum recorded last is the one later changes are
    // compared with.
    f.loader->save(foreign, QString(), SceneStateData());
    f.addGroup(QStringLiteral("b"));
    f.handler->clear(); // the scene now counts as saved
    f.loader->save(path, QString(), SceneStateData());
    QVERIFY(QFile::exists(path));
    // If the files were equal, writing the foreign one over the scene's would count as no change
    // at all.
    QVERIFY(readAll(path) != readAll(foreign));
    // The path is set after clear(), which forgets it, and the watch begins once the file exists,
    // since QFileSystemWatcher cannot watch a missing one.
    f.handler->setSavePath(path);
    f.handler->startWatcher();
    // Emptying the scene again drops the checksum and the path. Path and watch are then restored,
    // which leaves a watched file without a known checksum.
    if (change.endsWith(QLatin1String("unknown"))) {
        f.handler->clear();
        f.handler->setSavePath(path);
        f.handler->startWatcher();
    }
    QVERIFY(!f.handler->hasUnsavedChanges());
    QVERIFY(f.watcher()->files().contains(path));

    QSignalSpy fileChanged(f.watcher(), &QFileSystemWatcher::fileChanged);
    QStringList questions;
    bool timerStoppedWhileAsked = false;
    bool unwatchedWhileAsked = false;
    // Runs while the question is open and finds it as the active modal window. Ticks without one
    // do nothing.
    const auto answerQuestion = [&] {
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* message = qobject_cast<QLabel*>(dialog->getContent());
        questions.append(dialog->windowTitle() + QLatin1Char('|') + (message ? message->text() : QString()));
        // Taken before the click, because the click ends the question. While it is open, neither a
        // periodic save nor a further change of the file may interfere.
        timerStoppedWhileAsked = !f.periodicTimer()->isActive();
        unwatchedWhileAsked = !f.watcher()->files().contains(path);
        dialog->getButton(answer)->click();
    };
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, answerQuestion);
    // Started before the file is changed: the question holds up the code that waits for it, so the
    // answer has to come from a timer.
    answerer.start(10);

    // Set before the file changes, so that the controller sees a load under way when the notice
    // arrives.
    f.scheduler.loading = loading;
    // Renaming goes through std::rename() because QFile::rename() refuses to replace an existing
    // file.
    if (change == QLatin1String("other"))
        QVERIFY(overwrite(path, readAll(foreign)));
    else if (change == QLatin1String("same"))
        QVERIFY(overwrite(path, readAll(path)));
    else if (change == QLatin1String("renamed"))
        QVERIFY(overwrite(f.dir.filePath(QStringLiteral("new.mrb")), readAll(path))
                && std::rename(QFile::encodeName(f.dir.filePath(QStringLiteral("new.mrb"))).constData(),
                               QFile::encodeName(path).constData())
                       == 0);
    else if (change.startsWith(QLatin1String("garbage")))
        QVERIFY(overwrite(path, QByteArrayLiteral("not a scene file at all")));
    else
        QVERIFY(QFile::remove(path));
    // The notice arrives through the event loop, which this wait keeps running. The question, if
    // any, is asked and answered in here too.
    QTRY_VERIFY(fileChanged.size() > 0);
    answerer.stop();

    // One change may ask once at most.
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        QVERIFY(questions.first().startsWith(QStringLiteral("External change detected|")));
        QVERIFY(questions.first().endsWith(
            QStringLiteral("This scene has been changed externally, do you want to reload it?")));
        QVERIFY(timerStoppedWhileAsked);
        QVERIFY(unwatchedWhileAsked);
    }
    QCOMPARE(f.handler->hasUnsavedChanges(), unsaved);
    QCOMPARE(f.watcher()->files().contains(path), watched);
    // The timer stopped for the question has to run again whatever the answer was, and at the same
    // 3 minutes, 180000 milliseconds.
    QVERIFY(f.periodicTimer()->isActive());
    QCOMPARE(f.periodicTimer()->interval(), 3 * 60000);
}

QTEST_MAIN(TestSaveLoadHandler)
#include "tst_saveloadhandler.moc"
