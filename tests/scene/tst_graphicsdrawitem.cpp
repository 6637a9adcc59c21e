/*
 * Checks a drawing made of strokes: the byte format of one stroke and of a list, which points and
 * eraser segments meet a stroke, how arrow wings widen the bounds, and when a locked item can be
 * picked. Small helpers build strokes of known geometry and stream them under a fixed format
 * version, which the tests' byte offsets and hand-written records rely on. Most tests work on a
 * bare item on the stack; those about selection and locking put one in a scene. The stroke types
 * have to be registered before the list is read back from a variant.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <cmath>

using Stroke = GraphicsDrawItem::Stroke;

namespace {

// Gives a path of four elements: a move, then one curve whose control points lie at one and two
// thirds of the way, so that it runs straight. From (0, 0) to (9, 9) they are (3, 3) and (6, 6).
Stroke lineStroke(QPointF from, QPointF to, double width = 4, int style = 0)
{
    Stroke stroke;
    stroke.color = Qt::red;
    stroke.width = width;
    stroke.point = from;
    stroke.started = true;
    stroke.style = style;
    stroke.path.moveTo(from);
    // A straight cubic, as the toolbar makes them.
    stroke.path.cubicTo(from + (to - from) / 3, from + (to - from) * 2 / 3, to);
    return stroke;
}

// The path stays empty, so `point` and `width` alone say where the dot is and how large. Tests
// using it cover strokes without any path element.
Stroke dot(QPointF at, double width)
{
    Stroke stroke;
    stroke.color = Qt::blue;
    stroke.width = width;
    stroke.point = at;
    stroke.started = true;
    return stroke;
}

QByteArray streamed(const Stroke& stroke)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Qt's stream format depends on this version. The readers of these bytes set the same one,
    // otherwise fields could differ in size or layout.
    out.setVersion(QDataStream::Qt_5_15);
    out << stroke;
    return bytes;
}

} // namespace

class TestGraphicsDrawItem : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test. A variant's custom type is found again by name
    // when it is read, which needs the registration.
    void initTestCase() { registerDrawItemMetaTypes(); }
    void recordRoundTrip();
    void oldRecordWithoutVersion();
    void listThroughVariant();
    void dotHitWithinHalfWidth_data();
    void dotHitWithinHalfWidth();
    void arrowWings_data();
    void arrowWings();
    void hitTestSelectedOrNot();
    void lockedUnselectedNotPickable();
    void eraser_data();
    void eraser();
    void updateBoundsWithoutStrokes();
    void countsAndPathsBeyondTheirBytes_data();
    void countsAndPathsBeyondTheirBytes();
};

void TestGraphicsDrawItem::recordRoundTrip()
{
    Stroke stroke = lineStroke(QPointF(1, 2), QPointF(30, 40), 7, GraphicsDrawItem::Arrow);
    const QByteArray bytes = streamed(stroke);
    // A record opens with the marker byte 100. A record without it opens with a QColor, whose
    // first byte is its small colour spec number, so the first byte tells the two apart.
    QCOMPARE(qint8(bytes.at(0)), qint8(100));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_15);
    Stroke read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(read.started);
    QCOMPARE(read, stroke);
    // A byte left over here would shift the start of the next stroke in a list.
    QVERIFY(in.atEnd());
}

void TestGraphicsDrawItem::oldRecordWithoutVersion()
{
    const Stroke stroke = lineStroke(QPointF(0, 0), QPointF(10, 0), 3);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        // The older layout has neither marker nor style, so the style must read as 0. The number
        // behind it stands for whatever data follows: a reader that looked for a style here would
        // swallow it.
        out << stroke.color << stroke.width << stroke.path << stroke.point << qint32(12345);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_15);
    Stroke read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.style, 0);
    QCOMPARE(read.color, stroke.color);
    QCOMPARE(read.path, stroke.path);
    QCOMPARE(read.point, stroke.point);
    QVERIFY(read.started);
    // The stream stands right after the point.
    qint32 next = 0;
    in >> next;
    QCOMPARE(next, 12345);
}

void TestGraphicsDrawItem::listThroughVariant()
{
    // The stroke list travels in variants under the name other files use.
    const QList<Stroke> strokes{lineStroke(QPointF(0, 0), QPointF(5, 5)), dot(QPointF(3, 3), 6)};
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << QVariant::fromValue(strokes);
    }
    // QVariant writes the name of a custom type into its stream, so this name is part of the
    // stored format and must not change.
    QVERIFY(bytes.contains("QList<GraphicsDrawItem::Stroke>"));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    QVariant value;
    in >> value;
    QCOMPARE(value.value<QList<Stroke>>(), strokes);
}

void TestGraphicsDrawItem::dotHitWithinHalfWidth_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");
    QTest::newRow("centre") << QPointF(10, 10) << true;
    // The dot reaches half its width, 5, from (10, 10): x 15 is still on it and 15.5 is not. The
    // last row lies 9 away and would hit only if the whole width were taken as the radius.
    QTest::newRow("on half the width") << QPointF(15, 10) << true;
    QTest::newRow("beyond half the width") << QPointF(15.5, 10) << false;
    QTest::newRow("within the width only") << QPointF(10, 19) << false;
}

void TestGraphicsDrawItem::dotHitWithinHalfWidth()
{
    QFETCH(QPointF, point);
    QFETCH(bool, hit);
    GraphicsDrawItem drawing;
    drawing.setStrokes({dot(QPointF(10, 10), 10)});
    QCOMPARE(drawing.hitTest(point), hit);
    // The eraser treats a dot the same way, for a pointer segment too.
    QCOMPARE(drawing.strokeIntersectingLine(point, point), hit ? 0 : -1);
}

void TestGraphicsDrawItem::arrowWings_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("width");
    // A last segment shorter than the width takes its direction from the one
    // before; a direction from a segment of no length leaves the wings on
    // the tip.
    QTest::newRow("long last segment") << QList<QPointF>{QPointF(0, 0), QPointF(100, 0)} << 4.0;
    QTest::newRow("short last segment") << QList<QPointF>{QPointF(0, 0), QPointF(100, 0), QPointF(102, 0)} << 10.0;
    // QPainterPath drops the second curve, because all its points equal the current position. The
    // path ends with the long first segment, and the wings follow its direction.
    QTest::newRow("zero-length last segment")
        << QList<QPointF>{QPointF(0, 0), QPointF(100, 0), QPointF(100, 0)} << 10.0;
    QTest::newRow("only a zero-length segment") << QList<QPointF>{QPointF(100, 0), QPointF(100, 0)} << 10.0;
}

void TestGraphicsDrawItem::arrowWings()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, width);
    Stroke stroke;
    stroke.width = width;
    stroke.started = true;
    stroke.style = GraphicsDrawItem::Arrow;
    if (points.first() == points.last() && points.size() == 2) {
        // QPainterPath drops a curve of no length; only damaged data holds
        // one, so it is read from a stream.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // QPainterPath's stream layout: the element count, type and coordinates of each
            // element (0 moves, 2 starts a curve, 3 continues it), the start of the current
            // subpath and the fill rule. Writer and reader both keep the default stream version,
            // so they agree.
            out << qint32(4);
            const QPointF p = points.first();
            for (int type : {0, 2, 3, 3})
                out << qint32(type) << p.x() << p.y();
            out << qint32(0) << qint32(Qt::OddEvenFill);
        }
        QDataStream in(bytes);
        in >> stroke.path;
        QCOMPARE(stroke.path.elementCount(), 4);
    } else {
        stroke.path.moveTo(points.first());
        for (int i = 1; i < points.size(); ++i) {
            const QPointF a = points.at(i - 1), b = points.at(i);
            stroke.path.cubicTo(a + (b - a) / 3, a + (b - a) * 2 / 3, b);
        }
    }
    const QRectF extra = GraphicsDrawItem::strokeStyleExtraBounds(stroke);
    QVERIFY(extra.isValid());
    // Scaling a direction of no length to unit length divides by zero; this catches a NaN or
    // infinity that reaches the bounds.
    QVERIFY(std::isfinite(extra.width()) && std::isfinite(extra.height()));
    const QPointF tip = points.last();
    // True only for the row of two equal points. The row whose last segment has no length starts
    // at (0, 0) and still has a direction.
    const bool zeroLength = points.first() == tip;
    if (zeroLength) {
        // Wings on the tip: only the width around it.
        QCOMPARE(extra, QRectF(tip, tip).adjusted(-width, -width, width, width));
    } else {
        // Direction along +x: the wings point back at ±2.4 radians.
        const double reach = 2.5 * width;
        // For width 4 the reach is 10 and the lower wing ends near (92.6, 6.75). Widened by the
        // width, the bounds start at x 88.6 and span y -10.75 to 10.75.
        const QPointF wing(tip.x() + reach * std::cos(2.4), tip.y() + reach * std::sin(2.4));
        QVERIFY(qAbs(extra.left() - (wing.x() - width)) < 1e-6);
        QVERIFY(qAbs(extra.bottom() - (wing.y() + width)) < 1e-6);
        QVERIFY(qAbs(extra.top() - (tip.y() - reach * std::sin(2.4) - width)) < 1e-6);
    }
    GraphicsDrawItem drawing;
    drawing.setStrokes({stroke});
    QVERIFY(drawing.boundingRect().isValid());
    // Graphics View expects an item to paint inside its bounding rectangle, so the wings have to
    // be part of it.
    QVERIFY(drawing.boundingRect().contains(extra));
}

void TestGraphicsDrawItem::hitTestSelectedOrNot()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    // Declared last, so that it is destroyed before the handler and the commands it was built on.
    // The scene owns the items added to it, which is why the test deletes nothing.
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* drawing = new GraphicsDrawItem();
    drawing->setId(1);
    drawing->setStrokes({lineStroke(QPointF(0, 0), QPointF(100, 0), 10)});
    scene.addItem(drawing, false);
    // Half the width of 10 counts, so 4.9 from the line hits and 5.5 misses. Once the drawing is
    // selected, even the point 30 away hits.
    QVERIFY(drawing->hitTest(QPointF(50, 4.9)));
    QVERIFY(!drawing->hitTest(QPointF(50, 5.5)));
    QVERIFY(!drawing->hitTest(QPointF(50, 30)));
    drawing->setSelected(true);
    QVERIFY(drawing->hitTest(QPointF(50, 30)));
}

void TestGraphicsDrawItem::lockedUnselectedNotPickable()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* drawing = new GraphicsDrawItem();
    drawing->setId(1);
    drawing->setStrokes({dot(QPointF(0, 0), 4)});
    scene.addItem(drawing, false);
    QCOMPARE(int(drawing->interactFlags()), int(GraphicsItem::Pickable | GraphicsItem::Selectable));
    drawing->setLocked(true);
    QCOMPARE(int(drawing->interactFlags()), 0);
    // Locking takes both flags away only while the item is unselected; a selected one gets them
    // back though it is still locked.
    drawing->setSelected(true);
    QCOMPARE(int(drawing->interactFlags()), int(GraphicsItem::Pickable | GraphicsItem::Selectable));
}

void TestGraphicsDrawItem::eraser_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<int>("index");
    // Two horizontal strokes at y 0 (older) and y 40.
    QTest::newRow("between both") << QPointF(50, 15) << QPointF(60, 25) << -1;
    // The segment crosses both strokes and the lower index is returned, so one call names one
    // stroke.
    QTest::newRow("across both, older first") << QPointF(50, -20) << QPointF(50, 60) << 0;
    QTest::newRow("across the newer only") << QPointF(50, 30) << QPointF(50, 60) << 1;
    // The stroke at y 40 is 6 wide and covers y 37 to 43. The segment stops on its edge without
    // reaching the centre line, and that counts.
    QTest::newRow("ending near the newer") << QPointF(50, 20) << QPointF(50, 37) << 1;
    QTest::newRow("beside both") << QPointF(150, -20) << QPointF(150, 60) << -1;
}

void TestGraphicsDrawItem::eraser()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(int, index);
    GraphicsDrawItem drawing;
    drawing.setStrokes({lineStroke(QPointF(0, 0), QPointF(100, 0), 6), lineStroke(QPointF(0, 40), QPointF(100, 40), 6)});
    QCOMPARE(drawing.strokeIntersectingLine(a, b), index);
}

void TestGraphicsDrawItem::updateBoundsWithoutStrokes()
{
    GraphicsDrawItem drawing;
    drawing.setBoundingRect(QRectF(5, 5, 50, 50));
    // Without strokes there is nothing to measure, so the rectangle set by hand stays. The same
    // holds after the last stroke is erased below.
    drawing.updateBounds();
    QCOMPARE(drawing.boundingRect(), QRectF(5, 5, 50, 50));
    drawing.setStrokes({dot(QPointF(0, 0), 2)});
    QCOMPARE(drawing.boundingRect(), QRectF(-2, -2, 5, 5));
    drawing.eraseStroke(0);
    QVERIFY(drawing.isEmpty());
    QCOMPARE(drawing.boundingRect(), QRectF(-2, -2, 5, 5));
}

void TestGraphicsDrawItem::countsAndPathsBeyondTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fits");
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << QList<Stroke>{lineStroke(QPointF(0, 0), QPointF(9, 9)), dot(QPointF(1, 1), 3)};
    }
    QTest::newRow("sound") << good << true;
    // The first stroke is still whole here, only the second lacks its end.
    QTest::newRow("cut short") << good.left(good.size() - 3) << false;
    QByteArray hugeCount = good;
    // The count is stored with its high byte first, so 2 becomes 0x7f000002 strokes, far more than
    // the bytes could hold.
    hugeCount[0] = char(0x7f);
    QTest::newRow("count beyond the bytes") << hugeCount << false;
    // The first stroke's path count sits after count (4), version (1),
    // colour (11) and width (8).
    QByteArray hugePath = good;
    // Byte 24 is the high byte of the path's element count: 4 turns into 0x40000004.
    hugePath[24] = char(0x40);
    QTest::newRow("path beyond the bytes") << hugePath << false;
}

void TestGraphicsDrawItem::countsAndPathsBeyondTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fits);
    QDataStream probe(bytes);
    probe.setVersion(QDataStream::Qt_5_15);
    QCOMPARE(GraphicsDrawItem::strokeListFits(probe), fits);

    // The two calls start at different places: the check above begins at the count, while this
    // reader takes a count already read and a stream standing behind it.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 count = 0;
    in >> count;
    QList<Stroke> strokes;
    QCOMPARE(GraphicsDrawItem::readCheckedStrokes(in, count, strokes), fits);
    // All or nothing: a list that fails leaves no strokes behind, not even the sound first one of
    // the shortened data.
    QCOMPARE(strokes.size(), fits ? 2 : 0);
}

QTEST_MAIN(TestGraphicsDrawItem)
#include "tst_graphicsdrawitem.moc"
