// Notes hold HTML from scene files and pastes, that is from anyone: nesting
// deep enough to hang or overflow Qt's layout is flattened, and the note's
// document reads no file and no address that the HTML names.

#include "app/scene/graphicstextitem.h"
#include "framework/core/htmlnesting.h"
#include "tests/scene/testutil_notehtml.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString nested(const QString& open, const QString& close, int depth)
{
    return repeated(open, depth) + QStringLiteral("deep") + repeated(close, depth);
}

int frameDepth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, 1 + frameDepth(child));
    return deepest;
}

int deepestList(QTextDocument* document)
{
    int deepest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (QTextList* list = block.textList())
            deepest = std::max(deepest, list->format().indent());
        deepest = std::max(deepest, block.blockFormat().indent());
    }
    return deepest;
}

// A table-heavy note as people write them: a table of 40 rows whose cells
// hold small tables, one of which holds another.
QString tableHeavyNote()
{
    QString html = QStringLiteral("<p>Plan</p><table border=\"1\">");
    for (int row = 0; row < 40; ++row) {
        html += QStringLiteral("<tr>");
        for (int cell = 0; cell < 5; ++cell) {
            html += QStringLiteral("<td><table><tr><td>%1.%2</td><td><table><tr><td>x</td></tr></table></td></tr>"
                                   "</table></td>")
                        .arg(row)
                        .arg(cell);
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table><ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li></ul>");
}

QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestNoteOutsideHtml : public QObject
{
    Q_OBJECT

private slots:
    void nestingIsBounded_data();
    void nestingIsBounded();
    void nestingIsMeasuredAsQtReadsIt_data();
    void nestingIsMeasuredAsQtReadsIt();
    void mutatedTablesAreBounded();
    void largeNotesOpenQuickly_data();
    void largeNotesOpenQuickly();
    void costlyShapesTakeBoundedSteps_data();
    void costlyShapesTakeBoundedSteps();
    void dataImageIsConvertedOnce();
    void longNoteKeepsWhatItDoesNotShow_data();
    void longNoteKeepsWhatItDoesNotShow();
    void resourcesAreNotRead_data();
    void resourcesAreNotRead();

private:
    QTemporaryDir dir;
};

void TestNoteOutsideHtml::nestingIsBounded_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("unchanged");
    const QString table = QStringLiteral("<table><tr><td>");
    const QString tableEnd = QStringLiteral("</td></tr></table>");
    // As deep as the work bound lets a note be read whole (each level a row
    // and a cell that Qt still reads).
    QTest::newRow("4000 nested tables") << nested(table, tableEnd, 4000) << false;
    QTest::newRow("30 nested tables") << nested(table, tableEnd, 30) << false;
    QTest::newRow("30 nested tables, end tags left out") << repeated(QStringLiteral("<table><tr><td>"), 30) + "deep"
                                                         << false;
    // Beyond the nesting bound the items fall into one list, whose cost
    // grows with the square of its items.
    QTest::newRow("1000 nested lists") << nested(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), 1000)
                                       << false;
    QTest::newRow("10000 nested blocks") << nested(QStringLiteral("<div>"), QStringLiteral("</div>"), 10000) << false;
    // Qt reads the rest as the value of the title: no table at all.
    QTest::newRow("tables inside quotes that never close")
        << QStringLiteral("<p title=\"") + nested(table, tableEnd, 30) << true;
    QTest::newRow("table-heavy note") << tableHeavyNote() << true;
    QTest::newRow("tables in comments and attribute values")
        << repeated(QStringLiteral("<!-- <table> --><span title=\"<table>\">x</span>"), 50) + QStringLiteral("deep")
        << true;
}

void TestNoteOutsideHtml::nestingIsBounded()
{
    QFETCH(QString, html);
    QFETCH(bool, unchanged);
    QCOMPARE(limitHtmlNesting(html) == html, unchanged);

    GraphicsTextItem note;
    note.init();
    note.setHtml(html);
    QTextDocument* document = note.document();
    QVERIFY(document->size().height() > 0);
    // Inside a quote that never closes, the rest is an attribute's value.
    if (html.contains(QStringLiteral("deep"))
        && QTest::currentDataTag() != QLatin1String("tables inside quotes that never close"))
        QVERIFY(note.plainText().contains(QStringLiteral("deep")));
    QVERIFY(frameDepth(document->rootFrame()) <= MaxHtmlNesting);
    QVERIFY(deepestList(document) <= MaxHtmlNesting + 1);
    if (unchanged) {
        // Laid out as it always was.
        QTextDocument plain;
        plain.setHtml(html);
        QCOMPARE(frameDepth(document->rootFrame()), frameDepth(plain.rootFrame()));
        QCOMPARE(document->blockCount(), plain.blockCount());
        QCOMPARE(note.plainText(), plain.toPlainText());
    }
}

