#pragma once

#include "app/scene/bigrational.h"

#include <QByteArray>
#include <QHash>

struct sqlite3;

// Orders the streamed texts of order values by value, for SQLite's
// ORDER BY ... COLLATE collateBigRational. A sort compares each row with
// many others, and reading an order value back from its text costs far more
// than comparing two: every distinct text is read once and kept, so that
// sorting n rows reads n texts rather than two for each of n log n
// comparisons.
class OrderValueCollation
{
public:
    // Registers the collation on a connection. It must outlive every
    // statement run there that uses it.
    bool install(sqlite3* handle);

    // -1, 0 or 1, as BigRational::compare of the values the texts hold;
    // a text that holds no order value counts as zero.
    int compare(const char* a, int lengthA, const char* b, int lengthB);

    // How many texts were read so far.
    qsizetype textsRead() const { return read; }

private:
    const BigRational& value(const char* text, int length);

    QHash<QByteArray, BigRational> values;
    qsizetype read = 0;
};
