// Saving through the save and load controller: the target checks and their
// questions, save-as, the thumbnail, a pending command failure, the periodic
// save and the timing log. The loader runs on a thread of its own and writes
// real scene files.

#include "testutil_saveload.h"

#include <QRegularExpression>

#include <atomic>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// This setting is stored as a word, "Ignore" in the tests here, while the legacy warning below is
// stored as a bool.
const QString HideExternalChangeKey = QStringLiteral("General Settings/Hide External Change Notification");
const QString HideLegacyWarningKey = QStringLiteral("General Settings/Hide Save As Legacy Format Warning");
// In milliseconds, and only an upper bound: the waits return as soon as the expected count of
// signals is reached.
constexpr int Timeout = 20000;

// Replaces %dir% by the test's folder.
QStringList inFolder(QStringList texts, const QString& folder)
{
    // Rows are built before a fixture and its folder exist, so they carry %dir% and the test fills
    // it in. With folder /tmp/x, "Save scene=%dir%/new.mrb" becomes "Save scene=/tmp/x/new.mrb";
    // texts without the mark stay as they are. The list came by value, so the caller's copy is
    // untouched.
    for (QString& text : texts)
        text.replace(QStringLiteral("%dir%"), folder);
    return texts;
}

// Turns the saveFinished signals into one letter each, in the order they came, from the success
// flag in argument 2. A save that fails and is followed by one that succeeds gives "ft", which the
// rows can state as plain text.
QString successes(const QSignalSpy& finished)
{
    QString flags;
    for (const QList<QVariant>& arguments : finished)
        flags += arguments.at(2).toBool() ? QLatin1Char('t') : QLatin1Char('f');
    return flags;
}

// Reads only the version string at the front of the file, so it proves the format and not that the
// rest is intact. Empty or too short bytes leave the string empty and give false.
bool isCurrentSceneFile(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_13);
    QString version;
    stream >> version;
    return version == QLatin1String("2.1");
}

// Gives the leading version string itself, for files expected in the old format, where the tests
// compare it with "1.10". Bytes that hold no readable string give an empty one.
QString sceneFileVersion(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_13);
    QString version;
    stream >> version;
    return version;
}
} // namespace

// Qt Test runs each private slot as a test and calls a slot with the same name plus _data first to
// get its rows. Each test builds its own SaveLoadFixture, so no scene, file or setting carries
// over from one row to the next.
class TestSaveLoadSaving : public QObject
{
    Q_OBJECT

private slots:
    void savingChecksTheTarget_data();
    void savingChecksTheTarget();
    void changeDuringTheSaveIsNotOverwritten_data();
    void changeDuringTheSaveIsNotOverwritten();
    void pipeInTheScenesPlaceStopsNothing();
    void saveAsChoosesTheFormat_data();
    void saveAsChoosesTheFormat();
    void rememberedConversionIsPerFile();
    void pendingCommandFailureKeepsTheSceneUnsaved();
    void cancelledThumbnailEndsTheSave();
    void periodicSave();
    void durationLog_data();
    void durationLog();

private:
    // A scene with one group, saved to dir/scene.mrb and changed once more.
    static void savedScene(SaveLoadFixture& f, const QString& path);
};

void TestSaveLoadSaving::savedScene(SaveLoadFixture& f, const QString& path)
{
    // The spy must be there before the save starts, or its signal could be missed. The save ends
    // later, through the event loop, which is why the result is waited for and not checked
    // straight after the call.
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.addGroup(QStringLiteral("a"));
    f.handler->save(path, SaveLoadHandler::SkipTargetChecks);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QVERIFY(finished.first().at(2).toBool());
    QVERIFY(!f.handler->hasUnsavedChanges());
    // This group is in the scene but not in the file. It gives the next save something to write,
    // and lets a test tell a save that took place from one that was dropped by
    // hasUnsavedChanges().
    f.addGroup(QStringLiteral("b"));
}

