#include "app/scene/graphicstextitem.h"

#include "app/images/datapicture.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/notelayoutqueue.h"
#include "app/scene/textformatutils.h"
#include "app/startup/applicationutils.h"
#include "framework/core/colorutils.h"
#include "framework/core/htmlnesting.h"
#include "framework/core/safetextdocument.h"
#include "framework/core/transformutils.h"
#include "framework/core/trstring.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QLineF>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QThread>
#include <QWidget>
#include <QtWidgets/private/qwidgettextcontrol_p.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Text is drawn straight only through a transform that stretches every
// direction about alike (a zoom, a turn, a flip). Qt's glyph cache judges a
// transform by its area alone: one that stretches a glyph a millionfold one
// way and squeezes it the other (a note's transform from a file may) passes as
// small and makes the font engine copy into a glyph image it could not
// allocate. Such text is drawn from the note's cached image instead.
bool glyphsCanBeDrawnThrough(const QTransform& transform)
{
    constexpr double MaxStretch = 4.0;
    const double area = std::sqrt(std::abs(transform.determinant()));
    const double alongX = QLineF(QPointF(0, 0), QPointF(transform.m11(), transform.m12())).length();
    const double alongY = QLineF(QPointF(0, 0), QPointF(transform.m21(), transform.m22())).length();
    return std::isfinite(area) && area > 0 && std::max(alongX, alongY) <= MaxStretch * area;
}

// HTML dropped into an edited note, or pasted without formatting, reaches the
// document through the control: it is bounded there as pasted HTML is, and
// refused whole where the bounds would cut its text.
class NoteTextControl : public QWidgetTextControl
{
public:
    NoteTextControl(QTextDocument* document, QObject* parent, std::function<void()> refused)
        : QWidgetTextControl(document, parent)
        , refused(std::move(refused))
    {
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        const QString richText = QStringLiteral("application/x-qrichtext");
        const bool rich = source && acceptRichText() && (source->hasHtml() || source->hasFormat(richText));
        if (!rich) {
            if (source && source->text().size() > MaxHtmlLength)
                refused();
            else
                QWidgetTextControl::insertFromMimeData(source);
            return;
        }
        QMimeData limited;
        for (const QString& format : source->formats())
            limited.setData(format, source->data(format));
        bool cut = false;
        if (source->hasHtml()) {
            bool textCut = false;
            limited.setHtml(limitHtmlNesting(source->html(), MaxHtmlNesting, &textCut));
            cut = cut || textCut;
        }
        if (source->hasFormat(richText)) {
            bool textCut = false;
            limited.setData(richText, limitHtmlNesting(QString::fromUtf8(source->data(richText)), MaxHtmlNesting,
                                                       &textCut)
                                          .toUtf8());
            cut = cut || textCut;
        }
        if (cut)
            refused();
        else
            QWidgetTextControl::insertFromMimeData(&limited);
    }

private:
    std::function<void()> refused;
};

constexpr double DefaultMargin = 16.0;
constexpr double CompactMargin = 4.0;
constexpr int DefaultPixelSize = 22;
constexpr int CacheLevels = 4;
constexpr double MaxCachePixels = 1000000.0;
const Error::Code notetoolongerr = Error::_registerErrorMessage(
    "notetoolongerr",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("This note is too long to be edited: it shows only its beginning (a note shows at most "
                            "%0 characters of HTML, %1 tables and the elements it reads in about a second) and keeps all "
                            "of its text as it is.")));
const Error::Code pastetoolongerr = Error::_registerErrorMessage(
    "pastetoolongerr",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("Nothing was pasted: the text is longer than a note shows (at most %0 characters of HTML, "
                            "%1 tables and the elements it reads in about a second), and its end would be lost.")));
const Error::Code notegrownerr = Error::_registerErrorMessage(
    "notegrownerr",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("This note is now longer than a note shows (%0 characters of HTML): all of its text is "
                            "kept, but once the scene is opened again the note shows only its beginning and cannot "
                            "be edited. Split it into shorter notes to go on editing it.")));

// Notes longer than this, in UTF-16 units of what they are given, take tens
// of milliseconds and more to read and lay out: an opened scene lays them
// out one per turn of the event loop instead of all at once.
constexpr qsizetype LongNoteLength = 64 * 1024;
// Of a long note waiting for its layout, the start that names it.
constexpr qsizetype NamingLength = 4096;

// Plain text as HTML that gives the same text back: markup characters are
// escaped, line breaks kept and runs of blanks protected from collapsing.
QString plainTextAsHtml(const QString& text)
{
    QString result;
    result.reserve(text.size() + 16);
    QChar previous = QLatin1Char('\n');
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            result += QStringLiteral("<br />");
        else if (c == QLatin1Char(' ') && (previous == QLatin1Char(' ') || previous == QLatin1Char('\n')))
            result += QStringLiteral("&nbsp;");
        else if (c == QLatin1Char('<'))
            result += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            result += QStringLiteral("&gt;");
        else if (c == QLatin1Char('&'))
            result += QStringLiteral("&amp;");
        else if (c == QLatin1Char('"'))
            result += QStringLiteral("&quot;");
        else
            result += c;
        previous = c;
    }
    return result;
}

