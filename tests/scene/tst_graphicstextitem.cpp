/*
 * Checks the text note item against the QTextDocument behind it, from values set before that
 * document exists through layout, naming, painting, undo and HTML output. Test slots build their
 * own notes, and a scene where one is needed, so no state passes from one test to another. Rows
 * from a data slot are fetched by the slot it is paired with. Two helpers serve the comparison of
 * a note set up at once with one whose text control comes later: one fills a note before it is
 * initialised, the other paints it into an image. Order matters throughout, as values set before
 * and after initialisation take different routes to the same result.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "app/scene/graphicstextitem.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

// The note as a model: what it keeps before its text control exists, how
// it sizes itself, its styles, its display name and its HTML form.
class TestGraphicsTextItem : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs private slots as tests. A slot ending in _data only fills the table for the slot
    // with the same stem, which then runs once per row, so the two names have to stay in step.
    void pendingValuesBeforeInit();
    void pendingValuesReachTheDocument_data();
    void pendingValuesReachTheDocument();
    void newNoteIsAsLargeAsItsDocument();
    void fixedSize();
    void fixedWidthWidensForUnbreakableContent();
    void styles_data();
    void styles();
    void styleUndo_data();
    void styleUndo();
    void displayName_data();
    void displayName();
    void displayNameKeptUntilCacheCleared();
    void legacyTextBaseColor();
    void sanitizeFontSizes();
    void cacheSize();
    void paintsBackgroundAndText();
    void extremeTransformsPaint_data();
    void extremeTransformsPaint();
    void deferredNoteAnswersAsSetUp_data();
    void deferredNoteAnswersAsSetUp();
    void deferredNoteEditsAsSetUp();
    void storedHtmlComesBackUnchanged_data();
    void storedHtmlComesBackUnchanged();
};

namespace {

// What to put into a note before it is initialised. A field left at its default means that the
// matching setter is not called by makeNote, so a row sets only what it is about.
struct NoteContent
{
    QString html;
    QString plain;
    // Negative means no font size is set; 0 would be passed on.
    int fontSize = -1;
    QColor legacyColor;
    GraphicsTextItem::NoteStyle style = GraphicsTextItem::Comfortable;
    // A negative width leaves the note sizing itself to its text.
    QSizeF fixedSize = QSizeF(-1, -1);
};

// The rules alter paragraph spacing and bold text on purpose: a note that applied the sheet at
// another moment than its counterpart could differ in size, picture or HTML.
const char* const NoteCss = "p { margin-top: 9px; } b { color: #00ff00; }";

// Leaves the note uninitialised, so the caller chooses between init and initDeferred. The caller
// also owns the returned pointer until it adds the note to a scene.
GraphicsTextItem* makeNote(const NoteContent& content, qint64 id)
{
    auto* note = new GraphicsTextItem(QPointF(30, 40));
    note->setId(id);
    if (!content.html.isEmpty())
        note->setHtml(content.html);
    if (!content.plain.isEmpty())
        note->setPlainText(content.plain);
    if (content.fontSize >= 0)
        note->setFontSize(content.fontSize);
    if (content.legacyColor.isValid())
        note->setLegacyTextBaseColor(content.legacyColor);
    // Passing false keeps the style change out of the undo history.
    note->setNoteStyle(content.style, false);
    if (content.fixedSize.width() >= 0)
        note->setFixedSize(content.fixedSize);
    return note;
}

// Paints the note without a view, so that two notes can be compared pixel by pixel wherever they
// stand in the scene. The note's position plays no part, because only its local bounds are used.
QImage paintNote(GraphicsTextItem* note, double scale)
{
    const QRectF bounds = note->boundingRect();
    // Two spare pixels leave room for rounding and edges: bounds of 100 by 60 at scale 2 give an
    // image of 202 by 122.
    QImage image((bounds.size() * scale).toSize() + QSize(2, 2), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    // The bounds are centred on the local origin, so their top left is negative. Shifting after
    // the scale keeps the shift in note units and puts that corner at pixel 0,0 for any scale.
    painter.translate(-bounds.topLeft());
    QStyleOptionGraphicsItem option;
    option.exposedRect = bounds;
    note->paint(&painter, &option, nullptr);
    painter.end();
    return image;
}

} // namespace

// Without init there is no document to ask, so the getters have to answer from the values held
// back for it.
void TestGraphicsTextItem::pendingValuesBeforeInit()
{
    GraphicsTextItem note;
    note.setPlainText(QStringLiteral("abc"));
    note.setFontSize(12);
    note.setLegacyTextBaseColor(QColor(255, 0, 0));
    note.setNoteStyle(GraphicsTextItem::Compact, false);
    note.setFixedSize(QSizeF(200, 50));

    QVERIFY(!note.isInitialized());
    // The HTML is put together from the pending text, size and colour. The colour is written with
    // alpha first, so opaque red becomes #ffff0000.
    QCOMPARE(note.text(), QStringLiteral("<span style=\"font-size:12px;color:#ffff0000;\">abc</span>"));
    QCOMPARE(note.getSource(), note.text());
    QCOMPARE(note.plainText(), QStringLiteral("abc"));
    QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Compact);
    QCOMPARE(note.getFixedSize(), QSizeF(200, 50));
    QVERIFY(!note.autoSize());
    QCOMPARE(note.getLegacyTextBaseColor(), QColor(255, 0, 0));
}

void TestGraphicsTextItem::pendingValuesReachTheDocument_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("expected");

    QTest::newRow("html") << "<b>bold</b>" << QString() << "bold";
    // The angle brackets, ampersand, line break and double space would each be lost or changed if
    // the text were put into HTML without escaping.
    QTest::newRow("plain") << QString() << "a <b> & c\n  two" << "a <b> & c\n  two";
    // The test calls setHtml first and setPlainText second, so this row shows that HTML takes
    // precedence, not that the last call wins.
    QTest::newRow("html wins") << "<i>html</i>" << "plain" << "html";
}

void TestGraphicsTextItem::pendingValuesReachTheDocument()
{
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QFETCH(QString, expected);

    GraphicsTextItem note;
    if (!html.isEmpty())
        note.setHtml(html);
    if (!plain.isEmpty())
        note.setPlainText(plain);

    // The HTML form of a never initialised note gives the same text back.
    if (html.isEmpty()) {
        QTextDocument document;
        document.setHtml(note.text());
        QCOMPARE(document.toPlainText(), expected);
    }

    note.init();
    QVERIFY(note.isInitialized());
    QCOMPARE(note.plainText(), expected);
    // Filling the document during init must leave no undo step, or the first undo would empty a
    // note that was just opened.
    QVERIFY(!note.document()->isUndoAvailable());
}

void TestGraphicsTextItem::newNoteIsAsLargeAsItsDocument()
{
    GraphicsTextItem note(QPointF(100, 50));
    note.init();
    QTextDocument* document = note.document();
    QCOMPARE(document->documentMargin(), 16.0);
    QCOMPARE(document->defaultFont().pixelSize(), 22);
    // Kept as a copy, because the document's own size changes once text is set further down.
    const QSizeF size = document->size();
    QVERIFY(size.width() > 0 && size.height() > 0);
    // The rectangle is centred on the local origin: a document of 200 by 60 gives (-100, -30, 200,
    // 60). The position given to the constructor is therefore the note's centre, not its corner.
    QCOMPARE(note.boundingRect(), QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
    QCOMPARE(note.pos(), QPointF(100, 50));
    QVERIFY(note.autoSize());

    // It grows with what is typed.
    note.setPlainText(QStringLiteral("a longer line of text"));
    QVERIFY(note.boundingRect().width() > size.width());
    QCOMPARE(note.boundingRect().size(), note.document()->size());
}

void TestGraphicsTextItem::fixedSize()
{
    GraphicsTextItem note;
    note.init();
    note.setPlainText(QStringLiteral("first line of the note\nsecond line of the note\nthird line of the note"));
    // Created after the text is set, so the count of 1 below belongs to setFixedSize alone.
    QSignalSpy fixedChanged(&note, &GraphicsTextItem::fixedSizeChanged);

    note.setFixedSize(QSizeF(200, 50));
    QCOMPARE(fixedChanged.count(), 1);
    QVERIFY(!note.autoSize());
    QCOMPARE(note.boundingRect().width(), 200.0);
    // The height is a minimum: three wrapped lines need more.
    QVERIFY(note.boundingRect().height() > 50);
    QCOMPARE(note.boundingRect().height(), note.document()->size().height());
    QCOMPARE(note.minSize(), note.boundingRect().size());

    note.setFixedSize(QSizeF(300, 1000));
    // Here the text needs less than 1000, so the requested height stands; above, 50 was too little
    // and the document's height won.
    QCOMPARE(note.boundingRect().size(), QSizeF(300, 1000));

    // Negative sizes switch back to automatic sizing, and the rectangle follows the document
    // again.
    note.setFixedSize(QSizeF(-1, -1));
    QVERIFY(note.autoSize());
    QCOMPARE(note.boundingRect().size(), note.document()->size());
}

void TestGraphicsTextItem::fixedWidthWidensForUnbreakableContent()
{
    GraphicsTextItem note;
    note.init();
    QImage picture(400, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    note.document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("wide.png")), picture);
    note.setHtml(QStringLiteral("<img src=\"wide.png\" width=\"400\" height=\"20\">"));
    note.setFixedSize(QSizeF(100, 10));
    // The stored fixed size itself is raised from 100 to at least 400, not just the drawn
    // rectangle. Code that saves or compares the fixed size sees the widened value.
    QVERIFY(note.getFixedSize().width() >= 400);
    QCOMPARE(note.boundingRect().width(), note.getFixedSize().width());
}

void TestGraphicsTextItem::styles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("margin");
    QTest::addColumn<double>("radius");

    QTest::newRow("comfortable") << int(GraphicsTextItem::Comfortable) << 16.0 << 4.0;
    QTest::newRow("compact") << int(GraphicsTextItem::Compact) << 4.0 << 8.0;
    // A value outside the enum is kept as it is by getNoteStyle, while margin and radius fall back
    // to those of Comfortable. Reading such a note does not rewrite its style.
    QTest::newRow("unknown value") << 7 << 16.0 << 4.0;
}

void TestGraphicsTextItem::styles()
{
    QFETCH(int, style);
    QFETCH(double, margin);
    QFETCH(double, radius);

    GraphicsTextItem note;
    note.setPlainText(QStringLiteral("styled"));
    // Set before init, so the margin checked below has to be applied when the document is made.
    note.setNoteStyle(GraphicsTextItem::NoteStyle(style), false);
    note.init();
    QCOMPARE(int(note.getNoteStyle()), style);
    QCOMPARE(note.document()->documentMargin(), margin);
    QCOMPARE(GraphicsTextItem::cornerRadiusForStyle(note.getNoteStyle()), radius);
    QCOMPARE(note.boundingRect().size(), note.document()->size());
}

void TestGraphicsTextItem::styleUndo_data()
{
    QTest::addColumn<bool>("undoable");
    QTest::newRow("not undoable") << false;
    QTest::newRow("undoable") << true;
}

void TestGraphicsTextItem::styleUndo()
{
    QFETCH(bool, undoable);

    GraphicsTextItem note;
    note.init();
    note.setPlainText(QStringLiteral("text"));
    // Drops the step left by setting the text, so that isUndoAvailable reports on the style change
    // alone.
    note.clearUndo();
    note.setNoteStyle(GraphicsTextItem::Compact, undoable);
    QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Compact);
    QCOMPARE(note.document()->documentMargin(), 4.0);
    QCOMPARE(note.document()->isUndoAvailable(), undoable);
    QVERIFY(!note.document()->isRedoAvailable());
    if (undoable) {
        // The undo is called on the document, yet the note's style has to change with its margin:
        // 4 goes back to 16 and Compact to Comfortable. A style kept apart from the undo history
        // would leave the two disagreeing.
        note.document()->undo();
        QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Comfortable);
        QCOMPARE(note.document()->documentMargin(), 16.0);
        note.document()->redo();
        QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Compact);
    }
}

void TestGraphicsTextItem::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inScene");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first line") << QString() << "Shopping\nmilk" << false << "Shopping";
    QTest::newRow("trimmed") << QString() << "  padded  \nrest" << false << "padded";
    // An empty first line gives the fallback name even though the second line has text; later
    // lines are not searched.
    QTest::newRow("empty first paragraph") << QString() << "\nsecond" << false << "Note";
    QTest::newRow("empty note") << QString() << QString() << false << "Note";
    // The fallback depends on the line before trimming. Three spaces are not empty, so the name is
    // the trimmed result, an empty string, and not "Note".
    QTest::newRow("only spaces") << QString() << "   \nrest" << false << "";
    QTest::newRow("named") << "Named" << "text" << false << "Named";
    QTest::newRow("elided in a scene") << QString() << QString(400, QLatin1Char('w')) << true << "...";
}

void TestGraphicsTextItem::displayName()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, inScene);
    QFETCH(QString, expected);

    // The scene is declared last and so is destroyed first, while the handler and factory passed
    // to it still exist.
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* note = new GraphicsTextItem;
    note->setId(1);
    note->init();
    note->setName(name);
    note->setPlainText(text);
    // Owns the note in the rows that use no scene. With a scene, release hands it over, and the
    // plain pointer stays usable for the checks.
    std::unique_ptr<GraphicsTextItem> owned(note);
    if (inScene) {
        scene.addItem(owned.release(), false);
        const QString shown = note->getDisplayName();
        // Fonts that lack the single ellipsis character get three dots. Where the text is cut
        // depends on the font as well, so only a result shorter than the 400 characters is
        // required.
        QVERIFY(shown.endsWith(QChar(0x2026)) || shown.endsWith(QStringLiteral("...")));
        QVERIFY(shown.size() < text.size());
        return;
    }
    QCOMPARE(note->getDisplayName(), expected);
}

void TestGraphicsTextItem::displayNameKeptUntilCacheCleared()
{
    GraphicsTextItem note;
    note.init();
    note.setPlainText(QStringLiteral("before"));
    // This first call fills the kept name. Without it, the check after typing would have nothing
    // older to find.
    QCOMPARE(note.getDisplayName(), QStringLiteral("before"));
    QTextCursor cursor(note.document());
    cursor.movePosition(QTextCursor::Start);
    // Edits the document directly, going round the note's own setters. The display name does not
    // follow such an edit until clearCache is called.
    cursor.insertText(QStringLiteral("typed "));
    QCOMPARE(note.getDisplayName(), QStringLiteral("before"));
    note.clearCache();
    QCOMPARE(note.getDisplayName(), QStringLiteral("typed before"));
    QCOMPARE(note.getItemTypeName(), QStringLiteral("Note"));
    QCOMPARE(note.getIconPath(), QStringLiteral(":/icons/textfields.svg"));
}

void TestGraphicsTextItem::legacyTextBaseColor()
{
    GraphicsTextItem note;
    note.init();
    note.setHtml(QStringLiteral("plain <span style=\"color:#0000ff;\">blue</span> plain"));
    QVERIFY(!note.getLegacyTextBaseColor().isValid());
    // An invalid colour is accepted and leaves the note without a base colour.
    note.setLegacyTextBaseColor(QColor());
    QVERIFY(!note.getLegacyTextBaseColor().isValid());

    note.setLegacyTextBaseColor(QColor(255, 0, 0));
    QCOMPARE(note.getLegacyTextBaseColor(), QColor(255, 0, 0));
    // Text that had a colour keeps it.
    QTextCursor cursor(note.document());
    // A cursor reports the format of the character before it. "plain " fills indexes 0 to 5 and
    // "blue" 6 to 9, so position 8 reads the "l" at index 7.
    cursor.setPosition(8);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(0, 0, 255));
}

void TestGraphicsTextItem::sanitizeFontSizes()
{
    GraphicsTextItem note;
    note.init();
    note.setHtml(QStringLiteral("<span style=\"font-size:12pt;\">points</span><span style=\"font-size:30px;\">"
                                "pixels</span>plain"));
    note.sanitizeFontSizes(0, -1);

    // Positions run on across the spans: "points" is 0 to 5, "pixels" 6 to 11 and "plain" 12 to
    // 16. Since the character before the cursor is read, 3, 9 and 14 each fall well inside one of
    // them.
    auto formatAt = [&note](int position) {
        QTextCursor cursor(note.document());
        cursor.setPosition(position);
        return cursor.charFormat();
    };
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels. The point size must go too, so
    // that the text carries a single size.
    QCOMPARE(formatAt(3).property(QTextFormat::FontPixelSize).toInt(), 16);
    QVERIFY(!formatAt(3).hasProperty(QTextFormat::FontPointSize));
    QCOMPARE(formatAt(9).property(QTextFormat::FontPixelSize).toInt(), 30);
    // Text without a size of its own keeps the document's default.
    QVERIFY(!formatAt(14).hasProperty(QTextFormat::FontPixelSize));
}

void TestGraphicsTextItem::cacheSize()
{
    GraphicsTextItem note;
    note.init();
    note.setFixedSize(QSizeF(300, 200));
    QCOMPARE(note.boundingRect().size(), QSizeF(300, 200));
    // The cache is the note's size times its largest cache scale: 300 * 4.08 = 1224 and 200 * 4.08
    // = 816.
    QCOMPARE(note.cacheSize(), QSize(1224, 816));
    QCOMPARE(note.maxCacheScale(), 4.08);

    // Sizes read from a file can be anything; the cache stays an image
    // that can be made.
    for (const QSizeF size : {QSizeF(1e12, 1e12), QSizeF(1e12, 10), QSizeF(10, 1e12)}) {
        // At a scale of 4.08 a side of 1e12 would be about 4e12 pixels, more than the int in a
        // QSize can hold, so the limit has to act before the conversion. The long thin sizes test
        // each side alone; the short side may shrink to 0.
        note.setFixedSize(size);
        const QSize cache = note.cacheSize();
        QVERIFY2(cache.width() >= 0 && cache.width() <= 32767 && cache.height() >= 0 && cache.height() <= 32767,
                 qPrintable(QStringLiteral("%1 x %2").arg(cache.width()).arg(cache.height())));
    }
}

void TestGraphicsTextItem::paintsBackgroundAndText()
{
    // Drawn both straight and through the cache: the same picture either way.
    for (bool cached : {false, true}) {
        CommandHandler handler;
        SceneCommandFactory sceneCommands(handler);
        GraphicsScene scene(nullptr, handler, sceneCommands);
        GraphicsScene::SceneColors colors;
        colors.itemBackgroundColor = QColor(0, 0, 255);
        colors.itemPlaceholderTextColor = QColor(255, 255, 255);
        scene.setSceneColors(colors);
        auto* note = new GraphicsTextItem;
        note->setId(1);
        note->setPlainText(QStringLiteral("MMMM"));
        note->setCacheEnabled(cached);
        scene.addItem(note, false);
        // No init call was made here: adding the note to the scene initialises it, and the text
        // set beforehand must be in place for the bounds read next.
        QVERIFY(note->isInitialized());

        const QRectF bounds = note->boundingRect();
        QImage image(bounds.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.translate(-bounds.topLeft());
        QStyleOptionGraphicsItem option;
        option.exposedRect = bounds;
        note->paint(&painter, &option, nullptr);
        painter.end();

        // Row 3 lies inside the 16 unit margin above the text, and the middle column is clear of
        // the rounded corners, so only the background colour can be found there.
        QCOMPARE(image.pixelColor(image.width() / 2, 3), QColor(0, 0, 255));
        bool whiteText = false;
        for (int y = 0; y < image.height() && !whiteText; ++y) {
            // The blue background and the black fill both have no red, so a high red value can
            // only come from the white text. A threshold is used because smoothed glyph edges
            // blend with the background.
            for (int x = 0; x < image.width() && !whiteText; ++x)
                whiteText = image.pixelColor(x, y).red() > 200;
        }
        QVERIFY2(whiteText, cached ? "cached" : "direct");
    }
}

void TestGraphicsTextItem::extremeTransformsPaint_data()
{
    // A note's transform from a file, as the view paints it: every number
    // finite and within what a file may hold, the result extreme.
    QTest::addColumn<QTransform>("transform");
    QTest::newRow("stretched wide") << QTransform::fromScale(1e6, 1e-5);
    QTest::newRow("stretched tall") << QTransform::fromScale(1e-5, 1e6);
    // The result is x' = x and y' = 1e6 * x + 1e-5 * y, so one unit to the right moves a point a
    // million units down. The determinant is 1e-5, which means the matrix can still be inverted.
    QTest::newRow("sheared") << QTransform(1, 1e6, 0, 1e-5, 0, 0);
    // At this scale the 200 pixel image spans only 2e-7 note units, while the note itself reaches
    // billions of pixels beyond it.
    QTest::newRow("huge") << QTransform::fromScale(1e9, 1e9);
    QTest::newRow("mirrored and huge") << QTransform::fromScale(-1e9, 1e9);
}

// No pixels are compared; what counts is that paint returns for every transform, both directly and
// through the cache.
void TestGraphicsTextItem::extremeTransformsPaint()
{
    QFETCH(QTransform, transform);
    for (bool cached : {false, true}) {
        CommandHandler handler;
        SceneCommandFactory sceneCommands(handler);
        GraphicsScene scene(nullptr, handler, sceneCommands);
        auto* note = new GraphicsTextItem;
        note->setId(1);
        note->setHtml(QStringLiteral("<p>MMMM <span style=\"font-size:40px;\">WWWW</span></p>"));
        note->setCacheEnabled(cached);
        scene.addItem(note, false);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        // Replaces the whole matrix, so the note's centre lands on the image's top left corner.
        painter.setTransform(transform);
        QStyleOptionGraphicsItem option;
        option.exposedRect = note->boundingRect();
        note->paint(&painter, &option, nullptr);
        painter.end();
    }
}

// Needed before NoteContent can be a column type, and it has to stand outside any namespace, after
// the struct is complete.
Q_DECLARE_METATYPE(NoteContent)

void TestGraphicsTextItem::deferredNoteAnswersAsSetUp_data()
{
    QTest::addColumn<NoteContent>("content");
    NoteContent word;
    word.plain = QStringLiteral("word");
    QTest::newRow("one word") << word;
    NoteContent lines;
    lines.plain = QStringLiteral("first line\nsecond, longer line\n\tthird");
    QTest::newRow("lines") << lines;
    NoteContent html;
    html.html = QStringLiteral("<p>Title <b>bold</b></p><ul><li>one</li><li>two</li></ul>"
                               "<p style=\"font-size:30px\">big</p>");
    QTest::newRow("html") << html;
    // Same HTML as the row before, so only the style's margin can make a difference.
    NoteContent compact = html;
    compact.style = GraphicsTextItem::Compact;
    QTest::newRow("compact") << compact;
    NoteContent wrapped;
    wrapped.plain = QStringLiteral("a line that wraps in a narrow fixed width note, more than once");
    // Narrow enough to wrap the line several times, so the height comes from the wrapped text and
    // not from the 40 asked for.
    wrapped.fixedSize = QSizeF(90, 40);
    QTest::newRow("fixed size") << wrapped;
    NoteContent legacy;
    legacy.plain = QStringLiteral("old file");
    legacy.fontSize = 21;
    legacy.legacyColor = QColor(255, 0, 0);
    QTest::newRow("font size and legacy colour") << legacy;
}

// A note whose text control is made only when first needed answers, paints
// and stores as one set up at once; asking what the scene, the hierarchy
// and search ask does not make the control.
void TestGraphicsTextItem::deferredNoteAnswersAsSetUp()
{
    QFETCH(NoteContent, content);
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    GraphicsTextItem* eager = makeNote(content, 1);
    eager->init();
    // The eager note gets the sheet after init has filled its document. The deferred one receives
    // it along with initDeferred and must still end up with the same size, picture and HTML.
    eager->setDefaultStyle(QString::fromLatin1(NoteCss));
    eager->clearUndo();
    GraphicsTextItem* deferred = makeNote(content, 2);
    deferred->initDeferred(QString::fromLatin1(NoteCss));
    scene.addItems({eager, deferred}, false);

    // Being initialised and having a text control are separate states: this holds here, while
    // hasTextControl is still false further down.
    QVERIFY(deferred->isInitialized());
    QCOMPARE(deferred->boundingRect(), eager->boundingRect());
    QCOMPARE(deferred->getFixedSize(), eager->getFixedSize());
    QCOMPARE(deferred->autoSize(), eager->autoSize());
    QCOMPARE(deferred->minSize(), eager->minSize());
    QCOMPARE(deferred->getNoteStyle(), eager->getNoteStyle());
    QCOMPARE(deferred->plainText(), eager->plainText());
    QCOMPARE(deferred->getDisplayName(), eager->getDisplayName());
    QCOMPARE(deferred->cacheSize(), eager->cacheSize());
    // Both notes were made at the same position, so a search in the area of one finds the two of
    // them. This has to come before the deferred note is moved away.
    QCOMPARE(scene.items(deferred->sceneBoundingRect()).size(), 2);
    deferred->setPos(QPointF(500, 40));
    deferred->clearCache();
    // Everything asked so far, including the move and the cache reset, must have been answered
    // without a control. A getter that creates one would fail here.
    QVERIFY(!deferred->hasTextControl());

    // Painted straight and through the cache, as eager one is.
    for (double scale : {2.0, 0.5}) {
        QCOMPARE(paintNote(deferred, scale), paintNote(eager, scale));
        // The first paint is what creates the control; the second round paints with it already
        // there.
        QVERIFY(deferred->hasTextControl());
    }
    // Asked again because the answer now comes with a real control in place, and it must match
    // what was given before there was one.
    QCOMPARE(deferred->boundingRect(), eager->boundingRect());
    QCOMPARE(deferred->text(), eager->text());
    QCOMPARE(deferred->getSource(), eager->getSource());
    QCOMPARE(deferred->getLegacyTextBaseColor(), eager->getLegacyTextBaseColor());
    QCOMPARE(deferred->document()->documentMargin(), eager->document()->documentMargin());
    QCOMPARE(deferred->document()->defaultStyleSheet(), eager->document()->defaultStyleSheet());
    QVERIFY(!deferred->document()->isUndoAvailable());
}

// Editing makes the control: the first typed step is the first undo step,
// and the note grows as its text does.
void TestGraphicsTextItem::deferredNoteEditsAsSetUp()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    NoteContent content;
    content.plain = QStringLiteral("word");
    GraphicsTextItem* note = makeNote(content, 1);
    note->initDeferred(QString::fromLatin1(NoteCss));
    scene.addItem(note, false);
    const QRectF before = note->boundingRect();
    // Watches from after the note joined the scene, so only changes caused by editing are counted.
    QSignalSpy geometry(note, &GraphicsTextItem::geometryChanged);

    note->setEditing(true);
    QVERIFY(note->hasTextControl());
    QVERIFY(note->isEditing());
    QCOMPARE(note->boundingRect(), before);
    // Creating the control must not resize the note or announce a change, as the text is still the
    // same.
    QCOMPARE(geometry.count(), 0);
    QTextCursor cursor = note->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" and a good many more words"));
    QCOMPARE(note->plainText(), QStringLiteral("word and a good many more words"));
    QVERIFY(note->boundingRect().width() > before.width());
    QVERIFY(geometry.count() > 0);
    note->document()->undo();
    QCOMPARE(note->plainText(), QStringLiteral("word"));
    // One undo takes back the whole insertion and the history is then empty: the text the note was
    // loaded with is not a step that can be undone.
    QVERIFY(!note->document()->isUndoAvailable());
}

void TestGraphicsTextItem::storedHtmlComesBackUnchanged_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("deferred");
    for (bool deferred : {false, true}) {
        const char* way = deferred ? ", opened with a scene" : "";
        QTest::newRow(qPrintable(QStringLiteral("typed text%1").arg(QLatin1String(way))))
            << QStringLiteral("first line\nsecond line") << -1 << deferred;
        QTest::newRow(qPrintable(QStringLiteral("text of another size%1").arg(QLatin1String(way))))
            << QStringLiteral("big words") << 30 << deferred;
        // 22 is also the document's default pixel size. A size set explicitly to that value must
        // neither vanish nor be added a second time when the HTML is read back.
        QTest::newRow(qPrintable(QStringLiteral("text given the default size%1").arg(QLatin1String(way))))
            << QStringLiteral("sized words") << 22 << deferred;
    }
}

// The HTML a note gives out (to the store, the scene file, the clipboard) is
// what it was given back: reading a note from its own HTML adds nothing to
// it, however often it is saved and opened.
void TestGraphicsTextItem::storedHtmlComesBackUnchanged()
{
    QFETCH(QString, typed);
    QFETCH(int, pixelSize);
    QFETCH(bool, deferred);
    GraphicsTextItem written(QPointF(0, 0));
    written.init();
    QTextCursor cursor(written.document());
    cursor.insertText(typed);
    // With -1 no size is set, so the HTML is stored as plain typing leaves it.
    if (pixelSize > 0)
        written.setFontSize(pixelSize);
    const QString stored = written.text();

    QString html = stored;
    // The second round reads what the first gave out, and both are compared with the first stored
    // HTML. Anything added on each pass would show at once instead of building up unseen.
    for (int round = 0; round < 2; ++round) {
        GraphicsTextItem read(QPointF(0, 0));
        read.setHtml(html);
        if (deferred)
            read.initDeferred(QString::fromLatin1(NoteCss));
        else
            read.init();
        QCOMPARE(read.plainText(), typed);
        html = read.text();
        QCOMPARE(html, stored);
    }
}

// Supplies main with the application object that fonts and graphics items need. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestGraphicsTextItem)
#include "tst_graphicstextitem.moc"
