/*
 * Checks how windows and rectangles are matched to screens, how window sizes and positions are
 * fitted to them, and how window modes are switched on live widgets. main writes a three-screen
 * layout to a temporary file and points the offscreen platform at it before the application
 * starts. Qt Test then runs the private slots, feeding each table built by a slot ending in _data
 * to the slot it is named after. Most checks look screens up by name in that layout, while the
 * placement checks pass plain rectangles instead.
 */
#include "framework/core/platformutils.h"
#include "framework/core/screenutils.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <climits>

// Three offscreen screens: A and B side by side with a gap of 200 pixels
// between them, and C far away with twice the pixel density.
//   A: (0, 0) 1000 x 800     B: (1200, 0) 1000 x 800     C: (5000, 0), scale 2
static const char screenConfig[] = R"({
  "screens": [
    {"name": "A", "x": 0, "y": 0, "width": 1000, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "B", "x": 1200, "y": 0, "width": 1000, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "C", "x": 5000, "y": 0, "width": 800, "height": 800, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void placeOnScreens_data();
    void placeOnScreens();
    // Qt Test runs this slot before the other tests wherever it is declared, so a skip here skips
    // them all.
    void initTestCase();
    void screenForGeometry_data();
    void screenForGeometry();
    void screenForPos();
    void cursorSize();
    void equalDpi_data();
    void equalDpi();
    void windowHints_data();
    void windowHints();
    void leaveFullScreen();

private:
    QScreen* screen(const QString& name) const;
};

// Returns the first screen with this name, or nullptr if there is none. The application owns the
// screen, so callers must not delete it.
QScreen* TestScreens::screen(const QString& name) const
{
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

void TestScreens::initTestCase()
{
    // A -platform argument on the command line overrides the variable set in main, so the layout
    // the tests rely on may be absent.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") || QGuiApplication::screens().size() != 3)
        QSKIP("needs the offscreen platform with its screen configuration");
    QCOMPARE(screen("B")->geometry(), QRect(1200, 0, 1000, 800));
    // A screen counts among its own virtual siblings, hence three and not two.
    QCOMPARE(screen("A")->virtualSiblings().size(), 3);
}

void TestScreens::screenForGeometry_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("on the given screen") << QRect(10, 10, 100, 100) << "A" << "A";
    // The rectangle spans x 900 to 1700, so its centre near 1300 lies on B, which outweighs the
    // given screen A.
    QTest::newRow("centre on the other screen") << QRect(900, 0, 800, 100) << "A" << "B";
    // The centre near 1100 is on no screen, and the rectangle covers 100 columns of both A and B.
    // The tie goes to the given screen, as the next row shows from B.
    QTest::newRow("centre in the gap, overlapping the given screen") << QRect(900, 0, 400, 100) << "A" << "A";
    QTest::newRow("centre in the gap, from the other side") << QRect(900, 0, 400, 100) << "B" << "B";
    // Spans x 1050 to 1250: the centre near 1150 is in the gap and only B is touched, so the given
    // screen loses.
    QTest::newRow("centre in the gap, overlapping only another screen")
        << QRect(1050, 0, 200, 100) << "A" << "B";
    QTest::newRow("on no screen") << QRect(3000, 3000, 10, 10) << "B" << "B";
}

void TestScreens::screenForGeometry()
{
    QFETCH(QRect, rect);
    QFETCH(QString, given);
    QFETCH(QString, expected);
    // The leading :: is needed because the slot of the same name hides the free function.
    QScreen* result = ::screenForGeometry(rect, screen(given));
    QVERIFY(result);
    QCOMPARE(result->name(), expected);
    // Without a given screen the result is null, even for rectangles that lie on a screen.
    QCOMPARE(::screenForGeometry(rect, nullptr), nullptr);
}

void TestScreens::screenForPos()
{
    QCOMPARE(::screenForPos(QPoint(500, 400), screen("A")), screen("A"));
    QCOMPARE(::screenForPos(QPoint(1500, 400), screen("A")), screen("B"));
    // x 1100 is in the gap between A and B, so the given screen is kept.
    QCOMPARE(::screenForPos(QPoint(1100, 400), screen("B")), screen("B"));
    QCOMPARE(::screenForPos(QPoint(0, 0), nullptr), nullptr);
}

void TestScreens::cursorSize()
{
    QCOMPARE(cursorSizeOnScreen(nullptr), QSize(-1, -1));
    QCOMPARE(cursorSizeOnScreen(screen("A")), QSize(16, 16));
    // The platform reports the cursor in device pixels.
    QCOMPARE(screen("C")->devicePixelRatio(), 2.0);
    // 16 device pixels divided by the ratio of 2 give 8.
    QCOMPARE(cursorSizeOnScreen(screen("C")), QSize(8, 8));
}

void TestScreens::equalDpi_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << 2.0 << 2.0 << true;
    QTest::newRow("zero") << 0.0 << 0.0 << true;
    QTest::newRow("rounding noise") << 1.5 << 1.5 * (1 + 1e-14) << true;
    // A relative difference of 1e-7 must still count as different, whereas the 1e-14 of the row
    // above must not.
    QTest::newRow("close but different") << 1.0 << 1.0000001 << false;
    QTest::newRow("zero and tiny") << 0.0 << 1e-300 << false;
}

