/*
 * Checks exact fraction arithmetic on BigRational and the BigUnsigned magnitudes beneath it:
 * reduction to lowest terms, conversion from double, ordering, long division, thrown errors and
 * the byte format in QDataStream and QVariant. Most checks compare against a known reduced form,
 * while division is also tested by multiplying back over random operands. The helpers at the top
 * build fractions and raw byte streams, so the stream tests can feed the reader both what the
 * writer produces and input it would not write.
 */
#include "app/scene/bigrational.h"

#include <QRandomGenerator>
#include <QDataStream>
#include <QVariant>
#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// The denominator may be negative or share factors with n; bringing the fraction to its normal
// form is left to the constructor under test.
BigRational frac(int n, int d)
{
    return BigRational(n, BigInteger(d));
}

// The version is pinned so the bytes do not depend on the Qt in use. Readers of these bytes set
// the same one.
QByteArray streamed(const BigRational& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(19);
    out << value;
    return bytes;
}

// Numerator sign, limbs, denominator sign, limbs, as the stream lays them out.
QByteArray encode(qint32 numSign, QList<qint64> numLimbs, qint32 denSign, QList<qint64> denLimbs,
                  qint64 numCount = -2, qint64 denCount = -2)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A count of -2 means the real list size. Another value is written as it stands, so a row can
    // claim more or fewer limbs than follow, and -1 stays free to be tested as a bad count.
    out << numSign << (numCount == -2 ? qint64(numLimbs.size()) : numCount);
    // Limbs arrive as qint64 so that values up to 0xFFFFFFFF fit; each is cut to 32 bits and takes
    // four bytes.
    for (qint64 limb : numLimbs)
        out << qint32(quint32(limb));
    out << denSign << (denCount == -2 ? qint64(denLimbs.size()) : denCount);
    for (qint64 limb : denLimbs)
        out << qint32(quint32(limb));
    return bytes;
}

// 2^40 is 256 * 2^32, so the numerator needs two limbs, 0 and 0x100. Unequal limbs make their
// order visible in the stream, and 3 shares no factor with it, so nothing is reduced away.
BigRational twoPow40Over3()
{
    BigUnsigned magnitude(1);
    magnitude <<= 40;
    return BigRational(BigInteger(magnitude), BigInteger(3));
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row.
class TestBigRational : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void fromDouble_data();
    void fromDouble();
    void fromDoubleExtremes();
    void arithmetic_data();
    void arithmetic();
    void comparison_data();
    void comparison();
    void valuesBetweenNeighbours();
    void magnitudeDivision();
    void rangeErrors();
    void streamBytesOfOne();
    void streamBytesOfZero();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void streamRejectsCorruptData_data();
    void streamRejectsCorruptData();
    void streamRepairsWhatItCan();
    void magnitudeCountOutOfRangeReadsNoLimbs();
    void variantRoundTrip();
};

void TestBigRational::construction_data()
{
    QTest::addColumn<BigRational>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("numeratorSign");

    QTest::newRow("default") << BigRational() << "0/1" << 0;
    // Zero has a single form, 0/1, whatever denominator it was given.
    QTest::newRow("zero over five") << frac(0, 5) << "0/1" << 0;
    // The sign moves to the numerator and the common factor 2 goes: 6/-4 becomes -3/2.
    QTest::newRow("negative denominator") << frac(6, -4) << "-3/2" << -1;
    QTest::newRow("reduced") << frac(2, 4) << "1/2" << 1;
    // Negating this value as an int would overflow, so the magnitude must be taken in a wider or
    // unsigned type.
    QTest::newRow("smallest int") << BigRational(std::numeric_limits<int>::min()) << "-2147483648/1" << -1;
}

void TestBigRational::construction()
{
    QFETCH(BigRational, value);
    QFETCH(QString, expected);
    QFETCH(int, numeratorSign);
    QCOMPARE(value.toString(), expected);
    QCOMPARE(value.getNumerator().getSign(), numeratorSign);
    QCOMPARE(value.getDenominator().getSign(), 1);
}