// "target" names the state the scene's file is put in before the save, and "call" the overload
// used: "save" for the scene's own file, "skip" for the same without target checks, "other" for an
// explicit path. "answers" feeds the dialogs, while "asked" lists the dialogs that must appear, in
// order.
void TestSaveLoadSaving::savingChecksTheTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("finished"); // one letter per saveFinished: t success, f not
    QTest::addColumn<QString>("written");  // the file that holds the scene now: scene, other, new, none
    QTest::addColumn<QString>("messagePart");

    const QString warning = QStringLiteral("Save warning");
    const QString browse = QStringLiteral("Save scene");
    const QString saveNew = QStringLiteral("Save scene=%dir%/new.mrb");
    using L = QStringList;

    QTest::newRow("own file unchanged") << "own" << "save" << false << L{} << L{} << "t" << "scene" << "";
    QTest::newRow("never saved") << "never" << "save" << false << L{saveNew} << L{browse} << "t" << "new" << "";
    // No letter at all is expected here: without a chosen path no save starts, so none finishes. A
    // Cancel in a warning is different, since that save has already started and must end with "f".
    QTest::newRow("never saved, dialog cancelled") << "never" << "save" << false << L{} << L{browse} << "" << "none"
                                                   << "";
    // A missing file is treated like a scene that was never saved, so the user picks a new place.
    // With the checks skipped, as in the next row, the file is written again at its old path
    // without a question.
    QTest::newRow("file gone") << "gone" << "save" << false << L{saveNew} << L{browse} << "t" << "new" << "";
    QTest::newRow("file gone, checks skipped") << "gone" << "skip" << false << L{} << L{} << "t" << "scene" << "";
    // Another target than the scene's own file has nothing to compare with.
    QTest::newRow("another path") << "own" << "other" << false << L{} << L{} << "t" << "other" << "";
    QTest::newRow("another path over a foreign file") << "other exists" << "other" << false << L{} << L{} << "t"
                                                      << "other" << "";

    QTest::newRow("changed outside, Overwrite")
        << "foreign" << "save" << false << L{warning + "=Overwrite"} << L{warning} << "t" << "scene"
        << "has been changed outside of Mirabo since you opened it.";
    QTest::newRow("changed outside, Cancel") << "foreign" << "save" << false << L{warning + "=Cancel"} << L{warning}
                                             << "f" << "none" << "";
    // The cancelled save ends first, then save-as opens once.
    QTest::newRow("changed outside, Save as") << "foreign" << "save" << false << L{warning + "=Save as", saveNew}
                                              << L{warning, browse} << "ft" << "new" << "";
    // Nobody to ask: the foreign changes stay, and the save fails saying so.
    QTest::newRow("changed outside, silent") << "foreign" << "save" << true << L{} << L{} << "f" << "none" << "";

    // These rows pin where "newer" begins: 2.0.9 and the short form 2 pass without a question,
    // while 2.1.0 asks.
    QTest::newRow("written by 2.0.9") << "version 2.0.9" << "save" << false << L{} << L{} << "t" << "scene" << "";
    QTest::newRow("written by 2.1.0, Overwrite")
        << "version 2.1.0" << "save" << false << L{warning + "=Overwrite"} << L{warning} << "t" << "scene"
        << "newer version of Mirabo (2.1.0)";
    QTest::newRow("written by 2.1.0, Cancel") << "version 2.1.0" << "save" << false << L{warning + "=Cancel"}
                                              << L{warning} << "f" << "none" << "";
    QTest::newRow("written by 2") << "version 2" << "save" << false << L{} << L{} << "t" << "scene" << "";
    // The version comes from the file and is shown as text.
    QTest::newRow("written by a version with markup")
        << "version 3.<i>1</i>.2" << "save" << false << L{warning + "=Overwrite"} << L{warning} << "t" << "scene"
        << "(3.&lt;i&gt;1&lt;/i&gt;.2)";

    QTest::newRow("unrecognised target, Overwrite")
        << "garbage" << "save" << false << L{warning + "=Overwrite"} << L{warning} << "t" << "scene"
        << "no longer recognized as a Mirabo scene";
    QTest::newRow("unrecognised target, Save as") << "garbage" << "save" << false << L{warning + "=Save as", saveNew}
                                                  << L{warning, browse} << "ft" << "new" << "";
    // Unlike the silent rows for a file changed outside or write protected, this one succeeds: a
    // target that is not recognised as a scene is overwritten when nobody can be asked.
    QTest::newRow("unrecognised target, silent") << "garbage" << "save" << true << L{} << L{} << "t" << "scene"
                                                 << "";

    // A legacy target is a foreign file as well; keeping the old format
    // writes it in that format.
    const QString legacy = QStringLiteral("Legacy save format");
    QTest::newRow("legacy target, converted")
        << "legacy" << "save" << false << L{warning + "=Overwrite", legacy + "=Convert to new format"}
        << L{warning, legacy} << "t" << "scene" << "";
    QTest::newRow("legacy target, kept") << "legacy" << "save" << false
                                         << L{warning + "=Overwrite", legacy + "=Keep old format"}
                                         << L{warning, legacy} << "t" << "legacy" << "";
    // Overwrite in the first dialog does not settle the matter yet. Cancel in the second one still
    // ends the save as failed, with the file left as it was.
    QTest::newRow("legacy target, Cancel") << "legacy" << "save" << false
                                           << L{warning + "=Overwrite", legacy + "=Cancel"} << L{warning, legacy}
                                           << "f" << "none" << "";

    QTest::newRow("write protected, Overwrite") << "protected" << "save" << false << L{warning + "=Overwrite"}
                                                << L{warning} << "t" << "scene" << "is write protected";
    QTest::newRow("write protected, Cancel") << "protected" << "save" << false << L{warning + "=Cancel"}
                                             << L{warning} << "f" << "none" << "";
    // Nobody to ask: the protection stands and the save fails.
    QTest::newRow("write protected, silent") << "protected" << "save" << true << L{} << L{} << "f" << "none" << "";
}