// Qt writes the document's default font size into the style of the body,
// and reading that style back gives every piece of text the size as one of
// its own, which the next export then writes into every span: a note read
// from a file would come out larger in HTML than it went in. The body's copy
// of the note's own default size says nothing the document does not say
// already, so it is left out before the HTML is read.
QString withoutDefaultBodySize(const QString& html)
{
    static const QRegularExpression bodyTag(QStringLiteral("<body\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression defaultSize(
        QStringLiteral("font-size\\s*:\\s*%0px\\s*;?").arg(DefaultPixelSize),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch body = bodyTag.match(html);
    if (!body.hasMatch())
        return html;
    QString tag = body.captured();
    tag.remove(defaultSize);
    if (tag.size() == body.capturedLength())
        return html;
    QString result = html;
    result.replace(body.capturedStart(), body.capturedLength(), tag);
    return result;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The first paragraph of the text that the start of the html holds; cheap
// whatever the html's length.
QString firstParagraphOfHtml(const QString& html)
{
    SafeTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(limitHtmlElementNesting(html.left(NamingLength)));
    return document.firstBlock().text();
}

} // namespace

// A style change inside the document's own undo history, so that undoing
// the typing of an edit also takes back the style chosen during it. The
// first undo only follows the redo that applies the change.
class NoteStyleUndoItem : public QAbstractUndoItem
{
public:
    NoteStyleUndoItem(GraphicsTextItem* note, GraphicsTextItem::NoteStyle oldStyle,
                      GraphicsTextItem::NoteStyle newStyle, bool undoable)
        : note(note)
        , oldStyle(oldStyle)
        , newStyle(newStyle)
        , undoable(undoable)
    {
    }
    ~NoteStyleUndoItem() override = default;

    void undo() override
    {
        if (undoable && !firstUndoPending)
            note->applyNoteStyle(oldStyle);
        firstUndoPending = false;
    }
    void redo() override { note->applyNoteStyle(newStyle); }

private:
    GraphicsTextItem* note;
    GraphicsTextItem::NoteStyle oldStyle;
    GraphicsTextItem::NoteStyle newStyle;
    bool undoable;
    bool firstUndoPending = true;
};

GraphicsTextItem::GraphicsTextItem(QPointF position)
    : GraphicsItem(position)
{
    setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable
             | QGraphicsItem::ItemUsesExtendedStyleOption);
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    setInputMethodHints(Qt::ImhMultiLine);
}

GraphicsTextItem::~GraphicsTextItem() = default;

double GraphicsTextItem::marginForStyle(NoteStyle style)
{
    return style == Compact ? CompactMargin : DefaultMargin;
}

double GraphicsTextItem::cornerRadiusForStyle(NoteStyle style)
{
    return style == Compact ? 8.0 : 4.0;
}

void GraphicsTextItem::init()
{
    if (isInitialized())
        return;
    // The control becomes the note's child, which Qt allows only on the
    // thread the note lives on.
    if (thread() != QThread::currentThread()) {
        qWarning().noquote() << "A note was set up outside its own thread; it stays without text control.";
        return;
    }

    // Notes come from files and pastes: their document reads no resources
    // from this computer or the network by itself, its pictures meet the
    // check a picture file meets, and they share the notes' memory budget.
    auto* safeDocument = new SafeTextDocument();
    safeDocument->setPictureGate(admitDataPicture);
    // Set up before the control gives the document its layout: each of these
    // would lay the document out again.
    QTextDocument* doc = safeDocument;
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(20);
    doc->setDefaultTextOption(option);
    doc->setIndentWidth(20);
    doc->setDocumentMargin(DefaultMargin);
    QFont font = doc->defaultFont();
    font.setPixelSize(DefaultPixelSize);
    doc->setDefaultFont(font);
    // The budget bounds the size the pictures are laid out at as well, which
    // gives the document its layout.
    safeDocument->setPictureBudget(notePictureBudget());

    control = new NoteTextControl(safeDocument, this, [this] { emit pasteRefused(); });
    safeDocument->setParent(control);
    control->setAcceptRichText(true);
    control->setTextInteractionFlags(Qt::TextEditorInteraction);
    control->setCursorIsFocusIndicator(true);

    connect(control, &QWidgetTextControl::updateRequest, this, [this](const QRectF& rect) { updateText(rect); });
    connect(control, &QWidgetTextControl::documentSizeChanged, this, [this] { updateTextBoundingRect(); });
    connect(control, &QWidgetTextControl::textChanged, this, [this] {
        dropCachedImages();
        emit textChanged();
    });
    connect(control, &QWidgetTextControl::currentCharFormatChanged, this, [this] {
        lastCharFormat = control->textCursor().charFormat();
        emit currentCharFormatChanged();
    });
    connect(control, &QWidgetTextControl::cursorPositionChanged, this, [this] {
        selectionTextColor = QColor();
        selectionHighlightColor = QColor();
        listJustCreated = false;
        emit cursorPositionChanged();
    });
    connect(control, &QWidgetTextControl::selectionChanged, this, &GraphicsTextItem::selectionChanged);
    connect(doc, &QTextDocument::undoCommandAdded, this, &GraphicsTextItem::undoCommandAdded);
    connect(doc, &QTextDocument::contentsChanged, this, &GraphicsTextItem::contentsChanged);
    connect(doc, &QTextDocument::contentsChange, this, [this](int position, int, int) {
        // A note emptied by deleting keeps its formatting for what is typed
        // next.
        if (position != 0 || !control->document()->isEmpty())
            return;
        if (control->textCursor().charFormat() != lastCharFormat)
            control->setCurrentCharFormat(lastCharFormat);
    });

    if (!fixedSizeGuard)
        updateTextBoundingRect();

    if (!pendingHtml.isEmpty())
        setHtml(std::exchange(pendingHtml, QString()));
    else if (!pendingPlainText.isEmpty())
        setPlainText(std::exchange(pendingPlainText, QString()));
    if (pendingFontSize >= 0)
        setFontSize(pendingFontSize);
    setNoteStyle(pendingNoteStyle, false);
    if (pendingLegacyTextBaseColor.isValid())
        setLegacyTextBaseColor(pendingLegacyTextBaseColor);
    if (pendingFixedSize.width() >= 0 && pendingFixedSize.height() >= 0)
        setFixedSize(pendingFixedSize);

    doc->clearUndoRedoStacks();

    // Connected last: setting the note up is no edit.
    connect(doc, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (originalHtml.isEmpty() || applyingHtml || (removed == 0 && added == 0)
            || (!isEditing() && !editingAll))
            return;
        if (shownInPart) {
            // Edits of such a note are refused before they start; should one
            // come through anyway, the text the note does not show stays.
            qWarning().noquote() << QStringLiteral("Note \"%1\" shows only part of its text and was changed: "
                                                   "the change is not kept, its whole text is.")
                                        .arg(nameForLog());
            return;
        }
        // Its text is all there; only the nesting it had is given up.
        qWarning().noquote() << QStringLiteral("Note \"%1\" was edited while its tables or lists were laid flat: "
                                               "it keeps them so from now on.")
                                    .arg(nameForLog());
        originalHtml.clear();
    });
}

