// Offering the autosaves of earlier runs. Other instances are real local
// servers: a running one lives on a thread of its own so that it answers the
// blocking "ping" of the scan, a newly started one (the stand-in for the
// process a restore launches) lives on the test's thread and answers the
// dialog's asynchronous questions. Autosaves are real store databases.

#include "app/saveload/autosaverecoverydialog.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/tabledefinitions.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/widgets/treeview.h"
#include "tests/store/testutil_interruptedwrite.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using Entry = AutoSaveRecoveryDialog::AutoSaveRestoreEntry;

namespace {

// Registered once during static initialisation, before a test runs. getFileInfo passes it as the
// specific code beside Error::DatabaseLocked, the kind of error under which the dialog shows an
// entry as locked instead of corrupt.
const Error::Code testLockedCode =
    Error::_registerErrorMessage("recoverytestlocked", TrString(QString(), QStringLiteral("%0")));

// The real store, except that the files it is told about read as locked by
// another process, as SQLite reports a busy database.
class ProbedStore : public SceneSerializerSqlite
{
public:
    using SceneSerializerSqlite::SceneSerializerSqlite;

    Result<FileInfo> getFileInfo(QString path) override
    {
        // The match is on the exact string, so a test must append the path as autoSavePath()
        // builds it. Another spelling of the same file would fall through to the real store and
        // read as healthy.
        if (lockedPaths.contains(path))
            return Result<FileInfo>(
                Error(Error::DatabaseLocked, testLockedCode, {QStringLiteral("database is locked")}));
        return SceneSerializerSqlite::getFileInfo(path);
    }

    // The dialog reads file information in its constructor, so a path has to be in here before the
    // dialog is built.
    QStringList lockedPaths;
};

// Another instance that runs and answers, on its own thread.
class RunningInstance
{
public:
    explicit RunningInstance(QThreadPool& pool)
        : server(std::make_unique<LocalServer>(pool))
    {
        // The server is made on the test's thread and pushed to its new home before that thread
        // starts. From then on the thread's event loop serves it, even while the test's thread is
        // blocked inside the scan.
        server->moveToThread(&thread);
        thread.start();
    }
    // An object can be pushed to another thread only from the thread it lives in, so the server
    // sends itself back from its own event loop. The blocking call makes sure this has happened
    // before quit() ends that loop; the server is then destroyed on the test's thread.
    ~RunningInstance()
    {
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            server.get(), [this, home] { server->moveToThread(home); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QString key() const { return server->getKey(); }

private:
    // Declared before the server so that it is destroyed after it; by then the destructor has
    // already waited for the thread to finish.
    QThread thread;
    std::unique_ptr<LocalServer> server;
};

// Encodes an answer to "loadedAutoSave" as QDataStream writes a bool: one byte, 1 or 0. The stream
// writes straight into the array, so the bytes are complete on return.
QByteArray boolReply(bool value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << value;
    return bytes;
}

// Gives a key of 32 equal characters, so fakeKey('a') leads to a file named "aaa…a_AutoSave.mrb".
// No server is started under such a key, which makes its owner look gone unless a test holds the
// lock.
QString fakeKey(char digit)
{
    return QString(32, QLatin1Char(digit));
}

// How the owner of an autosave appears to the scan. Running answers the ping; SilentHoldingLock
// has no server, but its lock is held; GoneWithStaleLock has a lock file that nobody holds;
// GoneWithoutLock has neither.
enum class Owner { Self, Running, SilentHoldingLock, GoneWithoutLock, GoneWithStaleLock };
// What the autosave holds. OlderThanScene and NewerThanScene differ only in which of the two files
// is set back by 60 seconds; MarkupInScenePath names a scene that is not created on disk.
enum class Content { Unsaved, Empty, Saved, Corrupt, Locked, OlderThanScene, NewerThanScene, MarkupInScenePath };

// Runs an action once the dialog runs its modal loop with its rows filled.
void whenShown(AutoSaveRecoveryDialog& dialog, std::function<void()> action)
{
    // The dialog is both parent and context of the timer, so the poll cannot fire into a dialog
    // that has gone.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, action] {
        // Both conditions are needed: the rows are filled from the event loop some time after
        // construction, and a click needs the dialog to be the active modal window.
        if (QApplication::activeModalWidget() != &dialog || dialog.getModel()->rowCount() == 0)
            return;
        // Stopped before the action runs, because actions open questions or wait with QTRY macros.
        // Those spin the event loop, and a poll still running could start the action a second time
        // from inside itself.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
    // A failed check inside the action must not leave the test hanging.
    QTimer::singleShot(20000, &dialog, [] {
        // Closing one modal window may uncover another below it, such as the dialog under its
        // question. The limit of five keeps a window that refuses to close from turning this into
        // an endless loop.
        for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i)
            QApplication::activeModalWidget()->close();
    });
}

// Answers the next question dialog with the button of that text.
void answerQuestion(const QString& button, int* asked = nullptr)
{
    // Arm this before the click that raises the question, since the click does not return until
    // the question is answered. The timer has no parent and polls until a ConfirmDialog appears,
    // so call it only where a question is certain to come.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, button, asked] {
        auto* question = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!question)
            return;
        poll->stop();
        poll->deleteLater();
        if (asked)
            ++*asked;
        // A text that matches no button rejects the question. A wrong expectation then shows up as
        // a failed check instead of a test that waits for ever.
        if (DialogButton* b = question->getButton(button))
            b->click();
        else
            question->reject();
    });
    poll->start();
}

