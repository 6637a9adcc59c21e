#include "framework/core/htmlnesting.h"

#include "framework/core/safetextdocument.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Reading tags as Qt's HTML reader does
//
// A bound that a different reading of the text can slip past is no bound:
// "< table>", "<t&#97;ble>" and "<\"table\">" all open a table in Qt. The
// reader below finds the same tags at the same places as Qt 6's, and reads
// their names as it does, character for character.

struct Word
{
    QString text;
    // False when an entity in it may stand for something else than what was
    // taken: Qt knows named entities this reader does not list. The place
    // where the word ends is the same either way.
    bool certain = true;
};

class TagReader
{
public:
    explicit TagReader(const QString& text)
        : text(text)
        , len(text.size())
    {
    }

    enum class TagType
    {
        Open,
        Close,
        Other, // comments and declarations
    };

    struct Tag
    {
        TagType type = TagType::Other;
        Word name; // lower case
        bool closedAtOnce = false; // a '/' before the end
    };

    const QString& text;
    const qsizetype len;
    qsizetype pos = 0;

    // Reads the tag whose '<' was just passed.
    Tag readTag()
    {
        Tag tag;
        eatSpace();
        if (hasPrefix(QLatin1Char('!'))) {
            ++pos;
            if (hasPrefix(QLatin1Char('-')) && hasPrefix(QLatin1Char('-'), 1)) {
                pos += 2;
                const qsizetype end = text.indexOf(QLatin1String("-->"), pos);
                pos = end >= 0 ? end + 3 : len;
            } else {
                skipPast(QLatin1Char('>'));
            }
            return tag;
        }
        if (hasPrefix(QLatin1Char('/'))) {
            ++pos;
            tag.type = TagType::Close;
            tag.name = readWord();
            tag.name.text = tag.name.text.toLower().trimmed();
            skipPast(QLatin1Char('>'));
            return tag;
        }
        tag.type = TagType::Open;
        tag.name = readWord();
        tag.name.text = tag.name.text.toLower();
        if (pos < len && text.at(pos).isSpace())
            readAttributes();
        while (pos < len && text.at(pos) != QLatin1Char('>')) {
            if (text.at(pos) == QLatin1Char('/'))
                tag.closedAtOnce = true;
            ++pos;
        }
        ++pos;
        return tag;
    }

private:
    bool hasPrefix(QChar c, int lookahead = 0) const { return pos + lookahead < len && text.at(pos + lookahead) == c; }

    void eatSpace()
    {
        while (pos < len && text.at(pos).isSpace() && text.at(pos) != QChar::ParagraphSeparator)
            ++pos;
    }

    void skipPast(QChar end)
    {
        while (pos < len) {
            if (text.at(pos++) == end)
                break;
        }
    }

    void readEntity(Word& word)
    {
        const qsizetype recover = pos;
        qsizetype entityLen = 0;
        bool error = false;
        while (pos < len) {
            const QChar c = text.at(pos++);
            if (c.isSpace() || pos - recover > 9) {
                error = true;
                break;
            }
            if (c == QLatin1Char(';'))
                break;
            ++entityLen;
        }
        if (!error && entityLen > 0) {
            const QStringView entity = QStringView(text).mid(recover, entityLen);
            if (entity.size() > 1 && entity.at(0) == QLatin1Char('#')) {
                QStringView digits = entity.mid(1);
                int base = 10;
                if (digits.at(0).toLower() == QLatin1Char('x')) {
                    digits = digits.mid(1);
                    base = 16;
                }
                bool ok = false;
                const uint code = digits.toUInt(&ok, base);
                if (ok) {
                    // Beyond ASCII the character matters only as part of
                    // a name, and no element's name has one.
                    if (code < 0x80) {
                        word.text += QChar(char16_t(code));
                    } else {
                        word.text += QChar(QChar::ReplacementCharacter);
                        word.certain = false;
                    }
                    return;
                }
            } else {
                bool alphanumeric = true;
                for (const QChar c : entity)
                    alphanumeric = alphanumeric && c.isLetterOrNumber();
                // Maybe one of Qt's named entities, none of which stands
                // for a letter or a digit.
                if (alphanumeric)
                    word.certain = false;
            }
        }
        pos = recover;
        word.text += QLatin1Char('&');
    }