void GraphicsTextItem::initDeferred(const QString& css)
{
    if (isInitialized() || thread() != QThread::currentThread()) {
        init();
        setDefaultStyle(css);
        clearUndo();
        return;
    }
    if (std::max(pendingHtml.size(), pendingPlainText.size()) > LongNoteLength) {
        // Read and laid out in a turn of its own, or when first shown; a
        // scene of many long notes opens without waiting for them.
        deferredStyle = css;
        deferred = true;
        awaitingLayout = true;
        noteStyle = pendingNoteStyle;
        if (pendingFixedSize.width() >= 0 && pendingFixedSize.height() >= 0)
            fixedSize = pendingFixedSize;
        deferredFirstLine = pendingHtml.isEmpty() ? pendingPlainText.left(NamingLength)
                                                  : firstParagraphOfHtml(pendingHtml);
        const double margin = marginForStyle(noteStyle);
        deferredDocumentSize = QSizeF(2 * margin, 2 * margin + DefaultPixelSize);
        textRect.setSize(fixedSize.expandedTo(deferredDocumentSize));
        NoteLayoutQueue::instance().add(this);
        return;
    }
    // init() consumes the pending values; the control made later needs them
    // again. The HTML is bounded once for both: that reads it whole.
    const QString given = pendingHtml;
    bool textCut = false;
    const QString html = given.isEmpty() ? QString() : limitHtmlNesting(given, MaxHtmlNesting, &textCut);
    const QString plain = pendingPlainText;
    pendingHtml = html;
    pendingHtmlBounded = !html.isEmpty();
    init();
    keepOriginalHtml(given, html, textCut);
    setDefaultStyle(css);
    QTextDocument* doc = control.existing()->document();
    deferredDocumentSize = doc->size();
    deferredFirstLine = doc->firstBlock().text();
    deferredPlainText = control.existing()->toPlainText();
    delete control.existing();
    control = nullptr;

    pendingHtml = html;
    pendingHtmlBounded = !html.isEmpty();
    pendingPlainText = plain;
    // What the control's signals set: the control made later starts from
    // the same state as this one did.
    lastCharFormat = QTextCharFormat();
    selectionTextColor = QColor();
    selectionHighlightColor = QColor();
    listJustCreated = false;
    deferredStyle = css;
    deferred = true;
}

void GraphicsTextItem::layOutNow()
{
    if (awaitingLayout)
        makeDeferredControl();
}

bool GraphicsTextItem::layOutStep()
{
    if (!awaitingLayout)
        return true;
    if (!pendingHtml.isEmpty() && !pendingHtmlBounded) {
        const QString given = pendingHtml;
        bool textCut = false;
        pendingHtml = limitHtmlNesting(given, MaxHtmlNesting, &textCut);
        pendingHtmlBounded = true;
        keepOriginalHtml(given, pendingHtml, textCut);
        return false;
    }
    layOutNow();
    return true;
}

