/*
 * Arithmetic on natural numbers of any size, held as 32-bit limbs with the least significant
 * first. Limb steps are mostly done in 64 bits, so that a carry or borrow is kept and passed on to
 * the next limb. Operations that may leave zero limbs at the top finish with trim(), because
 * isZero(), compare() and bitLength() count on a top limb that is zero only for the number zero.
 * divide() does the work for both /= and %, and the stream operators store a limb count followed
 * by the limbs.
 */
#include "app/scene/bigunsigned.h"

#include <QDataStream>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr quint64 LimbBase = quint64(1) << 32;

// Counts down from the top bit; a zero value gives 32, since the mask runs out first.
int leadingZeros(quint32 value)
{
    int count = 0;
    for (quint32 mask = 0x80000000u; mask && !(value & mask); mask >>= 1)
        ++count;
    return count;
}

// After a short read or an impossible field the stream reports corrupt
// data, whatever the lower-level read said, so that callers test one status.
void markCorrupt(QDataStream& stream)
{
    // QDataStream ignores setStatus() while an error is already set, so the earlier status has to
    // be cleared first.
    stream.resetStatus();
    stream.setStatus(QDataStream::ReadCorruptData);
}

} // namespace

BigUnsigned::BigUnsigned(quint64 value)
{
    limbs.push_back(Limb(value & 0xFFFFFFFFu));
    // The second limb is added only when it is not zero, which keeps the no-leading-zeros rule: 5
    // gives {5}, 0x100000005 gives {5, 1}.
    if (value >> 32)
        limbs.push_back(Limb(value >> 32));
}

int BigUnsigned::bitLength() const
{
    if (isZero())
        return 0;
    // For {0, 1}, which is 2^32, this is 64 - 31 = 33 bits.
    return int(limbs.size()) * 32 - leadingZeros(limbs.back());
}

void BigUnsigned::trim()
{
    while (limbs.size() > 1 && limbs.back() == 0)
        limbs.pop_back();
    if (limbs.empty())
        limbs.push_back(0);
}

int BigUnsigned::compare(const BigUnsigned& a, const BigUnsigned& b)
{
    // Comparing sizes first is valid only because neither number has leading zero limbs.
    if (a.limbs.size() != b.limbs.size())
        return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i])
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

BigUnsigned& BigUnsigned::operator+=(const BigUnsigned& other)
{
    if (limbs.size() < other.limbs.size())
        limbs.resize(other.limbs.size(), 0);
    quint64 carry = 0;
    for (size_t i = 0; i < limbs.size(); ++i) {
        // The sum is at most 2^33 - 1, so the carry is 0 or 1; that is why a final carry is
        // appended as a plain 1.
        quint64 sum = quint64(limbs[i]) + carry + (i < other.limbs.size() ? other.limbs[i] : 0);
        limbs[i] = Limb(sum);
        carry = sum >> 32;
        // Past the other number's limbs and without a carry, the remaining limbs cannot change.
        if (!carry && i >= other.limbs.size())
            break;
    }
    if (carry)
        limbs.push_back(1);
    return *this;
}

BigUnsigned& BigUnsigned::operator-=(const BigUnsigned& other)
{
    // Checked before any limb is touched, so the value is unchanged when this throws.
    if (compare(*this, other) < 0)
        throw std::underflow_error("Error: BigUnsigned::underflow");
    quint64 borrow = 0;
    for (size_t i = 0; i < limbs.size(); ++i) {
        quint64 sub = quint64(i < other.limbs.size() ? other.limbs[i] : 0) + borrow;
        if (!sub && i >= other.limbs.size())
            break;
        quint64 cur = limbs[i];
        borrow = cur < sub ? 1 : 0;
        // Borrowing adds 2^32 to this limb and takes 1 from the next: {0, 1} minus {1} gives
        // {0xFFFFFFFF, 0}, which trim() shortens to one limb.
        limbs[i] = Limb(cur + (borrow << 32) - sub);
    }
    trim();
    return *this;
}

