/*
 * Checks where content and bars may be placed over the canvas. The data-driven tests fill a layout
 * by hand and pass it to static functions that compute a rectangle from it alone. The remaining
 * tests build widgets and go through a handler, which gathers such a layout from the current
 * widgets at each call; they change the widgets between calls to show that nothing old is kept.
 */
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/toolbars/drawtoolbar.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/widgets/toolbar.h"
#include "tests/view/testutil_view.h"

#include <QFrame>
#include <QtTest>

using Layout = OverlayLayoutHandler::Layout;
using Bar = OverlayLayoutHandler::Bar;

// Lets a layout be a column of test data; it has to stand before the first addColumn or QFETCH of
// that type.
Q_DECLARE_METATYPE(OverlayLayoutHandler::Layout)

namespace {
// Sets only the canvas; header, fade mode and bars keep their defaults, which the rows treat as
// taking no room.
Layout canvas(int width, int height, QPoint pos = QPoint(0, 0))
{
    Layout layout;
    layout.canvas = QSize(width, height);
    layout.canvasPos = pos;
    return layout;
}

// Both corners lie inside the rectangle: 800 by 600 at the origin ends at 799, 599, not at 800,
// 600.
QRect corners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

const Bar absent;
// Always present, even with a reserve of 0. That differs from an absent bar, which leaves the edge
// to the next one in line.
Bar bar(int reserve)
{
    return {true, reserve};
}
} // namespace

class tst_OverlayLayoutHandler : public QObject
{
    Q_OBJECT

private slots:
    void overlayRect_data();
    void overlayRect();
    void bottomBarRect_data();
    void bottomBarRect();
    void barReserveCountsOffsetEitherWay();
    void readsTheWindowAtEachCall();
    void readsTheCanvasDrawingAndSlideshow();
};

void tst_OverlayLayoutHandler::overlayRect_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QRect>("expected");

    // A header only takes room while it floats over the canvas.
    for (const auto& [name, mode, floats] :
         {std::tuple{"unset", OverlayLayoutHandler::Unset, false}, {"always", OverlayLayoutHandler::Always, false},
          {"never", OverlayLayoutHandler::Never, false}, {"mouse over", OverlayLayoutHandler::MouseOver, true},
          {"mouse move", OverlayLayoutHandler::MouseMove, true}}) {
        // The header is 30 high in all five rows, so the mode alone decides whether the top is 30
        // or 0.
        Layout layout = canvas(800, 600);
        layout.headerHeight = 30;
        layout.fadeMode = mode;
        QTest::addRow("header %s", name) << layout << corners(0, floats ? 30 : 0, 799, 599);
    }

    {
        // Content 40 high, 10 above the edge.
        Layout layout = canvas(800, 600);
        layout.headerHeight = 30;
        layout.fadeMode = OverlayLayoutHandler::MouseOver;
        // Top and bottom are cut independently: the header moves the top to 30, and the reserve of
        // 40 + 10 moves the bottom from 599 to 549.
        layout.slideshowControls = bar(50);
        QTest::addRow("floating header and slideshow") << layout << corners(0, 30, 799, 549);
    }

    // Only one bar sits along the bottom edge: the main toolbar before the
    // slideshow controls before the drawing toolbar.
    const struct
    {
        const char* name;
        Bar main, slideshow, drawing;
        // The last free row: 599 less the reserve of the one bar that counts, so 599 - 20 = 579
        // with all three. In the last case the main toolbar reserves 0 but still comes first, so
        // the 70 of the drawing toolbar is not taken off.
        int bottom;
    } bars[] = {
        {"no bar", absent, absent, absent, 599},
        {"all three", bar(20), bar(50), bar(70), 579},
        {"slideshow and drawing", absent, bar(50), bar(70), 549},
        {"drawing only", absent, absent, bar(70), 529},
        {"main toolbar without content", bar(0), absent, bar(70), 599},
    };
    for (const auto& row : bars) {
        Layout layout = canvas(800, 600);
        layout.mainToolbar = row.main;
        layout.slideshowControls = row.slideshow;
        layout.drawToolbar = row.drawing;
        QTest::addRow("%s", row.name) << layout << corners(0, 0, 799, row.bottom);
    }
}

void tst_OverlayLayoutHandler::overlayRect()
{
    QFETCH(Layout, layout);
    QFETCH(QRect, expected);
    QCOMPARE(OverlayLayoutHandler::overlayRect(layout), expected);
}

