#pragma once

#include <QString>

// Versions a.b.c are also held as the integer a*100000 + b*100 + c, which is
// how databases record them; scene file headers carry the dotted text.

// "a.b.c" of a version integer: 200101 gives "2.1.1".
QString versionStringFromInt(int version);
// "a.b" of a version integer: 200101 gives "2.1".
QString versionStringFromIntShort(int version);
// The integer of a dotted text; missing or unreadable parts count as 0 and
// parts after the third are ignored: "1.10" gives 101000.
int versionStringToInt(const QString& version);
