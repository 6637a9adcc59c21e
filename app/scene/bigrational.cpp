/*
 * Exact fractions over signed big integers, kept in lowest terms with a positive denominator, and
 * with zero as 0/1. The constructors here and the compound operators first compute a raw numerator
 * and denominator, then call reduce, which restores that form or throws when the denominator is
 * zero. Comparison relies on the positive denominators, and the free arithmetic operators apply
 * the compound ones to their own copy of the left operand. Stream reading also ends in reduce, but
 * reports a zero denominator through the stream status instead of an exception.
 */
#include "app/scene/bigrational.h"

#include <QDataStream>
#include <QDebug>
#include <QMetaType>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {

// Order values travel in QVariants (queued signals, the store's value text),
// so the type is known to the meta-type system, with its stream operators,
// equality and less-than, from the start.
[[maybe_unused]] const int bigRationalMetaTypeId = qRegisterMetaType<BigRational>("BigRational");

// Splits off nine decimal digits per division, lowest group first, so each remainder is below
// 1000000000 and is read from its lowest limb. Prepending puts the highest group in front.
QString magnitudeToDecimal(BigUnsigned value)
{
    if (value.isZero())
        return QStringLiteral("0");
    const BigUnsigned chunk(1000000000u);
    QStringList parts;
    while (!value.isZero()) {
        BigUnsigned quotient, remainder;
        value.divide(chunk, quotient, remainder);
        parts.prepend(QString::number(remainder.limb(0)));
        value = std::move(quotient);
    }
    // Groups after the first need their leading zeros back: 12000000034 splits into 12 and 34,
    // which would otherwise join as 1234.
    for (int i = 1; i < parts.size(); ++i)
        parts[i] = parts[i].rightJustified(9, QLatin1Char('0'));
    return parts.join(QString());
}

QString integerToDecimal(const BigInteger& value)
{
    const QString digits = magnitudeToDecimal(value.getMagnitude());
    return value.getSign() < 0 ? QLatin1Char('-') + digits : digits;
}

bool isOne(const BigInteger& value)
{
    return value.getSign() == 1 && value.getMagnitude().limbCount() == 1 && value.getMagnitude().limb(0) == 1;
}

} // namespace

BigRational::BigRational(int numerator, const BigInteger& denominator)
    : numerator(numerator)
    , denominator(denominator)
{
    reduce();
}

BigRational::BigRational(const BigInteger& numerator, const BigInteger& denominator)
    : numerator(numerator)
    , denominator(denominator)
{
    reduce();
}

BigRational::BigRational(double x)
{
    // Infinity and NaN have no fraction to convert to.
    if (!std::isfinite(x))
        throw std::range_error("Error: BigRational::double");

    int exponent = 0;
    // Splits x into mantissa * 2^exponent, with the mantissa's size from 0.5 up to but not
    // including 1, or 0 when x is 0.
    double mantissa = std::frexp(x, &exponent);
    // Take the mantissa's bits one by one; a double has at most 53 of them,
    // so the numerator is exact.
    int bits = 0;
    BigInteger value;
    while (mantissa != 0.0 && bits < 53) {
        mantissa *= 2.0;
        // Truncation goes towards zero, so a negative x yields digits of 0 or -1 and the value
        // builds up with the right sign.
        const double whole = std::trunc(mantissa);
        mantissa -= whole;
        BigUnsigned shifted = value.getMagnitude();
        shifted <<= 1;
        value = BigInteger(value.getSign(), shifted);
        value += BigInteger(int(whole));
        ++bits;
    }
    // The loop moved the point right by bits places, so x equals value * 2^shift. For 6.0 the
    // mantissa 0.75 gives value 3 in 2 bits, and exponent 3 leaves shift 1: 3 * 2 = 6. For 0.75
    // the exponent is 0, so shift is -2 and the result is 3/4.
    const int shift = exponent - bits;
    if (shift > 0) {
        BigUnsigned magnitude = value.getMagnitude();
        magnitude <<= shift;
        numerator = BigInteger(value.getSign(), magnitude);
    } else {
        numerator = value;
        if (shift < 0) {
            BigUnsigned magnitude(1);
            magnitude <<= -shift;
            denominator = BigInteger(magnitude);
        }
    }
    reduce();
}

