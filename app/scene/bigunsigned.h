#pragma once

#include <QtGlobal>

#include <vector>

class QDataStream;

// An arbitrary-size natural number in 32-bit limbs, least significant first.
// Always holds at least one limb and no leading zero limbs, so that equal
// numbers have equal limb arrays (zero is a single 0 limb).
class BigUnsigned
{
public:
    using Limb = quint32;

    BigUnsigned() : limbs(1, 0) {}
    BigUnsigned(quint64 value);

    bool isZero() const { return limbs.size() == 1 && limbs[0] == 0; }
    int limbCount() const { return int(limbs.size()); }
    Limb limb(int index) const { return limbs[size_t(index)]; }
    const std::vector<Limb>& getLimbs() const { return limbs; }
    // Number of significant bits, 0 for zero.
    int bitLength() const;

    BigUnsigned& operator+=(const BigUnsigned& other);
    // Throws std::underflow_error when other is larger than this value.
    BigUnsigned& operator-=(const BigUnsigned& other);
    BigUnsigned& operator/=(const BigUnsigned& divisor);
    BigUnsigned& operator<<=(int bits);

    // Long division. Throws std::overflow_error for a zero divisor.
    void divide(BigUnsigned divisor, BigUnsigned& quotient, BigUnsigned& remainder) const;

    // -1, 0 or 1: limb count first, then limb by limb from the top.
    static int compare(const BigUnsigned& a, const BigUnsigned& b);

    friend bool operator==(const BigUnsigned& a, const BigUnsigned& b) { return a.limbs == b.limbs; }
    friend bool operator!=(const BigUnsigned& a, const BigUnsigned& b) { return a.limbs != b.limbs; }
    friend bool operator<(const BigUnsigned& a, const BigUnsigned& b) { return compare(a, b) < 0; }
    friend BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b);
    friend BigUnsigned operator%(const BigUnsigned& a, const BigUnsigned& b);

    friend QDataStream& operator<<(QDataStream& stream, const BigUnsigned& value);
    friend QDataStream& operator>>(QDataStream& stream, BigUnsigned& value);

    // Largest limb count accepted from a stream (about 32000 bits).
    static constexpr qint64 MaxStreamLimbs = 999;

private:
    void trim();

    std::vector<Limb> limbs;
};

BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b);
BigUnsigned operator%(const BigUnsigned& a, const BigUnsigned& b);
QDataStream& operator<<(QDataStream& stream, const BigUnsigned& value);
QDataStream& operator>>(QDataStream& stream, BigUnsigned& value);