// Brings the scene's file into the state the row names, runs one save with prepared answers, and
// then compares the dialogs, the signals and the files on disk. Where the scene was written in the
// current format, a second save follows to show that the handler now knows that file.
void TestSaveLoadSaving::savingChecksTheTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, call);
    QFETCH(bool, silent);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QString, finished);
    QFETCH(QString, written);
    QFETCH(QString, messagePart);

    if (target == QLatin1String("protected") && ::geteuid() == 0)
        QSKIP("Write protection does not hold for root.");

    SaveLoadFixture f({{HideExternalChangeKey, QStringLiteral("Ignore")}});
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    const QString other = f.dir.filePath(QStringLiteral("other.mrb"));
    const QString newPath = f.dir.filePath(QStringLiteral("new.mrb"));
    if (target == QLatin1String("never"))
        f.addGroup(QStringLiteral("a"));
    else
        savedScene(f, path);
    QVERIFY(f.handler->hasUnsavedChanges());

    // The file is altered behind the handler's back below. With the watcher stopped, it is the
    // save's own check of the target that has to notice.
    f.handler->stopWatcher();
    if (target == QLatin1String("gone")) {
        QVERIFY(QFile::remove(path));
    } else if (target == QLatin1String("foreign")) {
        QByteArray bytes = readFile(path);
        // A XOR with a mask that is not zero always changes the byte, so the content differs while
        // the size stays the same. Taking the middle leaves the version at the front readable, so
        // the file still passes as a current scene and only its content is foreign.
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
        QVERIFY(writeFile(path, bytes));
    } else if (target.startsWith(QLatin1String("version "))) {
        // "version " is 8 characters long, so "version 2.0.9" leaves "2.0.9".
        QVERIFY(setWriterVersion(path, target.mid(8)));
    } else if (target == QLatin1String("garbage")) {
        QVERIFY(writeFile(path, QByteArrayLiteral("not a scene file at all")));
    } else if (target == QLatin1String("legacy")) {
        QVERIFY(writeFile(path, legacySceneBytes()));
    } else if (target == QLatin1String("protected")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (target == QLatin1String("other exists")) {
        QVERIFY(writeFile(other, legacySceneBytes()));
    }
    // Taken after the target was altered: a cancelled or failed save must leave these bytes, and
    // not those of the first save.
    const QByteArray before = readFile(path);
    const QByteArray otherBefore = readFile(other);

    f.handler->setSilent(silent);
    // ignoreMessage() is also an expectation: the test fails if the warning never comes. In silent
    // mode the log is where the reason for the failed save shows up.
    if (silent && target == QLatin1String("protected"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open file for save")));
    if (silent && target == QLatin1String("foreign"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("changed outside of Mirabo")));
    // Created only now, so that the save made by savedScene() is not counted.
    QSignalSpy finishedSpy(f.handler, &SaveLoadHandler::saveFinished);
    QSignalSpy started(f.handler, &SaveLoadHandler::saveStarted);
    DialogAnswerer answerer(inFolder(answers, f.dir.path()));
    if (call == QLatin1String("save"))
        f.handler->save();
    else if (call == QLatin1String("skip"))
        f.handler->save(SaveLoadHandler::SkipTargetChecks);
    else
        f.handler->save(other);
    // For a row that expects no signal this holds at once, so only the short wait after it gives
    // an unexpected save the time to show up.
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.size(), finished.size(), Timeout);
    QTest::qWait(50); // nothing further may follow

    QCOMPARE(answerer.asked, asked);
    QCOMPARE(successes(finishedSpy), finished);
    // Every save that started must also have finished, including those that were cancelled.
    QCOMPARE(started.size(), finishedSpy.size());
    if (!messagePart.isEmpty())
        QVERIFY2(answerer.messages.value(0).contains(messagePart), qPrintable(answerer.messages.value(0)));
    // A save in which the user answered a question has no duration worth
    // reporting.
    for (const QList<QVariant>& arguments : std::as_const(finishedSpy)) {
        // A negative duration is expected just when the warning was answered within the save that
        // succeeded. "Overwrite" on a foreign file gives one. After "Save as" the answer belongs
        // to the first save, the "f", so the second has a real duration. The write protected row
        // also reports a real one despite its question. Failed saves are not checked.
        if (arguments.at(2).toBool())
            QCOMPARE(arguments.at(1).toLongLong() < 0, asked.contains(QStringLiteral("Save warning"))
                                                           && !asked.contains(QStringLiteral("Save scene"))
                                                           && target != QLatin1String("protected"));
    }

    // "scene" and "legacy" are the same path and differ only in the format expected there. "none"
    // gives an empty path, which selects the branch for a save that wrote nothing.
    const QString writtenPath = written == QLatin1String("scene") || written == QLatin1String("legacy") ? path
                                : written == QLatin1String("other") ? other
                                : written == QLatin1String("new")   ? newPath
                                                                    : QString();
    if (writtenPath.isEmpty()) {
        QCOMPARE(readFile(path), before);
        QVERIFY(!QFile::exists(newPath));
        QVERIFY(f.handler->hasUnsavedChanges());
    } else if (written == QLatin1String("legacy")) {
        QCOMPARE(sceneFileVersion(readFile(writtenPath)), QStringLiteral("1.10"));
        QVERIFY(!f.handler->hasUnsavedChanges());
    } else {
        QVERIFY(isCurrentSceneFile(readFile(writtenPath)));
        QVERIFY(!f.handler->hasUnsavedChanges());
        // The watcher was stopped before the save, so a successful save has to start it again, on
        // the file just written and on no other. After a save to another path, the scene's old
        // file is no longer watched.
        QCOMPARE(f.watcher()->files(), QStringList{writtenPath});
        if (writtenPath != path)
            QCOMPARE(readFile(path), before);
        // Saved again without a change in between, the file is known: no
        // question about it.
        QSignalSpy again(f.handler, &SaveLoadHandler::saveFinished);
        // No answers are left for this second save, and the list starts empty, so any dialog it
        // opens shows up in the comparison below.
        answerer.asked.clear();
        f.handler->save();
        QTRY_COMPARE_WITH_TIMEOUT(again.size(), 1, Timeout);
        QVERIFY(again.first().at(2).toBool());
        QCOMPARE(answerer.asked, QStringList());
    }
    if (written != QLatin1String("other"))
        QCOMPARE(readFile(other), otherBefore);
    // Whatever the outcome, the handler must not stay in the state of a periodic save or of a
    // broken one.
    QVERIFY(!f.handler->periodicSavingEnabled());
    QVERIFY(!f.handler->isActingOnBrokenSave());
}

void TestSaveLoadSaving::changeDuringTheSaveIsNotOverwritten_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("finished");
    QTest::addColumn<bool>("oursWritten");
    const QString warning = QStringLiteral("Save warning");
    QTest::newRow("Overwrite") << false << QStringList{warning + "=Overwrite"} << "t" << true;
    QTest::newRow("Cancel") << false << QStringList{warning + "=Cancel"} << "f" << false;
    QTest::newRow("silent") << true << QStringList{} << "f" << false;
}

