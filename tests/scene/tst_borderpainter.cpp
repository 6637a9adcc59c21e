#include "app/scene/borderpainter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// The outline of an item drawn at any zoom: a line of the asked width in
// screen pixels along the mapped rectangle's edge, nothing inside, and the
// painter's transform as it was.
class TestBorderPainter : public QObject
{
    Q_OBJECT

private slots:
    void outline_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<double>("width");
        // A 20x20 rectangle at (10, 10) in item coordinates.
        QTest::newRow("unscaled") << QTransform() << 1.0;
        QTest::newRow("zoomed in, wide") << QTransform::fromScale(3, 3) << 2.0;
        QTest::newRow("zoomed out") << QTransform::fromScale(0.5, 0.5) << 1.0;
        QTest::newRow("moved and scaled") << QTransform(2, 0, 0, 2, 7, 5) << 1.0;
        QTest::newRow("mirrored") << QTransform(-2, 0, 0, 2, 100, 0) << 1.0;
        QTest::newRow("rotated") << QTransform().translate(50, 0).rotate(30) << 1.0;
    }
    void outline()
    {
        QFETCH(QTransform, transform);
        QFETCH(double, width);
        const QRectF rect(10, 10, 20, 20);
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(transform);
        borderpainter::drawOutline(&painter, rect, Qt::red, width);
        QCOMPARE(painter.transform(), transform);
        painter.end();

        const auto isRed = [&](QPointF point) {
            const QPoint pixel = point.toPoint();
            return image.rect().contains(pixel) && qRed(image.pixel(pixel)) > 200 && qGreen(image.pixel(pixel)) < 80;
        };
        // Each edge's middle, found on the screen line through it.
        const QPointF centre = transform.map(rect.center());
        for (const QPointF& edge : {QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()),
                                    QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom())}) {
            const QPointF onScreen = transform.map(edge);
            const QPointF step = (onScreen - centre) / std::max(1.0, QLineF(centre, onScreen).length());
            // A slanted line of single pixels is found among the
            // neighbours of the points across it.
            bool found = false;
            for (double d = -2; d <= 2 && !found; d += 0.5) {
                for (const QPointF& near : {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(-1, 0), QPointF(0, -1)})
                    found = found || isRed(onScreen + step * d + near);
            }
            QVERIFY2(found, qPrintable(QStringLiteral("no outline at %1,%2").arg(onScreen.x()).arg(onScreen.y())));
        }
        QVERIFY(!isRed(centre));
        if (transform.type() <= QTransform::TxScale) {
            // As thick as asked, not thicker: a pixel-aligned strip.
            const QRect mapped = transform.mapRect(rect).toRect();
            int thickness = 0;
            for (int y = mapped.top() - 3; y <= mapped.top() + 3; ++y)
                thickness += isRed(QPointF(mapped.center().x(), y)) ? 1 : 0;
            QCOMPARE(thickness, int(width));
        }
    }

    // The strips are whole pixels: an antialiased painter paints the same
    // pixels as an aliased one, and keeps its hint.
    void antialiasingChangesNoPixel_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QColor>("color");
        QTest::newRow("opaque, fractional edges") << QTransform(1.37, 0, 0, 1.37, 3.3, 2.6) << QColor(Qt::red);
        QTest::newRow("translucent") << QTransform::fromScale(2.5, 2.5) << QColor(0, 0, 255, 90);
        QTest::newRow("zoomed out") << QTransform::fromScale(0.3, 0.3) << QColor(10, 200, 30, 200);
    }
    void antialiasingChangesNoPixel()
    {
        QFETCH(QTransform, transform);
        QFETCH(QColor, color);
        const auto draw = [&](bool antialiased) {
            QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(240, 230, 200));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, antialiased);
            painter.setTransform(transform);
            borderpainter::drawOutline(&painter, QRectF(10.4, 10.7, 20.3, 19.9), color, 2.0);
            [&] { QCOMPARE(painter.testRenderHint(QPainter::Antialiasing), antialiased); }();
            return image;
        };
        QVERIFY(draw(true) == draw(false));
    }
};

QTEST_MAIN(TestBorderPainter)
#include "tst_borderpainter.moc"