void TestBigRational::fromDouble_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0.5") << 0.5 << "1/2";
    QTest::newRow("0.75") << 0.75 << "3/4";
    QTest::newRow("-0.75") << -0.75 << "-3/4";
    QTest::newRow("-0.0") << -0.0 << "0/1";
    QTest::newRow("3.0") << 3.0 << "3/1";
    // The double nearest to 0.1 is not 1/10. The expected fraction is its exact value, with 2^55
    // as denominator.
    QTest::newRow("0.1") << 0.1 << "3602879701896397/36028797018963968";
    // Doubles above 2^53 are two apart, so this integer is still held exactly and must come
    // through unrounded.
    QTest::newRow("2^53+2") << 9007199254740994.0 << "9007199254740994/1";
}

void TestBigRational::fromDouble()
{
    QFETCH(double, x);
    QFETCH(QString, expected);
    QCOMPARE(BigRational(x).toString(), expected);
}

void TestBigRational::fromDoubleExtremes()
{
    const BigRational large(1e300);
    QCOMPARE(large.getDenominator(), BigInteger(1));
    // log2(1e300) is about 996.6, so the integer part takes 997 bits.
    QCOMPARE(large.getNumerator().getMagnitude().bitLength(), 997);

    // 2^-1074: numerator 1 over a single bit at position 1074.
    const BigRational tiny(std::numeric_limits<double>::denorm_min());
    QCOMPARE(tiny.getNumerator(), BigInteger(1));
    QCOMPARE(tiny.getDenominator().getMagnitude().bitLength(), 1075);
}

void TestBigRational::arithmetic_data()
{
    QTest::addColumn<BigRational>("result");
    QTest::addColumn<BigRational>("expected");

    QTest::newRow("1/3 + 1/6") << frac(1, 3) + frac(1, 6) << frac(1, 2);
    QTest::newRow("1/2 - 1/2") << frac(1, 2) - frac(1, 2) << BigRational();
    QTest::newRow("-2/3 * 3/4") << frac(-2, 3) * frac(3, 4) << frac(-1, 2);
    QTest::newRow("1/2 / -1/4") << frac(1, 2) / frac(-1, 4) << BigRational(-2);
    QTest::newRow("1 - 3 crosses zero") << BigRational(1) - BigRational(3) << BigRational(-2);
    QTest::newRow("-1/2 + 1/3") << frac(-1, 2) + frac(1, 3) << frac(-1, 6);

    // Carries across limbs and long division by a multi-limb gcd.
    BigRational big(1e30);
    // 1e30 takes 100 bits, or four 32-bit limbs, and its square takes seven, so both
    // multiplication and division work on several limbs.
    BigRational square = big * big;
    QTest::newRow("(1e30)^2 / 1e30") << square / big << big;
    QTest::newRow("1e30/(1e30+1) + 1/(1e30+1)")
        << BigRational(1e30) / (BigRational(1e30) + BigRational(1)) + BigRational(1) / (BigRational(1e30) + BigRational(1))
        << BigRational(1);
}

void TestBigRational::arithmetic()
{
    QFETCH(BigRational, result);
    QFETCH(BigRational, expected);
    // Comparing the text first makes a failure show both fractions; the equality operator is then
    // checked on its own.
    QCOMPARE(result.toString(), expected.toString());
    QVERIFY(result == expected);
}

void TestBigRational::comparison_data()
{
    QTest::addColumn<BigRational>("a");
    QTest::addColumn<BigRational>("b");
    // The sign of a compared with b: -1, 0 or 1.
    QTest::addColumn<int>("order");

    QTest::newRow("-1/2 < 1/3") << frac(-1, 2) << frac(1, 3) << -1;
    QTest::newRow("-1/2 < -1/3") << frac(-1, 2) << frac(-1, 3) << -1;
    QTest::newRow("1 == 1") << BigRational(1) << BigRational(1) << 0;
    QTest::newRow("2/4 == 1/2") << frac(2, 4) << frac(1, 2) << 0;
    QTest::newRow("7/4 > 3/2") << frac(7, 4) << frac(3, 2) << 1;
    QTest::newRow("0 > -1/1000") << BigRational() << frac(-1, 1000) << 1;
    // As doubles these two would be equal, since 1 is far below the precision at 1e300. Only exact
    // arithmetic tells them apart.
    QTest::newRow("1e300 > 1e300-1") << BigRational(1e300) << BigRational(1e300) - BigRational(1) << 1;
}