void TestScreens::equalDpi()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    QCOMPARE(::equalDpi(a, b), equal);
    // The order of the arguments must not matter.
    QCOMPARE(::equalDpi(b, a), equal);
}

void TestScreens::windowHints_data()
{
    QTest::addColumn<int>("hint");
    QTest::newRow("on top") << int(Qt::WindowStaysOnTopHint);
    QTest::newRow("on bottom") << int(Qt::WindowStaysOnBottomHint);
    QTest::newRow("transparent to mouse") << int(Qt::WindowTransparentForInput);
}

void TestScreens::windowHints()
{
    QFETCH(int, hint);
    const auto flag = Qt::WindowType(hint);
    // Picks the setter that belongs to the flag, so one test body serves all rows.
    const auto apply = [flag](QWidget* w, bool on) {
        if (flag == Qt::WindowStaysOnTopHint)
            PlatformUtils::setAlwaysOnTop(w, on);
        else if (flag == Qt::WindowStaysOnBottomHint)
            PlatformUtils::setAlwaysOnBottom(w, on);
        else
            PlatformUtils::setTransparentToMouse(w, on);
    };

    // Before the window exists the hint is simply remembered.
    QWidget hidden;
    apply(&hidden, true);
    QVERIFY(hidden.windowFlags().testFlag(flag));

    // The frameless hint is unrelated to the modes under test and must survive each switch.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Kept from before the switch: a recreated native window would show up as a different pointer.
    QWindow* handle = window.windowHandle();
    apply(&window, true);
    // Same native window, still shown: switching a mode must not flicker.
    QCOMPARE(window.windowHandle(), handle);
    QVERIFY(window.isVisible());
    QVERIFY(window.windowFlags().testFlag(flag));
    // The widget and its native window each hold their own flags, so both are checked.
    QVERIFY(handle->flags().testFlag(flag));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    apply(&window, true); // applying again changes nothing
    QVERIFY(handle->flags().testFlag(flag));

    apply(&window, false);
    QVERIFY(!window.windowFlags().testFlag(flag));
    QVERIFY(!handle->flags().testFlag(flag));
    QVERIFY(window.isVisible());

    apply(nullptr, true); // no window: nothing to do
}

void TestScreens::leaveFullScreen()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlatformUtils::setMaximized(&window, QRect(), true);
    QVERIFY(window.isMaximized());
    PlatformUtils::setMaximized(&window, QRect(), false);
    QVERIFY(!window.isMaximized());

    window.showFullScreen();
    QVERIFY(window.isFullScreen());
    // Turning maximizing off must also end full screen, although the window was not maximized by
    // this call's counterpart.
    PlatformUtils::setMaximized(&window, QRect(), false);
    QVERIFY(!window.isFullScreen());
    QVERIFY(window.isVisible());
    // Focus may arrive only after events are processed, so this polls instead of comparing once.
    QTRY_COMPARE(QGuiApplication::focusWindow(), window.windowHandle());

    PlatformUtils::setMinimized(&window, true);
    QVERIFY(window.isMinimized());
    PlatformUtils::setMinimized(&window, false);
    QVERIFY(!window.isMinimized());
}

