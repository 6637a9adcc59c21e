/*
 * Checks the 2D and 3D vector helpers and the free functions that repair and split up a
 * QTransform. Qt Test runs a slot once per row when a slot of the same name with _data added
 * supplies a table; the others run once. Results go through the near overloads, which allow for
 * rounding, and the str overloads put the actual values into the failure text. The slots share no
 * state, so their order does not matter.
 */
#include "framework/core/transformutils.h"
#include "framework/core/vector2d.h"
#include "framework/core/vector3d.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The bound is inclusive. A NaN on either side makes the comparison false, so a NaN result fails a
// test instead of slipping through.
bool near(double a, double b, double eps = 1e-9)
{
    return std::abs(a - b) <= eps;
}

bool near(const Vector2D& a, const Vector2D& b, double eps = 1e-9)
{
    return near(a.x, b.x, eps) && near(a.y, b.y, eps);
}

// QTransform's own comparison is exact; we want agreement up to rounding,
// relative to each element's size.
bool near(const QTransform& a, const QTransform& b)
{
    const double ea[] = {a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33()};
    const double eb[] = {b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33()};
    for (int i = 0; i < 9; ++i) {
        // The tolerance follows the expected side b and never drops below 1e-9. For an expected
        // 2147483 it is about 0.002, for an expected 0.5 it is 1e-9.
        if (!near(ea[i], eb[i], 1e-9 * std::max(1.0, std::abs(eb[i]))))
            return false;
    }
    return true;
}

QString str(const QTransform& t)
{
    // 17 significant digits tell any two different doubles apart, so a mismatch beyond the
    // tolerance shows in the printed text.
    return QStringLiteral("%1 %2 %3 / %4 %5 %6 / %7 %8 %9")
        .arg(t.m11(), 0, 'g', 17).arg(t.m12(), 0, 'g', 17).arg(t.m13(), 0, 'g', 17)
        .arg(t.m21(), 0, 'g', 17).arg(t.m22(), 0, 'g', 17).arg(t.m23(), 0, 'g', 17)
        .arg(t.m31(), 0, 'g', 17).arg(t.m32(), 0, 'g', 17).arg(t.m33(), 0, 'g', 17);
}

// A macro, so that QVERIFY2 reports the caller's line and returns from the calling test on
// failure; it therefore fits only functions returning void. Both arguments are evaluated once.
#define COMPARE_TRANSFORM(actual, expected) \
    do { \
        const QTransform a_ = (actual); \
        const QTransform e_ = (expected); \
        QVERIFY2(near(a_, e_), qPrintable(str(a_) + QStringLiteral(" != ") + str(e_))); \
    } while (false)

QString str(const Vector2D& v)
{
    return QStringLiteral("(%1, %2)").arg(v.x, 0, 'g', 17).arg(v.y, 0, 'g', 17);
}

} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT

private slots:
    void normalize_data();
    void normalize();
    void vectorBasics();
    void angleIsNotWrapped();
    void closestSnapVector_data();
    void closestSnapVector();
    void pointToLineDistance_data();
    void pointToLineDistance();
    void validateTransform_data();
    void validateTransform();
    void transformIsInverted();
    void decomposition();
    void singularDecompositionKeepsTransform();
};

void TestGeometry::normalize_data()
{
    QTest::addColumn<Vector2D>("input");
    QTest::addColumn<Vector2D>("expected");
    QTest::newRow("zero stays zero") << Vector2D(0, 0) << Vector2D(0, 0);
    QTest::newRow("unit untouched") << Vector2D(0.6, 0.8) << Vector2D(0.6, 0.8);
    QTest::newRow("3-4-5") << Vector2D(3, 4) << Vector2D(0.6, 0.8);
    // A vector this short must come back unchanged, not scaled to length 1. The value is 100 times
    // the 1e-15 tolerance used in normalize(), so a result flushed to zero would fail too.
    QTest::newRow("tiny untouched") << Vector2D(1e-13, 0) << Vector2D(1e-13, 0);
    QTest::newRow("negative") << Vector2D(0, -7) << Vector2D(0, -1);
}

void TestGeometry::normalize()
{
    QFETCH(Vector2D, input);
    QFETCH(Vector2D, expected);
    Vector2D v = input;
    v.normalize();
    QVERIFY2(near(v, expected, 1e-15), qPrintable(str(v)));

    // The same row runs through the 3D version with z at 0, which must stay exactly 0.
    Vector3D v3(input.x, input.y, 0);
    v3.normalize();
    QVERIFY(near(v3.x, expected.x, 1e-15) && near(v3.y, expected.y, 1e-15) && v3.z == 0);
}

