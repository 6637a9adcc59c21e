// What a note adds around Qt's text control while it is edited: the routing
// of scene events, the list shortcuts and list keys, the formatting that the
// note toolbars call, links, checkboxes and the clipboard.

#include "app/scene/graphicstextitem.h"

#include "app/scene/textformatutils.h"
#include "framework/core/htmlnesting.h"
#include "framework/core/urlutils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBrush>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QFontMetrics>
#include <QGraphicsSceneEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSet>
#include <QTextLength>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextList>
#include <QtWidgets/private/qwidgettextcontrol_p.h>

#include <array>

namespace {

// Names the clipboard entry that copyFormatting() writes and pasteFormatting() looks for, so both
// must go on using this one constant.
const QString TextFormatMime = QStringLiteral("mirabo/textformat");
// Stream version 19, the number (Qt 5.13 to 5.15).
constexpr QDataStream::Version TextFormatStreamVersion = QDataStream::Qt_5_15;

// Pairs what is typed at the start of a paragraph with the list it makes; detectListShortcut()
// compares the text from its last character backwards.
struct ListShortcut
{
    QString text;
    GraphicsTextItem::ListStyle style;
};

const std::array<ListShortcut, 4>& listShortcuts()
{
    // Built on the first call and kept. A further shortcut needs no place of its own in the order,
    // but the array size in both declarations has to grow with it.
    static const std::array<ListShortcut, 4> shortcuts{{
        {QStringLiteral("*"), GraphicsTextItem::BulletedList},
        {QStringLiteral("1."), GraphicsTextItem::NumberedList},
        {QStringLiteral("[ ]"), GraphicsTextItem::Checklist},
        {QStringLiteral("[]"), GraphicsTextItem::Checklist},
    }};
    return shortcuts;
}

bool isLinkTo(const QTextCharFormat& format, const QString& target)
{
    // The target is compared as well, so two different links that touch count as two, while
    // neighbouring pieces with one target count as a single link even if their other formatting
    // differs.
    return format.isAnchor() && format.anchorHref() == target;
}

QTextCharFormat formatAt(QTextDocument* document, int position)
{
    // A cursor reports the character before it, so formatAt(document, p + 1) gives the format of
    // the character at p. At the start of a paragraph that is not empty, Qt reports the character
    // after the cursor instead.
    QTextCursor cursor(document);
    cursor.setPosition(position);
    return cursor.charFormat();
}

// The bytes a QVariant holding a character format starts with, as this
// program writes them.
QByteArray textFormatVariantHeader()
{
    // Worked out once, by streaming an empty format and reading its beginning back, so that the
    // comparison in pasteFormatting() follows whatever the Qt in use writes for this type.
    static const QByteArray header = [] {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(TextFormatStreamVersion);
            out << QVariant::fromValue(QTextCharFormat());
        }
        QDataStream in(bytes);
        in.setVersion(TextFormatStreamVersion);
        quint32 type = 0;
        qint8 isNull = 0;
        in >> type >> isNull;
        // Four bytes of type number and one of null flag make 5. For type number 1024 a type name
        // follows, as a four-byte length and the name itself: a name of 12 bytes gives 5 + 4 + 12
        // = 21.
        qint64 length = 5;
        if (type == 1024) {
            quint32 nameLength = 0;
            in >> nameLength;
            length += 4 + nameLength;
        }
        return bytes.left(length);
    }();
    return header;
}

quint32 streamedTypeId(const QVariant& sample)
{
    // The number is read back from the stream rather than taken from the running Qt, because the
    // numbers written for an older stream version can differ from the ones Qt uses in memory.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(TextFormatStreamVersion);
        out << sample;
    }
    QDataStream in(bytes);
    in.setVersion(TextFormatStreamVersion);
    quint32 type = 0;
    in >> type;
    return type;
}

// The value types a character format's properties may have, by the numbers
// the stream version gives them.
struct PropertyTypes
{
    // Holds the numbers of all accepted types, string lists and brushes among them; the two fields
    // below single those out because textFormatFits() looks into their values too.
    QSet<quint32> plain;
    quint32 stringList = 0;
    quint32 brush = 0;
};

const PropertyTypes& propertyTypes()
{
    static const PropertyTypes types = [] {
        PropertyTypes result;
        // One sample for each accepted type. A format with a property of a type not sampled here,
        // such as the pen of a text outline, is refused as a whole by textFormatFits().
        const QList<QVariant> samples{QVariant(true),         QVariant(int(0)),      QVariant(uint(0)),
                                      QVariant(qlonglong(0)), QVariant(double(0)),   QVariant(float(0)),
                                      QVariant(QString()),    QVariant(QColor()),    QVariant(QFont()),
                                      QVariant(QTextLength()), QVariant(QStringList()), QVariant(QBrush())};
        for (const QVariant& sample : samples)
            result.plain.insert(streamedTypeId(sample));
        result.stringList = streamedTypeId(QVariant(QStringList()));
        result.brush = streamedTypeId(QVariant(QBrush()));
        return result;
    }();
    return types;
}

