// Notes hold HTML from scene files and pastes, that is from anyone: nesting
// deep enough to hang or overflow Qt's layout is flattened, and the note's
// document reads no file and no address that the HTML names.

#include "app/scene/graphicstextitem.h"
#include "framework/core/htmlnesting.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString repeated(const QString& text, int times)
{
    QString result;
    result.reserve(text.size() * times);
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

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
    QTest::newRow("5000 nested tables") << nested(table, tableEnd, 5000) << false;
    QTest::newRow("30 nested tables") << nested(table, tableEnd, 30) << false;
    QTest::newRow("30 nested tables, end tags left out") << repeated(QStringLiteral("<table><tr><td>"), 30) + "deep"
                                                         << false;
    QTest::newRow("20000 nested lists") << nested(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), 20000)
                                        << false;
    QTest::newRow("10000 nested blocks") << nested(QStringLiteral("<div>"), QStringLiteral("</div>"), 10000) << false;
    QTest::newRow("tables inside quotes that never close")
        << QStringLiteral("<p title=\"") + nested(table, tableEnd, 30) << false;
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

QTEST_MAIN(TestNoteOutsideHtml)
#include "tst_noteoutsidehtml.moc"