// Forms of a table tag that Qt's reader opens a table for, and simpler
// readings of HTML do not.
QStringList hiddenTableForms()
{
    return {
        QStringLiteral("< table><tr><td>"),
        QStringLiteral("<\ntable><tr><td>"),
        QStringLiteral("<\t TABLE\n><tr><td>"),
        QStringLiteral("<t&#97;ble><tr><td>"),
        QStringLiteral("<ta&#x62;le><t&#114;><td>"),
        QStringLiteral("<\"table\"><tr><td>"),
        QStringLiteral("<'table'><tr><td>"),
        QStringLiteral("<p title=a\"b><table><tr><td>"),
        QStringLiteral("<span class=x\"y>\"<table><tr><td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<tr><td>x"),
        QStringLiteral("<table/x><tr><td>"),
    };
}

QTextDocument* parsed(const QString& html, QTextDocument* document)
{
    document->setHtml(html);
    return document;
}

void TestNoteOutsideHtml::nestingIsMeasuredAsQtReadsIt_data()
{
    QTest::addColumn<QString>("html");
    for (const QString& form : hiddenTableForms()) {
        const QString name = QString(form).replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        QTest::newRow(qPrintable(QStringLiteral("40 deep: ") + name)) << repeated(form, 40) + QStringLiteral("deep");
    }
    // As deep as the work bound lets a note be read whole.
    QTest::newRow("4000 deep, blank after <") << repeated(QStringLiteral("< table><tr><td>"), 4000) + "deep";
    QTest::newRow("4000 deep, entity in the name") << repeated(QStringLiteral("<t&#97;ble><tr><td>"), 4000) + "deep";
    QTest::newRow("3000 deep, quote in an unquoted value")
        << repeated(QStringLiteral("<p title=a\"b><table><tr><td>"), 3000) + "deep";
    QTest::newRow("3000 deep, the forms by turns")
        << repeated(QStringLiteral("< table><tr><td><\ntable><tr><td><t&#97;ble><tr><td><p title=a\"b><table><tr><td>"),
                    750)
               + "deep";
    QTest::newRow("100000 nested bold") << nested(QStringLiteral("<b>"), QStringLiteral("</b>"), 100000);
    QTest::newRow("100000 nested spans, unclosed") << repeated(QStringLiteral("<span>"), 100000) + "deep";
    QTest::newRow("a fragment's part") << QStringLiteral("<table><!--StartFragment-->")
                                              + repeated(QStringLiteral("< table><tr><td>"), 40)
                                              + QStringLiteral("deep<!--EndFragment-->");
}

// The bound holds on the document Qt's own reader builds from the result,
// however the tags are written; reading the note stays quick.
void TestNoteOutsideHtml::nestingIsMeasuredAsQtReadsIt()
{
    QFETCH(QString, html);
    const QString limited = limitHtmlNesting(html);
    QTextDocument plain;
    QVERIFY(frameDepth(parsed(limited, &plain)->rootFrame()) <= MaxHtmlNesting);
    QVERIFY(deepestList(&plain) <= MaxHtmlNesting + 1);
    QVERIFY(plain.toPlainText().contains(QStringLiteral("deep")));

    GraphicsTextItem note;
    note.init();
    note.setHtml(html);
    QVERIFY(note.document()->size().height() > 0);
    QVERIFY(frameDepth(note.document()->rootFrame()) <= MaxHtmlNesting);
    QVERIFY(note.plainText().contains(QStringLiteral("deep")));
}

// Random changes of the forms above, each 40 deep: whatever Qt makes of
// them, no table ends up deeper than the bound.
void TestNoteOutsideHtml::mutatedTablesAreBounded()
{
    QRandomGenerator random(20261217);
    const QStringList forms = hiddenTableForms();
    const QString inserts[] = {QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\""), QStringLiteral("'"),
                               QStringLiteral("/"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("&#97;"),
                               QStringLiteral("&amp;"), QStringLiteral("="), QStringLiteral("<!--"),
                               QStringLiteral("-->"), QStringLiteral("<p>"), QStringLiteral("</td>"),
                               QStringLiteral("<li>"), QStringLiteral("\\")};
    for (int round = 0; round < 300; ++round) {
        QString form = forms.at(random.bounded(int(forms.size())));
        for (int change = random.bounded(1, 4); change > 0; --change) {
            const int at = random.bounded(int(form.size()) + 1);
            switch (random.bounded(3)) {
            case 0:
                form.insert(at, inserts[random.bounded(int(std::size(inserts)))]);
                break;
            case 1:
                if (at < form.size())
                    form.remove(at, 1);
                break;
            default:
                if (at < form.size())
                    form[at] = form.at(at).toUpper();
                break;
            }
        }
        const QString html = repeated(form, 40) + QStringLiteral("deep");
        QTextDocument plain;
        const int depth = frameDepth(parsed(limitHtmlNesting(html), &plain)->rootFrame());
        if (depth > MaxHtmlNesting)
            QFAIL(qPrintable(QStringLiteral("%1 tables deep from %2").arg(depth).arg(form)));
        QVERIFY(deepestList(&plain) <= MaxHtmlNesting + 1);
    }
}