void TestScreens::placeOnScreens_data()
{
    // The screens of the table: A (0, 0) 1000 x 800 first, B (1200, 0) 1000 x 800.
    QTest::addColumn<bool>("hasPosition");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expectedSize");
    // (-1, -1) for no position.
    QTest::addColumn<QPoint>("expectedPosition");
    // Must equal the default size that placeOnScreens() passes in.
    const QSize first(600, 400);
    const QPoint none(-1, -1);
    QTest::newRow("fits") << true << QPoint(100, 100) << QSize(300, 200) << QSize(300, 200) << QPoint(100, 100);
    QTest::newRow("on the second screen")
        << true << QPoint(1300, 50) << QSize(300, 200) << QSize(300, 200) << QPoint(1300, 50);
    // The position is on no screen, so the requested size is dropped along with it and the default
    // is used.
    QTest::newRow("largest numbers") << true << QPoint(INT_MAX, INT_MAX) << QSize(INT_MAX, INT_MAX) << first << none;
    QTest::newRow("huge size at the origin")
        << true << QPoint(0, 0) << QSize(INT_MAX, INT_MAX) << QSize(1000, 800) << QPoint(0, 0);
    QTest::newRow("lowest numbers") << true << QPoint(INT_MIN, INT_MIN) << QSize(300, 200) << first << none;
    // 900 + 300 passes the right edge at 1000 and 700 + 200 the bottom at 800, so the window moves
    // to (700, 600) and keeps its size.
    QTest::newRow("hanging off the right edge")
        << true << QPoint(900, 700) << QSize(300, 200) << QSize(300, 200) << QPoint(700, 600);
    // Of the columns 1100 to 1500, 300 lie on B and none on A, so the window is pushed right to
    // B's edge at 1200.
    QTest::newRow("mostly on the second screen")
        << true << QPoint(1100, 0) << QSize(400, 300) << QSize(400, 300) << QPoint(1200, 0);
    QTest::newRow("in the gap between screens") << true << QPoint(1010, 10) << QSize(100, 100) << first << none;
    // An unusable size falls back to the default but leaves a valid position alone.
    QTest::newRow("negative size") << true << QPoint(10, 10) << QSize(-5, -5) << first << QPoint(10, 10);
    QTest::newRow("empty size") << true << QPoint(10, 10) << QSize(0, 300) << first << QPoint(10, 10);
    QTest::newRow("size only") << false << QPoint() << QSize(300, 200) << QSize(300, 200) << none;
    // With no position the size is limited to the first screen, 1000 x 800.
    QTest::newRow("size only, too large") << false << QPoint() << QSize(INT_MAX, 5000) << QSize(1000, 800) << none;
}

void TestScreens::placeOnScreens()
{
    QFETCH(bool, hasPosition);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(QSize, expectedSize);
    QFETCH(QPoint, expectedPosition);
    const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1200, 0, 1000, 800)};
    const WindowPlacement placement =
        ::placeOnScreens(hasPosition ? std::optional<QPoint>(position) : std::nullopt, size, QSize(600, 400), screens);
    QCOMPARE(placement.size, expectedSize);
    // A missing position becomes (-1, -1), matching the marker in the table.
    QCOMPARE(placement.position.value_or(QPoint(-1, -1)), expectedPosition);
}

int main(int argc, char** argv)
{
    // The offscreen platform reads its screens from a file named in the
    // platform argument.
    QTemporaryFile config;
    // The file gets its name only on opening. It is declared before the application and so is
    // removed after it.
    if (!config.open())
        return 1;
    config.write(screenConfig);
    // Pushes buffered bytes to disk, since the platform opens the file separately by name.
    config.flush();
    // Must be set before QApplication is constructed, because its constructor loads the platform.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());

    QApplication app(argc, argv);
    TestScreens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens.moc"
