#pragma once

#include "app/scene/bigunsigned.h"

class QDataStream;

// A signed arbitrary-size integer: a sign of -1, 0 or +1 and a magnitude.
// Zero always has sign 0 and magnitude 0.
class BigInteger
{
public:
    BigInteger() = default;
    BigInteger(int value);
    BigInteger(const BigUnsigned& magnitude);
    BigInteger(int sign, const BigUnsigned& magnitude);

    int getSign() const { return sign; }
    const BigUnsigned& getMagnitude() const { return magnitude; }
    bool isZero() const { return sign == 0; }

    void negate() { sign = -sign; }
    // Divides the magnitude exactly; used by reduction with a common divisor.
    void divideMagnitude(const BigUnsigned& divisor);

    BigInteger& operator+=(const BigInteger& other);
    BigInteger& operator-=(const BigInteger& other);

    // -1, 0 or 1 as signed numbers.
    static int compare(const BigInteger& a, const BigInteger& b);

    friend bool operator==(const BigInteger& a, const BigInteger& b)
    {
        return a.sign == b.sign && a.magnitude == b.magnitude;
    }
    friend bool operator!=(const BigInteger& a, const BigInteger& b) { return !(a == b); }
    friend bool operator<(const BigInteger& a, const BigInteger& b) { return compare(a, b) < 0; }

    friend QDataStream& operator<<(QDataStream& stream, const BigInteger& value);
    friend QDataStream& operator>>(QDataStream& stream, BigInteger& value);

private:
    int sign = 0;
    BigUnsigned magnitude;
};

BigInteger operator*(BigInteger a, const BigInteger& b);
QDataStream& operator<<(QDataStream& stream, const BigInteger& value);
// Reads a sign and a magnitude. A sign outside -1..1, or sign 0 with a
// non-zero magnitude, marks the stream as corrupt.
QDataStream& operator>>(QDataStream& stream, BigInteger& value);