void GraphicsTextItem::keepOriginalHtml(const QString& given, const QString& shown, bool textCut)
{
    originalHtml = given != shown ? given : QString();
    shownInPart = textCut && !originalHtml.isEmpty();
    if (!shownInPart)
        return;
    // Named, so that the user can find the note the file holds more of.
    qWarning().noquote() << QStringLiteral("Note \"%1\" is too long to be shown whole (more than %2 characters "
                                           "of HTML, %3 tables or the elements shown in about a second): it "
                                           "shows its beginning, keeps all of its text and cannot be edited.")
                                .arg(nameForLog())
                                .arg(MaxHtmlLength)
                                .arg(MaxHtmlTables);
}

bool GraphicsTextItem::isShownInPart() const
{
    // Only reading it tells whether it holds more tables than it shows.
    if (awaitingLayout)
        control.get();
    return shownInPart;
}

Error GraphicsTextItem::shownInPartError()
{
    return Error(notetoolongerr, {QString::number(MaxHtmlLength), QString::number(MaxHtmlTables)});
}

Error GraphicsTextItem::pasteTooLongError()
{
    return Error(pastetoolongerr, {QString::number(MaxHtmlLength), QString::number(MaxHtmlTables)});
}

Error GraphicsTextItem::grownPastShownError()
{
    return Error(notegrownerr, {QString::number(MaxHtmlLength)});
}

QString GraphicsTextItem::nameForLog() const
{
    if (!getName().isEmpty())
        return getName();
    QString line = control.existing() ? control.existing()->document()->firstBlock().text() : deferredFirstLine;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (isLineBreak(line.at(i))) {
            line.truncate(i);
            break;
        }
    }
    line = line.left(60).trimmed();
    return line.isEmpty() ? QStringLiteral("id %1").arg(getId()) : line;
}

void GraphicsTextItem::makeDeferredControl()
{
    // A note measured when it was set up comes out at the size measured; a
    // long one that waited for its layout gets its size only now.
    const bool waited = std::exchange(awaitingLayout, false);
    deferred = false;
    const QRectF before = textRect;
    {
        // The steps of initDeferred() again, unheard: nobody listened to
        // them the first time either.
        const QSignalBlocker blocker(this);
        // init() starts from a new note's style and size, as it did then.
        noteStyle = Comfortable;
        fixedSize = QSizeF(-1, -1);
        quietGeometry = true;
        init();
        setDefaultStyle(std::exchange(deferredStyle, QString()));
        clearUndo();
        quietGeometry = false;
    }
    deferredFirstLine.clear();
    deferredPlainText.clear();
    if (waited)
        dropCachedImages();
    if (textRect != before) {
        const QRectF now = textRect;
        textRect = before;
        prepareGeometryChange();
        textRect = now;
        if (waited)
            emit geometryChanged();
        update();
    }
}

// --- names ------------------------------------------------------------------

QString GraphicsTextItem::getItemTypeName() const
{
    return QCoreApplication::translate("GraphicsTextItem", "Note");
}

QString GraphicsTextItem::getDisplayName() const
{
    if (!getName().isEmpty())
        return getName();
    if (!cachedDisplayName.isEmpty())
        return cachedDisplayName;

    QString line = control.existing() ? control.existing()->document()->firstBlock().text()
                   : deferred         ? deferredFirstLine
                                      : plainText();
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (isLineBreak(line.at(i))) {
            line.truncate(i);
            break;
        }
    }
    // A long first line would make panels and menus as wide as the text.
    if (QGraphicsScene* scene = this->scene())
        line = QFontMetrics(scene->font()).elidedText(line, Qt::ElideRight, 500);
    cachedDisplayName = line.isEmpty() ? QCoreApplication::translate("Note", "Note") : line.trimmed();
    return cachedDisplayName;
}

QString GraphicsTextItem::getIconPath() const
{
    return QStringLiteral(":/icons/textfields.svg");
}

QString GraphicsTextItem::getSource() const
{
    return text();
}

// --- content ----------------------------------------------------------------

void GraphicsTextItem::setHtml(const QString& html)
{
    if (!control) {
        pendingHtml = html;
        pendingHtmlBounded = false;
        return;
    }
    const bool bounded = std::exchange(pendingHtmlBounded, false);
    bool textCut = false;
    const QString shown = bounded ? html : limitHtmlNesting(html, MaxHtmlNesting, &textCut);
    applyingHtml = true;
    control->setHtml(withoutDefaultBodySize(shown));
    applyingHtml = false;
    clearCache();
    if (!bounded)
        keepOriginalHtml(html, shown, textCut);
}

void GraphicsTextItem::setPlainText(const QString& text)
{
    if (!control) {
        pendingPlainText = text;
        return;
    }
    applyingHtml = true;
    control->setPlainText(text);
    applyingHtml = false;
    originalHtml.clear();
    shownInPart = false;
    clearCache();
}