    Word readWord()
    {
        Word word;
        if (hasPrefix(QLatin1Char('"'))) {
            ++pos;
            while (pos < len) {
                const QChar c = text.at(pos++);
                if (c == QLatin1Char('"'))
                    break;
                if (c == QLatin1Char('&'))
                    readEntity(word);
                else
                    word.text += c;
            }
        } else if (hasPrefix(QLatin1Char('\''))) {
            ++pos;
            while (pos < len) {
                const QChar c = text.at(pos++);
                // A quote after a backslash is part of the word.
                if (c == QLatin1Char('\'') && len > 1 && text.at(pos - 2) != QLatin1Char('\\'))
                    break;
                word.text += c;
            }
        } else {
            while (pos < len) {
                const QChar c = text.at(pos++);
                if (c == QLatin1Char('>') || (c == QLatin1Char('/') && hasPrefix(QLatin1Char('>')))
                    || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace()) {
                    --pos;
                    break;
                }
                if (c == QLatin1Char('&'))
                    readEntity(word);
                else
                    word.text += c;
            }
        }
        return word;
    }

    void readAttributes()
    {
        while (pos < len) {
            eatSpace();
            if (hasPrefix(QLatin1Char('>')) || hasPrefix(QLatin1Char('/')))
                break;
            const Word key = readWord();
            if (key.text.isEmpty())
                break;
            eatSpace();
            if (hasPrefix(QLatin1Char('='))) {
                ++pos;
                eatSpace();
                readWord();
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Where Qt's reader puts an element
//
// Qt places a new element under the innermost open one, or higher where HTML
// closes elements by itself: a paragraph ends the paragraph it is in, a list
// item the item, a cell the cell; a row or cell outside any table gets one
// made for it. Whether a paragraph ends another can hang on style sheets.
// The model below keeps every element Qt could still have open, and knows
// which of them Qt has open for sure; where it cannot tell what Qt did, it
// keeps more open than Qt, never fewer, so its depth is never below Qt's.

enum class Kind
{
    Other,
    Block, // a block by Qt's table of elements
    P,
    Li,
    Dl,
    Dt,
    Dd,
    Table,
    Tr,
    Td,
    Th,
    TableSection, // thead, tbody, tfoot
    Caption,
    Head,
    Body,
    Hidden, // not shown: its contents are no blocks
    Leaf,   // never has children
};

Kind kindOf(const Word& name)
{
    if (!name.certain)
        return Kind::Other;
    struct Entry
    {
        const char* name;
        Kind kind;
    };
    static const Entry entries[] = {
        {"p", Kind::P},
        {"li", Kind::Li},
        {"dl", Kind::Dl},
        {"dt", Kind::Dt},
        {"dd", Kind::Dd},
        {"table", Kind::Table},
        {"tr", Kind::Tr},
        {"td", Kind::Td},
        {"th", Kind::Th},
        {"thead", Kind::TableSection},
        {"tbody", Kind::TableSection},
        {"tfoot", Kind::TableSection},
        {"caption", Kind::Caption},
        {"head", Kind::Head},
        {"body", Kind::Body},
        {"img", Kind::Leaf},
        {"hr", Kind::Leaf},
        {"br", Kind::Leaf},
        {"meta", Kind::Leaf},
        {"style", Kind::Hidden},
        {"title", Kind::Hidden},
        {"script", Kind::Hidden},
        {"link", Kind::Hidden},
        {"div", Kind::Block},
        {"blockquote", Kind::Block},
        {"center", Kind::Block},
        {"ul", Kind::Block},
        {"ol", Kind::Block},
        {"pre", Kind::Block},
        {"h1", Kind::Block},
        {"h2", Kind::Block},
        {"h3", Kind::Block},
        {"h4", Kind::Block},
        {"h5", Kind::Block},
        {"h6", Kind::Block},
    };
    for (const Entry& entry : entries) {
        if (name.text == QLatin1String(entry.name))
            return entry.kind;
    }
    return Kind::Other;
}

bool isBlockKind(Kind kind)
{
    switch (kind) {
    case Kind::Block:
    case Kind::P:
    case Kind::Li:
    case Kind::Dl:
    case Kind::Dt:
    case Kind::Dd:
    case Kind::Caption:
    case Kind::Body:
        return true;
    default:
        return false;
    }
}

// Whether Qt lets an element of `kind` stay under one of `parent`; Qt closes
// open elements until it does.
bool allowedIn(Kind kind, Kind parent)
{
    switch (kind) {
    case Kind::Dd:
    case Kind::Dt:
        return parent == Kind::Dl;
    case Kind::Tr:
        return parent == Kind::Table || parent == Kind::TableSection;
    case Kind::Th:
    case Kind::Td:
        return parent == Kind::Tr;
    case Kind::TableSection:
    case Kind::Caption:
        return parent == Kind::Table;
    case Kind::Body:
        return parent != Kind::Head;
    default:
        return true;
    }
}

bool hasContextRule(Kind kind)
{
    switch (kind) {
    case Kind::Dd:
    case Kind::Dt:
    case Kind::Tr:
    case Kind::Th:
    case Kind::Td:
    case Kind::TableSection:
    case Kind::Caption:
    case Kind::Body:
        return true;
    default:
        return false;
    }
}

struct Open
{
    Word tag;
    Kind kind = Kind::Other;
    // Certainly open in Qt's reading; otherwise Qt may have closed it.
    bool sure = true;
    // Certainly a block in Qt's reading: no style sheet can have changed it.
    bool block = false;
    // It or an element it is in is not shown.
    bool hidden = false;
    // Where its tag stands in the text; -1 for elements Qt makes itself.
    qsizetype at = -1;
};

enum class Match
{
    No,
    Maybe,
    Yes,
};

Match nameMatch(const Word& open, const Word& close)
{
    if (open.certain && close.certain)
        return open.text == close.text ? Match::Yes : Match::No;
    return Match::Maybe;
}

class NestingModel
{
public:
    explicit NestingModel(bool styleCertain)
        : styleCertain(styleCertain)
    {
    }

    QList<Open> open;

    // The open elements after Qt placed a new element of this tag; the new
    // element is the last unless it is closed at once.
    QList<Open> afterOpening(const Word& tag, bool closedAtOnce) const
    {
        QList<Open> next = open;
        const Kind kind = kindOf(tag);
        bool placed = false; // under elements made for it
        if (kind == Kind::Td)
            placed = makeParents(next, Kind::Tr, {Kind::Table, Kind::Tr});
        else if (kind == Kind::Tr)
            placed = makeParents(next, Kind::Table, {Kind::Table});

        if (kind == Kind::P)
            endParagraph(next);
        if (kind == Kind::Li)
            endListItem(next);
        if (hasContextRule(kind) && !placed)
            closeOutOfContext(next, kind);

        if (kind != Kind::Leaf && !closedAtOnce && !tag.text.isEmpty())
            next.append(make(next, tag, kind, true));
        return next;
    }

    void close(const Word& tag)
    {
        qsizetype nearest = -1;
        for (qsizetype i = open.size() - 1; i >= 0 && nearest < 0; --i) {
            if (nameMatch(open.at(i).tag, tag) != Match::No)
                nearest = i;
        }
        if (nearest < 0)
            return; // Qt finds none either
        if (open.at(nearest).sure && nameMatch(open.at(nearest).tag, tag) == Match::Yes) {
            open.resize(nearest);
            return;
        }
        // Qt closes one of the candidates, or none: every element from the
        // deepest it may close on is in doubt.
        qsizetype from = -1;
        for (qsizetype i = nearest; i >= 0; --i) {
            const Match match = nameMatch(open.at(i).tag, tag);
            if (match == Match::No)
                continue;
            from = i;
            if (open.at(i).sure && match == Match::Yes)
                break;
        }
        doubtFrom(open, from);
    }

private:
    bool styleCertain;

    Open make(const QList<Open>& under, const Word& tag, Kind kind, bool sure) const
    {
        Open entry;
        entry.tag = tag;
        entry.kind = kind;
        entry.sure = sure;
        entry.hidden = kind == Kind::Hidden || kind == Kind::Head || (!under.isEmpty() && under.last().hidden);
        entry.block = styleCertain && isBlockKind(kind) && !entry.hidden;
        return entry;
    }

    static void doubtFrom(QList<Open>& list, qsizetype from)
    {
        for (qsizetype i = std::max<qsizetype>(from, 0); i < list.size(); ++i)
            list[i].sure = false;
    }

    static Word named(const char* name)
    {
        Word word;
        word.text = QLatin1String(name);
        return word;
    }

    // Qt puts a row or cell outside any table into a table (and row) made
    // for it. True when that surely happened.
    bool makeParents(QList<Open>& list, Kind needed, std::initializer_list<Kind> made) const
    {
        qsizetype nearest = -1;
        for (qsizetype i = list.size() - 1; i >= 0 && nearest < 0; --i) {
            if (list.at(i).kind == needed)
                nearest = i;
        }
        if (nearest >= 0 && list.at(nearest).sure)
            return false; // Qt finds one
        if (nearest >= 0) {
            // Qt may find one of them and close what lies above it, or find
            // none and make the parents.
            qsizetype from = 0;
            for (qsizetype i = nearest; i >= 0; --i) {
                if (list.at(i).kind == needed) {
                    from = i + 1;
                    if (list.at(i).sure)
                        break;
                }
            }
            doubtFrom(list, from);
        }
        const bool sure = nearest < 0;
        for (const Kind kind : made)
            list.append(make(list, named(kind == Kind::Table ? "table" : "tr"), kind, sure));
        return sure;
    }

    // A paragraph ends the paragraph it would be in, with the inline
    // elements between.
    void endParagraph(QList<Open>& list) const
    {
        if (list.isEmpty())
            return;
        const Open& top = list.last();
        if (top.sure && top.block) {
            if (top.kind == Kind::P)
                list.removeLast();
            return;
        }
        // Qt passes over elements that are no blocks, down to the first
        // block; it stops at a sure block at the latest.
        qsizetype stop = -1;
        for (qsizetype i = list.size() - 1; i >= 0 && stop < 0; --i) {
            if (list.at(i).sure && list.at(i).block)
                stop = i;
        }
        qsizetype from = -1;
        for (qsizetype i = list.size() - 1; i >= std::max<qsizetype>(stop, 0); --i) {
            if (list.at(i).kind == Kind::P)
                from = i;
        }
        if (from >= 0)
            doubtFrom(list, from);
    }

    // A list item directly in a list item ends it.
    static void endListItem(QList<Open>& list)
    {
        if (list.isEmpty())
            return;
        if (list.last().sure) {
            if (list.last().kind == Kind::Li)
                list.removeLast();
            return;
        }
        // Qt's innermost open element is one of those from the innermost
        // sure one on.
        qsizetype from = 0;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (list.at(i).sure) {
                from = i;
                break;
            }
        }
        for (qsizetype i = from; i < list.size(); ++i) {
            if (list.at(i).kind == Kind::Li) {
                doubtFrom(list, from);
                return;
            }
        }
    }

    // Qt closes open elements until the new one is allowed where it is.
    static void closeOutOfContext(QList<Open>& list, Kind kind)
    {
        qsizetype nearest = -1;
        for (qsizetype i = list.size() - 1; i >= 0 && nearest < 0; --i) {
            if (allowedIn(kind, list.at(i).kind))
                nearest = i;
        }
        // Those above the nearest allowed one are closed if open at all.
        list.resize(nearest + 1);
        if (nearest < 0 || list.at(nearest).sure)
            return;
        qsizetype from = 0;
        for (qsizetype i = nearest - 1; i >= 0; --i) {
            if (list.at(i).sure && allowedIn(kind, list.at(i).kind)) {
                from = i + 1;
                break;
            }
        }
        doubtFrom(list, from);
    }
};

// Style sheets can make any element a block or none, which changes where Qt
// puts paragraphs. Without any way of naming the display property (written
// out, through an escape or an entity, or from a style sheet read from
// elsewhere) the table of elements holds.
bool stylesCertain(const QString& html)
{
    for (const char* word : {"display", "@import", "link", "&#"}) {
        if (html.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    }
    return !html.contains(QLatin1Char('\\'));
}

// What Qt's importer reads of the html: a fragment's part between its markers.
QString importedPart(const QString& html)
{
    const qsizetype start = html.indexOf(QLatin1String("<!--StartFragment-->"));
    if (start < 0)
        return html;
    const QLatin1String header("<meta name=\"qrichtext\" content=\"1\" />");
    const bool hasHeader = html.contains(header);
    const qsizetype end = html.indexOf(QLatin1String("<!--EndFragment-->"));
    QString part = start < end ? html.mid(start, end - start) : html.mid(start);
    if (hasHeader)
        part.prepend(header);
    return part;
}

// --- on the parsed document --------------------------------------------------

int frameDepth(QTextFrame* frame)
{
    int depth = 0;
    for (QTextFrame* parent = frame->parentFrame(); parent; parent = parent->parentFrame())
        ++depth;
    return depth;
}

// The document's frames in document order, without recursion.
QList<QTextFrame*> allFrames(QTextDocument& document)
{
    QList<QTextFrame*> frames;
    QList<QTextFrame*> pending{document.rootFrame()};
    while (!pending.isEmpty()) {
        QTextFrame* frame = pending.takeLast();
        frames.append(frame);
        const QList<QTextFrame*> children = frame->childFrames();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.append(*it);
    }
    return frames;
}

// The frames that are too deep, outermost only, last first.
QList<QTextFrame*> framesToFlatten(QTextDocument& document, int maxDepth)
{
    QList<QTextFrame*> flatten;
    QTextFrame* inside = nullptr; // the last frame taken: its own are gone with it
    const QList<QTextFrame*> frames = allFrames(document);
    for (QTextFrame* frame : frames) {
        if (inside && frame->firstPosition() >= inside->firstPosition()
            && frame->lastPosition() <= inside->lastPosition())
            continue;
        if (frameDepth(frame) > maxDepth) {
            flatten.append(frame);
            inside = frame;
        }
    }
    std::reverse(flatten.begin(), flatten.end());
    return flatten;
}

// Cuts the document before the outermost frame of its first table beyond
// MaxHtmlTables; true when it did.
bool cutExcessTables(QTextDocument& document)
{
    int tables = 0;
    const QList<QTextFrame*> frames = allFrames(document);
    for (QTextFrame* frame : frames) {
        if (!qobject_cast<QTextTable*>(frame) || ++tables <= MaxHtmlTables)
            continue;
        QTextFrame* outermost = frame;
        while (outermost->parentFrame() != document.rootFrame())
            outermost = outermost->parentFrame();
        QTextCursor cursor(&document);
        cursor.setPosition(outermost->firstPosition() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return true;
    }
    return false;
}

// How deep tables may nest for their contents to be laid out in about a
// second: each table lays out what it holds twice over, so text inside d
// tables costs about 2^d times as much as text outside.
int affordableDepth(QTextDocument& document, int maxDepth)
{
    QList<double> textAtDepth;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextFrame* frame = QTextCursor(block).currentFrame();
        const int depth = frame ? frameDepth(frame) : 0;
        if (textAtDepth.size() <= depth)
            textAtDepth.resize(depth + 1);
        textAtDepth[depth] += block.length() + 1;
    }
    for (int depth = maxDepth; depth > 0; --depth) {
        double work = 0;
        for (qsizetype at = 0; at < textAtDepth.size(); ++at)
            work += textAtDepth.at(at) * double(1 << std::min<int>(int(at), depth));
        if (work <= MaxHtmlLayoutWork)
            return depth;
    }
    return 0;
}

bool listsTooDeep(QTextDocument& document, int maxDepth)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().indent() > maxDepth + 1)
            return true;
        if (QTextList* list = block.textList(); list && list->format().indent() > maxDepth + 1)
            return true;
    }
    return false;
}

void flattenLists(QTextDocument& document, int maxDepth)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (list && list->format().indent() > maxDepth + 1)
            list->remove(block);
        QTextBlockFormat format = block.blockFormat();
        if (format.indent() > maxDepth + 1) {
            format.setIndent(maxDepth + 1);
            QTextCursor(block).setBlockFormat(format);
        }
    }
}