// The other instance is played by a slot on the loader's signal, which swaps the file in the
// middle of the save. The first look at the target therefore finds nothing to ask about, and the
// change has to be noticed before the file is replaced.
void TestSaveLoadSaving::changeDuringTheSaveIsNotOverwritten()
{
    QFETCH(bool, silent);
    QFETCH(QStringList, answers);
    QFETCH(QString, finished);
    QFETCH(bool, oursWritten);

    SaveLoadFixture f({{HideExternalChangeKey, QStringLiteral("Ignore")}});
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    savedScene(f, path);
    f.handler->stopWatcher();

    // Another instance saves the same file after this save looked at it and
    // before it is replaced, the way two instances saving at once meet.
    QByteArray theirs = readFile(path);
    // Their version has the same size and a readable header, so only a comparison of the content
    // can tell it from ours.
    theirs[theirs.size() / 2] = char(theirs.at(theirs.size() / 2) ^ 0x5a);
    const QString theirCopy = f.dir.filePath(QStringLiteral("theirs.tmp"));
    QVERIFY(writeFile(theirCopy, theirs));
    // Set in the thread that emits the signal and read by the test's thread, hence atomic.
    std::atomic<bool> replaced{false};
    QObject::connect(
        f.loader.get(), &SaveFileLoader::checksumLoadedBeforeSave, f.loader.get(),
        [&](QString, QString, LoadJob*) {
            // The direct connection holds up the save until the swap is done. The exchange lets it
            // happen once: if the signal came again after "Overwrite", remove() would delete the
            // scene with no copy left to take its place. QFile::rename() does not replace an
            // existing file, so the remove has to come first.
            if (!replaced.exchange(true)) {
                QFile::remove(path);
                QFile::rename(theirCopy, path);
            }
        },
        Qt::DirectConnection);

    f.handler->setSilent(silent);
    if (silent)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("changed outside of Mirabo")));
    QSignalSpy finishedSpy(f.handler, &SaveLoadHandler::saveFinished);
    DialogAnswerer answerer(answers);
    f.handler->save();
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.size(), 1, Timeout);

    // Without this, a row could pass although the swap never took place.
    QVERIFY(replaced);
    QCOMPARE(answerer.asked, silent ? QStringList() : QStringList{QStringLiteral("Save warning")});
    QCOMPARE(successes(finishedSpy), finished);
    const QByteArray now = readFile(path);
    // The file must be theirs byte for byte or not theirs at all, depending on the answer. Both
    // versions have a current header, so the next check holds in either case and rules out a half
    // written file at the front.
    QCOMPARE(now == theirs, !oursWritten);
    QVERIFY(isCurrentSceneFile(now));
    QCOMPARE(f.handler->hasUnsavedChanges(), !oursWritten);
    // Nothing of either save is left beside the scene.
    QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("scene.mrb*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("scene.mrb")});
}