void TestGeometry::vectorBasics()
{
    // Pi/2 is rounded in a double, so the turned vector is compared with a tolerance. A positive
    // angle turns the x axis towards the y axis.
    QVERIFY(near(Vector2D(1, 0).rotate(M_PI_2), Vector2D(0, 1)));
    QCOMPARE(Vector2D(1, 0).perpendicularClockwise(), Vector2D(0, -1));
    QCOMPARE(Vector2D(1, 0).perpendicularCounterClockwise(), Vector2D(0, 1));
    // 2 * 7 - 3 * 5 gives -1; the sign depends on the order of the operands.
    QCOMPARE(Vector2D(2, 3).cross(Vector2D(5, 7)), 2.0 * 7 - 3.0 * 5);
    QCOMPARE(Vector2D(2, 3) * Vector2D(5, 7), Vector2D(10, 21));
    QCOMPARE(Vector2D(10, 21) / Vector2D(5, 7), Vector2D(2, 3));
    QCOMPARE(2.0 * Vector2D(1, -2) - Vector2D(1, 1), Vector2D(1, -5));
    QCOMPARE(QPointF(Vector2D(QPoint(3, -4))), QPointF(3, -4));
    QCOMPARE(Vector3D(1, 0, 0).cross(Vector3D(0, 1, 0)).z, 1.0);
}

void TestGeometry::angleIsNotWrapped()
{
    QVERIFY(near(Vector2D(1, 0).angle(Vector2D(0, 1)), M_PI_2));
    // Crossing the negative x axis gives almost a full turn, not almost 0.
    const double a = Vector2D(-1, -0.0001).angle(Vector2D(-1, 0.0001));
    // The directions lie at about -(pi - 0.0001) and pi - 0.0001, so their plain difference is 2 *
    // pi - 0.0002, within the 1e-3 allowed. A wrapped angle would be about -0.0002.
    QVERIFY2(near(a, 2 * M_PI, 1e-3), qPrintable(QString::number(a)));
}

void TestGeometry::closestSnapVector_data()
{
    QTest::addColumn<Vector2D>("input");
    QTest::addColumn<double>("step");
    QTest::addColumn<Vector2D>("expected");
    // With 45 degree steps the border between two directions lies at 22.5 degrees: (1, 0.3) is at
    // 16.7 and goes to 0, (1, 0.5) is at 26.6 and goes to 45. The expected vectors have length 1
    // whatever the input's length.
    const double q = M_PI_4;
    QTest::newRow("near right") << Vector2D(1, 0.3) << q << Vector2D(1, 0);
    QTest::newRow("diagonal") << Vector2D(1, 0.5) << q << Vector2D(M_SQRT1_2, M_SQRT1_2);
    QTest::newRow("zero vector") << Vector2D(0, 0) << q << Vector2D(1, 0);
    QTest::newRow("up") << Vector2D(0.1, -5) << q << Vector2D(0, -1);
    QTest::newRow("left") << Vector2D(-3, 0.2) << q << Vector2D(-1, 0);
    QTest::newRow("no step keeps direction") << Vector2D(3, 4) << 0.0 << Vector2D(0.6, 0.8);
}

void TestGeometry::closestSnapVector()
{
    QFETCH(Vector2D, input);
    QFETCH(double, step);
    QFETCH(Vector2D, expected);
    // The leading colons are needed: inside this slot the plain name would find the slot itself.
    const Vector2D v = ::closestSnapVector(input, step);
    QVERIFY2(near(v, expected), qPrintable(str(v)));
}

void TestGeometry::pointToLineDistance_data()
{
    QTest::addColumn<Vector2D>("p");
    QTest::addColumn<Vector2D>("a");
    QTest::addColumn<Vector2D>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("above middle") << Vector2D(5, 5) << Vector2D(0, 0) << Vector2D(10, 0) << 5.0;
    // The distance is to the segment, not to the endless line through it, which would give 0 here
    // and 4 in the next row.
    QTest::newRow("beyond end") << Vector2D(15, 0) << Vector2D(0, 0) << Vector2D(10, 0) << 5.0;
    QTest::newRow("before start") << Vector2D(-3, 4) << Vector2D(0, 0) << Vector2D(10, 0) << 5.0;
    QTest::newRow("degenerate") << Vector2D(3, 4) << Vector2D(0, 0) << Vector2D(0, 0) << 5.0;
}

void TestGeometry::pointToLineDistance()
{
    QFETCH(Vector2D, p);
    QFETCH(Vector2D, a);
    QFETCH(Vector2D, b);
    QFETCH(double, expected);
    QVERIFY(near(::pointToLineDistance(p, a, b), expected));
}