// The frame gives way to its text, its rows and cells on lines of their own.
void flattenFrame(QTextDocument& document, QTextFrame* frame)
{
    QTextCursor cursor(&document);
    cursor.setPosition(frame->firstPosition());
    cursor.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
    QString text;
    text.reserve(cursor.selectionEnd() - cursor.selectionStart());
    // Frame markers and inline objects are the document's own, not text.
    for (const QChar c : cursor.selectedText()) {
        if (c == QChar(0xfdd0) || c == QChar(0xfdd1))
            text += QChar(QChar::ParagraphSeparator);
        else if (c != QChar(QChar::ObjectReplacementCharacter) && c != QChar(0xfdef))
            text += c;
    }
    const int at = frame->firstPosition() - 1;
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        table->removeRows(0, table->rows());
    } else {
        cursor.setPosition(at);
        cursor.setPosition(frame->lastPosition() + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(std::clamp(at, 0, document.characterCount() - 1));
    cursor.insertText(text);
}

} // namespace

QString limitHtmlElementNesting(const QString& html, int maxElements)
{
    const QString part = importedPart(html);
    TagReader reader(part);
    NestingModel model(stylesCertain(part));
    QString result;
    bool changed = false;
    qsizetype copied = 0;
    for (qsizetype i = part.indexOf(QLatin1Char('<')); i >= 0 && i < part.size();
         i = part.indexOf(QLatin1Char('<'), reader.pos)) {
        reader.pos = i + 1;
        const TagReader::Tag tag = reader.readTag();
        const qsizetype end = std::min(reader.pos, part.size());
        if (tag.type == TagReader::TagType::Close) {
            model.close(tag.name);
        } else if (tag.type == TagReader::TagType::Open) {
            QList<Open> next = model.afterOpening(tag.name, tag.closedAtOnce);
            if (next.size() <= maxElements) {
                model.open = std::move(next);
            } else {
                // Left out: Qt never sees this element, and reads on where
                // it would have read on after it.
                if (!changed) {
                    result.reserve(part.size());
                    changed = true;
                }
                result.append(QStringView(part).mid(copied, i - copied));
                copied = end;
            }
        }
        reader.pos = end;
    }
    if (!changed)
        return html;
    result.append(QStringView(part).mid(copied));
    return result;
}

