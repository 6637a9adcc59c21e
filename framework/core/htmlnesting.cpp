#include "framework/core/htmlnesting.h"

#include <QList>

namespace {

// Elements that open a level of their own in Qt's layout.
constexpr int LevelKinds = 7;

// The kind of level the element opens, -1 for none.
int levelKind(QStringView name)
{
    static const char* const names[LevelKinds] = {"table", "ul", "ol", "dl", "div", "blockquote", "center"};
    for (int kind = 0; kind < LevelKinds; ++kind) {
        if (name.compare(QLatin1String(names[kind]), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return -1;
}

// Parts of a level: rows, cells and items. They go with the level they are in.
bool partOfLevel(QStringView name)
{
    static const char* const names[] = {"tr", "td", "th", "thead", "tbody", "tfoot", "caption", "li", "dt", "dd"};
    for (const char* part : names) {
        if (name.compare(QLatin1String(part), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool startsLine(QStringView name)
{
    static const char* const names[] = {"tr", "li", "dt", "dd", "div", "blockquote", "center", "table", "ul",
                                        "ol", "dl"};
    for (const char* line : names) {
        if (name.compare(QLatin1String(line), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

struct Tag
{
    // One past the closing '>'; -1 when no tag starts here, -2 when the html
    // ends inside it, -3 when it ends inside a quoted value.
    qsizetype end = -1;
    bool closing = false;
    bool selfClosing = false;
    QStringView name;
};

// The tag that starts at html[at] == '<'; with `quotes`, quoted attribute
// values may hold '>'.
Tag readTag(const QString& html, qsizetype at, bool quotes)
{
    Tag tag;
    qsizetype i = at + 1;
    if (i < html.size() && html.at(i) == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < html.size() && isNameChar(html.at(i)))
        ++i;
    if (i == nameStart)
        return Tag();
    tag.name = QStringView(html).mid(nameStart, i - nameStart);
    QChar quote;
    for (; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (quotes && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            tag.selfClosing = html.at(i - 1) == QLatin1Char('/');
            tag.end = i + 1;
            return tag;
        }
    }
    tag.end = quote.isNull() ? -2 : -3;
    return tag;
}

} // namespace

QString limitHtmlNesting(const QString& html, int maxDepth)
{
    // The open levels, innermost last, and whether each was left out.
    struct Level
    {
        int kind;
        bool dropped;
    };
    QList<Level> open;
    // Open levels of each kind: a closing tag that matches none is passed
    // over without a search.
    int openOfKind[LevelKinds] = {};
    int depth = 0; // levels kept
    QString result;
    bool changed = false;
    qsizetype copied = 0; // html before this is in result, or was dropped
    bool quotes = true;

    const auto drop = [&](qsizetype from, qsizetype to, QStringView name, bool closing) {
        if (!changed) {
            result.reserve(html.size());
            changed = true;
        }
        result.append(QStringView(html).mid(copied, from - copied));
        if (!closing && startsLine(name))
            result.append(QLatin1String("<br />"));
        else if (!closing)
            result.append(QLatin1Char(' '));
        copied = to;
    };

    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0; i = html.indexOf(QLatin1Char('<'), i)) {
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        Tag tag = readTag(html, i, quotes);
        if (tag.end == -3) {
            // A quote that never closes: every later tag would be searched to
            // the end again. From here on quotes are not looked at, which
            // finds every tag a parser could see, and some more.
            quotes = false;
            tag = readTag(html, i, quotes);
        }
        if (tag.end == -2)
            break; // no later tag can end either
        if (tag.end < 0) {
            ++i;
            continue;
        }
        const int kind = levelKind(tag.name);
        if (kind >= 0) {
            if (tag.closing) {
                // Closes the innermost open level of that kind and any left
                // unclosed inside it; each level is passed over once.
                if (openOfKind[kind] > 0) {
                    qsizetype match = open.size() - 1;
                    while (open.at(match).kind != kind)
                        --match;
                    const bool dropped = open.at(match).dropped;
                    while (open.size() > match) {
                        if (!open.last().dropped)
                            --depth;
                        --openOfKind[open.last().kind];
                        open.removeLast();
                    }
                    if (dropped)
                        drop(i, tag.end, tag.name, true);
                }
            } else if (!tag.selfClosing) {
                const bool dropped = depth >= maxDepth;
                open.append(Level{kind, dropped});
                ++openOfKind[kind];
                if (dropped)
                    drop(i, tag.end, tag.name, false);
                else
                    ++depth;
            }
        } else if (partOfLevel(tag.name) && !open.isEmpty() && open.last().dropped) {
            drop(i, tag.end, tag.name, tag.closing);
        }
        i = tag.end;
    }
    if (!changed)
        return html;
    result.append(QStringView(html).mid(copied));
    return result;
}