QString GraphicsTextItem::text() const
{
    if (!originalHtml.isEmpty())
        return originalHtml;
    if (!awaitingLayout && control)
        return control->toHtml();
    if (!pendingHtml.isEmpty())
        return pendingHtml;
    QString style;
    if (pendingFontSize >= 0)
        style += QStringLiteral("font-size:%0px;").arg(pendingFontSize);
    if (pendingLegacyTextBaseColor.isValid())
        style += QStringLiteral("color:%0;").arg(pendingLegacyTextBaseColor.name(QColor::HexArgb));
    return QStringLiteral("<span style=\"%0\">%1</span>").arg(style, plainTextAsHtml(pendingPlainText));
}

QString GraphicsTextItem::plainText() const
{
    if (awaitingLayout)
        control.get();
    if (deferred)
        return deferredPlainText;
    return control ? control->toPlainText() : pendingPlainText;
}

QTextDocument* GraphicsTextItem::document() const
{
    return control ? control->document() : nullptr;
}

void GraphicsTextItem::setDefaultStyle(const QString& css)
{
    if (control)
        control->document()->setDefaultStyleSheet(css);
}

// --- size -------------------------------------------------------------------

QSizeF GraphicsTextItem::documentSize() const
{
    if (deferred)
        return deferredDocumentSize;
    return control ? control->document()->size() : QSizeF(0, 0);
}

void GraphicsTextItem::updateTextBoundingRect()
{
    if (fixedSizeGuard)
        return;
    if (!quietGeometry)
        prepareGeometryChange();
    const QRectF before = textRect;
    textRect.setSize(fixedSize.expandedTo(documentSize()));
    if (quietGeometry)
        return;
    if (textRect != before)
        emit geometryChanged();
    update();
}

void GraphicsTextItem::updateText(const QRectF& rect)
{
    if (quietGeometry)
        return;
    if (rect.width() <= 0 || rect.height() <= 0) {
        update();
        return;
    }
    // Only what changed: a key repaints its line, not a long note's whole
    // area (nor the overlays over it).
    const QRectF changed = rect.intersected(textRect);
    if (!changed.isEmpty())
        update(changed.translated(-0.5 * textRect.width(), -0.5 * textRect.height()).adjusted(-1, -1, 1, 1));
}

void GraphicsTextItem::setFixedSize(QSizeF size)
{
    if (!control) {
        pendingFixedSize = size;
        return;
    }
    fixedSizeGuard = true;
    if (!quietGeometry)
        prepareGeometryChange();
    QTextDocument* doc = control->document();
    doc->setTextWidth(size.width());
    fixedSize = size;
    if (size.width() > -1) {
        // Content that cannot be broken (an inline image) widens the note.
        const double width = doc->size().width();
        if (width > fixedSize.width()) {
            fixedSize.setWidth(width);
            doc->setTextWidth(width);
        }
    }
    textRect.setSize(fixedSize.expandedTo(doc->size()));
    if (!quietGeometry) {
        emit geometryChanged();
        emit fixedSizeChanged();
        update();
    }
    fixedSizeGuard = false;
}

QSizeF GraphicsTextItem::getFixedSize() const
{
    return isInitialized() ? fixedSize : pendingFixedSize;
}

bool GraphicsTextItem::autoSize() const
{
    const QSizeF size = getFixedSize();
    return !(size.width() >= 0 && size.height() >= 0);
}

QSizeF GraphicsTextItem::minSize() const
{
    return fixedSize.expandedTo(documentSize());
}

QRectF GraphicsTextItem::boundingRect() const
{
    const QSizeF size = textRect.size();
    return QRectF(-0.5 * size.width(), -0.5 * size.height(), size.width(), size.height());
}

QTransform GraphicsTextItem::textTransform() const
{
    return QTransform::fromTranslate(0.5 * textRect.width(), 0.5 * textRect.height());
}

// --- style and colours ------------------------------------------------------

void GraphicsTextItem::setNoteStyle(NoteStyle style, bool undoable)
{
    if (!control) {
        pendingNoteStyle = style;
        return;
    }
    if (style == noteStyle)
        return;
    QTextDocument* doc = control->document();
    doc->appendUndoItem(new NoteStyleUndoItem(this, noteStyle, style, undoable));
    doc->undo();
    doc->redo();
    if (!undoable) {
        // Leaves no trace in the document's history: this undo passes over
        // the change, and dropping the redo stack deletes it.
        doc->undo();
        doc->clearUndoRedoStacks(QTextDocument::RedoStack);
    }
    // A document without undo history drops the item unapplied.
    if (noteStyle != style)
        applyNoteStyle(style);
}

void GraphicsTextItem::applyNoteStyle(NoteStyle style)
{
    noteStyle = style;
    if (control)
        control->document()->setDocumentMargin(marginForStyle(style));
    dropCachedImages();
    if (!quietGeometry)
        update();
}

GraphicsTextItem::NoteStyle GraphicsTextItem::getNoteStyle() const
{
    return isInitialized() ? noteStyle : pendingNoteStyle;
}

void GraphicsTextItem::setBackgroundColor(QColor color)
{
    backgroundColor = color;
    update();
}

