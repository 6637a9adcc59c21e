#include "framework/customize/stylebase.h"

#include <limits>

namespace {

// The number reader looks no further than this many characters after "%".
constexpr int MaxNumberChars = 10;

struct ModifierWord
{
    QLatin1String word;
    StyleBase::Modifier modifier;
};

// Tested in this order; the first that matches wins.
const ModifierWord modifierWords[] = {
    {QLatin1String(" lighter"), StyleBase::Lighter},
    {QLatin1String(" darker"), StyleBase::Darker},
    {QLatin1String(" inverted"), StyleBase::Inverted},
    {QLatin1String(" highlight"), StyleBase::Highlight},
    {QLatin1String(" lowlight"), StyleBase::Lowlight},
};

// Reads white space, an optional sign and decimal digits from the window;
// false when no digit follows or the value does not fit in 32 bits.
bool readNumber(QStringView window, qint32& value)
{
    int i = 0;
    while (i < window.size() && window.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < window.size() && (window.at(i) == QLatin1Char('+') || window.at(i) == QLatin1Char('-'))) {
        negative = window.at(i) == QLatin1Char('-');
        ++i;
    }
    const int firstDigit = i;
    qint64 magnitude = 0;
    while (i < window.size() && window.at(i) >= QLatin1Char('0') && window.at(i) <= QLatin1Char('9')) {
        magnitude = magnitude * 10 + (window.at(i).unicode() - '0');
        ++i;
    }
    if (i == firstDigit)
        return false;
    const qint64 signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<qint32>::max() || signedValue < std::numeric_limits<qint32>::min())
        return false;
    value = static_cast<qint32>(signedValue);
    return true;
}

int decimalDigits(qint32 value)
{
    qint64 magnitude = value < 0 ? -qint64(value) : qint64(value);
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

void StyleBase::processBase()
{
    fragments.clear();
    const QStringView text(base);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype percent = text.indexOf(QLatin1Char('%'), position);
        if (percent < 0 || percent == text.size() - 1) {
            fragments.append(Fragment{text.mid(position).toString(), -1, None});
            return;
        }

        qint32 id = 0;
        if (!readNumber(text.mid(percent + 1, MaxNumberChars), id)) {
            // A stray "%" is dropped; the text around it stays.
            fragments.append(Fragment{text.mid(position, percent - position).toString(), -1, None});
            position = percent + 1;
            continue;
        }

        // The reference is as long as the id's value is written, whatever
        // the reader skipped to find it.
        Fragment fragment{text.mid(position, percent - position).toString(), id, None};
        position = percent + 1 + decimalDigits(id);
        const QStringView rest = text.mid(position);
        for (const ModifierWord& candidate : modifierWords) {
            if (rest.startsWith(candidate.word)) {
                fragment.modifier = candidate.modifier;
                position += candidate.word.size();
                break;
            }
        }
        fragments.append(fragment);
    }
}