void TestNoteOutsideHtml::largeNotesOpenQuickly_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("10 MB of words on one line") << repeated(QStringLiteral("word "), 2000000);
    QTest::newRow("10 MB of paragraphs") << repeated(QStringLiteral("<p>word word word</p>"), 500000);
    QTest::newRow("10 MB of small tables")
        << repeated(QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>"), 240000);
    QTest::newRow("30 MB data image") << QStringLiteral("<img src=\"data:image/png;base64,")
                                              + QString(30 * 1024 * 1024, QLatin1Char('A')) + QStringLiteral("\">");
    QTest::newRow("100000 nested spans") << nested(QStringLiteral("<span>"), QStringLiteral("</span>"), 100000);
    // Each table lays out what it holds twice over.
    QTest::newRow("20000 paragraphs inside 8 tables")
        << nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 8)
               .replace(QStringLiteral("deep"), repeated(QStringLiteral("<p>word word word</p>"), 20000));
}

// A note set up as an opened scene sets it up, then shown: each step takes
// a second or two at most, where it took minutes. What is left out is said
// in the log.
void TestNoteOutsideHtml::largeNotesOpenQuickly()
{
    QFETCH(QString, html);
    QElapsedTimer timer;
    timer.start();
    GraphicsTextItem note;
    note.setHtml(html);
    note.initDeferred(QString());
    const QRectF bounds = note.boundingRect();
    QVERIFY(bounds.height() > 0);
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QStyleOptionGraphicsItem option;
    option.exposedRect = bounds;
    note.paint(&painter, &option, nullptr);
    // A long note is laid out in a turn of its own, the next one.
    QTRY_VERIFY_WITH_TIMEOUT(note.hasTextControl(), 60000);
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(note.plainText().size() <= MaxHtmlLength);
}

void TestNoteOutsideHtml::costlyShapesTakeBoundedSteps_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("logged");
    QString rules;
    for (int i = 0; i < 40000; ++i)
        rules += QStringLiteral(".c%1{color:#%2}").arg(i).arg(i * 97 % 0xffffff, 6, 16, QLatin1Char('0'));
    // Each within the length bound; each took 12 s to 6 minutes in one step.
    QTest::newRow("40000 style rules, 10000 paragraphs")
        << QStringLiteral("<html><head><style>%1</style></head><body>%2</body></html>")
               .arg(rules, repeated(QStringLiteral("<p class=c7>x</p>"), 10000))
        << QStringLiteral("^Style sheets of up to 40000 rules for 1000\\d elements cut to their first");
    QTest::newRow("one table of 100000 cells")
        << QStringLiteral("<table>%1</table>")
               .arg(repeated(QStringLiteral("<tr>") + repeated(QStringLiteral("<td>x</td>"), 100) + QStringLiteral("</tr>"),
                             1000))
        << QStringLiteral("^HTML cut after its first");
    QTest::newRow("250000 line breaks") << QStringLiteral("<p>breaks%1</p>").arg(repeated(QStringLiteral("<br>"), 250000))
                                        << QStringLiteral("^HTML cut after its first");
    QTest::newRow("999 tables of 100 cells")
        << repeated(QStringLiteral("<table>")
                        + repeated(QStringLiteral("<tr>") + repeated(QStringLiteral("<td>x"), 10), 10)
                        + QStringLiteral("</table>"),
                    999)
        << QStringLiteral("^HTML cut after its first");
    QTest::newRow("one list of 10000 items")
        << QStringLiteral("<ul>%1</ul>").arg(repeated(QStringLiteral("<li>x"), 10000))
        << QStringLiteral("^HTML cut after its first");
}