// Column 2 holds the restore button. visualRect() is in viewport coordinates, hence the click on
// the viewport, and it needs a laid-out table, so call this from within whenShown().
void clickRestore(AutoSaveRecoveryDialog& dialog, int row)
{
    QTreeView* table = dialog.getTable();
    const QRect cell = table->visualRect(dialog.getModel()->index(row, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Finds the row by the entry behind its button, for tests whose files are written too close
// together for a fixed order. Gives -1 when the path is not offered, or when the rows have not
// been filled yet.
int rowOf(AutoSaveRecoveryDialog& dialog, const QString& path)
{
    QStandardItemModel* model = dialog.getModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 2).data(AutoSaveRecoveryDialog::EntryRole).value<Entry*>()->path == path)
            return row;
    }
    return -1;
}

} // namespace

// The settings and the action handler last for the whole run, while the server and the store are
// made anew around each data row, since QtTest calls init() and cleanup() per row. The helpers
// that build paths therefore work only between those two calls.
class TestAutoSaveRecoveryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scanOffersOnlyWhatIsWorthRecovering_data();
    void scanOffersOnlyWhatIsWorthRecovering();
    void interruptedWriteIsUndoneAndOffered();
    void entriesKeepListingOrderAndNumberedNames();
    void stateIconsTakeTheStyleColours();
    void restoreHere_data();
    void restoreHere();
    void restoreElsewhere_data();
    void restoreElsewhere();
    void unconfirmedRestoreIsOfferedAgain_data();
    void unconfirmedRestoreIsOfferedAgain();
    void dialogGoesWhileAQuestionIsOnItsWay();
    void discard_data();
    void discard();
    void failedDiscardIsReportedAndTheRestGoes();

private:
    QString root() const { return own->getTempFolderPath(); }
    // The part before the underscore is the key of the owning instance, by which the scan decides
    // whom to ask. With own's key the file counts as this instance's autosave.
    QString autoSavePath(const QString& key) const { return root() + QLatin1Char('/') + key + "_AutoSave.mrb"; }
    void writeStore(const QString& path, bool hasItem, bool saved, const QString& scenePath);
    QString writeScene(const QString& name);
    void age(const QString& path, int seconds);

    // Declared ahead of the server and the store so that it outlives them; the server keeps using
    // the pool it was given.
    QThreadPool pool;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<LocalServer> own;
    std::unique_ptr<ProbedStore> store;
    // Not reset between tests, so that a connection name is never used twice in a run.
    int databaseCount = 0;
};

void TestAutoSaveRecoveryDialog::initTestCase()
{
    dir = std::make_unique<QTemporaryDir>();
    settingsStore = std::make_unique<SettingsStore>(nullptr, dir->filePath(QStringLiteral("settings.ini")));
    settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
    // The global pointer does not own the handler. The unique_ptr member does, and it keeps the
    // handler alive until the test object itself goes.
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
}