void GraphicsTextItem::setLegacyTextBaseColor(QColor color)
{
    if (!control) {
        pendingLegacyTextBaseColor = color;
        return;
    }
    if (!color.isValid())
        return;
    QTextDocument* doc = control->document();
    // The ranges are gathered first: merging splits and joins fragments.
    QList<std::pair<int, int>> ranges;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && !fragment.charFormat().hasProperty(QTextFormat::ForegroundBrush))
                ranges.append({fragment.position(), fragment.position() + fragment.length()});
        }
    }
    QTextCursor cursor(doc);
    cursor.joinPreviousEditBlock();
    QTextCharFormat format;
    format.setForeground(QBrush(color, Qt::SolidPattern));
    for (const auto& [from, to] : std::as_const(ranges)) {
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

QColor GraphicsTextItem::getLegacyTextBaseColor() const
{
    if (!control)
        return pendingLegacyTextBaseColor;
    QTextDocument* doc = control->document();
    int position = doc->documentLayout()->hitTest(QPointF(0, 0), Qt::FuzzyHit);
    if (position < 0)
        position = 0;
    QTextCursor cursor(doc);
    cursor.setPosition(position);
    const QTextCharFormat format = cursor.charFormat();
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return QColor();
    return format.foreground().color();
}

void GraphicsTextItem::setFontSize(int pixels)
{
    if (!control) {
        pendingFontSize = pixels;
        return;
    }
    QTextCharFormat format;
    setFormatFontSize(format, pixels);
    control->selectAll();
    control->mergeCurrentCharFormat(format);
    QTextCursor cursor = control->textCursor();
    cursor.clearSelection();
    control->setTextCursor(cursor);
}

void GraphicsTextItem::sanitizeFontSizes(int from, int to)
{
    if (!control)
        return;
    QTextDocument* doc = control->document();
    int end = to;
    if (end <= 0) {
        const QTextBlock last = doc->lastBlock();
        end = last.position() + last.length();
    }

    QTextCursor cursor = control->textCursor();
    cursor.joinPreviousEditBlock();
    bool done = false;
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < end && !done;
         block = block.next()) {
        QList<std::pair<int, int>> ranges;
        QList<int> pixelSizes;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            if (fragment.position() > end) {
                done = true;
                break;
            }
            // Only sizes given in points: text without a size of its own
            // keeps the document's default.
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontPointSize))
                continue;
            const double points = format.fontPointSize();
            if (points < 0)
                continue;
            ranges.append({fragment.position(), fragment.position() + fragment.length()});
            pixelSizes.append(pointSizeToPixelSize(qRound(points)));
        }
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            cursor.setPosition(ranges.at(i).first);
            cursor.setPosition(ranges.at(i).second, QTextCursor::KeepAnchor);
            // Replaced rather than merged: a merge cannot take the point size
            // away, and it would win over the pixel size.
            QTextCharFormat format = cursor.charFormat();
            setFormatFontSize(format, pixelSizes.at(i));
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

// --- editing state and caches -----------------------------------------------

void GraphicsTextItem::setEditing(bool editing)
{
    if (editing == isEditing() || !control)
        return;
    setFlag(QGraphicsItem::ItemAcceptsInputMethod, editing);
    control->setFocus(editing, Qt::TabFocusReason);
    update();
}

bool GraphicsTextItem::isEditing() const
{
    return flags().testFlag(QGraphicsItem::ItemAcceptsInputMethod);
}

void GraphicsTextItem::setCacheEnabled(bool enabled)
{
    if (cacheEnabled && !enabled)
        clearCache();
    cacheEnabled = enabled;
}

void GraphicsTextItem::dropCachedImages()
{
    for (QImage& image : cachedImages)
        image = QImage();
}

void GraphicsTextItem::clearCache()
{
    dropCachedImages();
    cachedDisplayName.clear();
    // A control not made yet has no selection to clear.
    if (control.existing()) {
        QTextCursor cursor = control->textCursor();
        if (cursor.hasSelection()) {
            cursor.clearSelection();
            control->setTextCursor(cursor);
        }
    }
}

void GraphicsTextItem::saveCursor()
{
    if (control.existing())
        savedCursor = control->textCursor();
}

void GraphicsTextItem::restoreCursor()
{
    if (control && !savedCursor.isNull())
        control->setTextCursor(savedCursor);
}

QTextCursor GraphicsTextItem::textCursor() const
{
    return control ? control->textCursor() : QTextCursor();
}

QRectF GraphicsTextItem::caretRect() const
{
    if (!control)
        return QRectF();
    return textTransform().inverted().mapRect(control->cursorRect());
}

void GraphicsTextItem::setTextCursor(const QTextCursor& cursor)
{
    if (control)
        control->setTextCursor(cursor);
}

void GraphicsTextItem::clearUndo()
{
    if (control.existing())
        control->document()->clearUndoRedoStacks();
}