void TestSaveLoadSaving::pipeInTheScenesPlaceStopsNothing()
{
    SaveLoadFixture f;
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    savedScene(f, path);
    f.handler->stopWatcher();

    // Someone puts a pipe where the scene was, and writes an old scene
    // file's first bytes into it: whoever opens it does not wait, but reads.
    QVERIFY(QFile::remove(path));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening for reading and writing does not wait for a second party on Linux. It also keeps
    // both ends open, so the write below cannot fail for lack of a reader.
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    // More than a reader asks for at once, so that one that reads does not
    // wait for more.
    const QByteArray header = QByteArray("\0\0\0\x08\0\x31\0.\0\x31\0\x30", 12) + QByteArray(32768, 'x');
    // The header is a serialized QString: a length of 8 bytes, then the four UTF-16 characters of
    // "1.10". Its zero bytes are why the length 12 is given. With the filler that makes 32780
    // bytes, which fit a pipe's usual 64 KiB on Linux, so this write does not block.
    QCOMPARE(::write(writer, header.constData(), size_t(header.size())), ssize_t(header.size()));

    f.handler->setSilent(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not a regular file")));
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.handler->save();
    // The save ends by itself, failed; nothing was read from the pipe.
    const bool ended = QTest::qWaitFor([&] { return finished.size() == 1; }, Timeout);
    // Counts what still waits in the pipe, and so has to be asked before the descriptor is closed.
    // The checks come after the close because a failing one returns from the test at once.
    int unread = 0;
    ::ioctl(writer, FIONREAD, &unread);
    ::close(writer);
    QVERIFY(ended);
    QCOMPARE(successes(finished), QStringLiteral("f"));
    // All 32780 bytes must still be there; a single read by the save would lower the count.
    QCOMPARE(unread, int(header.size()));
    struct stat info;
    // lstat() looks at the entry itself, so this shows that the pipe was neither removed nor
    // replaced by a regular file.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QVERIFY(f.handler->hasUnsavedChanges());
}

void TestSaveLoadSaving::saveAsChoosesTheFormat_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("hideWarning");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("legacyWritten");

    const QString warning = QStringLiteral("Save warning");
    QTest::newRow("current format") << "Mirabo scene" << false << "" << QStringList{} << false;
    QTest::newRow("legacy, Continue") << "Legacy Mirabo scene" << false << "Continue" << QStringList{warning} << true;
    // Cancelling the legacy question still saves, in the current format.
    QTest::newRow("legacy, Cancel") << "Legacy Mirabo scene" << false << "Cancel" << QStringList{warning} << false;
    QTest::newRow("legacy, warning hidden") << "Legacy Mirabo scene" << true << "" << QStringList{} << true;
}