namespace {

bool isNamed(const Open& entry, const char* name)
{
    return entry.tag.certain && entry.tag.text == QLatin1String(name);
}

// The list an item opened now is an item of: where its tag stands, -1
// for none found.
qsizetype enclosingList(const QList<Open>& open)
{
    for (qsizetype i = open.size() - 1; i >= 0; --i) {
        if (isNamed(open.at(i), "ul") || isNamed(open.at(i), "ol"))
            return open.at(i).at;
    }
    return -1;
}

bool insideStyle(const QList<Open>& open)
{
    return std::any_of(open.begin(), open.end(), [](const Open& entry) { return isNamed(entry, "style"); });
}

// How many selectors Qt's style sheet parser can find in the text, at
// most: each ends at a ',' or a '{', and an entity may stand for either.
bool endsSelector(QChar c)
{
    return c == QLatin1Char('{') || c == QLatin1Char(',') || c == QLatin1Char('&');
}

} // namespace

QString limitHtmlWork(const QString& html, bool* textCut)
{
    if (textCut)
        *textCut = false;
    const QString part = importedPart(html);
    TagReader reader(part);
    NestingModel model(stylesCertain(part));
    // Text that Qt may read as style sheets: ranges of the part.
    QList<std::pair<qsizetype, qsizetype>> styleText;
    qsizetype selectors = 0;
    QHash<qsizetype, int> listItems;
    double work = 0;
    qsizetype elements = 0;
    qsizetype cutAt = -1;
    qsizetype textFrom = 0;
    for (qsizetype i = part.indexOf(QLatin1Char('<')); i >= 0 && i < part.size();
         i = part.indexOf(QLatin1Char('<'), reader.pos)) {
        if (i > textFrom && insideStyle(model.open)) {
            styleText.append({textFrom, i});
            selectors += std::count_if(part.begin() + textFrom, part.begin() + i, endsSelector);
        }
        reader.pos = i + 1;
        const TagReader::Tag tag = reader.readTag();
        const qsizetype end = std::min(reader.pos, part.size());
        textFrom = end;
        if (tag.type == TagReader::TagType::Close) {
            model.close(tag.name);
        } else if (tag.type == TagReader::TagType::Open) {
            QList<Open> next = model.afterOpening(tag.name, tag.closedAtOnce);
            // Deeper ones are left out before Qt reads them: no work.
            if (next.size() <= MaxHtmlElementNesting) {
                const Kind kind = kindOf(tag.name);
                double cost = 1;
                if (kind == Kind::Td || kind == Kind::Th)
                    cost = MaxHtmlCellWork;
                else if (kind == Kind::Li)
                    cost += listItems[enclosingList(model.open)]++ / MaxHtmlListSpan;
                work += cost;
                if (work > MaxHtmlWork) {
                    cutAt = i;
                    break;
                }
                ++elements;
                if (next.size() > model.open.size() && next.last().tag.text == tag.name.text && next.last().at < 0)
                    next.last().at = i;
                model.open = std::move(next);
            }
        }
        reader.pos = end;
    }
    if (cutAt < 0 && textFrom < part.size() && insideStyle(model.open)) {
        styleText.append({textFrom, part.size()});
        selectors += std::count_if(part.begin() + textFrom, part.end(), endsSelector);
    }

    const double matches = double(selectors) * double(elements + 1);
    if (cutAt < 0 && matches <= MaxHtmlStyleMatches)
        return html;
    QString result;
    result.reserve(part.size());
    qsizetype copied = 0;
    if (matches > MaxHtmlStyleMatches) {
        // The rules up to the room left, none after: the text past the
        // last selector allowed is left out of each style sheet.
        qsizetype room = qsizetype(MaxHtmlStyleMatches / double(elements + 1));
        for (const auto& [from, to] : styleText) {
            qsizetype at = from;
            for (; at < to; ++at) {
                if (endsSelector(part.at(at)) && room-- <= 0)
                    break;
            }
            result.append(QStringView(part).mid(copied, at - copied));
            copied = to;
        }
        qWarning().noquote() << QStringLiteral("Style sheets of up to %1 rules for %2 elements cut to their first "
                                               "%3 rules: matching every rule against every element takes too long.")
                                    .arg(selectors)
                                    .arg(elements)
                                    .arg(qsizetype(MaxHtmlStyleMatches / double(elements + 1)));
    }
    if (cutAt >= 0) {
        result.append(QStringView(part).mid(copied, cutAt - copied));
        if (textCut)
            *textCut = true;
        qWarning().noquote() << QStringLiteral("HTML cut after its first %1 elements: more elements, table cells "
                                               "or list items take too long to show.")
                                    .arg(elements);
    } else {
        result.append(QStringView(part).mid(copied));
    }
    return result;
}

