#pragma once

#include <QString>

// Whether the text is a web address (any URL with a scheme other than file:,
// or something that looks like a host name with an optional path).
bool isUrl(const QString& text);

// A link whose target and text are the address, or an empty text when the
// text is no web address. The address is escaped in both places, so that a
// crafted address stays an address and brings no markup with it.
QString urlLinkHtml(const QString& text);