// Whether the bytes after the header hold a character format whose
// properties are plain values that fit the bytes: no images, gradients or
// lists longer than the data, which Qt would build or reserve on trust.
bool textFormatFits(const QByteArray& bytes)
{
    // Expects bytes that begin with textFormatVariantHeader(): the header is skipped here without
    // being compared, so the caller has to check it first.
    QDataStream in(bytes);
    in.setVersion(TextFormatStreamVersion);
    const qint64 headerLength = textFormatVariantHeader().size();
    if (in.skipRawData(int(headerLength)) != headerLength)
        return false;
    // A streamed format is its type, the number of its properties, and then a key and a QVariant
    // for each property.
    qint32 formatType = 0;
    quint32 count = 0;
    in >> formatType >> count;
    // The stream reads straight from this device, so its position can be noted, and moved back,
    // between reads.
    QIODevice* device = in.device();
    if (in.status() != QDataStream::Ok || qint64(count) * 9 > device->bytesAvailable())
        return false;
    // Each round peeks at the start of one property, decides whether its value may be built, and
    // then steps over it by reading it.
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        quint32 type = 0;
        qint8 isNull = 0;
        in >> key >> type >> isNull;
        if (in.status() != QDataStream::Ok)
            return false;
        // This position lies just after the null flag, where the value's own bytes begin; the
        // checks below read on from here.
        const qint64 valueStart = device->pos();
        const PropertyTypes& types = propertyTypes();
        if (!types.plain.contains(type))
            return false;
        // Each string takes at least the four bytes of its length. A list that claims 50 strings
        // with 100 bytes left would need 200, and is refused before Qt reserves room for it.
        if (type == types.stringList) {
            quint32 items = 0;
            in >> items;
            if (qint64(items) * 4 > device->bytesAvailable())
                return false;
        } else if (type == types.brush) {
            quint8 style = 0;
            in >> style;
            // The gradient styles and the texture pattern are numbered from LinearGradientPattern
            // upwards, so this one comparison keeps out both; plain colours and hatch patterns lie
            // below it.
            if (style >= Qt::LinearGradientPattern)
                return false;
        }
        // Read the value for real from its start, to step past it.
        device->seek(valueStart - 5);
        // Going back 5 bytes, over the null flag and the type number, makes the stream read a
        // complete QVariant; the key before them has been read already.
        QVariant value;
        in >> value;
        if (in.status() != QDataStream::Ok)
            return false;
    }
    return in.status() == QDataStream::Ok;
}

// Where the layout draws a block's list marker, in document coordinates:
// beside the first line's text, at the distance and in the size the layout
// takes from the block's font (a space, then a box of a third of the line
// spacing with a frame of a sixth around it). Qt's own lookup of a marker
// places it as if every list level were 40 pixels wide; a note indents its
// lists by its own indent width, so that lookup misses the box it drew.
QRectF markerRect(const QTextBlock& block, const QAbstractTextDocumentLayout* documentLayout)
{
    // A paragraph without laid-out lines gives an empty rectangle, which contains no point, so
    // checkboxAt() passes over it.
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return QRectF();
    const QRectF firstLine = layout->lineAt(0).naturalTextRect();
    const QPointF blockOrigin = documentLayout->blockBoundingRect(block).topLeft();
    const QFontMetrics metrics(block.charFormat().font());
    // With a line spacing of 18 and a space 4 wide, the box is 6, the frame 3 and the width 4 + 6
    // + 2 * 3 = 16. The rectangle is one frame wider, 19, and ends where the text begins. Both
    // divisions drop the remainder.
    const int box = metrics.lineSpacing() / 3;
    const int frame = metrics.lineSpacing() / 6;
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    const double width = space + box + 2 * frame;
    // The whole way from the box to the text counts, as high as the line.
    const double top = blockOrigin.y() + firstLine.top();
    // In right-to-left text the marker stands beyond the right end of the line, so the rectangle
    // starts there and runs outwards.
    if (block.textDirection() == Qt::RightToLeft)
        return QRectF(blockOrigin.x() + firstLine.right(), top, width + frame, firstLine.height());
    return QRectF(blockOrigin.x() + firstLine.left() - width - frame, top, width + frame, firstLine.height());
}

} // namespace

// --- events -----------------------------------------------------------------

void GraphicsTextItem::processControlEvent(QEvent* event)
{
    // Reading control makes the control of a deferred note, even when the note is not being
    // edited. The offset turns centred item coordinates into document coordinates: in a note of
    // 200 x 100, a click on the centre (0, 0) reaches the control as (100, 50).
    if (control && isEditing())
        control->processEvent(event, QPointF(textRect.width() / 2, textRect.height() / 2), nullptr);
}

