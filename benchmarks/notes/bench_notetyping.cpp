// Typing into a note being edited in the window, next to typing the same keys
// into a plain QTextEdit holding the same document.
//
// For notes of about 1 K, 100 K and 1 M characters of HTML (1 M just below
// the 1 MiB a note shows whole; paragraphs of typed-looking words, some bold
// or italic, as a person's long note holds them), made as a paste makes a
// note: the note is edited with the cursor at its end, and the same line of
// text with a line break after it is typed over and over, each key pressed
// and released and then the event loop run until nothing is left to do, so
// that what a key costs includes the repaint and anything else it set going
// (the window's write of the edit in progress to the store included, when it
// falls due during the run). The reference is a QTextEdit of the canvas's
// size with the same default font, margin and no wrapping (a note of
// automatic size wraps only where its text breaks), laid out whole first as
// the note is, typed into the same way. Afterwards one write of the edit in
// progress to the store is timed alone.
//
// Prints, per size, the milliseconds per character on both sides, of wall
// time and of the process's processor time (steadier on a busy machine),
// their ratios (the targets: at most 1.5, and under 16 ms a character at
// 1 M), the slowest single key of each and what a line break costs.
//
// Usage: bench_notetyping [characters per size [HTML lengths...]]
//        (default 300 characters; 1000 100000 1000000)

#include "benchmarks/benchutil_home.h"
#include "benchmarks/benchutil_window.h"
#include "app/commands/itembasecommand.h"
#include "app/loaders/loadsource.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/view/graphicsview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <time.h>

