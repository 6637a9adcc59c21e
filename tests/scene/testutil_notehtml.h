#pragma once

#include <QString>

// Note HTML for tests of the bounds on what a note shows.

// text, times times over.
inline QString repeated(const QString& text, int times)
{
    QString result;
    result.reserve(text.size() * times);
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
