/*
 * Checks how PlatformHandler picks the folder, owner and name filters of its file dialogs, and
 * what it remembers and returns afterwards. browse() blocks while its dialog is modal, so a test
 * first calls answer(), whose timer waits for the dialog, records how it looked and then runs the
 * given action on it. The tests compare those records with what the call returned. init() builds a
 * small folder tree, a settings file and a new handler for every test, so the remembered folder
 * and the counter start out empty.
 */
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

// The desktop dialogs run offscreen as Qt's own file dialog, which the test
// drives while it is modal.
class TestPlatformHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    // Handed to the server by reference, so it is declared before it and outlives it.
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<QWidget> window;
    // Belongs to the current test only: init() makes a new one each time, and the pointer must not
    // be used after cleanup().
    PlatformHandler* handler = nullptr;
    // What the last dialog looked like when it opened.
    QString shownFolder;
    QString shownName;
    QString shownTitle;
    int shown = 0;

    QString path(const QString& name) const { return dir->filePath(name); }
    // Reads the remembered folder through a second Setting with the handler's key and group. The
    // default is an invalid QVariant, so an empty string means that nothing was stored.
    QString lastBrowsePath() const
    {
        Setting setting(QStringLiteral("Last Browse Path"), QVariant(), Setting::Internal, Setting::Sensitive,
                        QStringLiteral("General Settings"));
        return setting.get().toString();
    }

    // Runs `action` on the next file dialog once it is modal.
    void answer(std::function<void(QFileDialog*)> action)
    {
        // Polls instead of using a single shot, because the dialog may become modal only after
        // several rounds of the event loop.
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, action] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the action runs, so that an event loop started by the action can't
            // trigger it twice. deleteLater() is needed because the timer is still emitting its
            // signal.
            poll->deleteLater();
            poll->stop();
            ++shown;
            // All of this is read before the action, which may close the dialog or even delete it;
            // the dialog is not touched afterwards.
            shownFolder = dialog->directory().absolutePath();
            // The name under which Qt's own file dialog keeps its file name field.
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            shownName = nameEdit ? nameEdit->text() : QString();
            shownTitle = dialog->windowTitle();
            action(dialog);
        });
        poll->start();
    }

    static void cancel(QFileDialog* dialog) { dialog->reject(); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        // The handler has to be in place before any Setting is read or written, including those
        // PlatformHandler uses.
        SettingsHandler::instance = settings.get();
        QDir(dir->path()).mkpath(QStringLiteral("remembered"));
        QDir(dir->path()).mkpath(QStringLiteral("other/inner"));
        // The files only need to exist; they stay empty, because the dialogs never read them.
        for (const char* name : {"other/a.png", "other/scene.mrb", "remembered/b.png"}) {
            QFile file(path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        window = std::make_unique<QWidget>();
        handler = new PlatformHandler(window.get());
        server = std::make_unique<LocalServer>(pool);
        handler->initialize(*server);
        shown = 0;
        shownFolder.clear();
        shownName.clear();
    }

    void cleanup()
    {
        // The window goes first, while the server its handler was initialised with and the
        // settings still exist. The temporary folder goes last, after the store that has its file
        // there.
        window.reset();
        server.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        store.reset();
        dir.reset();
    }

    void startFolder_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("initialPath");
        QTest::addColumn<QString>("preselect");
        QTest::addColumn<QString>("expectedFolder");
        QTest::addColumn<QString>("expectedName");
        // A folder moved away: the chooser opens where it was, not in the
        // remembered folder nor the program's working folder.
        QTest::newRow("missing initial path: the nearest folder above it")
            << true << "other/gone/away.png" << "" << "other" << "";
        // Only the last part is missing, so the search climbs one level, to other/inner. In the
        // row above two parts are missing, and it climbs to other.
        QTest::newRow("missing initial folder") << false << "other/inner/moved" << "" << "other/inner" << "";
        QTest::newRow("no initial path: remembered folder") << true << "" << "" << "remembered" << "";
        // An initial path chooses only the folder. The name field is filled from the separate
        // preselect argument, as the next row shows.
        QTest::newRow("existing file: its folder, not selected") << true << "other/a.png" << "" << "other" << "";
        QTest::newRow("existing file, preselected") << true << "other/a.png" << "a.png" << "other" << "a.png";
        QTest::newRow("existing folder") << true << "other/inner" << "" << "other/inner" << "";
        // <cwd> is a marker that startFolder() replaces with the current folder, which isn't known
        // in advance.
        QTest::newRow("nothing remembered: current folder") << false << "" << "" << "<cwd>" << "";
    }

    void startFolder()
    {
        QFETCH(bool, remember);
        QFETCH(QString, initialPath);
        QFETCH(QString, preselect);
        QFETCH(QString, expectedFolder);
        QFETCH(QString, expectedName);
        if (remember)
            handler->saveBrowsePath(path(QStringLiteral("remembered")));
        // Confirms the starting state, above all that nothing is remembered in the rows that
        // depend on it.
        QCOMPARE(lastBrowsePath(), remember ? path(QStringLiteral("remembered")) : QString());

        answer(cancel);
        // An empty initial path is passed on as an empty string. Put through path() it would name
        // the temporary folder, and the fallbacks would never be reached.
        const QList<QString> chosen =
            handler->browse(QFileDialog::ExistingFile, QStringLiteral("Pick"), QFileDialog::AcceptOpen, {}, preselect,
                            initialPath.isEmpty() ? QString() : path(initialPath));
        QVERIFY(chosen.isEmpty());
        QCOMPARE(shown, 1);
        QCOMPARE(shownTitle, QStringLiteral("Pick"));
        const QString folder = expectedFolder == "<cwd>" ? QDir::currentPath() : path(expectedFolder);
        QCOMPARE(shownFolder, QDir(folder).absolutePath());
        QCOMPARE(shownName, expectedName);
    }

    // The chooser belongs to the dialog it was opened from, so that the
    // window manager gives that dialog the keyboard back when it closes.
    void chooserBelongsToTheActiveDialog()
    {
        window->show();
        QDialog relink(window.get());
        relink.show();
        relink.activateWindow();
        // The owner is the window active at the time of the call, so the dialog must really be
        // active before browse() runs.
        QVERIFY(QTest::qWaitForWindowActive(&relink));
        QWidget* owner = nullptr;
        answer([&owner](QFileDialog* dialog) {
            owner = dialog->parentWidget();
            dialog->reject();
        });
        handler->browse(QFileDialog::Directory, QString(), QFileDialog::AcceptOpen, {});
        QCOMPARE(owner, &relink);

        // An owner that goes while the chooser runs takes it along: nothing
        // is chosen, and nothing is left to touch.
        auto* closing = new QDialog(window.get());
        // Made with new, because the action below deletes it while browse() is still running.
        closing->show();
        closing->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(closing));
        // Deleting the owner also deletes the chooser, its child, in the middle of the modal loop.
        // browse() has to notice this and return an empty list without using the dialog again.
        answer([closing](QFileDialog*) { delete closing; });
        QVERIFY(handler->browse(QFileDialog::Directory, QString(), QFileDialog::AcceptOpen, {}).isEmpty());
    }

    void enteredFolderIsRememberedEvenWhenCancelled()
    {
        const QString entered = path(QStringLiteral("other/inner"));
        answer([entered](QFileDialog* dialog) {
            // Sends the signal Qt emits when the user steps into a folder, without having to
            // operate the folder view.
            emit dialog->directoryEntered(entered);
            dialog->reject();
        });
        QVERIFY(handler->browse(QFileDialog::ExistingFile, QString(), QFileDialog::AcceptOpen, {}).isEmpty());
        QCOMPARE(lastBrowsePath(), entered);

        // The next dialog starts there.
        answer(cancel);
        handler->browse(QFileDialog::ExistingFile, QString(), QFileDialog::AcceptOpen, {});
        QCOMPARE(shownFolder, entered);
    }

    void nameFilterOfAcceptedDialogsOnly()
    {
        QCOMPARE(handler->lastSelectedNameFilter(), QString());
        const QList<QString> filters{QStringLiteral("PNG (*.png)"), QStringLiteral("Scenes (*.mrb)")};
        const QString file = path(QStringLiteral("other/scene.mrb"));
        answer([file, filters](QFileDialog* dialog) {
            dialog->selectNameFilter(filters.at(1));
            dialog->selectFile(file);
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // call through the base class still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        });
        const QList<QString> chosen = handler->browse(QFileDialog::ExistingFile, QString(), QFileDialog::AcceptOpen,
                                                      filters, QString(), path(QStringLiteral("other")));
        QCOMPARE(chosen, QList<QString>{file});
        QCOMPARE(handler->lastSelectedNameFilter(), filters.at(1));

        answer([filters](QFileDialog* dialog) {
            dialog->selectNameFilter(filters.at(0));
            dialog->reject();
        });
        QVERIFY(handler->browse(QFileDialog::ExistingFile, QString(), QFileDialog::AcceptOpen, filters).isEmpty());
        // The cancelled dialog had the first filter selected, but the one from the last accepted
        // dialog remains.
        QCOMPARE(handler->lastSelectedNameFilter(), filters.at(1));
    }

    void browseScene()
    {
        // Watches for the load request, the only result of browseScene(), which returns nothing to
        // this test.
        QSignalSpy requests(handler, &PlatformHandler::loadRequested);
        answer(cancel);
        handler->browseScene();
        QCOMPARE(shown, 1);
        QCOMPARE(requests.count(), 0);

        const QString file = path(QStringLiteral("other/scene.mrb"));
        answer([file](QFileDialog* dialog) {
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Mirabo scene (*.mrb)")});
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
        handler->browseScene();
        // Counts both dialogs, the cancelled one included, whereas only the accepted one leads to
        // a request.
        QCOMPARE(shown, 2);
        QCOMPARE(shownTitle, QStringLiteral("Open scene"));
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), file);
    }

    void browseImagesGivesUrls()
    {
        const QString file = path(QStringLiteral("other/a.png"));
        QStringList filters;
        // The filters are copied out while the dialog exists, to be checked after browseImages()
        // has returned.
        answer([file, &filters](QFileDialog* dialog) {
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            filters = dialog->nameFilters();
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
        QCOMPARE(handler->browseImages(), QList<QUrl>{QUrl::fromLocalFile(file)});
        QCOMPARE(shownTitle, QStringLiteral("Open images"));
        // "Files of type" offers what the loaders read, scenes included,
        // and everything.
        QCOMPARE(filters.size(), 4);
        QVERIFY2(filters.at(0).startsWith(QLatin1String("Images and scenes (*.svg *.svgz *.png *.jpg ")),
                 qPrintable(filters.at(0)));
        // The spaces on both sides make sure it is a whole pattern in the middle of the list and
        // not part of a longer one.
        QVERIFY(filters.at(0).contains(QLatin1String(" *.webp ")));
        QVERIFY(filters.at(0).endsWith(QLatin1String(" *.mrb)")));
        QVERIFY(filters.at(1).startsWith(QLatin1String("Images (*.svg ")));
        // The second filter offers images alone, so the scene pattern that closes the first must
        // be absent.
        QVERIFY(!filters.at(1).contains(QLatin1String("*.mrb")));
        QCOMPARE(filters.at(2), QStringLiteral("Mirabo scene (*.mrb)"));
        QCOMPARE(filters.at(3), QStringLiteral("All files (*)"));
    }

    void desktopHasNoPickersAndLetsEverythingGoOn()
    {
        QVERIFY(handler->browsePhotosUrls().isEmpty());
        QVERIFY(handler->browsePhotosImages().isEmpty());
        QVERIFY(handler->browseCamera().isEmpty());
        // True means that the load or save may go ahead; the file named here doesn't exist and
        // doesn't have to.
        QVERIFY(handler->loadStarted(path(QStringLiteral("a.mrb"))));
        QVERIFY(handler->saveStarted(path(QStringLiteral("a.mrb"))));
    }
};

QTEST_MAIN(TestPlatformHandler)
#include "tst_platformhandler.moc"
