// The window's answer to a stop signal (SIGTERM, SIGINT, SIGHUP) while a
// note is being edited. With unsaved changes that answer ends the process
// itself, leaving the autosave for the next start, so each case runs the
// window in a child process and looks at what the child left behind.

#include "tests/mainwindow/testutil_autosaveprobe.h"
#include "testutil_mainwindow.h"

#include "app/mainwindow/mainwindow.h"
#include "app/scene/graphicstextitem.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextDocument>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void report(int channel, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (::write(channel, bytes.constData(), size_t(bytes.size())) != bytes.size())
        _exit(20);
}

// The child: a new note is typed into and, still being edited, meets the
// stop. Reports what the parent cannot see: the autosave, the note and
// every undo step written.
[[noreturn]] void editThenStop(int channel, const QString& typed)
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.start();
    if (!window)
        _exit(10);
    GraphicsView* view = window->getView();
    view->addNote(true);
    GraphicsTextItem* note = view->editingTextItem();
    if (!note)
        _exit(11);
    QTest::keyClicks(view->viewport(), typed);
    report(channel, QStringLiteral("autosave ") + window->getSerializer()->getFilePath());
    report(channel, QStringLiteral("note %1").arg(note->getId()));
    QObject::connect(window->getCommandHandler(), &CommandHandler::commandsExecuted,
                     [channel](QList<BaseCommand*> commands, CommandHandler::ExecuteType type) {
                         QStringList names;
                         for (BaseCommand* command : std::as_const(commands))
                             names.append(QString::fromUtf8(command->metaObject()->className()));
                         report(channel, QStringLiteral("step %1 %2").arg(int(type)).arg(names.join(QLatin1Char(','))));
                     });

    window->stopOnSignal();

    // Still here: the stop found nothing unsaved and closes the window as
    // a quit would, which takes the autosave with it.
    report(channel, QStringLiteral("closed"));
    QElapsedTimer timer;
    timer.start();
    while (fixture.window() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    _exit(3);
}

} // namespace

class TestStopSignal : public QObject
{
    Q_OBJECT

private slots:
    void editedNoteIsKept();
};

void TestStopSignal::editedNoteIsKept()
{
    const QString typed = QStringLiteral("typed before the stop");
    int channel[2];
    QVERIFY(::pipe(channel) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        // A child that hangs must not hang the test.
        alarm(120);
        editThenStop(channel[1], typed);
    }
    ::close(channel[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        output.append(buffer, got);
    }
    ::close(channel[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);

    QString autosave;
    qint64 noteId = -1;
    QStringList steps;
    bool closed = false;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("autosave ")))
            autosave = line.mid(9);
        else if (line.startsWith(QLatin1String("note ")))
            noteId = line.mid(5).toLongLong();
        else if (line.startsWith(QLatin1String("step ")))
            steps.append(line.mid(5));
        else if (line == QLatin1String("closed"))
            closed = true;
    }
    const auto removeInstanceFiles = qScopeGuard([&] {
        // The files the child left: its autosave and instance lock.
        if (autosave.isEmpty())
            return;
        const QFileInfo file(autosave);
        const QString key = file.fileName().section(QLatin1Char('_'), 0, 0);
        QDir folder = file.dir();
        for (const QString& name : folder.entryList({key + QLatin1Char('*')}, QDir::Files))
            folder.remove(name);
    });

    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the child died of signal %1").arg(WTERMSIG(status))));
    QVERIFY2(!closed, "the stop saw nothing unsaved and closed the window");
    QCOMPARE(WEXITSTATUS(status), 0);
    // The editing ended first, as the one undo step it would be after
    // Escape: the note's addition and its text together.
    QCOMPARE(steps, QStringList{QStringLiteral("0 AddCommand,TextChangeCommand")});

    // The autosave stays for the next start, holding the text, and says
    // that it is not saved, so that the next start offers it back.
    QVERIFY(QFileInfo::exists(autosave));
    QTextDocument document;
    document.setHtml(valueInFile(autosave, QStringLiteral("SELECT text FROM items_notes WHERE id=?"), noteId).toString());
    QCOMPARE(document.toPlainText(), typed);
    QCOMPARE(valueInFile(autosave, QStringLiteral("SELECT saved FROM metadata WHERE id=0")), QVariant(0));
}

QTEST_MAIN(TestStopSignal)
#include "tst_stopsignal.moc"
