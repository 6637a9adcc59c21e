#pragma once

#include "app/scene/biginteger.h"

#include <QMetaType>

class QDataStream;
class QDebug;

// An exact fraction used as the order value of scene items. Always reduced,
// with a positive denominator, so equal numbers have equal fields and there
// is always room for a value between two others.
class BigRational
{
public:
    BigRational(int numerator = 0, const BigInteger& denominator = BigInteger(1));
    BigRational(const BigInteger& numerator, const BigInteger& denominator);
    // The exact value of x. Throws std::range_error for infinities and NaN.
    BigRational(double x);

    const BigInteger& getNumerator() const { return numerator; }
    const BigInteger& getDenominator() const { return denominator; }
    bool isZero() const { return numerator.isZero(); }

    BigRational& operator+=(const BigRational& other);
    BigRational& operator-=(const BigRational& other);
    BigRational& operator*=(const BigRational& other);
    // Throws std::overflow_error when dividing by zero.
    BigRational& operator/=(const BigRational& other);

    // Brings the value into lowest terms with a positive denominator. Throws
    // std::overflow_error for a zero denominator.
    void reduce();

    // Bytes taken by the value in its data-stream form.
    int streamSize() const;
    // "n/d" in decimal, for logs and test output.
    QString toString() const;

    // -1, 0 or 1.
    static int compare(const BigRational& a, const BigRational& b);

    friend bool operator==(const BigRational& a, const BigRational& b)
    {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    }
    friend bool operator!=(const BigRational& a, const BigRational& b) { return !(a == b); }

    friend QDataStream& operator>>(QDataStream& stream, BigRational& value);

private:
    BigInteger numerator;
    BigInteger denominator = BigInteger(1);
};

bool operator<(const BigRational& a, const BigRational& b);
bool operator>(const BigRational& a, const BigRational& b);
bool operator<=(const BigRational& a, const BigRational& b);
bool operator>=(const BigRational& a, const BigRational& b);

BigRational operator+(BigRational a, const BigRational& b);
BigRational operator-(BigRational a, const BigRational& b);
BigRational operator*(BigRational a, const BigRational& b);
BigRational operator/(BigRational a, const BigRational& b);

QDataStream& operator<<(QDataStream& stream, const BigRational& value);
// Reads what operator<< writes. Outside data is checked: a short read, a
// limb count outside 1..999, an impossible sign or a zero denominator sets
// the stream to ReadCorruptData and leaves the value untouched; anything
// accepted is returned reduced. Never throws.
QDataStream& operator>>(QDataStream& stream, BigRational& value);
QDebug operator<<(QDebug debug, const BigRational& value);

Q_DECLARE_METATYPE(BigRational)