void GraphicsTextItem::sendControlEvent(QEvent* event, bool ignore)
{
    // The event is accepted below even when the note is not being edited and the control was
    // handed nothing; with ignore set, its accepted state stays as the control left it.
    processControlEvent(event);
    if (!ignore)
        event->accept();
}

void GraphicsTextItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Sent before the control handles the event, so a listener still finds the cursor and the
    // selection as they were.
    emit inputAboutToBeHandled();
    sendControlEvent(event, false);
}

void GraphicsTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    emit inputAboutToBeHandled();
    sendControlEvent(event, false);
}

void GraphicsTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    emit inputAboutToBeHandled();
    sendControlEvent(event, false);
}

void GraphicsTextItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    emit inputAboutToBeHandled();
    sendControlEvent(event, false);
}

void GraphicsTextItem::keyReleaseEvent(QKeyEvent* event)
{
    // A release types nothing: letting go of Ctrl+T must not close the
    // colour dialog the chord opened.
    sendControlEvent(event, false);
}

void GraphicsTextItem::focusInEvent(QFocusEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::focusOutEvent(QFocusEvent* event)
{
    // The text control may drop the selection when the focus leaves; while
    // the note is edited the selection is what the toolbar's size box, font
    // box and link editor apply to, so it stays.
    const QTextCursor cursor = control ? control->textCursor() : QTextCursor();
    sendControlEvent(event, false);
    // The cursor was copied before the event for this comparison: a selection that was there and
    // is now gone is put back, and one that survived is left alone.
    if (control && isEditing() && cursor.hasSelection() && !control->textCursor().hasSelection())
        control->setTextCursor(cursor);
}

void GraphicsTextItem::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    // The control follows the drag, but its answer is then overwritten, which is why this does not
    // go through sendControlEvent().
    processControlEvent(event);
    event->setAccepted(false);
}

void GraphicsTextItem::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    emit inputAboutToBeHandled();
    // Taken before the control handles the drop, so the answer given to the scene rests on the
    // state at the moment of the drop.
    const bool editing = isEditing();
    processControlEvent(event);
    // A drop into an edited note is the note's; the canvas loads nothing.
    event->setAccepted(!editing);
}

void GraphicsTextItem::inputMethodEvent(QInputMethodEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    sendControlEvent(event, false);
}

void GraphicsTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    sendControlEvent(event, false);
}

bool GraphicsTextItem::sceneEvent(QEvent* event)
{
    // Tab and Backtab belong to the text while editing, not to the focus
    // chain of the scene.
    if (isEditing() && event->type() == QEvent::KeyPress) {
        // Not just Tab but every key press takes this way while the note is edited, so
        // keyPressEvent() alone decides what a key does.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return GraphicsItem::sceneEvent(event);
}

QVariant GraphicsTextItem::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return control ? control->inputMethodQuery(query, QVariant()) : QVariant();
}

// --- keys -------------------------------------------------------------------

