// Loading through the save and load controller and the question about
// unsaved changes: the options of a load, the loader's warnings and their
// answers, the automatic reload of "Try to recover", and the operation that
// waits behind a save.

#include "testutil_saveload.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString UnsavedBehaviorKey = QStringLiteral("General Settings/Unsaved Scene Behavior");
const QString HideExternalChangeKey = QStringLiteral("General Settings/Hide External Change Notification");
const QString Question = QStringLiteral("Unsaved warning");
constexpr int Timeout = 20000;

// A scene with one group saved to path; the store then holds it as saved.
bool saveScene(SaveLoadFixture& f, const QString& path)
{
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    f.addGroup(QStringLiteral("a"));
    f.handler->save(path, SaveLoadHandler::SkipTargetChecks);
    return QTest::qWaitFor([&] { return finished.size() == 1; }, Timeout) && finished.first().at(2).toBool();
}
} // namespace

class TestSaveLoadLoading : public QObject
{
    Q_OBJECT

private slots:
    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();
    void loading_data();
    void loading();
    void restoringAnAutoSaveDeletesIt();
    void forcedLoadRecoversOnce();
};

void TestSaveLoadLoading::unsavedChangesQuestion_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("goAhead");
    QTest::addColumn<int>("runs"); // of the operation, after the event loop turned
    QTest::addColumn<bool>("saved");

    using L = QStringList;
    const QString saveNew = QStringLiteral("Save scene=%dir%/new.mrb");
    QTest::newRow("no changes") << false << false << true << "" << L{} << L{} << true << 0 << true;
    QTest::newRow("silent") << true << true << true << "" << L{} << L{} << true << 0 << false;
    QTest::newRow("Discard") << true << false << true << "" << L{Question + "=Discard"} << L{Question} << true << 0
                             << false;
    QTest::newRow("Cancel") << true << false << true << "" << L{Question + "=Cancel"} << L{Question} << false << 0
                            << false;
    QTest::newRow("closed without an answer") << true << false << true << "" << L{} << L{Question} << false << 0
                                              << false;
    QTest::newRow("Save, with a file") << true << false << true << "" << L{Question + "=Save"} << L{Question} << false
                                       << 1 << true;
    QTest::newRow("Save, without a file") << true << false << false << "" << L{Question + "=Save", saveNew}
                                          << L{Question, "Save scene"} << false << 1 << true;
    // The save never happens: the operation is dropped.
    QTest::newRow("Save, save-as cancelled") << true << false << false << "" << L{Question + "=Save"}
                                             << L{Question, "Save scene"} << false << 0 << false;
    QTest::newRow("Save, the save fails") << true << false << true << "" << L{Question + "=Save"}
                                          << L{Question, "Error"} << false << 0 << false;
    QTest::newRow("remembered Discard") << true << false << true << "Discard" << L{} << L{} << true << 0 << false;
    QTest::newRow("remembered Save, with a file") << true << false << true << "Save" << L{} << L{} << false << 1
                                                  << true;
    // A scene without a file is never saved without the user.
    QTest::newRow("remembered Save, without a file") << true << false << false << "Save" << L{Question + "=Cancel"}
                                                     << L{Question} << false << 0 << false;
    QTest::newRow("remembered Prompt") << true << false << true << "Prompt" << L{Question + "=Discard"} << L{Question}
                                       << true << 0 << false;
}

void TestSaveLoadLoading::unsavedChangesQuestion()
{
    QFETCH(bool, changed);
    QFETCH(bool, silent);
    QFETCH(bool, hasFile);
    QFETCH(QString, remembered);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, goAhead);
    QFETCH(int, runs);
    QFETCH(bool, saved);

    QVariantHash stored{{HideExternalChangeKey, QStringLiteral("Ignore")}};
    if (!remembered.isEmpty())
        stored.insert(UnsavedBehaviorKey, remembered);
    SaveLoadFixture f(stored);
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    if (hasFile)
        QVERIFY(saveScene(f, path));
    if (changed)
        f.addGroup(QStringLiteral("b"));
    if (QTest::currentDataTag() == QLatin1String("Save, the save fails")) {
        // A folder where the scene file was: it cannot be written.
        f.handler->stopWatcher();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    }
    f.handler->setSilent(silent);

    QString dir = f.dir.path();
    for (QString& answer : answers)
        answer.replace(QStringLiteral("%dir%"), dir);
    DialogAnswerer answerer(answers);
    QSignalSpy finished(f.handler, &SaveLoadHandler::saveFinished);
    int operationRuns = 0;
    // Once the operation runs after its save, it meets no question any more.
    bool goAheadWhenRun = false;
    const bool result = f.handler->checkForSaveBeforeOperation(
        QStringLiteral("Save first?"), [&] {
            ++operationRuns;
            goAheadWhenRun = f.handler->checkForSaveBeforeOperation(QStringLiteral("Again?"), [] {});
        });
    QCOMPARE(result, goAhead);
    const bool saveFails = QTest::currentDataTag() == QLatin1String("Save, the save fails");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), runs > 0 || saveFails ? 1 : 0, Timeout);
    QTest::qWait(50);

    QCOMPARE(answerer.asked, asked);
    if (!answerer.messages.isEmpty())
        QVERIFY(answerer.messages.first().endsWith(QStringLiteral("Save first?")));
    QCOMPARE(operationRuns, runs);
    if (runs > 0)
        QVERIFY(goAheadWhenRun);
    QCOMPARE(!f.handler->hasUnsavedChanges(), saved);
}