void BigRational::reduce()
{
    // Tested before the numerator, so 0/0 is refused as well.
    if (denominator.getSign() == 0)
        throw std::overflow_error("Error: BigRational::overflow");
    if (denominator.getSign() < 0) {
        numerator.negate();
        denominator.negate();
    }
    // Gives zero one representation, whatever denominator it came with.
    if (numerator.isZero()) {
        denominator = BigInteger(1);
        return;
    }
    if (isOne(denominator))
        return;

    // Euclid's algorithm: a ends as the greatest common divisor. For 6/8 the pair (a, b) runs (6,
    // 8), (8, 6), (6, 2), (2, 0), and dividing by 2 gives 3/4. A numerator smaller than the
    // denominator only costs one extra pass that swaps them.
    BigUnsigned a = numerator.getMagnitude();
    BigUnsigned b = denominator.getMagnitude();
    while (!b.isZero()) {
        BigUnsigned quotient, remainder;
        a.divide(b, quotient, remainder);
        a = std::move(b);
        b = std::move(remainder);
    }
    if (a.limbCount() == 1 && a.limb(0) == 1)
        return;
    numerator.divideMagnitude(a);
    denominator.divideMagnitude(a);
}

BigRational& BigRational::operator+=(const BigRational& other)
{
    if (denominator == other.denominator) {
        numerator += other.numerator;
    } else {
        // Both products need the old denominator, so it is replaced last: 1/2 + 1/3 becomes (1*3 +
        // 2*1) / (2*3) = 5/6.
        numerator = numerator * other.denominator;
        numerator += denominator * other.numerator;
        denominator = denominator * other.denominator;
    }
    // Needed after the equal-denominator branch too: 1/4 + 1/4 gives 2/4 there.
    reduce();
    return *this;
}

BigRational& BigRational::operator-=(const BigRational& other)
{
    if (denominator == other.denominator) {
        numerator -= other.numerator;
    } else {
        numerator = numerator * other.denominator;
        numerator -= denominator * other.numerator;
        denominator = denominator * other.denominator;
    }
    reduce();
    return *this;
}

BigRational& BigRational::operator*=(const BigRational& other)
{
    numerator = numerator * other.numerator;
    denominator = denominator * other.denominator;
    reduce();
    return *this;
}

BigRational& BigRational::operator/=(const BigRational& other)
{
    // Dividing by zero leaves a zero denominator, which reduce refuses.
    const BigInteger otherNumerator = other.numerator;
    // The copy above matters when a value is divided by itself, as this line then overwrites
    // other's numerator. A negative divisor makes the denominator negative until reduce moves the
    // sign up.
    numerator = numerator * other.denominator;
    denominator = denominator * otherNumerator;
    reduce();
    return *this;
}

int BigRational::compare(const BigRational& a, const BigRational& b)
{
    const int signA = a.numerator.getSign();
    const int signB = b.numerator.getSign();
    if (signA != signB)
        return signA < signB ? -1 : 1;
    if (signA == 0)
        return 0;
    // Siblings mostly hold whole numbers: equal denominators need no products.
    if (a.denominator == b.denominator)
        return BigInteger::compare(a.numerator, b.numerator);
    // Cross-multiplying keeps the order because both denominators are positive: 2/3 against 3/4
    // compares 8 with 9.
    return BigInteger::compare(a.numerator * b.denominator, b.numerator * a.denominator);
}

bool operator<(const BigRational& a, const BigRational& b)
{
    return BigRational::compare(a, b) < 0;
}

bool operator>(const BigRational& a, const BigRational& b)
{
    return BigRational::compare(a, b) > 0;
}

bool operator<=(const BigRational& a, const BigRational& b)
{
    return BigRational::compare(a, b) <= 0;
}

bool operator>=(const BigRational& a, const BigRational& b)
{
    return BigRational::compare(a, b) >= 0;
}

BigRational operator+(BigRational a, const BigRational& b)
{
    return a += b;
}

BigRational operator-(BigRational a, const BigRational& b)
{
    return a -= b;
}

BigRational operator*(BigRational a, const BigRational& b)
{
    return a *= b;
}

BigRational operator/(BigRational a, const BigRational& b)
{
    return a /= b;
}

int BigRational::streamSize() const
{
    return 24 + 4 * (numerator.getMagnitude().limbCount() + denominator.getMagnitude().limbCount());
}

QString BigRational::toString() const
{
    return integerToDecimal(numerator) + QLatin1Char('/') + integerToDecimal(denominator);
}

QDataStream& operator<<(QDataStream& stream, const BigRational& value)
{
    stream << value.getNumerator() << value.getDenominator();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BigRational& value)
{
    if (stream.status() != QDataStream::Ok)
        return stream;
    BigInteger numerator, denominator;
    stream >> numerator >> denominator;
    if (stream.status() != QDataStream::Ok)
        return stream;
    // Caught here because reduce would throw on it.
    if (denominator.isZero()) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    // Built in a local so that value keeps its old content when reading fails; reduce also
    // normalises a stored 2/4 to 1/2.
    BigRational read;
    read.numerator = numerator;
    read.denominator = denominator;
    read.reduce(); // cannot throw: the denominator is not zero
    value = std::move(read);
    return stream;
}

QDebug operator<<(QDebug debug, const BigRational& value)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "BigRational(" << value.toString() << ')';
    return debug;
}
