/*
 * Checks a layout that places widgets in lines and starts a new line when the next one doesn't
 * fit. The placement rows give item sizes and a width, and compare both the height the layout asks
 * for and the rectangles it hands out. Other checks cover hidden items, insertion at odd indexes,
 * and the size hints for both directions. The layout is driven directly through setGeometry, so no
 * window is shown.
 */
#include "framework/widgets/flowlayout.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

namespace {
// A widget with a freely chosen preferred size. Its minimum hint is invalid, so it puts no lower
// limit on what the layout may give it, and a test that needs a minimum has to set one explicitly.
class Sized : public QWidget
{
public:
    Sized(int w, int h)
        : hint(w, h)
    {
    }
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return QSize(); }
    QSize hint;
};

using Sizes = QList<QSize>;
using Rects = QList<QRect>;
} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void hiddenAndInsertion();
    void sizes_data();
    void sizes();
};

void TestFlowLayout::placement_data()
{
    QTest::addColumn<Sizes>("items");
    QTest::addColumn<int>("width");
    QTest::addColumn<Rects>("expected");
    QTest::addColumn<int>("height");
    // With a spacing of 10 the second item ends at 40 + 10 + 40 = 90 and fits into 100. The third
    // would end at 140, so it starts a line at 20 + 10 = 30, and the total height is 50.
    QTest::newRow("wrap third")
        << Sizes{{40, 20}, {40, 20}, {40, 20}} << 100
        << Rects{{0, 0, 40, 20}, {50, 0, 40, 20}, {0, 30, 40, 20}} << 50;
    // Items are stretched to the height of their line: the first one asks for 20 and gets 35.
    QTest::newRow("line height of the tallest")
        << Sizes{{40, 20}, {30, 35}} << 100 << Rects{{0, 0, 40, 35}, {50, 0, 30, 35}} << 35;
    // An item wider than the layout is reduced to the full 100 instead of running over the edge.
    // It fills its line, so the next one goes to 30.
    QTest::newRow("too wide is cut, next on new line")
        << Sizes{{150, 20}, {40, 20}} << 100 << Rects{{0, 0, 100, 20}, {0, 30, 40, 20}} << 50;
    // No height at the start of a line: no room, and the next item stays put.
    QTest::newRow("zero height first") << Sizes{{30, 0}, {40, 20}} << 100
                                       << Rects{{0, 0, -1, -1}, {0, 0, 40, 20}} << 20;
}

void TestFlowLayout::placement()
{
    QFETCH(Sizes, items);
    QFETCH(int, width);
    QFETCH(Rects, expected);
    QFETCH(int, height);
    QWidget host;
    auto* layout = new FlowLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QList<QWidget*> widgets;
    for (const QSize& size : items) {
        auto* widget = new Sized(size.width(), size.height());
        layout->addWidget(widget);
        widgets.append(widget);
    }
    // The height is asked for before any geometry is set, so it has to come from the given width
    // alone. It must agree with the placement that follows.
    QCOMPARE(layout->heightForWidth(width), height);
    layout->setGeometry(QRect(0, 0, width, 200));
    for (int i = 0; i < widgets.size(); ++i) {
        const QRect rect = layout->itemAt(i)->geometry();
        // A negative width in the expected data marks an item that gets no room. Its exact
        // rectangle is left open, it just has to be empty.
        if (expected[i].width() < 0)
            QVERIFY(rect.isEmpty()); // no room given
        else
            QCOMPARE(rect, expected[i]);
    }
}

void TestFlowLayout::hiddenAndInsertion()
{
    QWidget host;
    auto* layout = new FlowLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* a = new Sized(40, 20);
    auto* hidden = new Sized(40, 20);
    auto* b = new Sized(40, 20);
    layout->addWidget(a);
    layout->addWidget(hidden);
    layout->addWidget(b);
    // Hiding must be explicit. The host is never shown, so the other two are not visible either,
    // yet they still take part in the layout.
    hidden->hide();
    layout->setGeometry(QRect(0, 0, 100, 100));
    QCOMPARE(b->geometry(), QRect(50, 0, 40, 20)); // the hidden one takes no room

    // An index past the end appends instead of corrupting the list.
    auto* late = new Sized(10, 10);
    layout->insertWidget(99, late);
    QCOMPARE(layout->count(), 4);
    QCOMPARE(layout->itemAt(3)->widget(), late);
    QCOMPARE(late->parentWidget(), &host);
    auto* first = new Sized(10, 10);
    layout->insertWidget(0, first);
    QCOMPARE(layout->itemAt(0)->widget(), first);
    auto* appended = new Sized(10, 10);
    // A negative index appends too. Five items are in the layout by now, so the new one lands at
    // 5.
    layout->insertWidget(-1, appended);
    QCOMPARE(layout->itemAt(5)->widget(), appended);
    // Indexes outside the list give null for looking up and for taking, which is how callers of a
    // Qt layout detect the end.
    QVERIFY(!layout->itemAt(6));
    QVERIFY(!layout->takeAt(-1));
}

void TestFlowLayout::sizes_data()
{
    QTest::addColumn<bool>("expanding");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<QSize>("minimum");
    // Margins 1, 2, 3, 4: plus (4, 6).
    QTest::newRow("horizontal") << true << int(Qt::Horizontal) << false << QSize(84, 31) << QSize(44, 31);
    // The widest item gives 40 + 4 = 44, and the heights add up to 20 + 25 + 6 = 51 with no
    // spacing counted. The horizontal row above does count it: 40 + 10 + 30 + 4 = 84.
    QTest::newRow("vertical") << true << int(Qt::Vertical) << false << QSize(44, 51) << QSize(44, 31);
    QTest::newRow("not expanding: minimum") << false << int(Qt::Horizontal) << false << QSize(44, 31)
                                            << QSize(44, 31);
    // With no items the hint is just the margins, while the minimum is one less in each direction:
    // (4, 6) added to an invalid size of (-1, -1) gives (3, 5).
    QTest::newRow("empty") << true << int(Qt::Horizontal) << true << QSize(4, 6) << QSize(3, 5);
}

void TestFlowLayout::sizes()
{
    QFETCH(bool, expanding);
    QFETCH(int, direction);
    QFETCH(bool, empty);
    QFETCH(QSize, hint);
    QFETCH(QSize, minimum);
    QWidget host;
    auto* layout = new FlowLayout(&host);
    layout->setContentsMargins(1, 2, 3, 4);
    layout->setSpacing(10);
    layout->setExpanding(expanding);
    layout->setDirection(Qt::Orientation(direction));
    if (!empty) {
        auto* a = new Sized(40, 20);
        auto* b = new Sized(30, 25);
        // The minimum sizes must be set by hand because Sized reports none. The layout's minimum
        // is the larger of each side plus margins, 40 + 4 and 25 + 6, which is also the hint when
        // it isn't expanding.
        a->setMinimumSize(40, 20);
        b->setMinimumSize(30, 25);
        layout->addWidget(a);
        layout->addWidget(b);
    }
    QCOMPARE(layout->sizeHint(), hint);
    QCOMPARE(layout->minimumSize(), minimum);
    if (empty)
        QCOMPARE(layout->heightForWidth(100), 6);
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