void TestSaveLoadLoading::loading_data()
{
    QTest::addColumn<QString>("file");    // scene, missing, corrupt, legacy
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("finished"); // per loadFinished: t success, c cancelled (discard), f failed (discard)
    QTest::addColumn<QString>("error");    // key of the error shown or logged

    using L = QStringList;
    const QString loadError = QStringLiteral("Load error");
    const int recover = SaveLoadHandler::Recover;
    QTest::newRow("plain, changes discarded") << "scene" << 0 << false << L{Question + "=Discard"} << L{Question}
                                              << "t" << "";
    QTest::newRow("plain, Cancel") << "scene" << 0 << false << L{Question + "=Cancel"} << L{Question} << "" << "";
    QTest::newRow("silent") << "scene" << 0 << true << L{} << L{} << "t" << "";
    QTest::newRow("missing file") << "missing" << 0 << false << L{Question + "=Discard"} << L{Question, "Error"}
                                  << "f" << "loadopenerr";
    // Recovery skips the question and brings back what the file holds.
    QTest::newRow("Recover") << "scene" << recover << false << L{} << L{} << "t" << "";

    QTest::newRow("corrupt, Cancel") << "corrupt" << 0 << false << L{Question + "=Discard", loadError + "=Cancel"}
                                     << L{Question, loadError} << "c" << "";
    // The cancelled load is followed by a recovery load of the same file,
    // which asks nothing about the unsaved changes.
    QTest::newRow("corrupt, Try to recover")
        << "corrupt" << 0 << false << L{Question + "=Discard", loadError + "=Try to recover"}
        << L{Question, loadError} << "ct" << "";
    // Nobody to ask: the file is not opened, whatever its format.
    QTest::newRow("corrupt, silent") << "corrupt" << 0 << true << L{} << L{} << "f" << "loadintegerr";

    QTest::newRow("legacy mismatch, Cancel") << "legacy" << 0 << false
                                             << L{Question + "=Discard", loadError + "=Cancel"}
                                             << L{Question, loadError} << "c" << "";
    QTest::newRow("legacy mismatch, Try to recover")
        << "legacy" << 0 << false << L{Question + "=Discard", loadError + "=Try to recover"}
        << L{Question, loadError, "Error"} << "cf" << "recovererror";
    // Opened anyway, the old reader finds no scene state in its bytes.
    QTest::newRow("legacy mismatch, Open anyway")
        << "legacy" << 0 << false << L{Question + "=Discard", loadError + "=Open anyway (unstable)"}
        << L{Question, loadError, "Error"} << "f" << "loaderr";
    // Nobody to ask: the file is not opened.
    QTest::newRow("legacy mismatch, silent") << "legacy" << 0 << true << L{} << L{} << "f" << "loadintegerr";
}