namespace {

constexpr int NotePixelSize = 22;
constexpr double NoteMargin = 16;
const QString TypedLine = QStringLiteral("the quick brown fox jumps over the lazy dog");

void setUpDocument(QTextDocument* document)
{
    QFont font = document->defaultFont();
    font.setPixelSize(NotePixelSize);
    document->setDefaultFont(font);
    document->setDocumentMargin(NoteMargin);
}

// Paragraphs of six to thirteen words, one word in twenty bold and one in
// thirty italic, until their HTML is at least `length` long.
QString makeHtml(qsizetype length)
{
    static const QStringList words{"the",   "board", "reference", "colour", "light", "shadow", "note",
                                   "sketch", "figure", "line",     "paper",  "brush", "ink",    "wash"};
    QTextDocument document;
    setUpDocument(&document);
    QTextCursor cursor(&document);
    QRandomGenerator random(7);
    QString html;
    int paragraphs = 0;
    // Grown in rounds, each a tenth more, so that the last round overshoots
    // by little.
    int round = 4;
    while (true) {
        for (int i = 0; i < round; ++i) {
            if (paragraphs++ > 0)
                cursor.insertBlock();
            const int count = 6 + int(random.bounded(8));
            for (int w = 0; w < count; ++w) {
                QTextCharFormat format;
                if (random.bounded(20) == 0)
                    format.setFontWeight(QFont::Bold);
                if (random.bounded(30) == 0)
                    format.setFontItalic(true);
                cursor.insertText(words.at(int(random.bounded(int(words.size())))), format);
                if (w + 1 < count)
                    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
            }
        }
        html = document.toHtml();
        if (html.size() >= length)
            return html;
        round = std::max(4, int(paragraphs / 10));
        const double perParagraph = double(html.size()) / paragraphs;
        round = std::min(round, std::max(1, int((length - html.size()) / perParagraph) + 1));
    }
}

// Runs everything that is due now, without waiting for more.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Typing
{
    // Wall time, and the process's processor time (all its threads: the
    // store's merge too), per character.
    double msPerCharacter = 0;
    double cpuMsPerCharacter = 0;
    double slowestMs = 0;
    // Of that, what a line break costs on average (a new line grows the
    // note, which moves and repaints it whole).
    double returnMs = 0;
};

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Types `count` characters of TypedLine into `target` (Return after each
// line), each key followed by the event loop; the first line is typed
// untimed first, so that nothing done once (the first layout of a line, the
// fonts) counts.
Typing typeInto(QWidget* target, int count)
{
    int at = 0;
    // True for a line break.
    const auto typeOne = [&] {
        const bool lineBreak = at == TypedLine.size();
        if (lineBreak) {
            QTest::keyClick(target, Qt::Key_Return);
            at = 0;
        } else {
            QTest::keyClick(target, TypedLine.at(at).toLatin1());
            ++at;
        }
        settle();
        return lineBreak;
    };
    for (int i = 0; i <= TypedLine.size(); ++i)
        typeOne();
    Typing result;
    QElapsedTimer total;
    total.start();
    const double cpuStart = processCpuMs();
    QElapsedTimer one;
    int lineBreaks = 0;
    for (int i = 0; i < count; ++i) {
        one.start();
        const bool lineBreak = typeOne();
        const double ms = one.nsecsElapsed() / 1e6;
        result.slowestMs = std::max(result.slowestMs, ms);
        if (lineBreak) {
            result.returnMs += ms;
            ++lineBreaks;
        }
    }
    result.msPerCharacter = total.nsecsElapsed() / 1e6 / count;
    result.cpuMsPerCharacter = (processCpuMs() - cpuStart) / count;
    result.returnMs = lineBreaks > 0 ? result.returnMs / lineBreaks : 0;
    return result;
}

GraphicsTextItem* pasteNote(MainWindow* window, const QString& html)
{
    window->getScene()->clearSelection();
    const QList<GraphicsItem*> before = window->getScene()->items();
    LoadSource source;
    source.html = html;
    source.text = QStringLiteral("x");
    source.position = QPointF(0, 0);
    window->loadImage(source);
    waitIdle(window, 600000, 200);
    for (GraphicsItem* item : window->getScene()->items()) {
        if (!before.contains(item))
            return qobject_cast<GraphicsTextItem*>(item);
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // The window's autosave and caches go to a folder of their own, not
    // the user's; it draws offscreen unless told otherwise.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QTemporaryDir home;
    useTemporaryHome(home);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(mirabo_resources);
    QTextStream out(stdout);
    const int count = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 300;
    // 1 M stays below the most HTML a note shows whole (1 MiB).
    QList<qsizetype> lengths{1000, 100000, 1000000};
    if (argc > 2) {
        lengths.clear();
        for (int i = 2; i < argc; ++i)
            lengths.append(QString::fromLocal8Bit(argv[i]).toLongLong());
    }

    WindowHost host;
    // A long paste asks first; the answer is remembered as "paste".
    for (const char* group : {"General Settings", "General"})
        host.settingsStore.values.insert(QString::fromLatin1(group) + QStringLiteral("/HidePasteWarning"), true);
    MainWindow* window = host.open();
    window->resize(1280, 800);
    window->show();
    settle();
    GraphicsView* view = window->getView();

    out << "Typing " << count << " characters at the end of a note, per character (ms of wall time, then of "
        << "processor time), on " << QGuiApplication::platformName() << "; the slowest key and a line break "
        << "on average (wall ms, note / QTextEdit); one write of the edit in progress (ms)\n";
    out << qSetFieldWidth(14) << Qt::left << "HTML" << "note" << "QTextEdit" << "ratio" << "note cpu"
        << "QTextEdit cpu" << "ratio cpu" << qSetFieldWidth(14) << "slowest key" << "line break"
        << qSetFieldWidth(8) << "write" << qSetFieldWidth(0) << "\n";
    out.flush();

    bool met = true;
    for (const qsizetype length : std::as_const(lengths)) {
        const QString html = makeHtml(length);

        // The note, edited at its end, with the end in sight.
        GraphicsTextItem* note = pasteNote(window, html);
        if (!note) {
            out << "the note of " << html.size() << " characters was not made\n";
            return 1;
        }
        note->layOutNow();
        view->setEditingText(note);
        if (view->editingTextItem() != note) {
            out << "the note of " << html.size() << " characters could not be edited\n";
            return 1;
        }
        QTextCursor cursor = note->textCursor();
        cursor.movePosition(QTextCursor::End);
        note->setTextCursor(cursor);
        view->centerOn(note->mapToScene(QPointF(0, note->boundingRect().bottom() - 100)));
        settle();
        const int noteBefore = note->document()->characterCount();
        const Typing typed = typeInto(view->viewport(), count);
        if (note->document()->characterCount() - noteBefore != count + TypedLine.size() + 1) {
            out << "the keys did not all reach the note\n";
            return 1;
        }

        // One write of what the edit holds now, alone.
        QElapsedTimer write;
        write.start();
        if (auto* edit = dynamic_cast<ItemBaseCommand*>(view->getCurrentTransformCommand()))
            window->getSaveLoadHandler()->writeEditInProgress(edit);
        const double writeMs = write.nsecsElapsed() / 1e6;
        view->stopEditingText();
        settle();

        // The reference: the same document, the same keys.
        QTextEdit reference;
        setUpDocument(reference.document());
        reference.setLineWrapMode(QTextEdit::NoWrap);
        reference.setHtml(html);
        reference.resize(view->viewport()->size());
        reference.show();
        reference.setFocus();
        reference.moveCursor(QTextCursor::End);
        // Laid out whole before the keys, as the note is.
        reference.document()->size();
        settle();
        const int plainBefore = reference.document()->characterCount();
        const Typing plain = typeInto(&reference, count);
        reference.hide();
        if (reference.document()->characterCount() - plainBefore != count + TypedLine.size() + 1) {
            out << "the keys did not all reach the QTextEdit\n";
            return 1;
        }

        const double ratio = typed.msPerCharacter / plain.msPerCharacter;
        const double cpuRatio = typed.cpuMsPerCharacter / plain.cpuMsPerCharacter;
        const auto pair = [](double a, double b) {
            return QStringLiteral("%1 / %2").arg(a, 0, 'f', 1).arg(b, 0, 'f', 1);
        };
        out << qSetFieldWidth(14) << Qt::left << html.size() << QString::number(typed.msPerCharacter, 'f', 2)
            << QString::number(plain.msPerCharacter, 'f', 2) << QString::number(ratio, 'f', 2)
            << QString::number(typed.cpuMsPerCharacter, 'f', 2) << QString::number(plain.cpuMsPerCharacter, 'f', 2)
            << QString::number(cpuRatio, 'f', 2) << qSetFieldWidth(14) << pair(typed.slowestMs, plain.slowestMs)
            << pair(typed.returnMs, plain.returnMs) << qSetFieldWidth(8) << QString::number(writeMs, 'f', 1)
            << qSetFieldWidth(0) << "\n";
        out.flush();
        met = met && ratio <= 1.5 && cpuRatio <= 1.5 && (length < 1000000 || typed.msPerCharacter < 16);

        // The next size starts from an empty canvas.
        window->getScene()->clearSelection();
        note->setSelected(true);
        view->deleteSelection();
        settle();
    }
    out << (met ? "targets met" : "targets missed") << " (at most 1.5 times the QTextEdit; under 16 ms a character "
        << "at 1 M)\n";
    return 0;
}
