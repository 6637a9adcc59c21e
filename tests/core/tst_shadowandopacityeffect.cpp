/*
 * Checks a graphics effect that draws a widget together with a shifted grey shadow. The tests go
 * from plain state to pixels: the setters and their signals, then the rectangle the effect claims,
 * then a real rendering of a widget that wears it. Each slot ending in _data fills a table, and Qt
 * Test runs the slot of the same name once per row.
 */
#include "framework/core/shadowandopacityeffect.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

class TestShadowAndOpacityEffect : public QObject
{
    Q_OBJECT

private slots:
    void opacityClampsAndSignalsOnce_data();
    void opacityClampsAndSignalsOnce();
    void boundingRect_data();
    void boundingRect();
    void drawing_data();
    void drawing();
};

void TestShadowAndOpacityEffect::opacityClampsAndSignalsOnce_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("above") << 1.5 << 1.0;
    QTest::newRow("below") << -0.2 << 0.0;
    QTest::newRow("inside") << 0.4 << 0.4;
}

void TestShadowAndOpacityEffect::opacityClampsAndSignalsOnce()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    ShadowAndOpacityEffect effect;
    // 0.7 differs from the stored value of every row, so the next call is a real change and must
    // signal exactly once.
    effect.setOpacity(0.7);
    QSignalSpy spy(&effect, &ShadowAndOpacityEffect::opacityChanged);
    effect.setOpacity(value);
    QCOMPARE(effect.opacity(), stored);
    QCOMPARE(spy.count(), 1);
    // For the "above" row 1.0 is stored by now, so 1.5 must count as no change; comparing before
    // clamping would signal again.
    effect.setOpacity(value);
    QCOMPARE(spy.count(), 1);

    QSignalSpy offsetSpy(&effect, &ShadowAndOpacityEffect::offsetChanged);
    // (8, 8) is the offset a new effect starts with, so setting it is no change.
    effect.setOffset(QPointF(8, 8));
    QCOMPARE(offsetSpy.count(), 0);
    effect.setXOffset(0);
    // A purely relative comparison would never take 1e-13 for 0, hence the absolute tolerance. The
    // one signal counted below comes from setXOffset().
    effect.setOffset(QPointF(1e-13, 8)); // equal to 0 within the absolute tolerance
    QCOMPARE(offsetSpy.count(), 1);
    QCOMPARE(effect.offset(), QPointF(0, 8));
}

void TestShadowAndOpacityEffect::boundingRect_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("default offset") << QPointF(8, 8) << 0.0 << QRectF(0, 0, 108, 58);
    QTest::newRow("blur, no offset") << QPointF(0, 0) << 4.0 << QRectF(-4, -4, 108, 58);
    // The shadow spans x from -5 - 2 = -7 to 95 + 2 = 97 and y from -2 to 52. United with the 100
    // x 50 source that gives x from -7 to 100 and y from -2 to 52: 107 x 54.
    QTest::newRow("negative offset and blur") << QPointF(-5, 0) << 2.0 << QRectF(-7, -2, 107, 54);
}

void TestShadowAndOpacityEffect::boundingRect()
{
    QFETCH(QPointF, offset);
    QFETCH(double, radius);
    QFETCH(QRectF, expected);
    ShadowAndOpacityEffect effect;
    effect.setOffset(offset);
    effect.setBlurRadius(radius);
    QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 100, 50)), expected);
}

void TestShadowAndOpacityEffect::drawing_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QColor>("inside");
    QTest::addColumn<QColor>("shadowArea");
    // A sharp grey copy at alpha 180 lies 8 px right and down of the widget.
    QTest::newRow("default shadow") << QPointF(8, 8) << 1.0 << QColor(255, 0, 0) << QColor(63, 63, 63, 180);
    // Without offset and blur only the source is drawn, at the opacity.
    QTest::newRow("source only") << QPointF(0, 0) << 0.5 << QColor(255, 0, 0, 128) << QColor(0, 0, 0, 0);
}

void TestShadowAndOpacityEffect::drawing()
{
    QFETCH(QPointF, offset);
    QFETCH(double, opacity);
    QFETCH(QColor, inside);
    QFETCH(QColor, shadowArea);

    QWidget parent;
    parent.resize(60, 60);
    parent.setAutoFillBackground(false);
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 10, 20, 20);
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, Qt::red);
    child->setPalette(palette);
    auto* effect = new ShadowAndOpacityEffect(child);
    effect->setOffset(offset);
    effect->setOpacity(opacity);
    child->setGraphicsEffect(effect);

    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground the parent paints nothing itself, so pixels outside the child
    // and its shadow stay transparent.
    parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The child covers 10 to 29 in both directions and the default shadow 18 to 37. So (15, 15)
    // shows the child alone and (35, 35) the shadow alone.
    const QColor centre = image.pixelColor(15, 15);
    QVERIFY2(qAbs(centre.alpha() - inside.alpha()) <= 2 && centre.red() >= 250, qPrintable(centre.name(QColor::HexArgb)));
    const QColor shadow = image.pixelColor(35, 35);
    QVERIFY2(qAbs(shadow.alpha() - shadowArea.alpha()) <= 2, qPrintable(shadow.name(QColor::HexArgb)));
    // A fully transparent pixel carries no meaningful colour, so red is compared only where a
    // shadow is expected.
    if (shadowArea.alpha() > 0)
        QVERIFY(qAbs(shadow.red() - shadowArea.red()) <= 2);
}

QTEST_MAIN(TestShadowAndOpacityEffect)
#include "tst_shadowandopacityeffect.moc"
