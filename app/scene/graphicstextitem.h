#pragma once

#include "app/scene/graphicsitem.h"
#include "framework/core/error.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextListFormat>

#include <functional>

class QTextDocument;
class QWidgetTextControl;

// A text note on the canvas: a rounded rectangle in a background colour
// holding a rich-text document.
//
// Loaders and the store build notes on the loader thread, where no text
// control may be made. Until init() runs (on the GUI thread, before the note
// is shown) everything it is given is kept as pending values, and the getters
// answer from them, so that a note can be filled and stored anywhere.
//
// The note's origin is the centre of its text rectangle: a note of w x h
// covers (-w/2, -h/2) to (w/2, h/2) and its position is its centre.
class GraphicsTextItem : public GraphicsItem
{
    Q_OBJECT

    friend class NoteStyleUndoItem;

public:
    // Any value other than Compact is laid out and painted as Comfortable.
    enum NoteStyle
    {
        Comfortable = 0,
        Compact = 1,
    };

    // The list a paragraph is in; typed at the start of a paragraph, "*",
    // "1." and "[ ]" followed by Space make one.
    enum ListStyle
    {
        NoList = 0,
        BulletedList = 1,
        NumberedList = 2,
        Checklist = 3,
    };

    explicit GraphicsTextItem(QPointF position = QPointF());
    ~GraphicsTextItem() override;

    // Creates the text control and applies the pending values; does nothing
    // the second time. GUI thread only.
    void init();
    // What init() and setDefaultStyle(css) give, but the text control is made
    // only when something first needs it (painting, editing, the document):
    // a control with its laid-out document costs tens of kilobytes, and an
    // opened scene may hold many thousands of notes never shown. The size,
    // first line and plain text are measured now, with a control made and
    // dropped. GUI thread only.
    void initDeferred(const QString& css);
    bool isInitialized() const { return control.existing() != nullptr || deferred; }
    // A long note set up by initDeferred() is read and laid out later, in a
    // turn of the event loop of its own (NoteLayoutQueue): until then it has
    // a provisional size and shows only its background. Anything that needs
    // its document lays it out at once.
    bool isAwaitingLayout() const { return awaitingLayout; }
    // Reads and lays out a waiting note now, and announces its size.
    void layOutNow();
    // One part of that: first bounds its HTML, then lays it out; true when
    // it is laid out.
    bool layOutStep();
    // Whether the note holds its text control now.
    bool hasTextControl() const { return control.existing() != nullptr; }
    // The note shows only the beginning of its text: the text is longer, or
    // holds more tables, than a note shows (the bounds of htmlnesting.h). It
    // keeps all of it for the store, the files and the clipboard, and takes
    // no edit of its text, which would keep only what it shows. Lays out a
    // note still waiting for its layout.
    bool isShownInPart() const;

    // What the window says when it refuses an edit of a note shown in part,
    // a paste or drop too long for a note, and when an edit made a note
    // longer than a note shows.
    static Error shownInPartError();
    static Error pasteTooLongError();
    static Error grownPastShownError();

    QString getItemTypeName() const override;
    QString getDisplayName() const override;
    QString getIconPath() const override;
    // The note as HTML, as text() gives it.
    QString getSource() const override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Content; usable before init().
    void setHtml(const QString& html);
    void setPlainText(const QString& text);
    // The note as HTML: the form the store, the scene files and the
    // clipboard keep.
    QString text() const;
    QString plainText() const;
    // Requires the text control.
    QTextDocument* document() const;
    void setDefaultStyle(const QString& css);

    // Size. A negative side means automatic size; a fixed width makes the
    // text wrap there, a fixed height is a minimum.
    void setFixedSize(QSizeF size);
    QSizeF getFixedSize() const;
    bool autoSize() const;
    // The fixed size grown to the document's size (requires the control).
    QSizeF minSize() const;