void GraphicsTextItem::keyPressEvent(QKeyEvent* event)
{
    // Keys that the note treats itself return early from the branches below; whatever falls
    // through reaches the control at the end. The signal goes out even for the shortcuts left to
    // the application.
    emit inputAboutToBeHandled();
    // These reach the note through the application's actions.
    if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Copy)
        || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)
        || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste))
        return;
    if (!control || !isEditing()) {
        // A note that is not being edited still swallows the key.
        event->accept();
        return;
    }

    // This is a copy of the control's cursor: edits made through it change the document, but a new
    // position or selection reaches the control by setTextCursor().
    QTextCursor cursor = control->textCursor();
    const bool inList = cursor.currentList() != nullptr;
    // A selection counts as the start of a paragraph, so that Tab over selected list text indents
    // the list instead of replacing the text with a tab.
    const bool atBlockStart = cursor.atBlockStart() || cursor.hasSelection();

    if (event->key() == Qt::Key_Backtab) {
        if (atBlockStart && inList) {
            outdentSelectedText();
            return;
        }
    } else if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        if (atBlockStart && inList) {
            indentSelectedText();
            return;
        }
        // Here the tab is typed as text, and at the edge of a link it must not become part of it.
        // The control inserts it below.
        breakAnchor();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        breakAnchor();
        // Read again because breakAnchor() may have changed the format the control types with,
        // which the earlier copy does not have.
        cursor = control->textCursor();
        if (cursor.currentList() && cursor.block().text().isEmpty()) {
            // Enter in an empty item ends the list, one level less indented.
            cursor.beginEditBlock();
            cursor.currentList()->remove(cursor.block());
            // Has to be read after the removal: Qt then adds the list's indent to the paragraph's
            // own. An item of a level 3 list comes out with indent 3 and is set to 2; one of level
            // 1 ends at 0.
            QTextBlockFormat format = cursor.blockFormat();
            format.setIndent(std::max(0, format.indent() - 1));
            cursor.setBlockFormat(format);
            cursor.endEditBlock();
            return;
        }
    } else if (event->matches(QKeySequence::InsertLineSeparator)) {
        breakAnchor();
    } else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // A space that ends a link goes on to the control as ordinary text, and so does one that
        // replaces a selection; neither is looked at as a list shortcut.
        if (!breakAnchor() && !cursor.hasSelection()) {
            int scanned = 0;
            const ListStyle style = detectListShortcut(cursor, scanned);
            if (style != NoList) {
                cursor.beginEditBlock();
                // The count covers the shortcut and the white space before it: for two spaces and
                // "[ ]" it is 5. Removing the text and making the list share one edit block, so
                // that a single undo brings both back.
                for (int i = 0; i < scanned; ++i)
                    cursor.deletePreviousChar();
                QTextListFormat format;
                createList(style, format, cursor);
                cursor.endEditBlock();
                // Makes the next Backspace at the start of the item undo the conversion instead of
                // taking the paragraph out of the list. The space that set it off is not inserted.
                listJustCreated = true;
                return;
            }
        }
    } else if (event->key() == Qt::Key_Backspace
               && (event->modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier)) == Qt::NoModifier) {
        if (inList && cursor.atBlockStart() && !cursor.hasSelection()) {
            if (listJustCreated) {
                // Backspace right after a list shortcut gives the typed
                // text back.
                control->undo();
                // Undo moves the control's cursor, so a new copy is taken instead of using the one
                // from before.
                QTextCursor restored = control->textCursor();
                restored.beginEditBlock();
                // Undo brings back the shortcut but not the space typed after it, since that never
                // reached the document; it is added here.
                restored.insertText(QStringLiteral(" "));
                restored.endEditBlock();
                control->setTextCursor(restored);
            } else {
                // The paragraph leaves the list but keeps the list's indent, which further presses
                // of Backspace take away in the branch below. An item of level 2 takes one press
                // to leave the list and two more to reach the margin.
                cursor.currentList()->remove(cursor.block());
            }
        } else if (cursor.atBlockStart() && !cursor.hasSelection() && cursor.blockFormat().indent() > 0) {
            QTextBlockFormat format = cursor.blockFormat();
            format.setIndent(format.indent() - 1);
            cursor.setBlockFormat(format);
        } else {
            // Deletes the selection if there is one, otherwise the character before the caret; at
            // the start of an unindented paragraph this joins it to the one above.
            QTextCursor edit = control->textCursor();
            edit.deletePreviousChar();
            control->setTextCursor(edit);
        }
        return;
    }
    sendControlEvent(event, false);
}

GraphicsTextItem::ListStyle GraphicsTextItem::detectListShortcut(const QTextCursor& cursor, int& scanned) const
{
    const QTextBlock block = cursor.block();
    const int p = cursor.positionInBlock();
    // Nothing stands before the caret; scanned is left untouched here, so the caller sets it
    // first.
    if (p == 0)
        return NoList;
    const QString text = block.text();
    const auto& shortcuts = listShortcuts();
    QString scannedText;
    int n = 0;
    int candidate = -1;
    int place = 0;
    ListStyle found = NoList;
    // Walks back from the caret, first to match a shortcut and then to make sure that nothing but
    // white space stands before it. In "a 1." the full stop and the 1 match, the space is counted,
    // and the "a" turns the result back into NoList.
    for (int i = p - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (found != NoList) {
            if (c == QLatin1Char('\n'))
                break;
            if (!c.isSpace()) {
                found = NoList;
                break;
            }
            ++n;
            continue;
        }
        scannedText.prepend(c);
        ++n;
        // The candidate is the entry whose ending agrees with what was read so far; a character
        // that does not fit it starts a search for another.
        bool needCandidate = candidate < 0;
        if (!needCandidate) {
            const QString& shortcut = shortcuts.at(candidate).text;
            if (scannedText == shortcut)
                found = shortcuts.at(candidate).style;
            else if (shortcut.size() - n >= 0 && shortcut.at(shortcut.size() - n) == c)
                continue;
            else {
                // For "[]" the "]" first picks "[ ]". The "[" then meets the space in the middle
                // of that entry, the candidate is dropped, and the search below finds "[]".
                candidate = -1;
                needCandidate = true;
            }
        }
        if (needCandidate) {
            // The search goes on from the last candidate: an entry that did not end with the
            // shorter text cannot end with the longer one, so earlier entries need no second look.
            for (int k = place; k < int(shortcuts.size()); ++k) {
                if (shortcuts.at(k).text.endsWith(scannedText)) {
                    candidate = k;
                    place = k;
                    break;
                }
            }
            if (candidate < 0)
                break;
            if (scannedText == shortcuts.at(candidate).text)
                found = shortcuts.at(candidate).style;
        }
    }
    scanned = n;
    return found;
}

// --- positions under the mouse ----------------------------------------------