QString limitHtmlNesting(const QString& html, int maxDepth, bool* textCut)
{
    if (textCut)
        *textCut = false;
    QString bounded = html;
    if (bounded.size() > MaxHtmlLength) {
        if (textCut)
            *textCut = true;
        qWarning().noquote() << QStringLiteral("HTML of %1 characters cut to its first %2: longer notes take "
                                               "too long to show.")
                                    .arg(html.size())
                                    .arg(MaxHtmlLength);
        bounded.truncate(MaxHtmlLength);
        if (bounded.back().isHighSurrogate())
            bounded.chop(1);
    }
    bool workCut = false;
    bounded = limitHtmlWork(bounded, &workCut);
    if (workCut && textCut)
        *textCut = true;
    bounded = limitHtmlElementNesting(bounded);

    // Read as the note's document reads it, without a layout: that is
    // cheap, and nothing of it is laid out before it is bounded.
    SafeTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(bounded);
    const bool cut = cutExcessTables(document);
    if (cut && textCut)
        *textCut = true;
    if (cut)
        qWarning().noquote() << QStringLiteral("HTML with more than %1 tables cut before the first one beyond: "
                                               "longer notes take too long to show.")
                                    .arg(MaxHtmlTables);
    const QList<QTextFrame*> flatten = framesToFlatten(document, affordableDepth(document, maxDepth));
    const bool lists = listsTooDeep(document, maxDepth);
    if (!cut && flatten.isEmpty() && !lists)
        return bounded;
    for (QTextFrame* frame : flatten)
        flattenFrame(document, frame);
    flattenLists(document, maxDepth);
    // As a fragment: the document's own default font would override the
    // note's.
    return QTextDocumentFragment(&document).toHtml();
}
