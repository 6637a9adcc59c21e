#pragma once

#include "framework/core/urlutils.h"

#include <QList>
#include <QString>

// Web addresses in pasted text and images inside HTML, found with regular
// expressions rather than a parser: fragments from browsers are rarely whole
// documents, and only image addresses and inline SVGs are wanted.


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
