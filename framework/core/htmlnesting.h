#pragma once

#include <QString>

// Qt's text layout recurses once per nested table and spends time that grows
// steeply with the depth: 20 nested tables of a few hundred bytes take
// seconds, some more never finish, and thousands overflow the stack. Qt's HTML
// reader itself takes time that grows with the square of the nesting of any
// element: ten thousand nested <b> take seconds, and laying out tens of
// thousands of tables takes a minute. HTML from outside (notes in scene files,
// pastes, drops) therefore passes through here before it reaches the document
// of a note.

// Deeper than notes are written by hand or pasted from web pages, shallow
// enough that laying the deepest out stays quick.
constexpr int MaxHtmlNesting = 8;

// How deep any elements may nest when Qt reads the HTML: room for
// MaxHtmlNesting tables with their rows, cells and paragraphs, and few enough
// that reading a long note stays well under a second.
constexpr int MaxHtmlElementNesting = 48;

// The most text a note takes from outside, in UTF-16 units of its HTML, and
// the most tables it keeps. A note at these bounds is read and laid out in
// one to two seconds (deeply nested tables take the longest); what lies
// beyond is cut, and the log says so.
constexpr qsizetype MaxHtmlLength = 1024 * 1024;
constexpr int MaxHtmlTables = 1000;

// Length does not bound time. Qt reads and lays out each element in tens of
// microseconds, a table's cells and a list's items in time that grows faster
// than their number (the items of one list with the square of it: ten
// thousand take ten seconds), and it matches every style rule against every
// element (forty thousand rules and ten thousand paragraphs took minutes).
// So elements are weighed before Qt reads them: one each, a cell
// MaxHtmlCellWork, a list's n-th item 1 + n / MaxHtmlListSpan; the note ends
// before the first element beyond MaxHtmlWork in all, which Qt reads and
// lays out in about a second. And style rules (their selectors) times
// elements may be at most MaxHtmlStyleMatches: the rules beyond are left out.
constexpr double MaxHtmlWork = 20000;
constexpr double MaxHtmlCellWork = 3;
constexpr double MaxHtmlListSpan = 100;
constexpr double MaxHtmlStyleMatches = 1000000;

// Text inside d nested tables costs Qt's layout about 2^d times as much as
// text outside: the text of a note, each character weighed so, may add up to
// this much. Tables nested deeper than that allows give way to their text.
constexpr double MaxHtmlLayoutWork = 1000000;

// The html with the work bounds above: cut before the first element beyond
// MaxHtmlWork (textCut, when given, then tells so), and its style sheets
// cut to the rules that MaxHtmlStyleMatches leaves room for. HTML within
// the bounds comes back unchanged.
QString limitHtmlWork(const QString& html, bool* textCut = nullptr);

// The html such that the document Qt builds from it has no table inside more
// than maxDepth tables (fewer where MaxHtmlLayoutWork asks for it), no list or indent deeper than maxDepth + 1, and no
// more than MaxHtmlTables tables; the html is at most MaxHtmlLength long and
// within the work bounds of limitHtmlWork.
// Deeper tables give way to their text, rows and cells on lines of their
// own; the note ends before the first table beyond MaxHtmlTables. The nesting is measured on what Qt's own reader built; the
// reader only ever sees HTML whose elements nest at most
// MaxHtmlElementNesting deep by any reading it can make (opening tags deeper
// than that are left out, their contents kept). HTML within every bound comes
// back unchanged. textCut, when given, tells whether text was left out
// (the length or the table bound), not only structure.
QString limitHtmlNesting(const QString& html, int maxDepth = MaxHtmlNesting, bool* textCut = nullptr);

// Only the element bound above: the html with the opening tags left out that
// would make Qt's reader nest elements deeper than maxElements.
QString limitHtmlElementNesting(const QString& html, int maxElements = MaxHtmlElementNesting);