QSize GraphicsTextItem::cacheSize() const
{
    // In floating point: a fixed size read from a file may be far beyond
    // what an int holds.
    double width = std::round(textRect.width()) * 5;
    double height = std::round(textRect.height()) * 5;
    if (width * height > MaxCachePixels && height > 0) {
        const double ratio = width / height;
        height = std::floor(std::sqrt(MaxCachePixels / ratio));
        width = std::floor(height * ratio);
    }
    // A sliver of extreme proportions still stays within an image's bounds.
    constexpr double MaxSide = 32767;
    return QSize(int(std::clamp(width, 0.0, MaxSide)), int(std::clamp(height, 0.0, MaxSide)));
}

double GraphicsTextItem::maxCacheScale() const
{
    if (textRect.width() <= 0)
        return 0.0;
    return cacheSize().width() / textRect.width();
}

QVariant GraphicsTextItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemSceneHasChanged) {
        if (!scene()) {
            clearCache();
        } else if (!isInitialized()) {
            // Every note is set up before it is shown; one that reached the
            // scene without it (read from the store, say) is set up here.
            init();
        }
    }
    return GraphicsItem::itemChange(change, value);
}

// --- painting ---------------------------------------------------------------

void GraphicsTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    GraphicsScene* scene = graphicsScene();
    const QColor textColor = scene ? scene->getItemPlaceholderTextColor() : QColor();
    // Painted outside any view (an export, a copy as image), the note takes
    // its colours from the view that shows the scene, as it does on screen:
    // the view's style sheet decides the colour of text without one of its
    // own, and a cache image made here is shown on the canvas later.
    QWidget* styleSource = widget;
    if (!styleSource && scene && !scene->views().isEmpty())
        styleSource = scene->views().constFirst()->viewport();
    QColor background = backgroundColor;
    if (!background.isValid() && scene)
        background = scene->getItemBackgroundColor();

    // Painted outside a view (an export): the picture needs the text now.
    if (awaitingLayout && !widget)
        layOutNow();
    if (awaitingLayout) {
        // Laid out in a turn of its own, next, rather than inside this
        // paint with every other long note in view.
        NoteLayoutQueue::instance().prefer(this);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(background, Qt::SolidPattern));
        const double r = cornerRadiusForStyle(noteStyle);
        painter->drawRoundedRect(boundingRect(), r, r);
        painter->restore();
        drawBorders(painter);
        return;
    }
    if (!control)
        init();
    if (!control)
        return;
    // Only now: the palette goes to the text control, which a note still
    // waiting for its layout must not be made for.
    const QColor shownTextColor = applyPalette(styleSource, textColor);

    const QRectF exposed = (option ? option->exposedRect : boundingRect()).adjusted(-1, -1, 1, 1);
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const double maxScale = maxCacheScale();

    const bool direct = !cacheEnabled || isEditing() || lod > maxScale || maxScale <= 0;
    if (direct && glyphsCanBeDrawnThrough(painter->worldTransform())) {
        drawContent(painter, exposed, true, styleSource, background);
    } else if (maxScale > 0) {
        if (shownTextColor != cachedTextColor || background != cachedBackgroundColor) {
            dropCachedImages();
            cachedTextColor = shownTextColor;
            cachedBackgroundColor = background;
        }
        int level = 0;
        double divisor = 1.0;
        if (lod < 0.6) {
            level = 3;
            divisor = 0.6 * maxScale;
        } else if (lod < 1.0) {
            level = 2;
            divisor = maxScale;
        } else if (lod < 0.5 * maxScale) {
            level = 1;
            divisor = 0.5 * maxScale;
        }
        // No level larger than the cache: a note too large for it (long,
        // or holding large pictures) has a scale below 1, and a divisor
        // below 1 made an image of the whole note, a gigabyte and more.
        divisor = std::max(divisor, 1.0);
        QImage& image = cachedImages[level];
        if (image.isNull()) {
            const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
            const QSize size = cacheSize();
            const int width = qRound(qRound(size.width() / divisor) * ratio);
            const int height = qRound(qRound(size.height() / divisor) * ratio);
            if (width > 0 && height > 0) {
                image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                QPainter imagePainter(&image);
                imagePainter.setRenderHints(painter->renderHints());
                imagePainter.scale(maxScale / divisor, maxScale / divisor);
                drawContent(&imagePainter, textRect, false, styleSource, background);
            }
        }
        if (!image.isNull()) {
            const double pixelsPerUnit = image.width() / textRect.width();
            const QPointF half(0.5 * textRect.width(), 0.5 * textRect.height());
            const QRectF source((exposed.topLeft() + half) * pixelsPerUnit, exposed.size() * pixelsPerUnit);
            painter->drawImage(exposed, image, source);
        }
    }
    drawBorders(painter);
}

QColor GraphicsTextItem::applyPalette(QWidget* styleSource, const QColor& textColor)
{
    QPalette palette = styleSource ? styleSource->palette() : control->palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto colorGroup = QPalette::ColorGroup(group);
        if (textColor.isValid())
            palette.setColor(colorGroup, QPalette::Text, textColor);
        if (selectionTextColor.isValid())
            palette.setColor(colorGroup, QPalette::HighlightedText, selectionTextColor);
        if (selectionHighlightColor.isValid())
            palette.setColor(colorGroup, QPalette::Highlight, selectionHighlightColor);
    }
    control->setPalette(palette);
    return control->getPaintContext(styleSource).palette.color(QPalette::Text);
}