void TestBigRational::comparison()
{
    QFETCH(BigRational, a);
    QFETCH(BigRational, b);
    QFETCH(int, order);
    // One expected sign drives the operators: for order 0 both strict comparisons must be false
    // while <= and == hold. The last check swaps the operands.
    QCOMPARE(a < b, order < 0);
    QCOMPARE(a > b, order > 0);
    QCOMPARE(a <= b, order <= 0);
    QCOMPARE(a == b, order == 0);
    QCOMPARE(b < a, order > 0);
}

void TestBigRational::valuesBetweenNeighbours()
{
    // n values between neighbours b and e: b + (i+1)(e-b)/(n+1).
    const BigRational begin(1), end(2);
    const int n = 3;
    QStringList values;
    // With n = 3 the gap from 1 to 2 is cut in four: 1 + 1/4 = 5/4, 1 + 2/4 = 3/2 and 1 + 3/4 =
    // 7/4.
    for (int i = 0; i < n; ++i)
        values << (begin + BigRational(i + 1) * (end - begin) / BigRational(n + 1)).toString();
    QCOMPARE(values, QStringList({"5/4", "3/2", "7/4"}));

    // Bisecting the same gap a thousand times stays exact and ordered.
    BigRational low(1), high(2);
    for (int i = 0; i < 1000; ++i) {
        BigRational mid = (low + high) / BigRational(2);
        QVERIFY(low < mid && mid < high);
        high = mid;
    }
    // low stays 1, so after k steps high is (2^k + 1)/2^k. The numerator is odd and nothing
    // cancels; after 1000 steps the denominator is 2^1000, which has 1001 bits.
    QCOMPARE(high.getDenominator().getMagnitude().bitLength(), 1001);
}

void TestBigRational::magnitudeDivision()
{
    // (a * b + r) / b gives a remainder r, across the multi-limb path of the
    // long division and the rare add-back step of the quotient estimate.
    BigUnsigned a(0xFFFFFFFFFFFFFFFFull);
    a <<= 70;
    a += BigUnsigned(12345);
    BigUnsigned b(0x8000000000000001ull);
    b <<= 33;
    b += BigUnsigned(0xFFFFFFFFull);
    // r must be smaller than b, or the quotient would no longer be exactly a. It has 32 bits
    // against 97 in b.
    BigUnsigned r(0xDEADBEEFull);
    BigUnsigned n = a * b;
    n += r;
    BigUnsigned quotient, remainder;
    n.divide(b, quotient, remainder);
    QCOMPARE(quotient, a);
    QCOMPARE(remainder, r);
    QCOMPARE(n % b, r);

    // A smaller dividend than divisor is the remainder.
    BigUnsigned small(7);
    // quotient and remainder still hold the previous results, so this also shows that divide
    // overwrites its outputs: quotient must go from a to zero.
    small.divide(b, quotient, remainder);
    QVERIFY(quotient.isZero());
    QCOMPARE(remainder, small);

    // Random operands of many shapes, limbs biased towards 0 and 0xFFFFFFFF
    // where the quotient estimate needs its corrections: q * d + r == n, r < d.
    QRandomGenerator random(20240601);
    auto randomMagnitude = [&random](int limbs) {
        BigUnsigned value;
        // Builds the value from the highest limb down. On average half the limbs are forced to 0
        // or 0xFFFFFFFF. A leading 0 leaves the value shorter than the requested number of limbs.
        for (int i = 0; i < limbs; ++i) {
            value <<= 32;
            const int pick = random.bounded(4);
            const quint32 limb = pick == 0 ? 0u : pick == 1 ? 0xFFFFFFFFu : random.generate();
            value += BigUnsigned(limb);
        }
        return value;
    };
    for (int round = 0; round < 2000; ++round) {
        const BigUnsigned dividend = randomMagnitude(1 + random.bounded(8));
        BigUnsigned divisor = randomMagnitude(1 + random.bounded(5));
        // Limbs that all come out as 0 give a zero divisor, which would throw instead of testing
        // the division.
        if (divisor.isZero())
            divisor = BigUnsigned(1);
        dividend.divide(divisor, quotient, remainder);
        // This and the multiplication below pin the result down together: only one quotient and
        // remainder satisfy q * d + r == n with r < d.
        QVERIFY(remainder < divisor);
        BigUnsigned check = quotient * divisor;
        check += remainder;
        QCOMPARE(check, dividend);
        // The top limb of a non-zero result must not be 0, so no leading zero limbs are kept. A
        // zero quotient is exempt because it has no non-zero limb.
        if (!(quotient.isZero()))
            QVERIFY(quotient.limb(quotient.limbCount() - 1) != 0);
    }
}