// One answer carries both the path and the format, as in "Save scene=/tmp/x/chosen.mrb|Legacy
// Mirabo scene". The answer to the legacy warning is added only where the row has one, so a
// warning that should stay hidden would show up in the asked list.
void TestSaveLoadSaving::saveAsChoosesTheFormat()
{
    QFETCH(QString, filter);
    QFETCH(bool, hideWarning);
    QFETCH(QString, answer);
    QFETCH(QStringList, asked);
    QFETCH(bool, legacyWritten);

    SaveLoadFixture f({{HideLegacyWarningKey, hideWarning}});
    f.addGroup(QStringLiteral("a"));
    const QString path = f.dir.filePath(QStringLiteral("chosen.mrb"));
    QStringList answers{QStringLiteral("Save scene=") + path + QLatin1Char('|') + filter};
    if (!answer.isEmpty())
        answers.append(QStringLiteral("Save warning=") + answer);
    DialogAnswerer answerer(answers);
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.handler->saveAs();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);

    // Both branches expect a successful save without errors and the same list of dialogs; only the
    // version found in the file differs.
    if (legacyWritten) {
        QCOMPARE(answerer.asked, QStringList{QStringLiteral("Save scene")} + asked);
        QVERIFY(finished.first().at(2).toBool());
        QCOMPARE(sceneFileVersion(readFile(path)), QStringLiteral("1.10"));
        QVERIFY(answerer.errors.isEmpty());
    } else {
        QCOMPARE(answerer.asked, QStringList{QStringLiteral("Save scene")} + asked);
        QVERIFY(finished.first().at(2).toBool());
        QVERIFY(isCurrentSceneFile(readFile(path)));
        QVERIFY(answerer.errors.isEmpty());
    }
}

