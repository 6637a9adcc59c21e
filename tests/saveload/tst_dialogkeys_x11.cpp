// The recovery and relink dialogs with the keyboard alone, on a real X server
// with a window manager (openbox), keys pressed through XTest while the
// server repeats held keys: the buttons drawn in their lists are pressed with
// Return and Space on the focused row, reached with Tab; after the folder
// chooser the keyboard is the relink dialog's again.

#include "app/saveload/autosaverecoverydialog.h"
#include "app/saveload/relinkdialog.h"
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/tabledefinitions.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"
#include "tests/actions/testutil_windowmanager.h"

#include <functional>
#include <memory>

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeTab = 23;
constexpr unsigned keycodeReturn = 36;
constexpr unsigned keycodeSpace = 65;
constexpr unsigned keycodeDown = 116;
constexpr unsigned keycodeEscape = 9;

// An autosave that a dead instance left with one item in it, never saved.
void writeAutosave(const QString& path)
{
    const QString name = QStringLiteral("leftover");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(!migrateDb(db, SceneSerializerSqlite::DBType::Disk).isValid());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("INSERT INTO items (id, name) VALUES (1, 'image')")));
        QVERIFY(query.exec(QStringLiteral(
            "INSERT INTO metadata (id, application_version, saved, last_load_path) VALUES (1, '2.0.3', 0, '')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

RelinkDialog::MissingImage missing(const QString& path, qint64 id)
{
    return RelinkDialog::MissingImage{Error(), path, {id}};
}

} // namespace

class TestDialogKeysX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void restoreWithTheKeyboard_data();
    void restoreWithTheKeyboard();
    void relinkWithTheKeyboard_data();
    void relinkWithTheKeyboard();
    void keyboardBackAfterTheFolderChooser();

private:
    // Shows the window and makes the dialog that will list the missing
    // images over it; null when the window never shows.
    static RelinkDialog* dialogOver(QWidget& owner);
    // Shows the dialog listing two missing images, active, and presses Tab
    // until the list has the focus; null when it never does.
    TreeView* showWithListFocused(RelinkDialog* dialog);

    std::unique_ptr<FakeInput> input;
    std::unique_ptr<WindowManager> manager;
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
};

void TestDialogKeysX11::initTestCase()
{
    if (const QString missing = startDesktopKeyboard(input, manager); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    settingsStore = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
    settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
}

void TestDialogKeysX11::restoreWithTheKeyboard_data()
{
    QTest::addColumn<unsigned>("keycode");
    QTest::newRow("Return") << keycodeReturn;
    QTest::newRow("Space") << keycodeSpace;
}

// The dialog opens with its list focused: Return or Space on the row of the
// autosave restores it, as a click on the row's Restore does.
void TestDialogKeysX11::restoreWithTheKeyboard()
{
    QFETCH(unsigned, keycode);
    QDir shared(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo"));
    if (shared.exists())
        QVERIFY(shared.removeRecursively());
    QThreadPool pool;
    LocalServer own(pool);
    SceneSerializerSqlite store(own, nullptr);
    writeAutosave(own.getTempFolderPath() + QLatin1Char('/') + QString(32, QLatin1Char('d')) + "_AutoSave.mrb");

    AutoSaveRecoveryDialog dialog(own, store);
    QCOMPARE(dialog.getEntries().size(), 1);
    QSignalSpy restored(&dialog, &AutoSaveRecoveryDialog::recoverInstantRequested);
    bool pressed = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (pressed || QApplication::activeModalWidget() != &dialog || dialog.getModel()->rowCount() == 0
            || !dialog.isActiveWindow())
            return;
        pressed = true;
        input->chord({keycode});
        // Nothing happened: the dialog must not wait for a user.
        QTimer::singleShot(5000, &dialog, [&dialog] {
            if (dialog.isVisible())
                dialog.reject();
        });
    });
    poll.start();
    const int result = dialog.exec();
    QVERIFY(pressed);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(result, 10);
}

RelinkDialog* TestDialogKeysX11::dialogOver(QWidget& owner)
{
    owner.resize(900, 700);
    owner.show();
    return QTest::qWaitForWindowExposed(&owner, 20000) ? new RelinkDialog(&owner) : nullptr;
}

TreeView* TestDialogKeysX11::showWithListFocused(RelinkDialog* dialog)
{
    dialog->exec({missing(QStringLiteral("/photos/trip/a.jpg"), 1), missing(QStringLiteral("/photos/trip/b.jpg"), 2)});
    if (!QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    dialog->activateWindow();
    auto* table = dialog->findChild<TreeView*>(QStringLiteral("relinkTable"));
    if (!table || !QTest::qWaitForWindowActive(dialog))
        return nullptr;
    for (int presses = 0; presses < 8 && !table->hasFocus(); ++presses)
        input->chord({keycodeTab});
    return QTest::qWaitFor([table] { return table->hasFocus(); }) ? table : nullptr;
}

void TestDialogKeysX11::relinkWithTheKeyboard_data()
{
    QTest::addColumn<int>("downs");
    QTest::addColumn<bool>("folder");
    QTest::newRow("Re-link folder") << 0 << true;
    QTest::newRow("Re-link of an image") << 1 << false;
}

// Tab reaches the list of missing images; Return on a row presses its
// button, Re-link folder on a folder's row and Re-link on an image's. Other
// keys reach nothing behind the dialog.
void TestDialogKeysX11::relinkWithTheKeyboard()
{
    QFETCH(int, downs);
    QFETCH(bool, folder);
    QWidget owner;
    RelinkDialog* dialog = dialogOver(owner);
    QVERIFY(dialog);
    QSignalSpy one(dialog, &RelinkDialog::relinkRequested);
    QSignalSpy all(dialog, &RelinkDialog::massRelinkRequested);
    TreeView* table = showWithListFocused(dialog);
    QVERIFY(table);
    for (int i = 0; i < downs; ++i)
        input->chord({keycodeDown});
    QTRY_COMPARE(table->currentIndex().row(), downs);
    input->chord({keycodeReturn});
    if (folder) {
        QTRY_COMPARE(all.count(), 1);
        QCOMPARE(one.count(), 0);
    } else {
        QTRY_COMPARE(one.count(), 1);
        QCOMPARE(one.first().first().value<RelinkDialog::MissingImage>().path, QStringLiteral("/photos/trip/a.jpg"));
        QCOMPARE(all.count(), 0);
    }
    QVERIFY(dialog->isVisible());
    delete dialog;
}

// The folder chooser closed (Escape), the relink dialog has the keyboard
// again, not the main window behind it: Escape closes it.
void TestDialogKeysX11::keyboardBackAfterTheFolderChooser()
{
    QWidget owner;
    QThreadPool pool;
    LocalServer server(pool);
    auto* platform = new PlatformHandler(&owner);
    platform->initialize(server);
    RelinkDialog* dialog = dialogOver(owner);
    QVERIFY(dialog);
    const auto cleanup = qScopeGuard([dialog] { delete dialog; });

    bool chooserHadTheKeyboard = false;
    connect(dialog, &RelinkDialog::massRelinkRequested, &owner, [&] {
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &owner, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isActiveWindow() || chooserHadTheKeyboard)
                return;
            chooserHadTheKeyboard = true;
            input->chord({keycodeEscape});
            // A lost key must not leave the chooser waiting for a user.
            QTimer::singleShot(5000, chooser, [chooser] { chooser->reject(); });
        });
        poll.start();
        platform->browse(QFileDialog::Directory, QStringLiteral("Relink /photos/trip"), QFileDialog::AcceptOpen, {},
                         QString(), QStringLiteral("/photos/trip"));
    });
    QVERIFY(showWithListFocused(dialog));
    QSignalSpy done(dialog, &RelinkDialog::relinkingDone);
    input->chord({keycodeReturn});
    QTRY_VERIFY_WITH_TIMEOUT(chooserHadTheKeyboard, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget() || !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));

    QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), 10000);
    QVERIFY(!owner.isActiveWindow());
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
    input->chord({keycodeEscape});
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(done.count(), 1);
}

QTEST_MAIN(TestDialogKeysX11)
#include "tst_dialogkeys_x11.moc"