void TestSaveLoadLoading::loading()
{
    QFETCH(QString, file);
    QFETCH(int, options);
    QFETCH(bool, silent);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QString, finished);
    QFETCH(QString, error);

    SaveLoadFixture f({{HideExternalChangeKey, QStringLiteral("Ignore")}});
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    const QString target = f.dir.filePath(QStringLiteral("target.mrb"));
    QVERIFY(saveScene(f, path));
    if (file == QLatin1String("scene") || file == QLatin1String("corrupt")) {
        QByteArray bytes = readFile(path);
        if (file == QLatin1String("corrupt"))
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
        QVERIFY(writeFile(target, bytes));
    } else if (file == QLatin1String("legacy")) {
        QVERIFY(writeFile(target, legacySceneBytes()));
    }
    const QByteArray targetBytes = readFile(target);
    // Changes since the save, and another scene file as its own.
    f.addGroup(QStringLiteral("b"));
    QVERIFY(f.handler->hasUnsavedChanges());
    f.handler->setSilent(silent);

    if (silent && !error.isEmpty()) {
        // Without a user the error is logged, once.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Failed to verify the integrity of the file to open")));
    }
    DialogAnswerer answerer(answers);
    QSignalSpy started(f.handler, &SaveLoadHandler::loadStarted);
    QSignalSpy done(f.handler, &SaveLoadHandler::loadFinished);
    QSignalSpy paths(f.handler, &SaveLoadHandler::savePathChanged);
    f.handler->load(target, SaveLoadHandler::LoadOptions(options));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), finished.size(), Timeout);
    QTest::qWait(50); // a reload would have started by now

    QCOMPARE(answerer.asked, asked);
    QCOMPARE(started.size(), done.size());
    QString outcome;
    for (const QList<QVariant>& arguments : std::as_const(done)) {
        QCOMPARE(arguments.at(0).toString(), target);
        const bool success = arguments.at(2).toBool();
        const bool discard = arguments.at(3).toBool();
        QVERIFY(!(success && discard));
        outcome += success ? QLatin1Char('t') : QLatin1Char('f');
    }
    // A cancelled load shows no error.
    QString expectedOutcome = finished;
    expectedOutcome.replace(QLatin1Char('c'), QLatin1Char('f'));
    QCOMPARE(outcome, expectedOutcome);
    for (int i = 0; i < done.size(); ++i) {
        if (!done.at(i).at(2).toBool())
            QVERIFY(done.at(i).at(3).toBool());
    }
    // The reload after "Try to recover" and any recovery load report no
    // duration; it never counts as a measured load.
    if (finished.size() == 2 || options & SaveLoadHandler::Recover)
        QCOMPARE(done.last().at(1).toLongLong(), -1);

    if (!silent) {
        QCOMPARE(answerer.errors.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(errorKey(answerer.errors.first()), error);
    }
    QCOMPARE(readFile(target), targetBytes);
    QVERIFY(!f.handler->isActingOnBrokenSave());

    if (finished.endsWith(QLatin1Char('t'))) {
        // A recovered scene is not the file's: it counts as changed and
        // belongs to no file, so that no save can write over the damaged one.
        const bool recovered = finished.size() == 2 || options & SaveLoadHandler::Recover;
        QCOMPARE(paths.last().first().toString(), recovered ? QString() : target);
        QCOMPARE(f.handler->hasUnsavedChanges(), recovered);
        if (recovered) {
            QVERIFY(f.watcher()->files().isEmpty());
            return;
        }
        QCOMPARE(f.watcher()->files(), QStringList{target});
        // The loaded file's checksum is known, or a recovered scene is never
        // compared with the damaged file: saving over it asks nothing.
        DialogAnswerer again;
        QSignalSpy saved(f.handler, &SaveLoadHandler::saveFinished);
        f.addGroup(QStringLiteral("c"));
        f.handler->save();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, Timeout);
        QVERIFY(saved.first().at(2).toBool());
        QCOMPARE(again.asked, QStringList());
    } else if (!finished.isEmpty()) {
        // The failed file does not become the scene's file.
        for (const QList<QVariant>& arguments : std::as_const(paths))
            QVERIFY(arguments.first().toString() != target);
        QVERIFY(!f.watcher()->files().contains(target));
    } else {
        QCOMPARE(started.size(), 0);
        QVERIFY(f.handler->hasUnsavedChanges());
    }
}

void TestSaveLoadLoading::restoringAnAutoSaveDeletesIt()
{
    SaveLoadFixture f;
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    const QString autosave = f.dir.filePath(QStringLiteral("other_AutoSave.mrb"));
    QVERIFY(saveScene(f, path));
    QVERIFY(QFile::copy(path, autosave));
    f.handler->clear();

    DialogAnswerer answerer;
    QSignalSpy done(f.handler, &SaveLoadHandler::loadFinished);
    QSignalSpy paths(f.handler, &SaveLoadHandler::savePathChanged);
    f.handler->load(autosave, SaveLoadHandler::RestoreAutoSave);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    QVERIFY(done.first().at(2).toBool());
    QVERIFY(!QFile::exists(autosave));
    // The scene comes back as the scene file it was, with changes to save.
    QCOMPARE(paths.last().first().toString(), path);
    QVERIFY(f.handler->hasUnsavedChanges());
    QVERIFY(answerer.asked.isEmpty());
}

void TestSaveLoadLoading::forcedLoadRecoversOnce()
{
    SaveLoadFixture f;
    const QString path = f.dir.filePath(QStringLiteral("scene.mrb"));
    QVERIFY(saveScene(f, path));
    f.addGroup(QStringLiteral("b"));
    f.handler->setSilent(true);

    QSignalSpy done(f.handler, &SaveLoadHandler::loadFinished);
    f.handler->forceLoadNext();
    // An empty path does nothing but still uses up the request.
    f.handler->load(QString());
    f.handler->load(path);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    // Loaded as a plain load: succeeds and reports its duration.
    QVERIFY(done.first().at(2).toBool());
    QVERIFY(done.first().at(1).toLongLong() >= 0);

    QSignalSpy paths(f.handler, &SaveLoadHandler::savePathChanged);
    f.handler->forceLoadNext();
    f.handler->load(path);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, Timeout);
    // Recovered as "Try to recover" does, with no duration, and belonging
    // to no file.
    QVERIFY(done.last().at(2).toBool());
    QCOMPARE(done.last().at(1).toLongLong(), -1);
    QCOMPARE(paths.last().first().toString(), QString());
}

QTEST_MAIN(TestSaveLoadLoading)
#include "tst_saveloadloading.moc"