void TestSaveLoadSaving::rememberedConversionIsPerFile()
{
    SaveLoadFixture f({{HideExternalChangeKey, QStringLiteral("Ignore")}});
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    const QString second = f.dir.filePath(QStringLiteral("second.mrb"));
    const QString legacy = QStringLiteral("Legacy save format");
    const QString warning = QStringLiteral("Save warning");
    savedScene(f, path);

    // Three saves over a legacy file: the first remembers "Convert" for
    // this file, the second converts without asking, the third targets
    // another file and asks again.
    const auto saveOverLegacy = [&](const QString& target, const QStringList& answers, const QStringList& asked) {
        // A successful save starts the watcher again, so it is stopped in each round before the
        // target is replaced by a legacy file.
        f.handler->stopWatcher();
        QVERIFY(writeFile(target, legacySceneBytes()));
        DialogAnswerer answerer(answers);
        QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
        f.handler->save(target);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
        QVERIFY(finished.first().at(2).toBool());
        QCOMPARE(answerer.asked, asked);
        QVERIFY(isCurrentSceneFile(readFile(target)));
    };
    saveOverLegacy(path, {warning + "=Overwrite", legacy + "=Convert to new format+remember"}, {warning, legacy});
    // No answer for the format dialog is given here. If the remembered choice were not used, the
    // dialog would appear in the asked list and fail the comparison.
    saveOverLegacy(path, {warning + "=Overwrite"}, {warning});
    // The second file has to become the scene's own first. A save to another path asks nothing
    // even over a legacy file, as the row "another path over a foreign file" shows, so the format
    // question would never come up.
    f.handler->setSavePath(second);
    f.handler->stopWatcher();
    QVERIFY(writeFile(second, legacySceneBytes()));
    // The scene's file is now second.mrb, whose checksum is unknown.
    saveOverLegacy(second, {warning + "=Overwrite", legacy + "=Convert to new format"}, {warning, legacy});
}

void TestSaveLoadSaving::pendingCommandFailureKeepsTheSceneUnsaved()
{
    SaveLoadFixture f;
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    savedScene(f, path);

    // Only the change made while this is on fails to reach the store. It is switched off before
    // the save, so the save itself can succeed.
    f.store->failWrites = true;
    f.addGroup(QStringLiteral("c"));
    f.store->failWrites = false;

    DialogAnswerer answerer;
    for (int level = 1; level <= 2; ++level) {
        // A new spy for each round counts that round's save alone, while the answerer outside the
        // loop collects the errors of both.
        QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
        f.handler->save();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
        // The save still writes what the store holds...
        QVERIFY(finished.first().at(2).toBool());
        // ...but the change that never reached it is not in the file.
        QVERIFY(f.handler->hasUnsavedChanges());
        QCOMPARE(answerer.errors.size(), level);
        Error shown = answerer.errors.last();
        // Each save wraps the error still pending in another layer. After the first it is
        // commanderr2 over commanderr, after the second commanderr2 over commanderr2 over
        // commanderr, so "level" layers are peeled off before the original error is reached.
        // value(0) gives a default error if a layer is missing, and the comparison fails instead
        // of reading past the end.
        for (int i = 0; i < level; ++i) {
            QCOMPARE(errorKey(shown), QStringLiteral("commanderr2"));
            shown = shown.subErrors().value(0);
        }
        QCOMPARE(errorKey(shown), QStringLiteral("commanderr"));
    }
}