BigUnsigned operator*(const BigUnsigned& a, const BigUnsigned& b)
{
    if (a.isZero() || b.isZero())
        return BigUnsigned();
    BigUnsigned result;
    result.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
    for (size_t i = 0; i < a.limbs.size(); ++i) {
        quint64 carry = 0;
        const quint64 ai = a.limbs[i];
        for (size_t j = 0; j < b.limbs.size(); ++j) {
            // Cannot overflow: (2^32 - 1)^2 plus two values of at most 2^32 - 1 is exactly 2^64 -
            // 1.
            quint64 cur = ai * b.limbs[j] + result.limbs[i + j] + carry;
            result.limbs[i + j] = BigUnsigned::Limb(cur);
            carry = cur >> 32;
        }
        // No earlier row has reached this limb, so the carry is stored and not added.
        result.limbs[i + b.limbs.size()] = BigUnsigned::Limb(carry);
    }
    result.trim();
    return result;
}

void BigUnsigned::divide(BigUnsigned divisor, BigUnsigned& quotient, BigUnsigned& remainder) const
{
    if (divisor.limbs.back() == 0)
        throw std::overflow_error("Error: BigUnsigned::overflow");

    // A dividend with fewer limbs is smaller, so it is the remainder itself. It is copied before
    // the quotient is cleared, which lets the quotient be this very object.
    if (limbs.size() < divisor.limbs.size()) {
        remainder = *this;
        quotient = BigUnsigned();
        return;
    }

    const size_t n = divisor.limbs.size();
    const size_t m = limbs.size();

    if (n == 1) {
        const quint64 d = divisor.limbs[0];
        std::vector<Limb> q(m, 0);
        quint64 rem = 0;
        for (size_t i = m; i-- > 0;) {
            // rem is below d, so the quotient of this step fits one limb.
            quint64 cur = (rem << 32) | limbs[i];
            q[i] = Limb(cur / d);
            rem = cur % d;
        }
        quotient.limbs = std::move(q);
        quotient.trim();
        remainder = BigUnsigned(rem);
        return;
    }

    // Knuth's algorithm D: normalise so that the divisor's top bit is set,
    // which keeps each quotient-limb estimate at most two too large.
    const int shift = leadingZeros(divisor.limbs.back());
    // The dividend gets one extra limb for the bits that the shift pushes out of its top.
    std::vector<Limb> v(n), u(m + 1);
    for (size_t i = n; i-- > 0;) {
        quint64 hi = quint64(divisor.limbs[i]) << shift;
        quint64 lo = (shift && i > 0) ? (quint64(divisor.limbs[i - 1]) >> (32 - shift)) : 0;
        v[i] = Limb(hi | lo);
    }
    u[m] = shift ? Limb(quint64(limbs[m - 1]) >> (32 - shift)) : 0;
    for (size_t i = m; i-- > 0;) {
        quint64 hi = quint64(limbs[i]) << shift;
        quint64 lo = (shift && i > 0) ? (quint64(limbs[i - 1]) >> (32 - shift)) : 0;
        u[i] = Limb(hi | lo);
    }

    std::vector<Limb> q(m - n + 1, 0);
    for (size_t j = m - n + 1; j-- > 0;) {
        const quint64 top = (quint64(u[j + n]) << 32) | u[j + n - 1];
        quint64 qhat = top / v[n - 1];
        quint64 rhat = top % v[n - 1];
        // The second divisor limb corrects the estimate. Once rhat reaches 2^32 the test can no
        // longer hold, and shifting rhat would lose bits, so the loop stops.
        while (qhat >= LimbBase || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= LimbBase)
                break;
        }

        // u[j .. j+n] -= qhat * v
        qint64 borrow = 0;
        quint64 carry = 0;
        for (size_t i = 0; i < n; ++i) {
            quint64 product = qhat * v[i] + carry;
            carry = product >> 32;
            // A negative t wraps to the right limb when cast and hands a borrow of 1 to the next
            // step.
            qint64 t = qint64(u[i + j]) - qint64(product & 0xFFFFFFFFu) - borrow;
            u[i + j] = Limb(quint64(t));
            borrow = t < 0 ? 1 : 0;
        }
        qint64 t = qint64(u[j + n]) - qint64(carry) - borrow;
        u[j + n] = Limb(quint64(t));

        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            quint64 addCarry = 0;
            for (size_t i = 0; i < n; ++i) {
                quint64 sum = quint64(u[i + j]) + v[i] + addCarry;
                u[i + j] = Limb(sum);
                addCarry = sum >> 32;
            }
            // The carry out of this top limb cancels the borrow from the subtraction, so the cast
            // may drop it.
            u[j + n] = Limb(quint64(u[j + n]) + addCarry);
        }
        q[j] = Limb(qhat);
    }

    quotient.limbs = std::move(q);
    quotient.trim();

    // The remainder was scaled along with the dividend, so it is shifted back down; only the low n
    // limbs are left to hold it.
    std::vector<Limb> r(n);
    for (size_t i = 0; i < n; ++i) {
        quint64 lo = quint64(u[i]) >> shift;
        quint64 hi = shift ? (quint64(u[i + 1]) << (32 - shift)) : 0;
        r[i] = Limb((lo | hi) & 0xFFFFFFFFu);
    }
    remainder.limbs = std::move(r);
    remainder.trim();
}