void TestGeometry::validateTransform_data()
{
    QTest::addColumn<QTransform>("input");
    QTest::addColumn<QTransform>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double minScale = 9.999999974752427e-7;
    QTest::newRow("NaN") << QTransform(1, 0, 0, 0, nan, 0, 5, 5, 1) << QTransform();
    QTest::newRow("infinite translation") << QTransform(1, 0, 0, 0, 1, 0, inf, 0, 1) << QTransform();
    // A vanished x scale resets the whole scale and rotation part, so the y scale of 3 is lost as
    // well, while the translation (7, 8) is kept.
    QTest::newRow("zero x scale") << QTransform(0, 0, 0, 0, 3, 0, 7, 8, 1)
                                  << QTransform(1, 0, 0, 0, 1, 0, 7, 8, 1);
    QTest::newRow("huge") << QTransform(1e7, 0, 0, 0, 1e7, 0, 1, 2, 1)
                          << QTransform(2147483, 0, 0, 0, 2147483, 0, 1, 2, 1);
    QTest::newRow("tiny") << QTransform::fromScale(1e-9, 1e-9)
                          << QTransform::fromScale(minScale, minScale);
    // The projective elements are reset without dividing by the old m33 of 1.5: the scale stays 2
    // and the translation (3, 4).
    QTest::newRow("projective dropped") << QTransform(2, 0, 0.01, 0, 2, 0.02, 3, 4, 1.5)
                                        << QTransform(2, 0, 0, 0, 2, 0, 3, 4, 1);
    QTest::newRow("ordinary untouched") << QTransform().rotate(30).scale(2, 3).translate(5, 6)
                                        << QTransform().rotate(30).scale(2, 3).translate(5, 6);
}

void TestGeometry::validateTransform()
{
    QFETCH(QTransform, input);
    QFETCH(QTransform, expected);
    const QTransform t = ::validateTransform(input);
    COMPARE_TRANSFORM(t, expected);
}

void TestGeometry::transformIsInverted()
{
    QVERIFY(::transformIsInverted(QTransform::fromScale(-1, 1)));
    // Two mirrored axes make a half turn with determinant +1, so this is not inverted; neither is
    // the zero determinant below.
    QVERIFY(!::transformIsInverted(QTransform::fromScale(-1, -1)));
    QVERIFY(!::transformIsInverted(QTransform::fromScale(0, 1)));
}

void TestGeometry::decomposition()
{
    // scale, then rotate, then move: the order the scene items build it in.
    QTransform t = QTransform::fromScale(2, 3);
    // QTransform applies the left factor first, so multiplying from the right appends a step. The
    // translation comes last and is neither scaled nor rotated.
    t *= QTransform().rotate(30);
    t *= QTransform::fromTranslate(10, -4);

    QVERIFY(near(xScale(t), 2));
    QVERIFY(near(yScale(t), 3));
    COMPARE_TRANSFORM(::translation(t), QTransform::fromTranslate(10, -4));
    COMPARE_TRANSFORM(::scale(t), QTransform::fromScale(2, 3));
    COMPARE_TRANSFORM(::rotation(t), QTransform().rotate(30));
    COMPARE_TRANSFORM(::rotationAndScale(t) * ::translation(t), t);
    COMPARE_TRANSFORM(::orthoNormalize(t), QTransform().rotate(30) * QTransform::fromTranslate(10, -4));
    // Taking the scale out leaves rotation followed by translation.
    COMPARE_TRANSFORM(::translationAndRotation(t), QTransform().rotate(30) * QTransform::fromTranslate(10, -4));
    // The rotation is taken out from the front, which separates cleanly
    // when the scale is uniform.
    QTransform u = QTransform::fromScale(2, 2) * QTransform().rotate(-70) * QTransform::fromTranslate(3, 1);
    // A uniform scale commutes with the rotation, so undoing the rotation in front of scale *
    // rotation * translation leaves scale * translation.
    COMPARE_TRANSFORM(::scaleAndTranslation(u), QTransform::fromScale(2, 2) * QTransform::fromTranslate(3, 1));

    const Vector2D up = upVector(t);
    // Vector2D::rotate takes radians, while QTransform::rotate above takes degrees.
    const Vector2D expectedUp = Vector2D::up().rotate(qDegreesToRadians(30.0));
    QVERIFY2(near(up, expectedUp), qPrintable(str(up)));
    QVERIFY(near(up.length(), 1));
}

void TestGeometry::singularDecompositionKeepsTransform()
{
    // The x scale of 0 makes the determinant 0, so there is no inverse to split the matrix with;
    // both helpers must hand back their input.
    const QTransform t(0, 0, 0, 0, 2, 0, 5, 6, 1);
    COMPARE_TRANSFORM(::scaleAndTranslation(t), t);
    COMPARE_TRANSFORM(::translationAndRotation(t), t);
}

QTEST_GUILESS_MAIN(TestGeometry)
#include "tst_geometry.moc"