QString GraphicsTextItem::anchorAt(QPointF scenePos) const
{
    if (!control)
        return QString();
    // Scene to item coordinates, then from the centred origin to the top left corner of the
    // document, the same shift as in processControlEvent().
    const QPointF local = mapFromScene(scenePos) + QPointF(textRect.width() / 2, textRect.height() / 2);
    return control->anchorAt(local);
}

QTextBlock GraphicsTextItem::checkboxAt(QPointF scenePos) const
{
    if (!control)
        return QTextBlock();
    const QPointF local = mapFromScene(scenePos) + QPointF(textRect.width() / 2, textRect.height() / 2);
    const QTextDocument* doc = control->document();
    // Goes through the paragraphs from the top and takes the first whose marker area holds the
    // point. An invalid block means that no box was hit, and toggleCheckbox() ignores it.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker
            && markerRect(block, doc->documentLayout()).contains(local))
            return block;
    }
    return QTextBlock();
}

void GraphicsTextItem::toggleCheckbox(QTextBlock block)
{
    if (!block.isValid() || isShownInPart())
        return;
    QTextBlockFormat format = block.blockFormat();
    if (format.marker() == QTextBlockFormat::MarkerType::Unchecked)
        format.setMarker(QTextBlockFormat::MarkerType::Checked);
    else if (format.marker() == QTextBlockFormat::MarkerType::Checked)
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    else
        return;
    // A tick is an edit of the text the note shows, as typing is.
    editingAll = true;
    QTextCursor cursor(block);
    cursor.setBlockFormat(format);
    // Cleared at once, so that the flag covers just the change signals the document sends while
    // the block format is being set.
    editingAll = false;
}

// --- character formatting -----------------------------------------------------

void GraphicsTextItem::setSelectedTextBold(bool bold)
{
    // This format holds a single property, so merging it leaves font, size and colours alone.
    // Without a selection it applies to what is typed next. The setters below work the same way,
    // and all of them need the control.
    QTextCharFormat format;
    format.setFontWeight(bold ? 700 : 400);
    control->mergeCurrentCharFormat(format);
}

void GraphicsTextItem::setSelectedTextItalic(bool italic)
{
    QTextCharFormat format;
    format.setFontItalic(italic);
    control->mergeCurrentCharFormat(format);
}

void GraphicsTextItem::setSelectedTextStrikethrough(bool strikethrough)
{
    QTextCharFormat format;
    format.setFontStrikeOut(strikethrough);
    control->mergeCurrentCharFormat(format);
}

void GraphicsTextItem::setSelectedTextUnderline(bool underline)
{
    QTextCharFormat format;
    format.setUnderlineStyle(underline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    control->mergeCurrentCharFormat(format);
}

void GraphicsTextItem::setSelectedTextSize(int pixels)
{
    QTextCharFormat format;
    setFormatFontSize(format, pixels);
    control->mergeCurrentCharFormat(format);
}

void GraphicsTextItem::setSelectedTextFont(const QFont& font)
{
    QTextCharFormat format;
    // Takes over just the properties set explicitly on the font: one given by family alone leaves
    // sizes and weights in the text as they are.
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    control->mergeCurrentCharFormat(format);
}

// Merging can only add properties: an invalid colour takes the brush off
// every format the selection covers (one undo step), or off what is typed
// next.
static void clearCharProperty(QWidgetTextControl* control, int property)
{
    QTextCursor cursor = control->textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat format = cursor.charFormat();
        format.clearProperty(property);
        // Replaces the typing format instead of merging into it, since a merge would leave the
        // cleared property in place.
        control->setCurrentCharFormat(format);
        return;
    }
    QTextDocument* doc = control->document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    struct Part
    {
        int from;
        int to;
        QTextCharFormat format;
    };
    // Collected first: changing formats merges and splits the fragments.
    QList<Part> parts;
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the selection. With 5 to 12 selected, a fragment at 3 of length
            // 4 gives 5 to 7, and the next one, at 7 of length 10, gives 7 to 12.
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            QTextCharFormat format = fragment.charFormat();
            if (from >= to || !format.hasProperty(property))
                continue;
            format.clearProperty(property);
            parts.append({from, to, format});
        }
    }
    // With nothing to clear, no edit block is opened and the document is left alone.
    if (parts.isEmpty())
        return;
    cursor.beginEditBlock();
    // The positions collected above stay right throughout, as changing a format neither adds nor
    // removes characters.
    for (const Part& part : std::as_const(parts)) {
        QTextCursor range(doc);
        range.setPosition(part.from);
        range.setPosition(part.to, QTextCursor::KeepAnchor);
        range.setCharFormat(part.format);
    }
    cursor.endEditBlock();
}

void GraphicsTextItem::setSelectedTextColor(QColor color)
{
    if (color.isValid()) {
        QTextCharFormat format;
        format.setForeground(QBrush(color, Qt::SolidPattern));
        control->mergeCurrentCharFormat(format);
    } else {
        clearCharProperty(control, QTextFormat::ForegroundBrush);
    }
    // Remembers the colour last chosen, or an invalid one after clearing; resetEditState() forgets
    // it.
    selectionTextColor = color.isValid() ? color : QColor();
}

