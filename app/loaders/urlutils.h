#pragma once

#include <QList>
#include <QString>

// Web addresses in pasted text and images inside HTML, found with regular
// expressions rather than a parser: fragments from browsers are rarely whole
// documents, and only image addresses and inline SVGs are wanted.

// Whether the text is a web address (any URL with a scheme other than file:,
// or something that looks like a host name with an optional path).
bool isUrl(const QString& text);

// Strips quotes and decodes the few entities that appear in attribute values
// and CSS url() arguments.
QString htmlDecodeString(QString text);

// Resolves an address found in a page against the page's own address.
// Addresses starting with "data:", "http:" or "https:" come back unchanged;
// a base that is not a valid URL leaves relative addresses unchanged.
QString decodeUrl(QString url, QString baseUrl);

// The image addresses a piece of HTML shows, resolved against baseUrl, in
// order and without duplicates: plain img sources, the largest candidate of
// each srcset, then CSS background images.
QList<QString> getImageUrlsFromHtml(QString html, QString baseUrl);

// The inline <svg>…</svg> elements of the HTML, in order, without duplicates.
QList<QString> getSVGsFromHtml(QString html);