// Cancels the thumbnail's job directly in its started signal, before the exporter goes on. The
// save must then end as failed, exactly once, with the file untouched, the watcher back on it and
// the periodic state cleared.
void TestSaveLoadSaving::cancelledThumbnailEndsTheSave()
{
    SaveLoadFixture f({{QStringLiteral("General Settings/PeriodicSave"), true}});
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    savedScene(f, path);
    const QByteArray before = readFile(path);

    // The render's job is cancelled as the progress display would.
    QObject::connect(f.exporter.get(), &BaseLoader::started, f.exporter.get(),
                     [](QString, LoadJob* job) { job->cancel(); }, Qt::DirectConnection);
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.handler->periodicSave();
    // Holds right after the call, since the end of the save is only handled once the event loop
    // runs in the wait below.
    QVERIFY(f.handler->periodicSavingEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QVERIFY(!finished.first().at(2).toBool());
    QVERIFY(!f.handler->periodicSavingEnabled());
    QCOMPARE(f.watcher()->files(), QStringList{path});
    QCOMPARE(readFile(path), before);
    QVERIFY(f.handler->hasUnsavedChanges());
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

void TestSaveLoadSaving::periodicSave()
{
    SaveLoadFixture f({{QStringLiteral("General Settings/PeriodicSave"), true},
                       {QStringLiteral("General Settings/PeriodicSaveInterval"), 2}});
    QTimer* timer = f.periodicTimer();
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);

    // A scene without a file is left alone.
    f.addGroup(QStringLiteral("a"));
    f.handler->periodicSave();
    QCOMPARE(finished.size(), 0);

    savedScene(f, path);
    // The spy has also seen the save made by savedScene().
    finished.clear();

    // During a load it tries again every second, and saves once it can.
    f.scheduler.loading = true;
    f.handler->periodicSave();
    // The postponed save relies on this timer: the test does not call periodicSave() again, it
    // only clears the loading flag and waits for the timer to fire.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QTest::qWait(20);
    QCOMPARE(finished.size(), 0);
    f.scheduler.loading = false;
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(finished.first().at(2).toBool());
    QVERIFY(!f.handler->hasUnsavedChanges());
    QVERIFY(!f.handler->periodicSavingEnabled());
    QVERIFY(timer->isActive());
    // The stored interval is in minutes, so 2 becomes 120000 ms, replacing the one second used for
    // the retries.
    QCOMPARE(timer->interval(), 2 * 60000);

    // Nothing changed: nothing saved, the rhythm kept.
    f.handler->periodicSave();
    QTest::qWait(20);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(timer->interval(), 2 * 60000);

    // Silent runs do not save periodically.
    f.addGroup(QStringLiteral("c"));
    f.handler->setSilent(true);
    f.handler->periodicSave();
    QTest::qWait(20);
    QCOMPARE(finished.size(), 1);
}

void TestSaveLoadSaving::durationLog_data()
{
    QTest::addColumn<bool>("asked");
    QTest::newRow("no question") << false;
    QTest::newRow("the user answered") << true;
}

// Checks the log line and the signal together. When the user was asked, the log still gives the
// elapsed time with a note about the waiting, while saveFinished reports -1.
void TestSaveLoadSaving::durationLog()
{
    QFETCH(bool, asked);
    SaveLoadFixture f;
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    savedScene(f, path);
    if (asked) {
        f.handler->stopWatcher();
        // A newer writer version is what brings up the warning here. In the other row the prepared
        // "Overwrite" is never used.
        QVERIFY(setWriterVersion(path, QStringLiteral("2.2.1")));
    }

    DialogAnswerer answerer({QStringLiteral("Save warning=Overwrite")});
    const QString form = asked ? QStringLiteral("took\\(ms\\)\\(includes waiting for user input\\): ")
                               : QStringLiteral("took\\(ms\\): ");
    // Has to be registered before the save. It matches, for example, "Saving '/tmp/x/scene.mrb',
    // took(ms): 12". The path is escaped because its dots would match any character, and the
    // parentheses in the form are escaped for the same reason of being regex syntax.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Saving '") + QRegularExpression::escape(path)
                                                        + QStringLiteral("', ") + form + QStringLiteral("\\d+$")));
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.handler->save();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QVERIFY(finished.first().at(2).toBool());
    QCOMPARE(finished.first().at(1).toLongLong() == -1, asked);
}

// Supplies main() with the application object and the event loop the waits need. The moc file is
// included after it because a class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestSaveLoadSaving)
#include "tst_saveloadsaving.moc"