void tst_OverlayLayoutHandler::bottomBarRect_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("expected");

    // Not at the origin, to tell the two coordinate systems apart: the rectangles of the drawing
    // and main toolbars start from the canvas's own corner, that of the slideshow controls is
    // moved by this position.
    const QPoint pos(5, 7);
    {
        // 801 / 2 = 400: the rightmost column belongs to no bar.
        Layout layout = canvas(801, 600, pos);
        layout.drawToolbar = bar(40);
        layout.slideshowControls = bar(40);
        QTest::addRow("drawing, slideshow: drawing") << layout << 0 << corners(0, 0, 399, 599);
        // The second half starts at 400 and is 400 wide; moved by 5 and 7, that gives 405 to 804
        // across and 7 to 606 down.
        QTest::addRow("drawing, slideshow: slideshow") << layout << 2 << corners(405, 7, 804, 606);
    }
    {
        Layout layout = canvas(800, 600, pos);
        layout.mainToolbar = bar(40);
        layout.slideshowControls = bar(40);
        // Index 1 expects the second half also when the drawing toolbar is absent.
        QTest::addRow("main, slideshow: main") << layout << 1 << corners(400, 0, 799, 599);
        QTest::addRow("main, slideshow: slideshow") << layout << 2 << corners(405, 7, 804, 606);
    }
    {
        // Three bars share 900 columns, 300 each. The canvas is at the origin here, so the
        // slideshow slot is not moved.
        Layout layout = canvas(900, 600);
        layout.drawToolbar = bar(40);
        layout.mainToolbar = bar(40);
        layout.slideshowControls = bar(40);
        QTest::addRow("three bars: drawing") << layout << 0 << corners(0, 0, 299, 599);
        QTest::addRow("three bars: main") << layout << 1 << corners(300, 0, 599, 599);
        QTest::addRow("three bars: slideshow") << layout << 2 << corners(600, 0, 899, 599);
        // An index below the first slot is answered with the first slot.
        QTest::addRow("three bars: negative index") << layout << -1 << corners(0, 0, 299, 599);
    }
    for (int index : {0, 1, 2}) {
        // A bar alone gets the whole row, whichever bar it is.
        Layout layout = canvas(800, 600, pos);
        // The order must match the indexes passed below: 0 drawing, 1 main, 2 slideshow.
        Bar* bars[] = {&layout.drawToolbar, &layout.mainToolbar, &layout.slideshowControls};
        *bars[index] = bar(40);
        const QPoint origin = index == OverlayLayoutHandler::SlideshowControlsIndex ? pos : QPoint(0, 0);
        QTest::addRow("alone: %d", index)
            << layout << index << corners(origin.x(), origin.y(), origin.x() + 799, origin.y() + 599);
    }
    // With no bar to divide the width by, the whole canvas is expected.
    QTest::addRow("no bar") << canvas(800, 600) << 1 << corners(0, 0, 799, 599);
    {
        // Narrower than the bars: empty slots, right edge left of the left.
        Layout layout = canvas(2, 600);
        layout.drawToolbar = bar(40);
        layout.mainToolbar = bar(40);
        layout.slideshowControls = bar(40);
        // 2 / 3 is 0 in whole numbers, so the slot starts at 0 and, being 0 wide, ends at -1.
        QTest::addRow("narrow: main") << layout << 1 << corners(0, 0, -1, 599);
    }
}

void tst_OverlayLayoutHandler::bottomBarRect()
{
    QFETCH(Layout, layout);
    QFETCH(int, index);
    QFETCH(QRect, expected);
    QCOMPARE(OverlayLayoutHandler::bottomBarRect(layout, index), expected);
}

void tst_OverlayLayoutHandler::barReserveCountsOffsetEitherWay()
{
    QWidget parent;
    Toolbar toolbar(&parent);
    // Measured rather than written as a number, since the height of an empty toolbar depends on
    // the style.
    const int content = toolbar.contentSize().height();
    for (int offset : {-10, 0, 10}) {
        toolbar.setProperty("yOffset", offset);
        // An offset of -10 and one of 10 both add 10 to the content height.
        QCOMPARE(OverlayLayoutHandler::barReserve(&toolbar), content + qAbs(offset));
    }
    // A missing toolbar is allowed and reserves nothing.
    QCOMPARE(OverlayLayoutHandler::barReserve(nullptr), 0);
}