    // Style and colours.
    void setNoteStyle(NoteStyle style, bool undoable);
    NoteStyle getNoteStyle() const;
    // Invalid: the scene's item background colour.
    void setBackgroundColor(QColor color);
    QColor getBackgroundColor() const { return backgroundColor; }
    // The base colour of text without a colour of its own, kept by old
    // scene files; an invalid colour changes nothing.
    void setLegacyTextBaseColor(QColor color);
    QColor getLegacyTextBaseColor() const;
    void setFontSize(int pixels);
    // Point sizes in [from, to) become pixel sizes; to <= 0 means the end.
    void sanitizeFontSizes(int from, int to);

    // Editing state and caches.
    void setEditing(bool editing);
    bool isEditing() const;
    void setCacheEnabled(bool enabled);
    bool isCacheEnabled() const { return cacheEnabled; }
    void clearCache();
    void saveCursor();
    void restoreCursor();
    // The control's text cursor (requires the control).
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);
    // Where the caret is drawn, in item coordinates; empty without a control.
    QRectF caretRect() const;
    void clearUndo();
    // Item coordinates to document coordinates.
    QTransform textTransform() const;

    // The size of the largest cached image of the note, in pixels, and the
    // scale of the note inside it.
    QSize cacheSize() const;
    double maxCacheScale() const;

    // Editing (requires the text control). What the note adds around Qt's
    // text control: list shortcuts and list keys, formatting for the
    // toolbars, links, checkboxes and the clipboard.
    void sendControlEvent(QEvent* event, bool ignore);
    QString anchorAt(QPointF scenePos) const;
    QTextBlock checkboxAt(QPointF scenePos) const;
    void toggleCheckbox(QTextBlock block);

    void setSelectedTextBold(bool bold);
    void setSelectedTextItalic(bool italic);
    void setSelectedTextStrikethrough(bool strikethrough);
    void setSelectedTextUnderline(bool underline);
    void setSelectedTextSize(int pixels);
    void setSelectedTextFont(const QFont& font);
    void setSelectedTextColor(QColor color);
    void setSelectedHighlightColor(QColor color);
    void clearSelectedTextFormatting();
    QTextCharFormat getCurrentTextFormat() const;
    QTextBlockFormat getCurrentBlockFormat() const;
    void setSelectedTextAlignment(Qt::Alignment alignment);
    void setSelectedList(ListStyle style);
    void indentSelectedText();
    void outdentSelectedText();
    ListStyle getCurrentListStyle() const;
    void createList(ListStyle style, QTextListFormat& format, QTextCursor& cursor);
    // An empty target removes the link.
    void setSelectedLink(const QString& target, const QColor& color);
    // Keeps text typed at the edge of a link out of it; true when it did.
    bool breakAnchor();

    bool hasSelection() const;
    QString selectedText() const;
    // Empty document, and the cursor's paragraph in no list and unindented.
    bool isEmpty() const;

    void cut();
    void copy();
    void paste();
    void pasteWithoutFormatting();
    void copyFormatting();
    void pasteFormatting();

    void selectAllText();
    // Runs edit with all text selected, then clears the selection; false,
    // and nothing run, for a note shown in part.
    bool editAllText(const std::function<void()>& edit);
    void resetEditState();

    static double marginForStyle(NoteStyle style);
    static double cornerRadiusForStyle(NoteStyle style);