void GraphicsTextItem::setSelectedHighlightColor(QColor color)
{
    if (color.isValid()) {
        QTextCharFormat format;
        format.setBackground(QBrush(color, Qt::SolidPattern));
        control->mergeCurrentCharFormat(format);
    } else {
        clearCharProperty(control, QTextFormat::BackgroundBrush);
    }
    selectionHighlightColor = color.isValid() ? color : QColor();
}

void GraphicsTextItem::clearSelectedTextFormatting()
{
    QTextCursor cursor = control->textCursor();
    cursor.beginEditBlock();
    cursor.setCharFormat(QTextCharFormat());
    cursor.setBlockFormat(QTextBlockFormat());
    if (QTextList* list = cursor.currentList())
        list->remove(cursor.block());
    cursor.endEditBlock();
}

QTextCharFormat GraphicsTextItem::getCurrentTextFormat() const
{
    QTextCursor cursor = control->textCursor();
    // With the caret at the start of a selection, the cursor would report the character in front
    // of it. For 5 to 9 selected backwards, the caret is at 5 and reports character 4; one step
    // on, at 6, it reports character 5, the first one selected.
    if (cursor.hasSelection() && cursor.selectionStart() == cursor.position()) {
        QTextCursor next(cursor);
        next.clearSelection();
        next.movePosition(QTextCursor::NextCharacter);
        return next.charFormat();
    }
    return cursor.charFormat();
}

QTextBlockFormat GraphicsTextItem::getCurrentBlockFormat() const
{
    return control->textCursor().blockFormat();
}

// --- paragraphs and lists -------------------------------------------------------

void GraphicsTextItem::setSelectedTextAlignment(Qt::Alignment alignment)
{
    QTextBlockFormat format;
    format.setAlignment(alignment);
    QTextCursor cursor = control->textCursor();
    cursor.mergeBlockFormat(format);
    // Centred or right-aligned text needs a width to align in: the note
    // keeps its present size.
    if (autoSize() && alignment != Qt::AlignLeft)
        setFixedSize(minSize());
}

void GraphicsTextItem::createList(ListStyle style, QTextListFormat& format, QTextCursor& cursor)
{
    // A check list is a disc list too; what sets it apart is the marker on its paragraphs, set
    // below.
    if (style == BulletedList || style == Checklist)
        format.setStyle(QTextListFormat::ListDisc);
    else if (style == NumberedList)
        format.setStyle(QTextListFormat::ListDecimal);
    cursor.createList(format);
    // Read after the list is made, because the format now carries the paragraph's place in it;
    // setting a new, empty format would take the paragraph out again.
    QTextBlockFormat block = cursor.blockFormat();
    // Choosing the check list again clears a tick, as the marker is set to Unchecked whatever it
    // was. For the other lists, NoMarker removes a box left from a check list.
    block.setMarker(style == Checklist ? QTextBlockFormat::MarkerType::Unchecked
                                       : QTextBlockFormat::MarkerType::NoMarker);
    cursor.setBlockFormat(block);
}