void TestAutoSaveRecoveryDialog::init()
{
    // Nothing of one test may look like a leftover to the next.
    QDir shared(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo"));
    if (shared.exists())
        QVERIFY(shared.removeRecursively());
    // Built only after the shared folder has been emptied. The store works on this server, so the
    // server comes first here and goes last in cleanup().
    own = std::make_unique<LocalServer>(pool);
    store = std::make_unique<ProbedStore>(*own, nullptr);
}

void TestAutoSaveRecoveryDialog::cleanup()
{
    store.reset();
    own.reset();
}

// Builds an autosave as a store on disk would leave it: the migrated schema, one item if asked
// for, and one metadata row with the saved flag and the path of the scene. No item makes an empty
// scene; saved = true makes one that needs no recovery.
void TestAutoSaveRecoveryDialog::writeStore(const QString& path, bool hasItem, bool saved, const QString& scenePath)
{
    const QString name = QStringLiteral("fixture%1").arg(++databaseCount);
    {
        // The block ends the life of the database handle and the query before removeDatabase()
        // below, which needs the connection to be out of use. A failed QVERIFY leaves only this
        // helper, skipping that removal; the numbered names keep the next call clear of such a
        // leftover connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // The result reports an error by being valid, so an invalid one means that the schema was
        // set up.
        QVERIFY(!migrateDb(db, SceneSerializerSqlite::DBType::Disk).isValid());
        QSqlQuery query(db);
        if (hasItem)
            QVERIFY(query.exec(QStringLiteral("INSERT INTO items (id, name) VALUES (1, 'image')")));
        query.prepare(QStringLiteral(
            "INSERT INTO metadata (id, application_version, saved, last_load_path) VALUES (1, '2.0.3', ?, ?)"));
        query.addBindValue(saved ? 1 : 0);
        query.addBindValue(scenePath);
        QVERIFY(query.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Only the file's existence and modification time matter here, not its five bytes. The directory
// lasts for the whole run, so the same scene file is reused from row to row, but writing it again
// renews its time.
QString TestAutoSaveRecoveryDialog::writeScene(const QString& name)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("scene");
    return path;
}

// Call this after the last write to the file, because a later write would set the modification
// time back to now. For example, writeStore() followed by age(path, 60) gives a file one minute
// older than a scene written just before.
void TestAutoSaveRecoveryDialog::age(const QString& path, int seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

void TestAutoSaveRecoveryDialog::scanOffersOnlyWhatIsWorthRecovering_data()
{
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<Content>("content");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("restorable");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tooltipPart");

    // Named so that the rows read as words: "!listed << !kept" is an autosave that the scan
    // deletes without offering it. For rows that are not listed, the test returns before it looks
    // at state, restorable, title or tooltipPart, so their values there are fillers.
    const bool listed = true;
    const bool kept = true;
    QTest::newRow("own autosave") << Owner::Self << Content::Unsaved << !listed << kept << 0 << false << ""
                                  << "";
    QTest::newRow("running owner") << Owner::Running << Content::Unsaved << !listed << kept << 0 << false << ""
                                   << "";
    // The owner counts before the content: the same saved scene is deleted further down, where its
    // owner is gone, but here it has to stay.
    QTest::newRow("running owner, saved scene")
        << Owner::Running << Content::Saved << !listed << kept << 0 << false << "" << "";
    QTest::newRow("silent owner holding its lock")
        << Owner::SilentHoldingLock << Content::Unsaved << !listed << kept << 0 << false << "" << "";
    QTest::newRow("silent owner holding its lock, empty scene")
        << Owner::SilentHoldingLock << Content::Empty << !listed << kept << 0 << false << "" << "";
    QTest::newRow("empty scene") << Owner::GoneWithoutLock << Content::Empty << !listed << !kept << 0 << false
                                 << "" << "";
    QTest::newRow("saved scene") << Owner::GoneWithStaleLock << Content::Saved << !listed << !kept << 0 << false
                                 << "" << "";
    QTest::newRow("unsaved scene") << Owner::GoneWithoutLock << Content::Unsaved << listed << kept
                                   << int(Entry::None) << true << "Unsaved " << "<b>Location</b>";
    QTest::newRow("unsaved scene, stale lock file")
        << Owner::GoneWithStaleLock << Content::Unsaved << listed << kept << int(Entry::None) << true << "Unsaved "
        << "<b>Size</b>";
    // Corrupt and locked files are listed although they cannot be restored. Being unreadable is no
    // reason for the scan to delete them.
    QTest::newRow("corrupt") << Owner::GoneWithoutLock << Content::Corrupt << listed << kept << int(Entry::Corrupt)
                             << false << "Unknown (Corrupt) " << "This autosave contains errors:";
    QTest::newRow("locked") << Owner::GoneWithoutLock << Content::Locked << listed << kept << int(Entry::Locked)
                            << false << "Unknown (Locked) " << "read/write:<br>Database is locked";
    QTest::newRow("older than its scene file")
        << Owner::GoneWithoutLock << Content::OlderThanScene << listed << kept << int(Entry::OlderThanSaveFile)
        << true << "scene.mrb" << "This autosave is older than the existing save file.";
    QTest::newRow("newer than its scene file")
        << Owner::GoneWithoutLock << Content::NewerThanScene << listed << kept << int(Entry::None) << true
        << "scene.mrb" << "scene.mrb";
    // The title is plain text and keeps the tag as it is, while the tooltip is rich text and needs
    // it escaped. Unescaped, the "<i>" would vanish into formatting.
    QTest::newRow("markup in the scene path is shown as text")
        << Owner::GoneWithoutLock << Content::MarkupInScenePath << listed << kept << int(Entry::None) << true
        << "<i>scene.mrb" << "&lt;i&gt;scene.mrb";
}

void TestAutoSaveRecoveryDialog::scanOffersOnlyWhatIsWorthRecovering()
{
    QFETCH(Owner, owner);
    QFETCH(Content, content);
    QFETCH(bool, listed);
    QFETCH(bool, kept);
    QFETCH(int, state);
    QFETCH(bool, restorable);
    QFETCH(QString, title);
    QFETCH(QString, tooltipPart);

    std::unique_ptr<RunningInstance> running;
    std::unique_ptr<QLockFile> heldLock;
    QString key = fakeKey('a');
    switch (owner) {
    case Owner::Self:
        key = own->getKey();
        break;
    case Owner::Running:
        running = std::make_unique<RunningInstance>(pool);
        key = running->key();
        break;
    case Owner::SilentHoldingLock:
        // The lock belongs to the test itself and is held until the function returns, so it covers
        // the scan. Nothing answers under this key; the lock alone has to protect the autosave.
        heldLock = std::make_unique<QLockFile>(root() + QLatin1Char('/') + key + ".lock");
        QVERIFY(heldLock->tryLock(0));
        break;
    case Owner::GoneWithStaleLock: {
        QFile lock(root() + QLatin1Char('/') + key + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The three lines follow QLockFile's layout of process id, application name and host name.
        // No lock is held on the file, so its mere existence must not pass for a living owner.
        lock.write("2147483000\nmirabo\nhost\n");
        break;
    }
    case Owner::GoneWithoutLock:
        break;
    }

    const QString path = autoSavePath(key);
    switch (content) {
    case Content::Unsaved:
        writeStore(path, true, false, QString());
        break;
    case Content::Empty:
        writeStore(path, false, false, QString());
        break;
    case Content::Saved:
        writeStore(path, true, true, writeScene(QStringLiteral("scene.mrb")));
        break;
    case Content::Corrupt: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes without SQLite's header, so the file cannot be opened as a database.
        file.write(QByteArray(4096, 'x'));
        break;
    }
    case Content::Locked:
        writeStore(path, true, false, QString());
        // The database itself is sound. Only the store's answer makes it locked, and the file
        // stays free for the checks afterwards.
        store->lockedPaths.append(path);
        break;
    case Content::OlderThanScene:
        writeStore(path, true, false, writeScene(QStringLiteral("scene.mrb")));
        age(path, 60);
        break;
    case Content::NewerThanScene: {
        const QString scene = writeScene(QStringLiteral("scene.mrb"));
        // The scene is set back before the autosave is written, which leaves the autosave about 60
        // seconds newer.
        age(scene, 60);
        writeStore(path, true, false, scene);
        break;
    }
    case Content::MarkupInScenePath:
        writeStore(path, true, false, dir->filePath(QStringLiteral("<i>scene.mrb")));
        break;
    }
    // A leftover journal goes with its database, or it stays for ever.
    QFile journal(path + "-journal");
    // An empty journal holds nothing to roll back, so reading a kept autosave leaves it in place.
    // That lets the check below expect the journal to share the fate of its database.
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();

    // The constructor does the whole scan, including the deletions, so the files and locks must be
    // ready before this line and can be checked right after it.
    AutoSaveRecoveryDialog dialog(*own, *store);

    QCOMPARE(QFile::exists(path), kept);
    QCOMPARE(QFile::exists(path + "-journal"), kept);
    if (!listed) {
        QVERIFY(dialog.getEntries().isEmpty());
        // No whenShown() is armed here: with nothing to offer, exec() has to return by itself
        // instead of waiting for a user.
        QCOMPARE(dialog.exec(), 0);
        return;
    }
    QCOMPARE(dialog.getEntries().size(), 1);
    const Entry* entry = dialog.getEntries().first();
    QCOMPARE(entry->path, path);
    QCOMPARE(int(entry->state), state);
    QCOMPARE(entry->restorable, restorable);
    QVERIFY2(entry->title.startsWith(title), qPrintable(entry->title));
    QVERIFY2(entry->description.contains(tooltipPart), qPrintable(entry->description));

    // The rows come from the event loop; a row without a restorable
    // autosave offers no button.
    QCOMPARE(dialog.getModel()->rowCount(), 0);
    QTRY_COMPARE(dialog.getModel()->rowCount(), 1);
    const QModelIndex button = dialog.getModel()->index(0, 2);
    // Compares pointers: the row refers to the dialog's own entry and not to a copy, so changes to
    // an entry's flags are seen from both sides.
    QCOMPARE(button.data(AutoSaveRecoveryDialog::EntryRole).value<Entry*>(), entry);
    QCOMPARE(button.data(AutoSaveRecoveryDialog::DisabledRole).toBool(), !restorable);
    QCOMPARE(dialog.getModel()->index(0, 0).data().toString(), entry->title);
}

void TestAutoSaveRecoveryDialog::interruptedWriteIsUndoneAndOffered()
{
    // An instance killed in the middle of a write to its autosave.
    const QString path = autoSavePath(fakeKey('a'));
    writeStore(path, true, false, QString());
    QVERIFY(interruptWrite(path));

    AutoSaveRecoveryDialog dialog(*own, *store);
    QCOMPARE(dialog.getEntries().size(), 1);
    const Entry* entry = dialog.getEntries().first();
    QCOMPARE(int(entry->state), int(Entry::None));
    QVERIFY(entry->restorable);
    QVERIFY2(entry->title.startsWith(QStringLiteral("Unsaved ")), qPrintable(entry->title));
    // Its row shows the whole title, size included.
    dialog.show();
    // Column widths mean something only once the window has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeView* table = dialog.getTable();
    const int needed = table->sizeHintForIndex(dialog.getModel()->index(0, 0)).width();
    QVERIFY2(needed <= table->columnWidth(0),
             qPrintable(QStringLiteral("%1 needs %2, has %3").arg(entry->title).arg(needed).arg(table->columnWidth(0))));
    dialog.hide();

    // The write was undone: the file holds what was committed, whole.
    QVERIFY(!QFile::exists(path + "-journal"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("interrupted"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // A sound database answers integrity_check with the single row "ok"; damage would come as
        // other text.
        QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM items")));
        QStringList names;
        while (query.next())
            names.append(query.value(0).toString());
        // 'image' is the one item that writeStore() committed. Another name beside it, or none,
        // would mean that the rollback was incomplete.
        QCOMPARE(names, QStringList{QStringLiteral("image")});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("interrupted"));
}

void TestAutoSaveRecoveryDialog::entriesKeepListingOrderAndNumberedNames()
{
    // Newest first; the store's numbered form belongs to its instance too,
    // and a name without an instance key is no autosave of this program.
    const QString newest = root() + "/" + fakeKey('b') + "_0-AutoSave.mrb";
    const QString oldest = autoSavePath(fakeKey('c'));
    const QString stray = root() + "/strayAutoSave.mrb";
    writeStore(oldest, true, false, QString());
    writeStore(newest, true, false, QString());
    writeStore(stray, true, false, QString());
    // The times are now for newest, 60 seconds back for stray and 120 for oldest. Were the stray
    // taken for an autosave, it would land between the two and upset both the count and the order.
    age(oldest, 120);
    age(stray, 60);

    AutoSaveRecoveryDialog dialog(*own, *store);
    QCOMPARE(dialog.getEntries().size(), 2);
    QCOMPARE(dialog.getEntries().at(0)->path, newest);
    QCOMPARE(dialog.getEntries().at(1)->path, oldest);
    // Not offering the stray is not enough: the scan must not delete it as a worthless autosave
    // either.
    QVERIFY(QFile::exists(stray));
    QTRY_COMPARE(dialog.getModel()->rowCount(), 2);
    QCOMPARE(dialog.getHeaderLabel()->text(),
             QStringLiteral("The following files can be recovered from the autosave folder. Restore or discard them."));
    QCOMPARE(dialog.getDiscardButton()->text(), QStringLiteral("Discard all"));
    // Typing a title's first letters finds its row.
    QTest::keyClicks(dialog.getTable(), QStringLiteral("uns"));
    QVERIFY(dialog.getTable()->selectionModel()->isSelected(dialog.getModel()->index(0, 0)));
}

void TestAutoSaveRecoveryDialog::stateIconsTakeTheStyleColours()
{
    const QString older = autoSavePath(fakeKey('a'));
    const QString corrupt = autoSavePath(fakeKey('b'));
    writeStore(older, true, false, writeScene(QStringLiteral("scene.mrb")));
    age(older, 60);
    QFile file(corrupt);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    qApp->setStyleSheet(QStringLiteral("AutoSaveRecoveryDialog { qproperty-warningColor: #ff8000; "
                                       "qproperty-errorColor: #e00000; }"));

    AutoSaveRecoveryDialog dialog(*own, *store);
    // Filled before the dialog is ever shown.
    QTRY_COMPARE(dialog.getModel()->rowCount(), 2);
    // The colours are already stored in the model, so the style sheet can go before the
    // comparisons. A failing one then does not leave it behind for later tests.
    qApp->setStyleSheet(QString());
    QStandardItemModel* model = dialog.getModel();
    const QModelIndex warning = model->index(rowOf(dialog, older), 1);
    const QModelIndex failure = model->index(rowOf(dialog, corrupt), 1);
    QCOMPARE(warning.data(AutoSaveRecoveryDialog::IconPathRole).toString(),
             QStringLiteral(":/icons/warning_circle.svg"));
    QCOMPARE(warning.data(Qt::ForegroundRole).value<QColor>(), QColor(0xff, 0x80, 0x00));
    QCOMPARE(failure.data(AutoSaveRecoveryDialog::IconPathRole).toString(), QStringLiteral(":/icons/failed.svg"));
    QCOMPARE(failure.data(Qt::ForegroundRole).value<QColor>(), QColor(0xe0, 0x00, 0x00));
}

void TestAutoSaveRecoveryDialog::restoreHere_data()
{
    // The result column is what exec() returns: 10 when this instance is to load the autosave
    // itself, 0 when the dialog is rejected. Restores handed to other instances end with 1, as
    // restoreElsewhere() checks.
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("questions");

    QTest::newRow("plain") << false << "" << 10 << 0;
    QTest::newRow("older, confirmed") << true << "Restore" << 10 << 1;
    QTest::newRow("older, cancelled") << true << "Cancel" << 0 << 1;
}

void TestAutoSaveRecoveryDialog::restoreHere()
{
    QFETCH(bool, older);
    QFETCH(QString, answer);
    QFETCH(int, result);
    QFETCH(int, questions);

    const QString path = autoSavePath(fakeKey('a'));
    writeStore(path, true, false, older ? writeScene(QStringLiteral("scene.mrb")) : QString());
    if (older)
        age(path, 60);

    // With a single entry the restore goes to this instance through recoverInstantRequested. Tests
    // that need a second instance therefore write two autosaves.
    AutoSaveRecoveryDialog dialog(*own, *store);
    QSignalSpy here(&dialog, &AutoSaveRecoveryDialog::recoverInstantRequested);
    QSignalSpy elsewhere(&dialog, &AutoSaveRecoveryDialog::recoverRequested);
    int asked = 0;
    whenShown(dialog, [&] {
        QCOMPARE(dialog.getHeaderLabel()->text(),
                 QStringLiteral("The following file can be recovered from the autosave folder. "
                                "Restore or discard it."));
        QCOMPARE(dialog.getDiscardButton()->text(), QStringLiteral("Discard"));
        if (older)
            answerQuestion(answer, &asked);
        clickRestore(dialog, 0);
        // Clicking returns only after the question, if there was one, has been answered. A dialog
        // still visible at this point means that the restore was cancelled.
        if (dialog.isVisible()) {
            // Refused: the row is offered as before, and Ask later leaves.
            QCOMPARE(dialog.getModel()->rowCount(), 1);
            QVERIFY(!dialog.getModel()->index(0, 2).data(AutoSaveRecoveryDialog::BusyRole).toBool());
            dialog.reject();
        }
    });

    QCOMPARE(dialog.exec(), result);
    QCOMPARE(asked, questions);
    QCOMPARE(elsewhere.size(), 0);
    QCOMPARE(here.size(), result == 10 ? 1 : 0);
    if (result == 10) {
        QCOMPARE(here.first().first().value<Entry*>()->path, path);
        QVERIFY(dialog.getEntries().first()->restored);
    }
    // The instance that restores it removes it after loading.
    QVERIFY(QFile::exists(path));
}

void TestAutoSaveRecoveryDialog::restoreElsewhere_data()
{
    // The finish column is the text of the button that ends the dialog, and removed names the keys
    // of the autosaves that must be gone afterwards.
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QStringList>("removed");

    QTest::newRow("one of two, then Ask later") << 1 << "Ask later" << QStringList();
    QTest::newRow("one of two, then Discard all") << 1 << "Discard" << QStringList{"b"};
    QTest::newRow("both: the dialog closes itself") << 2 << "" << QStringList();
}

void TestAutoSaveRecoveryDialog::restoreElsewhere()
{
    QFETCH(int, confirmed);
    QFETCH(QString, finish);
    QFETCH(QStringList, removed);

    const QString first = autoSavePath(fakeKey('a'));
    const QString second = autoSavePath(fakeKey('b'));
    writeStore(first, true, false, QString());
    writeStore(second, true, false, QString());
    // Puts the second autosave below the first, so row 0 is the first one until it has been
    // restored.
    age(second, 60);

    AutoSaveRecoveryDialog dialog(*own, *store);
    dialog.setRetryInterval(20);
    QCOMPARE(dialog.getEntries().size(), 2);
    std::vector<std::unique_ptr<LocalServer>> started;
    QStringList launched;
    connect(&dialog, &AutoSaveRecoveryDialog::recoverRequested, this, [&](Entry* entry) {
        launched.append(entry->path);
        auto instance = std::make_unique<LocalServer>(pool);
        const QString path = entry->path;
        // It confirms only after a few questions, as a real start takes a while.
        auto questions = std::make_shared<int>(0);
        instance->registerCommandHandler(QStringLiteral("loadedAutoSave"), instance.get(),
                                         [path, questions](const QByteArray& payload, LocalCommandHandler* handler) {
                                             // Answers no twice and yes from the third question
                                             // on, and only for the path that was asked for. The
                                             // dialog has to keep asking after a no, so this needs
                                             // MaxRestoreAttempts to be at least 3.
                                             handler->write(boolReply(++*questions >= 3
                                                                      && QString::fromUtf8(payload) == path));
                                             handler->finish();
                                         });
        // The instances must stay alive after the slot returns, because the dialog goes on asking
        // them until one confirms.
        started.push_back(std::move(instance));
    });

    whenShown(dialog, [&] {
        clickRestore(dialog, 0);
        QTRY_VERIFY(dialog.getModel()->index(0, 2).data(AutoSaveRecoveryDialog::BusyRole).toBool());
        QTRY_COMPARE(dialog.getModel()->rowCount(), 1);
        QCOMPARE(dialog.getHeaderLabel()->text(),
                 QStringLiteral("The following file can be recovered from the autosave folder. "
                                "Restore or discard it."));
        QCOMPARE(dialog.getDiscardButton()->text(), QStringLiteral("Discard"));
        if (confirmed == 2) {
            // Row 0 is now the second autosave, as the first one's row has gone. Though one row is
            // left, this restore goes to another instance too: the dialog still holds two entries.
            clickRestore(dialog, 0);
            return; // the last confirmation accepts the dialog
        }
        if (finish == "Discard")
            answerQuestion(QStringLiteral("Discard"));
        for (DialogButton* button : dialog.findChildren<DialogButton*>()) {
            if (button->text() == finish)
                button->click();
        }
    });

    // One confirmed restore is enough for 1, even if the dialog is then left with "Ask later" or
    // the rest is discarded.
    QCOMPARE(dialog.exec(), 1);
    QCOMPARE(launched.size(), confirmed);
    QCOMPARE(launched.first(), first);
    // Restored autosaves lose their row but stay among the entries, marked as restored.
    for (const Entry* entry : dialog.getEntries())
        QCOMPARE(entry->restored, launched.contains(entry->path));
    QCOMPARE(QFile::exists(first), true);
    QCOMPARE(QFile::exists(second), !removed.contains("b"));
}

void TestAutoSaveRecoveryDialog::unconfirmedRestoreIsOfferedAgain_data()
{
    QTest::addColumn<bool>("instanceStarts");
    QTest::newRow("a new instance answers no") << true;
    QTest::newRow("no instance ever appears") << false;
}

void TestAutoSaveRecoveryDialog::unconfirmedRestoreIsOfferedAgain()
{
    QFETCH(bool, instanceStarts);

    writeStore(autoSavePath(fakeKey('a')), true, false, QString());
    writeStore(autoSavePath(fakeKey('b')), true, false, QString());

    AutoSaveRecoveryDialog dialog(*own, *store);
    dialog.setRetryInterval(10);
    std::vector<std::unique_ptr<LocalServer>> started;
    int requests = 0;
    int questions = 0;
    connect(&dialog, &AutoSaveRecoveryDialog::recoverRequested, this, [&](Entry*) {
        ++requests;
        if (!instanceStarts)
            return;
        auto instance = std::make_unique<LocalServer>(pool);
        instance->registerCommandHandler(QStringLiteral("loadedAutoSave"), instance.get(),
                                         [&questions](const QByteArray&, LocalCommandHandler* handler) {
                                             ++questions;
                                             handler->write(boolReply(false));
                                             handler->finish();
                                         });
        started.push_back(std::move(instance));
    });

    whenShown(dialog, [&] {
        const QModelIndex button = dialog.getModel()->index(0, 2);
        Entry* entry = button.data(AutoSaveRecoveryDialog::EntryRole).value<Entry*>();
        clickRestore(dialog, 0);
        // The request is made during the click itself, so it can be checked without waiting.
        QCOMPARE(requests, 1);
        QVERIFY(entry->restoring);
        QVERIFY(button.data(AutoSaveRecoveryDialog::BusyRole).toBool());
        // A busy row takes no second click.
        clickRestore(dialog, 0);
        QCOMPARE(requests, 1);

        QTRY_VERIFY(!entry->restoring);
        QVERIFY(!button.data(AutoSaveRecoveryDialog::BusyRole).toBool());
        // The count starts afresh once the dialog has given up, so another try gets the full
        // number of attempts.
        QCOMPARE(entry->attempts, 0);
        QVERIFY(!entry->restored);
        // An instance that says no is asked up to the limit. With no instance nobody receives a
        // question, yet the dialog has to give up in that case too.
        QCOMPARE(questions, instanceStarts ? AutoSaveRecoveryDialog::MaxRestoreAttempts : 0);
        QCOMPARE(dialog.getModel()->rowCount(), 2);

        // Offered again: the button takes a click, by mouse or key.
        dialog.getTable()->setFocus();
        dialog.getTable()->setCurrentIndex(button);
        QTest::keyClick(dialog.getTable(), Qt::Key_Space);
        QCOMPARE(requests, 2);
        QVERIFY(entry->restoring);
        dialog.reject();
    });

    QCOMPARE(dialog.exec(), 0);
    // A finished dialog polls no more (a question already on its way may
    // still arrive).
    QTest::qWait(50);
    const int asked = questions;
    // The first wait lets questions under way arrive. This one spans ten retry intervals of 10 ms,
    // in which a dialog still polling would raise the count.
    QTest::qWait(100);
    QCOMPARE(questions, asked);
}

void TestAutoSaveRecoveryDialog::dialogGoesWhileAQuestionIsOnItsWay()
{
    writeStore(autoSavePath(fakeKey('a')), true, false, QString());
    writeStore(autoSavePath(fakeKey('b')), true, false, QString());

    // The new instance takes the question and keeps the answer to itself.
    std::unique_ptr<LocalServer> silent;
    int questions = 0;
    {
        AutoSaveRecoveryDialog dialog(*own, *store);
        dialog.setRetryInterval(10);
        connect(&dialog, &AutoSaveRecoveryDialog::recoverRequested, this, [&](Entry*) {
            silent = std::make_unique<LocalServer>(pool);
            // The handler neither writes nor finishes, which keeps the conversation open for as
            // long as the server lives.
            silent->registerCommandHandler(QStringLiteral("loadedAutoSave"), silent.get(),
                                           [&questions](const QByteArray&, LocalCommandHandler*) { ++questions; });
        });
        whenShown(dialog, [&] {
            clickRestore(dialog, 0);
            QTRY_VERIFY_WITH_TIMEOUT(questions > 0, 30000);
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), 0);
        // The dialog goes with its question still open: the end of that
        // conversation must not answer into it.
    }
    // The server outlives the dialog on purpose. Events run once with the conversation open and
    // once after the reset has ended it. There is no comparison to make: an answer delivered to
    // the destroyed dialog would show as a crash.
    QTest::qWait(20);
    silent.reset();
    QTest::qWait(20);
}

void TestAutoSaveRecoveryDialog::discard_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("confirmed") << "Discard";
    QTest::newRow("cancelled") << "Cancel";
}

void TestAutoSaveRecoveryDialog::discard()
{
    QFETCH(QString, answer);

    const QString unsaved = autoSavePath(fakeKey('a'));
    const QString corrupt = autoSavePath(fakeKey('b'));
    const QString locked = autoSavePath(fakeKey('c'));
    const QString restoring = autoSavePath(fakeKey('d'));
    writeStore(unsaved, true, false, QString());
    {
        QFile file(corrupt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    writeStore(locked, true, false, QString());
    store->lockedPaths.append(locked);
    writeStore(restoring, true, false, QString());

    AutoSaveRecoveryDialog dialog(*own, *store);
    // The restore stays unconfirmed for as long as the test runs.
    dialog.setRetryInterval(60000);
    QCOMPARE(dialog.getEntries().size(), 4);
    int asked = 0;
    whenShown(dialog, [&] {
        // Starts a restore first, so that the discard meets an entry that is busy. The row is
        // looked up because the four files were written almost at once.
        clickRestore(dialog, rowOf(dialog, restoring));
        answerQuestion(answer, &asked);
        dialog.getDiscardButton()->click();
        if (dialog.isVisible()) {
            QCOMPARE(dialog.getModel()->rowCount(), 4);
            dialog.reject();
        }
    });

    QCOMPARE(dialog.exec(), 0);
    // One question covers all the entries, however many files are to go.
    QCOMPARE(asked, 1);
    const bool discarded = answer == "Discard";
    QCOMPARE(QFile::exists(unsaved), !discarded);
    // A corrupt autosave is deleted on request, unlike a locked one, whose content may still be
    // readable later.
    QCOMPARE(QFile::exists(corrupt), !discarded);
    // Unreadable now is not lost: it is offered again next time.
    QVERIFY(QFile::exists(locked));
    QVERIFY(QFile::exists(restoring));
}

void TestAutoSaveRecoveryDialog::failedDiscardIsReportedAndTheRestGoes()
{
    const QString blocked = autoSavePath(fakeKey('a'));
    const QString other = autoSavePath(fakeKey('b'));
    writeStore(blocked, true, false, QString());
    writeStore(other, true, false, QString());

    AutoSaveRecoveryDialog dialog(*own, *store);
    QCOMPARE(dialog.getEntries().size(), 2);
    // Something that cannot be removed now stands where the autosave was.
    QVERIFY(QFile::remove(blocked));
    // A directory with something in it now bears the autosave's name, and removing a file cannot
    // remove that.
    QVERIFY(QDir().mkpath(blocked + "/inside"));

    QList<Error> shown;
    ErrorDialog::setErrorCallback([&shown](const Error& error) { shown.append(error); });
    auto* closer = new QTimer(&dialog);
    closer->setInterval(5);
    // The callback only records the error; the modal dialog still has to be accepted for exec() to
    // go on. answerQuestion() does not interfere, as it reacts to a ConfirmDialog alone.
    connect(closer, &QTimer::timeout, &dialog, [] {
        if (auto* error = qobject_cast<ErrorDialog*>(QApplication::activeModalWidget()))
            error->accept();
    });
    closer->start();
    whenShown(dialog, [&] {
        answerQuestion(QStringLiteral("Discard"));
        dialog.getDiscardButton()->click();
    });

    QCOMPARE(dialog.exec(), 0);
    // Taken back before the comparisons, because the callback refers to a local list and a failed
    // check would leave the function at once.
    ErrorDialog::setErrorCallback(nullptr);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().code().toString(), QStringLiteral("autosavediscerr"));
    // The failures are gathered under one error with an entry for each file. The blocked path is
    // reported there, and the other autosave is still deleted.
    QCOMPARE(shown.first().subErrors().size(), 1);
    QVERIFY(shown.first().errorString().contains(blocked));
    QVERIFY(!QFile::exists(other));
}

// The test class is declared in this .cpp with Q_OBJECT, so the .moc include below must stay: it
// supplies the meta-object through which QtTest finds the private slots.
QTEST_MAIN(TestAutoSaveRecoveryDialog)
#include "tst_autosaverecoverydialog.moc"