// A note set up as an opened scene sets it up: each step on the GUI thread
// (setting it up, bounding its HTML, laying it out) takes about a second at
// most, 5 s on a busy machine; the log says what was left out.
void TestNoteOutsideHtml::costlyShapesTakeBoundedSteps()
{
    QFETCH(QString, html);
    QFETCH(QString, logged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    GraphicsTextItem note;
    note.setHtml(html);
    QElapsedTimer timer;
    timer.start();
    note.initDeferred(QString());
    qint64 longest = timer.restart();
    int steps = 0;
    while (!note.layOutStep() && ++steps < 10)
        longest = std::max(longest, timer.restart());
    longest = std::max(longest, timer.restart());
    // A short note made its control once to measure itself, and makes it
    // again when shown.
    QVERIFY(note.document());
    longest = std::max(longest, timer.restart());
    QVERIFY2(longest < 5000, qPrintable(QStringLiteral("a step of %1 ms").arg(longest)));
    QVERIFY(note.document()->characterCount() > 1);
    QCOMPARE(note.text(), html);
}

// Qt's image handler asks for a note's picture each time it measures it, and
// made a pixmap of it each time: the document holds the pixmap made once.
void TestNoteOutsideHtml::dataImageIsConvertedOnce()
{
    const QString source
        = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(QSize(300, 200)).toBase64());
    GraphicsTextItem note;
    note.init();
    note.setHtml(QStringLiteral("<p>a<img src=\"%1\">b</p>").arg(source));
    QCOMPARE(note.document()->size().toSize().width() >= 300, true);
    const QVariant resource = note.document()->resource(QTextDocument::ImageResource, QUrl(source));
    QCOMPARE(resource.userType(), int(QMetaType::QPixmap));
    QCOMPARE(resource.value<QPixmap>().size(), QSize(300, 200));
}

void TestNoteOutsideHtml::resourcesAreNotRead_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("shown");
    const QSize refused(1, 1);
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("private.png"));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(QSize(5, 4)));
    file.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QTest::newRow("the zero device") << QStringLiteral("/dev/zero") << refused;
    QTest::newRow("the zero device as file URL") << QStringLiteral("file:///dev/zero") << refused;
    QTest::newRow("a FIFO") << fifo << refused;
    QTest::newRow("a local picture") << picture << refused;
    QTest::newRow("a local picture as file URL") << QUrl::fromLocalFile(picture).toString() << refused;
    QTest::newRow("a relative path") << QStringLiteral("private.png") << refused;
    QTest::newRow("a web address") << QStringLiteral("http://127.0.0.1:9/a.png") << refused;
    QTest::newRow("a data image")
        << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(QSize(3, 2)).toBase64())
        << QSize(3, 2);
}

// The note lays out and draws its pictures without reading anything the
// HTML names; only data: images are shown.
void TestNoteOutsideHtml::resourcesAreNotRead()
{
    QFETCH(QString, source);
    QFETCH(QSize, shown);
    GraphicsTextItem note;
    note.init();
    note.document()->setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    note.setHtml(QStringLiteral("<p>before<img src=\"%1\">after</p>").arg(source));
    QVERIFY(note.document()->size().width() > 0);
    const QVariant resource = note.document()->resource(QTextDocument::ImageResource, QUrl(source));
    QCOMPARE(resource.value<QImage>().size(), shown);
}

void TestNoteOutsideHtml::longNoteKeepsWhatItDoesNotShow_data()
{
    QTest::addColumn<bool>("deferred");
    QTest::newRow("set up at once") << false;
    QTest::newRow("set up as an opened scene does") << true;
}

// A note longer than a note shows shows its beginning, names itself in the
// log, and gives its whole text to the store and the clipboard; it is shown
// in part, which keeps it from being edited, and a change that reaches its
// document anyway leaves the whole text as it was (and is logged).
void TestNoteOutsideHtml::longNoteKeepsWhatItDoesNotShow()
{
    QFETCH(bool, deferred);
    const QString html = QStringLiteral("<p>First line of the long note</p>")
                         + repeated(QStringLiteral("<p>more words</p>"), int(MaxHtmlLength / 16));
    GraphicsTextItem note;
    note.setHtml(html);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cut to its first")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Note \"First line of the long note\" is too long to be shown whole")));
    if (deferred) {
        note.initDeferred(QString());
        QVERIFY(note.isAwaitingLayout());
        QCOMPARE(note.getDisplayName(), QStringLiteral("First line of the long note"));
        QCOMPARE(note.text(), html);
        QTRY_VERIFY_WITH_TIMEOUT(!note.isAwaitingLayout(), 60000);
    } else {
        note.init();
    }
    QVERIFY(note.document()->characterCount() < MaxHtmlLength);
    QCOMPARE(note.text(), html);
    // Changes that leave the text alone keep it whole.
    note.setNoteStyle(GraphicsTextItem::Compact, false);
    note.setFixedSize(QSizeF(300, 100));
    QCOMPARE(note.text(), html);

    QVERIFY(note.isShownInPart());
    QVERIFY(!note.editAllText([&note] { note.setSelectedTextBold(true); }));
    QCOMPARE(note.text(), html);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^Note \"typed First line of the long note\" shows only part of its text "
                                           "and was changed")));
    note.setEditing(true);
    QTextCursor cursor = note.textCursor();
    cursor.insertText(QStringLiteral("typed "));
    QCOMPARE(note.text(), html);
}

QTEST_MAIN(TestNoteOutsideHtml)
#include "tst_noteoutsidehtml.moc"