BigUnsigned& BigUnsigned::operator/=(const BigUnsigned& divisor)
{
    // Separate results are used, so the divisor may be this object too.
    BigUnsigned quotient, remainder;
    divide(divisor, quotient, remainder);
    *this = std::move(quotient);
    return *this;
}

BigUnsigned operator%(const BigUnsigned& a, const BigUnsigned& b)
{
    BigUnsigned quotient, remainder;
    a.divide(b, quotient, remainder);
    return remainder;
}

BigUnsigned& BigUnsigned::operator<<=(int bits)
{
    if (bits <= 0 || isZero())
        return *this;
    const int limbShift = bits / 32;
    const int bitShift = bits % 32;
    if (bitShift) {
        Limb carry = 0;
        for (Limb& limb : limbs) {
            // bitShift is 1 to 31 here, so neither shift reaches the limb's width, which would be
            // undefined.
            Limb next = limb >> (32 - bitShift);
            limb = (limb << bitShift) | carry;
            carry = next;
        }
        if (carry)
            limbs.push_back(carry);
    }
    // Whole limbs go in as zeros at the low end: a shift by 70 moves bits by 6 and then inserts
    // two limbs.
    if (limbShift)
        limbs.insert(limbs.begin(), size_t(limbShift), Limb(0));
    return *this;
}

QDataStream& operator<<(QDataStream& stream, const BigUnsigned& value)
{
    stream << qint64(value.limbs.size());
    for (BigUnsigned::Limb limb : value.limbs)
        stream << qint32(limb);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, BigUnsigned& value)
{
    value.limbs.clear();
    qint64 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok) {
        markCorrupt(stream);
        value.limbs.assign(1, 0);
        return stream;
    }
    // Checked before reserving, so a bad count cannot ask for a huge allocation.
    if (count <= 0 || count > BigUnsigned::MaxStreamLimbs) {
        // No limbs follow a count we cannot trust; the value stays valid.
        markCorrupt(stream);
        value.limbs.assign(1, 0);
        return stream;
    }
    value.limbs.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        // Limbs travel as signed numbers; the cast back restores the bits, so 0xFFFFFFFF is
        // written as -1 and read back unchanged.
        qint32 limb = 0;
        stream >> limb;
        value.limbs.push_back(BigUnsigned::Limb(limb));
    }
    if (stream.status() != QDataStream::Ok) {
        markCorrupt(stream);
        value.limbs.assign(1, 0);
        return stream;
    }
    // Leading zero limbs are harmless to repair and would break equality.
    value.trim();
    return stream;
}