signals:
    void textChanged();
    void contentsChanged();
    void currentCharFormatChanged();
    void cursorPositionChanged();
    void selectionChanged();
    void undoCommandAdded();
    void inputAboutToBeHandled();
    void fixedSizeChanged();
    void geometryChanged();
    // A paste or drop into the note was refused: cut to what a note shows,
    // it would have lost its end.
    void pasteRefused();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // The note's text control. A note whose set-up was deferred makes it
    // on the first use through here, so no use can find it missing.
    class ControlSlot
    {
    public:
        explicit ControlSlot(GraphicsTextItem* owner)
            : owner(owner)
        {
        }
        ControlSlot& operator=(QWidgetTextControl* value)
        {
            pointer = value;
            return *this;
        }
        QWidgetTextControl* get() const
        {
            if (!pointer && owner->deferred)
                owner->makeDeferredControl();
            return pointer;
        }
        operator QWidgetTextControl*() const { return get(); }
        QWidgetTextControl* operator->() const { return get(); }
        // Without making it.
        QWidgetTextControl* existing() const { return pointer; }

    private:
        GraphicsTextItem* owner;
        QWidgetTextControl* pointer = nullptr;
    };

    void makeDeferredControl();
    // Keeps the HTML given when the note shows less of it, and says so when
    // text was left out.
    void keepOriginalHtml(const QString& given, const QString& shown, bool textCut);
    // How the log names the note, without filling the display-name cache.
    QString nameForLog() const;
    // Hands the event to the control in document coordinates while editing.
    void processControlEvent(QEvent* event);
    ListStyle detectListShortcut(const QTextCursor& cursor, int& scanned) const;
    void updateTextBoundingRect();
    void updateText(const QRectF& rect);
    void applyNoteStyle(NoteStyle style);
    // Gives the control the palette the text is drawn with and returns the
    // text colour that comes out of it. styleSource: the widget whose style
    // sheet the text follows, or null.
    QColor applyPalette(QWidget* styleSource, const QColor& textColor);
    // direct: into the item's centred coordinates; otherwise into a cache
    // image, over the text rectangle. The palette is the one applyPalette
    // gave the control.
    void drawContent(QPainter* painter, const QRectF& clip, bool direct, QWidget* styleSource,
                     const QColor& background);
    // Draws the boxes of the check-list items again over the layout's own,
    // which are a hairline in the text colour, so that they stand out from
    // the background as controls must.
    void drawCheckBoxes(QPainter* painter, const QRectF& area, QWidget* styleSource, const QColor& background);
    void dropCachedImages();
    QSizeF documentSize() const;

    QColor backgroundColor;
    QColor selectionTextColor;
    QColor selectionHighlightColor;
    NoteStyle noteStyle = Comfortable;
    ControlSlot control{this};
    // Set up, with the control not made yet; the pending values below hold
    // the content until it is.
    bool deferred = false;
    QString deferredStyle;
    QString deferredFirstLine;
    QString deferredPlainText;
    QSizeF deferredDocumentSize;
    // The control being made for a deferred note: its size was known, and
    // the scene hears of no change.
    bool quietGeometry = false;
    bool fixedSizeGuard = false;
    QRectF textRect = QRectF(0, 0, 0, 0);
    QSizeF fixedSize = QSizeF(-1, -1);
    bool cacheEnabled = true;
    QImage cachedImages[4];
    QColor cachedTextColor;
    QColor cachedBackgroundColor;
    mutable QString cachedDisplayName;
    bool listJustCreated = false;
    QTextCursor savedCursor;
    QTextCharFormat lastCharFormat;

    QString pendingHtml;
    // The pending HTML was bounded already (limitHtmlNesting).
    bool pendingHtmlBounded = false;
    bool awaitingLayout = false;
    // The HTML as it came, when what the note shows of it was bounded: the
    // store, the files and the clipboard keep it whole. A note whose tables
    // were only laid flat drops it once its text is edited; one shown in
    // part keeps it (shownInPart).
    QString originalHtml;
    bool shownInPart = false;
    bool applyingHtml = false;
    // An edit of the text by the user while the note is not being edited:
    // formatting the whole note, ticking a check box.
    bool editingAll = false;
    QString pendingPlainText;
    int pendingFontSize = -1;
    NoteStyle pendingNoteStyle = Comfortable;
    QColor pendingLegacyTextBaseColor;
    QSizeF pendingFixedSize = QSizeF(-1, -1);
};