// A window with the parts the handler looks for, placed by hand.
void tst_OverlayLayoutHandler::readsTheWindowAtEachCall()
{
    QWidget window;
    window.resize(820, 700);
    auto* header = new QWidget(&window);
    // The handler is given just the window, so the object names set in this test are what it can
    // tell the parts by.
    header->setObjectName(QStringLiteral("windowHeader"));
    header->setGeometry(0, 0, 820, 30);
    auto* content = new QFrame(&window);
    content->setGeometry(0, 30, 820, 670);
    auto* viewContainer = new QFrame(content);
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    // Lies inside the unnamed content frame, so it is not a direct child of the window.
    viewContainer->setGeometry(10, 20, 800, 600);

    int fadeMode = OverlayLayoutHandler::Always;
    // Declared after the window and so destroyed before it; the window, as its parent, would
    // otherwise try to delete an object on the stack.
    OverlayLayoutHandler handler(&window);
    QCOMPARE(handler.parent(), &window);
    // No source for the fade mode is set yet, and the header takes no room.
    QCOMPARE(handler.availableOverlayRect(), corners(0, 0, 799, 599));

    // Hands over a function, not a value: the mode changed on the next line has to show without
    // another call to the setter.
    handler.setFadeModeSource([&fadeMode] { return fadeMode; });
    fadeMode = OverlayLayoutHandler::MouseMove;
    QCOMPARE(handler.availableOverlayRect(), corners(0, 30, 799, 599));

    viewContainer->resize(700, 500);
    QCOMPARE(handler.availableOverlayRect(), corners(0, 30, 699, 499));
    // Moved by the container's position in its parent: 10 + 699 = 709 and 20 + 499 = 519. The
    // overlay rectangle above starts at 0 across instead.
    QCOMPARE(handler.availableBottomBarRect(OverlayLayoutHandler::SlideshowControlsIndex),
             corners(10, 20, 709, 519));

    // The main toolbar counts by its existence, shown or not.
    auto* mainToolbar = new Toolbar(content);
    mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    mainToolbar->setProperty("yOffset", -10);
    mainToolbar->hide();
    // The offset of -10 counts by its size, so 10 is added.
    const int reserve = mainToolbar->contentSize().height() + 10;
    const Layout layout = handler.currentLayout();
    QVERIFY(layout.mainToolbar.present);
    QCOMPARE(layout.mainToolbar.reserve, reserve);
    QVERIFY(!layout.slideshowControls.present);
    QVERIFY(!layout.drawToolbar.present);
    QCOMPARE(handler.availableOverlayRect(), corners(0, 30, 699, 499 - reserve));

    // The next call must notice that the toolbar is gone and must not touch a pointer to it.
    delete mainToolbar;
    QCOMPARE(handler.availableOverlayRect(), corners(0, 30, 699, 499));
}

// The drawing toolbar counts while the view draws; slideshow controls count
// only while a slideshow is active, not because their widget is enabled.
void tst_OverlayLayoutHandler::readsTheCanvasDrawingAndSlideshow()
{
    ViewFixture fixture;
    auto* viewContainer = new QWidget(&fixture.container);
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    viewContainer->setGeometry(0, 0, 800, 600);
    OverlayLayoutHandler handler(&fixture.container);
    // Asks the plain QWidget flag by its qualified name. It has to be true here, or the absent
    // controls below could be explained by a disabled widget.
    QVERIFY(fixture.slideshow->QWidget::isEnabled());

    Layout layout = handler.currentLayout();
    QVERIFY(!layout.drawToolbar.present);
    QVERIFY(!layout.slideshowControls.present);
    QCOMPARE(handler.availableOverlayRect(), corners(0, 0, 799, 599));

    DrawToolbar* drawToolbar = fixture.view->getDrawToolbar();
    QVERIFY(drawToolbar);
    drawToolbar->setProperty("yOffset", -12);
    // Switches drawing on; the toolbar itself was already there while its bar counted as absent.
    fixture.view->drawState()->setState(true);
    const int reserve = drawToolbar->contentSize().height() + 12;
    layout = handler.currentLayout();
    QVERIFY(layout.drawToolbar.present);
    QCOMPARE(layout.drawToolbar.reserve, reserve);
    QVERIFY(!layout.slideshowControls.present);
    QCOMPARE(handler.availableOverlayRect(), corners(0, 0, 799, 599 - reserve));
    // The rectangle for the bar itself reaches down to 599: the reserve shortens only the overlay
    // area, not the row in which the bar is placed.
    QCOMPARE(handler.availableBottomBarRect(OverlayLayoutHandler::DrawToolbarIndex), corners(0, 0, 799, 599));

    fixture.view->drawState()->setState(false);
    // The toolbar still exists, but with drawing off its room is given back.
    QCOMPARE(handler.availableOverlayRect(), corners(0, 0, 799, 599));
}

QTEST_MAIN(tst_OverlayLayoutHandler)
#include "tst_overlaylayouthandler.moc"