void TestBigRational::rangeErrors()
{
    // QFAIL is reached only when nothing was thrown. The catch names the exact exception type, so
    // an error of another type is not accepted here, and the message text is part of what is
    // checked.
    try {
        BigRational(1) / BigRational();
        QFAIL("division by zero did not throw");
    } catch (const std::overflow_error& e) {
        QCOMPARE(QString(e.what()), QString("Error: BigRational::overflow"));
    }
    try {
        BigRational(std::numeric_limits<double>::infinity());
        QFAIL("infinity did not throw");
    } catch (const std::range_error& e) {
        QCOMPARE(QString(e.what()), QString("Error: BigRational::double"));
    }
    // NaN is unequal to every value, infinity included, so it needs its own check besides the one
    // above.
    QVERIFY_THROWS_EXCEPTION(std::range_error, BigRational(std::nan("")));
    try {
        BigUnsigned small(1);
        // A magnitude has no sign, so 1 - 2 cannot be represented and must throw rather than wrap
        // round.
        small -= BigUnsigned(2);
        QFAIL("underflow did not throw");
    } catch (const std::underflow_error& e) {
        QCOMPARE(QString(e.what()), QString("Error: BigUnsigned::underflow"));
    }
    try {
        BigUnsigned(5) % BigUnsigned();
        QFAIL("division of magnitudes by zero did not throw");
    } catch (const std::overflow_error& e) {
        QCOMPARE(QString(e.what()), QString("Error: BigUnsigned::overflow"));
    }
}

void TestBigRational::streamBytesOfOne()
{
    // Each integer is a 4-byte sign, an 8-byte limb count and 4 bytes per limb, all big-endian.
    // With one limb that is 16 bytes, so the fraction takes 32.
    const QByteArray expected = QByteArray::fromHex("00000001"
                                                    "0000000000000001"
                                                    "00000001"
                                                    "00000001"
                                                    "0000000000000001"
                                                    "00000001");
    QCOMPARE(streamed(BigRational(1)), expected);
    QCOMPARE(BigRational(1).streamSize(), 32);
}

void TestBigRational::streamBytesOfZero()
{
    // Zero is written with sign 0 but still one limb holding 0. A count of 0 is not valid input,
    // as the corrupt data rows show.
    QCOMPARE(streamed(BigRational()), QByteArray::fromHex("00000000"
                                                          "0000000000000001"
                                                          "00000000"
                                                          "00000001"
                                                          "0000000000000001"
                                                          "00000001"));
    // Limbs are written least significant first; -3/2 carries the sign.
    QCOMPARE(streamed(frac(-3, 2)), QByteArray::fromHex("ffffffff"
                                                        "0000000000000001"
                                                        "00000003"
                                                        "00000001"
                                                        "0000000000000001"
                                                        "00000002"));
    QCOMPARE(streamed(twoPow40Over3()), QByteArray::fromHex("00000001"
                                                            "0000000000000002"
                                                            "00000000"
                                                            "00000100"
                                                            "00000001"
                                                            "0000000000000001"
                                                            "00000003"));
}

void TestBigRational::streamRoundTrip_data()
{
    QTest::addColumn<BigRational>("value");
    QTest::newRow("zero") << BigRational();
    QTest::newRow("2^40/3") << twoPow40Over3();
    QTest::newRow("-1e300/7") << BigRational(-1e300) / BigRational(7);
    // The single limb is 0xFFFFFFFF, which is -1 as a signed 32-bit number, so reading must not
    // extend its sign.
    QTest::newRow("high limb bit set") << BigRational(4294967295.0);
}