void GraphicsTextItem::drawContent(QPainter* painter, const QRectF& clip, bool direct, QWidget* styleSource,
                                   const QColor& background)
{
    painter->save();
    const QRectF rect = direct ? boundingRect() : textRect;
    QRectF area = clip.intersected(rect);
    if (direct) {
        const QPointF half(0.5 * textRect.width(), 0.5 * textRect.height());
        painter->translate(-half);
        area.translate(half);
    }

    // r screen pixels when zoomed in, r units of the note when zoomed out.
    const double r = cornerRadiusForStyle(noteStyle);
    const double mapped = ::scale(painter->transform()).inverted().map(QLineF(0, 0, r, 0)).length();
    const double radius = std::min(r, mapped);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(background, Qt::SolidPattern));
    // The shape is filled as far as the area, not over a long note's whole
    // length: a corner that is cut off lies farther out than it rounds, so
    // no rounding shows where there is none. Without a corner of the note in
    // it (a line typed into a long note), it is a plain rectangle.
    const double margin = 2 * radius + 1;
    const QRectF shape = textRect.intersected(area.adjusted(-margin, -margin, margin, margin));
    const bool left = shape.left() <= textRect.left();
    const bool right = shape.right() >= textRect.right();
    const bool top = shape.top() <= textRect.top();
    const bool bottom = shape.bottom() >= textRect.bottom();
    if ((left || right) && (top || bottom))
        painter->drawRoundedRect(shape, radius, radius);
    else
        painter->fillRect(shape, painter->brush());

    control->drawContents(painter, area, styleSource);
    drawCheckBoxes(painter, area, styleSource, background);
    painter->restore();
}

void GraphicsTextItem::drawCheckBoxes(QPainter* painter, const QRectF& area, QWidget* styleSource,
                                      const QColor& background)
{
    // A box is a control: 3:1 against the note is the least, and the
    // margin above it keeps the soft edges of a drawn line readable too.
    constexpr double MinContrast = 4.5;
    const QTextDocument* doc = control->document();
    const QColor paletteText = control->getPaintContext(styleSource).palette.color(QPalette::Text);
    bool saved = false;
    // From the paragraph at the top of the area to the first one below it,
    // not every paragraph of a long note. Cells of a table side by side are
    // not in the order of their height: a table is gone through whole.
    QAbstractTextDocumentLayout* documentLayout = doc->documentLayout();
    const auto outermost = [doc](const QTextBlock& block) {
        QTextFrame* frame = QTextCursor(block).currentFrame();
        while (frame && frame->parentFrame() && frame->parentFrame() != doc->rootFrame())
            frame = frame->parentFrame();
        return frame;
    };
    QTextBlock first = doc->findBlock(std::max(0, documentLayout->hitTest(area.topLeft(), Qt::FuzzyHit)));
    if (QTextFrame* frame = outermost(first); frame && frame != doc->rootFrame())
        first = doc->findBlock(frame->firstPosition());
    for (QTextBlock block = first.isValid() ? first : doc->begin(); block.isValid(); block = block.next()) {
        if (documentLayout->blockBoundingRect(block).top() > area.bottom() && outermost(block) == doc->rootFrame())
            break;
        const QTextBlockFormat::MarkerType marker = block.blockFormat().marker();
        if (marker == QTextBlockFormat::MarkerType::NoMarker || !block.textList() || !block.isVisible())
            continue;
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        // The same place and colour as the layout's own box: beside the
        // first line, a third of the line spacing wide, in a frame of a sixth.
        const QFont font(block.charFormat().font(), painter->device());
        const QFontMetrics metrics(font);
        const QRectF firstLine = layout->lineAt(0).naturalTextRect();
        const QPointF origin = layout->position().toPoint() + firstLine.topLeft().toPoint();
        const int side = metrics.lineSpacing() / 3;
        const int frame = metrics.lineSpacing() / 6;
        QRectF box(origin, QSizeF(side, side));
        const double across = metrics.horizontalAdvance(QLatin1Char(' '));
        const double x = block.textDirection() == Qt::LeftToRight ? -across - side : across + firstLine.width();
        box.translate(x - frame, metrics.height() / 2 - side / 2);
        const QRectF outer = box.adjusted(-frame, -frame, frame, frame);
        if (!outer.intersects(area))
            continue;
        const QBrush foreground = block.charFormat().foreground();
        const QColor given = foreground.style() == Qt::NoBrush ? paletteText : foreground.color();
        const QColor color = withContrast(given, background, MinContrast);

        if (!saved) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            saved = true;
        }
        if (marker == QTextBlockFormat::MarkerType::Checked) {
            painter->setPen(QPen(color, 2));
            painter->drawLine(box.topLeft(), box.bottomRight());
            painter->drawLine(box.topRight(), box.bottomLeft());
        }
        // Two pixels wide over the layout's hairline, which covers it wholly.
        QPen outline(color, 2);
        outline.setCosmetic(true);
        painter->setPen(outline);
        painter->drawRect(outer);
    }
    if (saved)
        painter->restore();
}