void GraphicsTextItem::setSelectedList(ListStyle style)
{
    QTextCursor cursor = control->textCursor();
    cursor.beginEditBlock();
    if (style != NoList) {
        // Starting from the present list's format keeps its indent level when one kind of list is
        // turned into another.
        QTextListFormat format = cursor.currentList() ? cursor.currentList()->format() : QTextListFormat();
        createList(style, format, cursor);
    } else {
        // A new block format belongs to no list and has no marker, so setting it takes the
        // paragraph out of its list; alignment goes as well, and just the paragraph's own indent
        // is carried over.
        QTextBlockFormat format;
        format.setIndent(cursor.blockFormat().indent());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

void GraphicsTextItem::indentSelectedText()
{
    QTextCursor cursor = control->textCursor();
    if (QTextList* list = cursor.currentList()) {
        QTextListFormat format = list->format();
        format.setIndent(format.indent() + 1);
        // Indenting a later item starts a new list one level deeper from that item. On the first
        // item the whole list moves instead: all items of a level 1 list go to level 2.
        if (list->itemNumber(cursor.block()) > 0)
            cursor.createList(format);
        else
            list->setFormat(format);
        return;
    }
    QTextBlockFormat format;
    format.setIndent(cursor.blockFormat().indent() + 1);
    cursor.mergeBlockFormat(format);
}

void GraphicsTextItem::outdentSelectedText()
{
    QTextCursor cursor = control->textCursor();
    cursor.beginEditBlock();
    if (QTextList* list = cursor.currentList()) {
        QTextListFormat format = list->format();
        // Level 1 is the lowest for a list, so outdenting there changes nothing. The new format
        // goes to the whole list, whichever item the caret is in; a paragraph outside a list can
        // go down to 0.
        format.setIndent(std::max(1, format.indent() - 1));
        list->setFormat(format);
    } else {
        QTextBlockFormat format;
        format.setIndent(std::max(0, cursor.blockFormat().indent() - 1));
        cursor.mergeBlockFormat(format);
    }
    cursor.endEditBlock();
}

GraphicsTextItem::ListStyle GraphicsTextItem::getCurrentListStyle() const
{
    const QTextCursor cursor = control->textCursor();
    QTextList* list = cursor.currentList();
    if (!list)
        return NoList;
    // Has to come before the style test, since a check list is stored as a disc list and would
    // otherwise be reported as bulleted.
    if (cursor.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker)
        return Checklist;
    return list->format().style() == QTextListFormat::ListDecimal ? NumberedList : BulletedList;
}

// --- links --------------------------------------------------------------------

void GraphicsTextItem::setSelectedLink(const QString& target, const QColor& color)
{
    // The link is built on this one format and replaces what it is applied to, so a selection with
    // mixed formatting comes out uniform.
    const QTextCharFormat base = getCurrentTextFormat();
    QTextCharFormat link = base;
    if (!target.isEmpty()) {
        link.setAnchor(true);
        link.setAnchorHref(target);
        link.setForeground(QBrush(color, Qt::SolidPattern));
        link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    } else {
        link.setAnchor(false);
        link.setAnchorHref(QString());
        // Removing a link also takes off the colour and underline it was given, and the text falls
        // back to the default colour.
        link.clearForeground();
        link.setUnderlineStyle(QTextCharFormat::NoUnderline);
    }
    QTextCursor cursor = control->textCursor();
    if (cursor.hasSelection() || !base.isAnchor()) {
        control->setCurrentCharFormat(link);
        return;
    }
    // The caret stands in a link: the change covers the whole link.
    const QString href = base.anchorHref();
    QTextDocument* doc = control->document();
    // A cursor reports the format of the character before it.
    QTextCursor start(cursor);
    start.clearSelection();
    // Steps back until the character before the cursor is no longer in the link. For a link on
    // characters 4 to 8 with the caret at 6, it stops at 4.
    while (start.position() > 0 && isLinkTo(start.charFormat(), href))
        start.movePosition(QTextCursor::PreviousCharacter);
    QTextCursor end(cursor);
    // The character count includes the closing paragraph separator, so this is the last position a
    // cursor can take, and end.position() + 1 stays within it.
    const int last = doc->characterCount() - 1;
    // Looks at the character after the cursor, hence the + 1. In the same example it goes from 6
    // to 9, and the range 4 to 9 covers the whole link.
    while (end.position() < last && isLinkTo(formatAt(doc, end.position() + 1), href))
        end.movePosition(QTextCursor::NextCharacter);
    QTextCursor range(doc);
    range.setPosition(start.position());
    range.setPosition(end.position(), QTextCursor::KeepAnchor);
    range.setCharFormat(link);
}

bool GraphicsTextItem::breakAnchor()
{
    // Behind the last character of a link the cursor still reports the link's format, and typing
    // would lengthen the link. keyPressEvent() asks here before a tab, a line or paragraph break
    // and a space.
    const QTextCharFormat base = getCurrentTextFormat();
    QTextDocument* doc = control->document();
    const int pos = control->textCursor().position();
    if (!base.isAnchor() || pos >= doc->characterCount())
        return false;
    const QString href = base.anchorHref();
    // For a link on characters 4 to 8 and the caret at 9, the character after the caret is outside
    // the link, so the link is cut. At 6 the link goes on to both sides and stays whole.
    const bool cut = pos + 1 >= doc->characterCount() || !isLinkTo(formatAt(doc, pos + 1), href) || pos == 0
                     || !isLinkTo(formatAt(doc, pos - 1), href);
    if (!cut)
        return false;
    // Everything but the link, its colour and its underline is kept, so that what is typed next
    // has the same font, size and weight.
    QTextCharFormat plain = base;
    plain.setAnchor(false);
    plain.setAnchorHref(QString());
    plain.clearForeground();
    plain.setUnderlineStyle(QTextCharFormat::NoUnderline);
    control->setCurrentCharFormat(plain);
    return true;
}

// --- queries and toolbar operations -------------------------------------------------

bool GraphicsTextItem::hasSelection() const
{
    return control && control->textCursor().hasSelection();
}

QString GraphicsTextItem::selectedText() const
{
    // Qt puts the paragraph separator character, not a line feed, between the paragraphs of this
    // text.
    return control ? control->textCursor().selectedText() : QString();
}

bool GraphicsTextItem::isEmpty() const
{
    // Before init() the pending content answers. For a deferred note the test itself makes the
    // control, and the document is asked.
    if (!control)
        return pendingHtml.isEmpty() && pendingPlainText.isEmpty();
    const QTextCursor cursor = control->textCursor();
    return control->document()->isEmpty() && !cursor.currentList() && cursor.blockFormat().indent() == 0;
}

void GraphicsTextItem::selectAllText()
{
    control->selectAll();
}

bool GraphicsTextItem::editAllText(const std::function<void()>& edit)
{
    if (isShownInPart())
        return false;
    // The edit is expected to work on the control's selection, as the setSelected methods do. The
    // user's earlier caret position is not restored: clearing the selection leaves the caret where
    // selecting everything put it.
    control->selectAll();
    // Formatting a whole note edits it as typing would.
    editingAll = true;
    edit();
    editingAll = false;
    QTextCursor cursor = control->textCursor();
    cursor.clearSelection();
    control->setTextCursor(cursor);
    return true;
}

void GraphicsTextItem::resetEditState()
{
    selectionTextColor = QColor();
    selectionHighlightColor = QColor();
    // From here on Backspace at the start of a list item takes it out of the list rather than
    // undoing the shortcut.
    listJustCreated = false;
}

// --- clipboard ----------------------------------------------------------------------

void GraphicsTextItem::cut()
{
    control->cut();
}

void GraphicsTextItem::copy()
{
    control->copy();
}

void GraphicsTextItem::paste()
{
    // The richest form wins: Qt's own rich text, then HTML, then plain text.
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return;
    // What would lose its end to the bounds on a note's text is not pasted
    // at all.
    bool cut = false;
    QTextDocumentFragment fragment;
    if (data->hasFormat(QStringLiteral("application/x-qrichtext"))) {
        // The meta tag marks the text as Qt's own rich text for the HTML reader, which then keeps
        // white space as it was written.
        const QString html = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />")
                             + QString::fromUtf8(data->data(QStringLiteral("application/x-qrichtext")));
        fragment = QTextDocumentFragment::fromHtml(limitHtmlNesting(html, MaxHtmlNesting, &cut), control->document());
    } else if (data->hasHtml()) {
        fragment = QTextDocumentFragment::fromHtml(limitHtmlNesting(data->html(), MaxHtmlNesting, &cut),
                                                   control->document());
    } else {
        const QString text = data->text();
        if (text.isEmpty())
            return;
        // Checked before a fragment is built, so an overlong text costs no parsing. Its size
        // counts UTF-16 units, not bytes.
        if (text.size() > MaxHtmlLength) {
            emit pasteRefused();
            return;
        }
        // A bare address becomes a link, escaped so that it brings no markup.
        const QString link = urlLinkHtml(text);
        fragment = link.isEmpty() ? QTextDocumentFragment::fromPlainText(text)
                                  : QTextDocumentFragment::fromHtml(link, control->document());
    }
    if (cut) {
        // Up to this point just a fragment was built, so a refused paste leaves the document and
        // the selection unchanged.
        emit pasteRefused();
        return;
    }
    QTextCursor cursor = control->textCursor();
    // Noted before the insertion, which replaces the selection and moves the cursor behind the new
    // text. Pasting 8 characters over 10 to 15 leaves the cursor at 18, and font sizes are
    // converted in 10 to 18 alone.
    const int from = cursor.selectionStart();
    cursor.insertFragment(fragment);
    control->setTextCursor(cursor);
    sanitizeFontSizes(from, cursor.position());
}

void GraphicsTextItem::pasteWithoutFormatting()
{
    control->setAcceptRichText(false);
    control->paste();
    // Put back at once, as the setting stays with the control and would strip the formatting from
    // whatever it takes in later.
    control->setAcceptRichText(true);
}

void GraphicsTextItem::copyFormatting()
{
    QByteArray bytes;
    {
        // The stream ends with this scope, before the bytes go to the clipboard. Its version has
        // to match the one used for the header and in pasteFormatting().
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(TextFormatStreamVersion);
        out << QVariant::fromValue(control->currentCharFormat());
    }
    auto* data = new QMimeData();
    data->setData(TextFormatMime, bytes);
    // The clipboard takes ownership of the data. This entry is all it holds afterwards, so text
    // copied earlier can no longer be pasted.
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void GraphicsTextItem::pasteFormatting()
{
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasFormat(TextFormatMime))
        return;
    // Any program can put data under this name: only a character format of
    // plain values that reads without error is applied.
    const QByteArray bytes = data->data(TextFormatMime);
    // The header comes first, because a QVariant is built as whatever type its bytes name and
    // textFormatFits() skips those bytes without comparing them.
    if (!bytes.startsWith(textFormatVariantHeader()) || !textFormatFits(bytes))
        return;
    QDataStream in(bytes);
    in.setVersion(TextFormatStreamVersion);
    QVariant value;
    in >> value;
    if (in.status() != QDataStream::Ok || !value.isValid())
        return;
    // Replaces the format of the selection, or of what is typed next, instead of merging:
    // properties the copied format lacks are removed.
    control->setCurrentCharFormat(value.value<QTextCharFormat>());
}
