/*
 * Drives a log window against a real logging service and checks what the user sees. Qt Test runs
 * init() and cleanup() around each test and each data row, so the settings, main window, platform
 * handler and server are fresh every time, while the tests call startLogging() themselves to add
 * the service and the dialog. Records are written with Qt's own qInfo() family and read back from
 * the view through shownTexts(). The two save tests arm answer() before they click the save
 * button, because the file dialog is modal.
 */
#include "app/startup/localserver.h"
#include "app/startup/logdialog.h"
#include "app/startup/platformhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/iconbutton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// The log window over a logging service of its own. Records logged on the
// GUI thread reach the open window in the next turn of the event loop.
class TestLogDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<LoggingHandler> logging;
    // This pointer and dialog are never deleted here. Both objects are built on window, so neither
    // pointer may be used once cleanup() has reset it, until init() and startLogging() assign them
    // again.
    PlatformHandler* platform = nullptr;
    LogDialog* dialog = nullptr;
    QString shownName;

    // Called by the tests and not by init(), because levelColours() needs the service started with
    // a different command line. It relies on window and platform, which init() has set up by then.
    void startLogging(bool debugLog)
    {
        logging = std::make_unique<LoggingHandler>();
        QCommandLineParser parser;
        // Both options are declared although logfile is never passed: QCommandLineParser prints a
        // warning when it is asked about an option it does not know, and warnings are log records
        // too.
        parser.addOption(QCommandLineOption("logfile", "Log file.", "file"));
        parser.addOption(QCommandLineOption("debug-log", "Debug records."));
        // parse() reports a bad command line through its result, where process() would end the
        // test program. The first entry stands for the program name and is not read as an
        // argument.
        QVERIFY(parser.parse(debugLog ? QStringList {"mirabo", "--debug-log"} : QStringList {"mirabo"}));
        logging->init(&parser);
        dialog = new LogDialog(window.get(), *logging, *platform);
    }

    // The records the view shows, without their time and level, and without
    // the offscreen platform's notes on what it cannot do.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QString& line : dialog->textView()->toPlainText().split(QLatin1Char('\n'))) {
            // The first "]: " ends the prefix, so a line ending in "[Info]: one" yields "one"; the
            // 3 is the length of that marker. Lines without it are dropped, which also turns an
            // empty view, split into one empty string, into an empty list.
            const int start = line.indexOf(QStringLiteral("]: "));
            if (start >= 0 && !line.contains(QStringLiteral("This plugin does not support")))
                texts.append(line.mid(start + 3));
        }
        return texts;
    }

    // Runs `action` on the next file dialog once it is modal.
    void answer(std::function<void(QFileDialog*)> action)
    {
        // Has to be called before the click that opens the dialog. The click does not return until
        // the dialog is closed, so the timer does its work from inside the dialog's own event
        // loop.
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, action] {
            auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fileDialog)
                return;
            // Stopped before the action runs, so that a tick during the action cannot answer a
            // second time. The timer is still emitting its signal here, hence deleteLater() and
            // not delete.
            poll->stop();
            poll->deleteLater();
            // The object name Qt gives the name field in its own, non-native file dialog. The
            // proposed name is read before the action can change it, and stays empty if the field
            // is not found.
            auto* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            shownName = nameEdit ? nameEdit->text() : QString();
            action(fileDialog);
        });
        poll->start();
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        // The settings file lives in the temporary folder, so a test neither reads nor changes the
        // settings of the user running it.
        store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        // Set before the window, platform handler and server are built, so that the global
        // instance is already there for code that runs in their constructors. The pointer does not
        // own the handler.
        SettingsHandler::instance = settings.get();
        window = std::make_unique<QWidget>();
        platform = new PlatformHandler(window.get());
        server = std::make_unique<LocalServer>(pool);
        platform->initialize(*server);
        shownName.clear();
    }

    void cleanup()
    {
        // Runs after failed tests as well. Users go before what they use: the window before the
        // logging service the dialog refers to, the settings handler before its store, and the
        // folder last, once nothing needs its files.
        window.reset();
        logging.reset();
        server.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        store.reset();
        dir.reset();
    }

    void setUp()
    {
        startLogging(false);
        QVERIFY(dialog->isWindow());
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->size(), QSize(800, 500));
        QCOMPARE(dialog->saveButton()->objectName(), QStringLiteral("copyButton"));
        QCOMPARE(dialog->saveButton()->toolTip(), QStringLiteral("Save log"));
        QVERIFY(dialog->textView()->isReadOnly());
        QCOMPARE(dialog->textView()->lineWrapMode(), QTextEdit::NoWrap);

        // An empty ring gives an empty view.
        dialog->show();
        QVERIFY(dialog->isVisible());
        QVERIFY(shownTexts().isEmpty());
    }

    void opensOverItsOpener_data()
    {
        // The opener's centre, in parts of the screen's available area.
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("in the middle") << QPointF(0.5, 0.5);
        // On an area 1000 wide the centre lands at 950, so the 300 wide opener reaches to about
        // 1100, past the right edge. Plain centring would push the log window off the screen too.
        QTest::newRow("at the lower right") << QPointF(0.95, 0.95);
        QTest::newRow("at the upper left") << QPointF(0.05, 0.02);
    }

    void opensOverItsOpener()
    {
        QFETCH(QPointF, centre);
        startLogging(false);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget opener;
        QRect openerRect(0, 0, 300, 200);
        openerRect.moveCenter(QPoint(area.x() + int(centre.x() * area.width()),
                                     area.y() + int(centre.y() * area.height())));
        opener.setGeometry(openerRect);
        opener.show();
        // Positions and frame sizes are only dependable once the window system has really shown
        // the window.
        QVERIFY(QTest::qWaitForWindowExposed(&opener));

        dialog->show(&opener);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QRect placed = dialog->frameGeometry();
        // Whole on the screen, and over the opener as near its centre as
        // the screen allows.
        QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(placed.x()).arg(placed.y())
                                                       .arg(placed.width()).arg(placed.height())));
        QVERIFY(placed.intersects(opener.frameGeometry()));
        QRect centred(QPoint(), placed.size());
        centred.moveCenter(opener.frameGeometry().center());
        // QRect::right() is left + width - 1, hence the + 1. With an area of 0 to 999 and a frame
        // 800 wide, centring on 950 gives x = 550, which is clamped to 200. std::clamp needs its
        // lower bound not above the upper one, which the contains() check before guarantees.
        const int x = std::clamp(centred.x(), area.left(), area.right() + 1 - placed.width());
        const int y = std::clamp(centred.y(), area.top(), area.bottom() + 1 - placed.height());
        // One pixel of slack for the integer rounding of the centres.
        QVERIFY(qAbs(placed.x() - x) <= 1 && qAbs(placed.y() - y) <= 1);

        // Shown again while open, it stays where it is.
        dialog->move(placed.topLeft() + QPoint(3, 4));
        // The small offset makes a renewed centring visible. The move may take effect only after
        // some events, so it is awaited.
        QTRY_COMPARE(dialog->pos(), placed.topLeft() + QPoint(3, 4));
        dialog->show(&opener);
        QCOMPARE(dialog->pos(), placed.topLeft() + QPoint(3, 4));
    }

    void keepsTheNewestAndFollows()
    {
        startLogging(false);
        // Logged before the window is shown, so they can reach the view only from the ring. With
        // 1000 kept, records 0 to 4 have dropped out and "record 5" is the oldest.
        for (int i = 0; i < 1005; ++i)
            qInfo().noquote() << "record" << i;
        dialog->show();
        QStringList texts = shownTexts();
        QCOMPARE(texts.size(), 1000);
        QCOMPARE(texts.first(), QStringLiteral("record 5"));
        QCOMPARE(texts.last(), QStringLiteral("record 1004"));

        // The view is not held to the ring's size.
        for (int i = 1005; i < 1010; ++i)
            qWarning().noquote() << "record" << i;
        // These five arrive live and are added to the 1000 loaded ones, without the oldest lines
        // being removed from the view.
        QTRY_COMPARE(shownTexts().size(), 1005);
        QCOMPARE(shownTexts().last(), QStringLiteral("record 1009"));
    }

    void hidingLetsGo()
    {
        startLogging(false);
        dialog->show();
        qInfo("first");
        QTRY_COMPARE(shownTexts(), QStringList {"first"});

        // Shift+Escape and other keys do nothing; Escape hides and empties.
        QTest::keyClick(dialog, Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(dialog, Qt::Key_A);
        QVERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isHidden());
        QVERIFY(dialog->textView()->toPlainText().isEmpty());

        qInfo("while hidden");
        // Gives a record queued for the hidden window the chance to arrive; without this turn the
        // check for an empty view would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(dialog->textView()->toPlainText().isEmpty());
        dialog->show();
        // Compared without waiting: show() has to fill the view from the ring before it returns.
        QCOMPARE(shownTexts(), (QStringList {"first", "while hidden"}));

        // A record still on its way when the window is hidden and shown again
        // in the same turn is in the reloaded view once.
        qInfo("in flight");
        // No events are processed on purpose between logging and hiding, so the record is both in
        // the ring and possibly still queued for the view.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shownTexts(), (QStringList {"first", "while hidden", "in flight"}));

        // A second show while shown follows once.
        dialog->show();
        qInfo("after two shows");
        QTRY_COMPARE(shownTexts().size(), 4);
        // One more turn after the count is reached, so that a duplicate from a doubled connection
        // would show up in the count below.
        QCoreApplication::processEvents();
        QCOMPARE(shownTexts().count(QStringLiteral("after two shows")), 1);
    }

    void markupIsText()
    {
        startLogging(false);
        // Mixes real tags, an entity and bare < and & signs. Read as HTML, the tags would vanish
        // and &amp; would shrink to &, so only properly escaped text compares equal.
        const QString record = QStringLiteral("<b>bold</b> &amp; <img src=x> a < b & c");
        qWarning().noquote() << record;
        dialog->show();
        QCOMPARE(shownTexts(), QStringList {record});
        // The first copy came in through the reload on show(), this one takes the live path; both
        // have to escape.
        qWarning().noquote() << record;
        QTRY_COMPARE(shownTexts(), (QStringList {record, record}));
    }

    void levelColours_data()
    {
        QTest::addColumn<bool>("debugLog");
        QTest::newRow("without debug-log") << false;
        QTest::newRow("with debug-log") << true;
    }

    void levelColours()
    {
        QFETCH(bool, debugLog);
        startLogging(debugLog);
        // The qproperty- prefix sets the dialog's own style property, here to rules with
        // unmistakable colours for the classes d and w. It is in place before the window is first
        // shown and the records are rendered.
        dialog->setStyleSheet(
            QStringLiteral("LogDialog { qproperty-style: \".d{color:#ff0000;} .w{color:#00ff00;}\"; }"));
        qDebug("a debug record");
        qInfo("an info record");
        dialog->show();
        // Logged after show(), so this record is coloured on the live path, while the debug and
        // info records come from the ring.
        qWarning("a warning record");
        QTRY_VERIFY(shownTexts().contains(QStringLiteral("a warning record")));

        QHash<QString, QColor> colours;
        // Walks the document's text fragments, since the colour is part of the character format
        // and is lost in plain text.
        for (QTextBlock block = dialog->textView()->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int start = fragment.text().indexOf(QStringLiteral("]: "));
                // Line breaks inside a block are kept as line separator characters, so the text is
                // cut at the first one to give the bare record as the key.
                if (start >= 0)
                    colours.insert(fragment.text().mid(start + 3).section(QChar::LineSeparator, 0, 0),
                                   fragment.charFormat().foreground().color());
            }
        }
        QCOMPARE(colours.contains(QStringLiteral("a debug record")), debugLog);
        if (debugLog)
            QCOMPARE(colours.value(QStringLiteral("a debug record")), QColor(255, 0, 0));
        QCOMPARE(colours.value(QStringLiteral("a warning record")), QColor(0, 255, 0));
        // No rule was given for info records, so they must have picked up neither colour.
        QVERIFY(colours.value(QStringLiteral("an info record")) != QColor(255, 0, 0));
        QVERIFY(colours.value(QStringLiteral("an info record")) != QColor(0, 255, 0));
    }

    void recordsFromAnotherThreadArriveInOrder()
    {
        startLogging(false);
        dialog->show();
        QThread* thread = QThread::create([] {
            for (int i = 0; i < 200; ++i)
                qInfo().noquote() << "thread record" << i;
        });
        thread->start();
        // Waiting blocks the GUI thread, so records queued for it pile up until QTRY_COMPARE runs
        // the event loop. The caller owns a thread made by QThread::create() and may delete it
        // only once it has finished.
        QVERIFY(thread->wait(60000));
        delete thread;
        QTRY_COMPARE(shownTexts().size(), 200);
        const QStringList texts = shownTexts();
        for (int i = 0; i < 200; ++i)
            QCOMPARE(texts.at(i), QStringLiteral("thread record %1").arg(i));
    }

    void saving()
    {
        startLogging(false);
        qInfo("one");
        qWarning("two");
        const QString target = dir->filePath(QStringLiteral("saved.txt"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Much longer than the log to be saved, so a file that is overwritten but not
            // truncated would keep a tail of x. The enclosing block closes the file before the
            // dialog comes to it.
            file.write(QByteArray(10000, 'x'));
        }
        dialog->show();

        // Cancelled: nothing written.
        answer([](QFileDialog* fileDialog) { fileDialog->reject(); });
        dialog->saveButton()->click();
        // A name here also proves that the dialog really opened, as init() had cleared it.
        QVERIFY(!shownName.isEmpty());
        QVERIFY(shownName.startsWith(QStringLiteral("Mirabo log ")));
        QVERIFY(shownName.endsWith(QStringLiteral(".txt")));
        // A slash in the proposed name would be taken as a folder separator.
        QVERIFY(!shownName.contains(QLatin1Char('/')));
        QCOMPARE(QFileInfo(target).size(), 10000);

        // Accepted over a longer file: exactly the records kept now.
        answer([target](QFileDialog* fileDialog) {
            QCOMPARE(fileDialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(fileDialog->nameFilters(), QStringList {QStringLiteral("Log file (*.txt)")});
            // The target exists, so the dialog would otherwise ask in a second modal box that
            // nobody answers.
            fileDialog->setOption(QFileDialog::DontConfirmOverwrite);
            fileDialog->selectFile(target);
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // file dialog's own version still runs.
            static_cast<QDialog*>(fileDialog)->accept();
        });
        dialog->saveButton()->click();
        QFile saved(target);
        // Text mode turns the line ends of the platform into a plain newline, which is what the
        // expected text uses.
        QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
        const CircularQueue<LoggingHandler::LogMessage> ring = logging->messages();
        QString expected;
        for (int i = 0; i < ring.size(); ++i)
            expected += ring.at(i).message + QLatin1Char('\n');
        QCOMPARE(QString::fromUtf8(saved.readAll()), expected);
        QVERIFY(expected.startsWith(ring.at(0).message));
        QVERIFY(ring.at(0).message.endsWith(QStringLiteral(" [Info]: one")));
        QVERIFY(ring.at(1).message.endsWith(QStringLiteral(" [Warning]: two")));
    }

    void failedSaveIsLogged()
    {
        startLogging(false);
        dialog->show();
        const QString target = dir->filePath(QStringLiteral("missing/folder/saved.txt"));
        answer([target](QFileDialog* fileDialog) {
            // The dialog refuses a folder that does not exist; the path is
            // handed over as chosen, as a file system that changed
            // meanwhile would.
            fileDialog->setOption(QFileDialog::DontConfirmOverwrite);
            fileDialog->selectFile(target);
            static_cast<QDialog*>(fileDialog)->accept();
        });
        dialog->saveButton()->click();
        QVERIFY(!QFile::exists(target));
        const CircularQueue<LoggingHandler::LogMessage> ring = logging->messages();
        // Keeps the index size - 1 below from going negative. The failed save has to be the newest
        // record, logged as a warning.
        QVERIFY(ring.size() > 0);
        QCOMPARE(ring.at(ring.size() - 1).type, QtWarningMsg);
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc file is included because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestLogDialog)
#include "tst_logdialog.moc"
