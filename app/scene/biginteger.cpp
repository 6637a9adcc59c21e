/*
 * Does signed arithmetic on top of an unsigned magnitude. The constructors and the arithmetic keep
 * zero in a single form, sign 0 with magnitude 0, because equality and ordering look at the sign
 * first. Subtraction goes through addition, while multiplication and stream reading end in the
 * sign-and-magnitude constructor.
 */
#include "app/scene/biginteger.h"

#include <QDataStream>

// Widened to 64 bits before negating, since -2147483648 has no positive int counterpart.
BigInteger::BigInteger(int value)
    : sign(value > 0 ? 1 : (value < 0 ? -1 : 0))
    , magnitude(value < 0 ? quint64(-qint64(value)) : quint64(value))
{
}

BigInteger::BigInteger(const BigUnsigned& magnitude)
    : sign(magnitude.isZero() ? 0 : 1)
    , magnitude(magnitude)
{
}

// The magnitude's initialiser reads the member sign, so sign must stay declared before magnitude
// in the class.
BigInteger::BigInteger(int sign, const BigUnsigned& magnitude)
    : sign(magnitude.isZero() ? 0 : (sign < 0 ? -1 : (sign > 0 ? 1 : 0)))
    , magnitude(this->sign == 0 ? BigUnsigned() : magnitude)
{
}

void BigInteger::divideMagnitude(const BigUnsigned& divisor)
{
    magnitude /= divisor;
    // A zero that kept its old sign would compare unequal to a real zero.
    if (magnitude.isZero())
        sign = 0;
}

BigInteger& BigInteger::operator+=(const BigInteger& other)
{
    if (other.sign == 0)
        return *this;
    if (sign == 0) {
        *this = other;
        return *this;
    }
    if (sign == other.sign) {
        magnitude += other.magnitude;
        return *this;
    }
    // Opposite signs: subtract the smaller magnitude from the larger, so the
    // magnitude subtraction can never underflow.
    const int cmp = BigUnsigned::compare(magnitude, other.magnitude);
    if (cmp == 0) {
        sign = 0;
        magnitude = BigUnsigned();
    } else if (cmp > 0) {
        magnitude -= other.magnitude;
    } else {
        // For 3 + -5 this leaves 5 - 3 = 2 with the other's sign, so -2.
        BigUnsigned larger = other.magnitude;
        larger -= magnitude;
        magnitude = std::move(larger);
        sign = other.sign;
    }
    return *this;
}

BigInteger& BigInteger::operator-=(const BigInteger& other)
{
    BigInteger negated = other;
    negated.negate();
    return *this += negated;
}

int BigInteger::compare(const BigInteger& a, const BigInteger& b)
{
    if (a.sign != b.sign)
        return a.sign < b.sign ? -1 : 1;
    const int cmp = BigUnsigned::compare(a.magnitude, b.magnitude);
    // Among negatives the larger magnitude is the smaller number: -5 sorts before -3.
    return a.sign < 0 ? -cmp : cmp;
}

BigInteger operator*(BigInteger a, const BigInteger& b)
{
    return BigInteger(a.getSign() * b.getSign(), a.getMagnitude() * b.getMagnitude());
}

QDataStream& operator<<(QDataStream& stream, const BigInteger& value)
{
    stream << qint32(value.sign) << value.magnitude;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BigInteger& value)
{
    qint32 sign = 0;
    BigUnsigned magnitude;
    stream >> sign >> magnitude;
    if (stream.status() != QDataStream::Ok)
        return stream;
    // Checked before construction, because the constructor would quietly turn such input into a
    // valid number.
    if (sign < -1 || sign > 1 || (sign == 0 && !magnitude.isZero())) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    value = BigInteger(sign, magnitude);
    return stream;
}