void TestBigRational::streamRoundTrip()
{
    QFETCH(BigRational, value);
    QByteArray bytes = streamed(value);
    QCOMPARE(bytes.size(), value.streamSize());
    QDataStream in(bytes);
    in.setVersion(19);
    // 99 differs from every row, so a read that leaves the target untouched fails the comparison.
    BigRational read(99);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVERIFY(read == value);
}

void TestBigRational::streamRejectsCorruptData_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray one = encode(1, {1}, 1, {1});
    // The sign and magnitude agree here, both being zero; it is the denominator's value that is
    // refused. The next row has them disagree as well.
    QTest::newRow("zero denominator") << encode(1, {1}, 0, {0});
    QTest::newRow("zero denominator with sign") << encode(1, {1}, 1, {0});
    QTest::newRow("count 0") << encode(1, {}, 1, {1});
    QTest::newRow("count -1") << encode(1, {}, 1, {1}, -1);
    QTest::newRow("count 1000") << encode(1, {}, 1, {1}, 1000);
    QTest::newRow("huge count") << encode(1, {}, 1, {1}, std::numeric_limits<qint64>::max());
    QTest::newRow("sign 2") << encode(2, {1}, 1, {1});
    QTest::newRow("sign 0 with magnitude") << encode(0, {5}, 1, {1});
    // The whole encoding is 32 bytes, so the last limb loses one byte. The next row keeps the
    // 4-byte sign and only two of the eight count bytes.
    QTest::newRow("cut in last limb") << one.left(one.size() - 1);
    QTest::newRow("cut in count") << one.left(6);
    // The numerator keeps its real count through -2, while the denominator claims three limbs and
    // supplies two.
    QTest::newRow("count promises more limbs") << encode(1, {1}, 1, {1, 2}, -2, 3);
    QTest::newRow("empty") << QByteArray();
}

void TestBigRational::streamRejectsCorruptData()
{
    QFETCH(QByteArray, bytes);
    QDataStream in(bytes);
    BigRational value(42);
    in >> value; // must not throw
    // QDataStream itself reports short input as ReadPastEnd and keeps the first error set, yet the
    // truncated rows expect ReadCorruptData too, so the operator has to see to that. A failed read
    // must also leave the old value, 42, in place.
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QVERIFY(value == BigRational(42));
}

void TestBigRational::streamRepairsWhatItCan()
{
    // A negative denominator, an unreduced fraction and leading zero limbs
    // still name a number: they are read as that number in reduced form.
    QDataStream in(encode(1, {6, 0}, -1, {4}));
    BigRational value;
    in >> value;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(value.toString(), QString("-3/2"));
}

void TestBigRational::magnitudeCountOutOfRangeReadsNoLimbs()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint64(1000) << qint32(7);
    }
    QDataStream in(bytes);
    BigUnsigned magnitude(5);
    in >> magnitude;
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    // Unlike a failed BigRational read, which keeps its target, a failed magnitude read leaves
    // zero.
    QVERIFY(magnitude.isZero());
    // Only the 8-byte count was consumed; the limb 7 behind it stays unread, so a bad count cannot
    // drive a long read.
    QCOMPARE(in.device()->pos(), qint64(8));
}

void TestBigRational::variantRoundTrip()
{
    // fromName finds only registered types. QVariant streams a custom type by its name, so the
    // read below depends on this registration.
    QCOMPARE(QMetaType::fromName("BigRational"), QMetaType::fromType<BigRational>());
    const QVariant variant = QVariant::fromValue(frac(5, 4));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(19);
        out << variant;
    }
    QDataStream in(bytes);
    in.setVersion(19);
    QVariant read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.value<BigRational>(), frac(5, 4));
    QVERIFY(read == variant);
    // QVariant can order custom values only if their type supplies a comparison; without one the
    // result would be Unordered, not Less for 1 against 5/4.
    QVERIFY(QVariant::compare(QVariant::fromValue(BigRational(1)), variant) == QPartialOrdering::Less);
}

// Nothing here needs a GUI, so a core application is enough. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBigRational)
#include "tst_bigrational.moc"
