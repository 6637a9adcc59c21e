#pragma once

#include <QString>

// Qt's text layout recurses once per nested table, list or block and spends
// time that grows steeply with the depth: 20 nested tables of a few hundred
// bytes take seconds, some more never finish, and thousands overflow the
// stack. HTML from outside (notes in scene files, pastes) therefore passes
// through here before it reaches a QTextDocument.

// Deeper than notes are written by hand or pasted from web pages, shallow
// enough that laying the deepest out stays quick.
constexpr int MaxHtmlNesting = 8;

// The html with tables, lists and blocks nested deeper than maxDepth
// flattened: their tags (and the rows, cells and items inside them) are left
// out, their contents kept in order, rows and items on lines of their own.
// HTML nested no deeper comes back unchanged.
QString limitHtmlNesting(const QString& html, int maxDepth = MaxHtmlNesting);
