/*
 * Checks how the hue, saturation/brightness and alpha fields turn pointer positions into colours
 * and back, and how the colour button paints its swatch. The fields share the ColorField base and
 * a margin of 6 pixels around the usable area, which the expected numbers build on. Mouse events
 * are sent straight to the widgets, so a press, move or release has been handled, and its signals
 * emitted, by the time the helper returns. Changing a colour and committing it are separate
 * signals: the first follows the value, the second the release of the left button. The last test
 * loads the real skin and reads back the sizes and radii it assigns.
 */
#include "testutil_customize.h"

#include "framework/core/trstring.h"
#include "framework/customize/alphaslider.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorbutton.h"
#include "framework/customize/hueslider.h"
#include "framework/customize/saturationbrightnesspicker.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Mouse events carry exact button states, which QTest's helpers do not give
// for moves with several buttons held.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Qt separates the button that caused the event from the buttons held during it. A move has no
    // causing button, and a release no longer lists the released one among those held.
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    // sendEvent() delivers synchronously and does not take ownership, so an event on the stack is
    // fine and the caller can check results right away.
    QApplication::sendEvent(widget, &event);
}

// The press already sets a colour at the start point, so a drag passes through two positions. The
// one at the end point is what remains and what the release commits.
void drag(QWidget* widget, const QPoint& from, const QPoint& to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace

// The mapping tests call the position functions directly, while the drag and mouse tests reach the
// fields through events.
class TestColorFields : public QObject
{
    Q_OBJECT

private slots:
    void hueAt_data();
    void hueAt();
    void alphaAt_data();
    void alphaAt();
    void squareMapping_data();
    void squareMapping();
    void hueMarker_data();
    void hueMarker();
    void markers();
    void dragsKeepOtherComponents();
    void mouseRules_data();
    void mouseRules();
    void readOnlyIgnoresMouse();
    void setColorEquality();
    void tinyFieldsPaintNothing();
    void alphaStripPixels();
    void buttonSwatch();
    void styleSheetValues();
};

// With width 200 and a margin of 6 on both sides, the usable span is 188 pixels. Position 100 is
// 94 pixels in, which gives 94 / 188 * 360 = 180.
void TestColorFields::hueAt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("hue");

    QTest::newRow("left end") << 200 << 6 << 0;
    // The far end would be hue 360, which is the same red as 0 and is reported as 0.
    QTest::newRow("right end") << 200 << 194 << 0;
    QTest::newRow("middle") << 200 << 100 << 180;
    // One pixel in is 360 / 188 = 1.91 degrees. The expected 1 shows that the result is truncated,
    // not rounded.
    QTest::newRow("just inside") << 200 << 7 << 1;
    // Positions outside the strip, as a drag beyond the widget produces, are held at the nearer
    // end.
    QTest::newRow("before the start") << 200 << -40 << 0;
    QTest::newRow("past the end") << 200 << 400 << 0;
    // A width of 12 leaves a span of 0 and smaller widths a negative one. These rows expect hue 0
    // instead of a division by zero or a negative hue.
    QTest::newRow("width 2r") << 12 << 6 << 0;
    QTest::newRow("width below 2r") << 5 << 100 << 0;
    QTest::newRow("width 0") << 0 << 3 << 0;
}

void TestColorFields::hueAt()
{
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(int, hue);
    HueSlider slider;
    // On a widget that has not been shown, resize() changes the size at once, so no event loop is
    // needed before the mapping is read.
    slider.resize(width, 12);
    QCOMPARE(slider.hueAt(x), hue);
}

void TestColorFields::alphaAt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("alpha");

    // 94 / 188 * 255 = 127.5, truncated to 127.
    QTest::newRow("middle") << 200 << 100 << 127;
    QTest::newRow("start") << 200 << 6 << 0;
    // Unlike the hue strip, the two ends differ here: the right end is 255 and does not wrap to 0.
    QTest::newRow("end") << 200 << 194 << 255;
    QTest::newRow("before the start") << 200 << -10 << 0;
    QTest::newRow("past the end") << 200 << 300 << 255;
    // Without a usable span the result is 0 wherever the pointer is, even at the widget's right
    // edge.
    QTest::newRow("width 2r") << 12 << 12 << 0;
    QTest::newRow("width below 2r") << 4 << 100 << 0;
}

void TestColorFields::alphaAt()
{
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(int, alpha);
    AlphaSlider slider;
    slider.resize(width, 12);
    QCOMPARE(slider.alphaAt(x), alpha);
}

void TestColorFields::squareMapping_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("saturation");
    QTest::addColumn<int>("brightness");

    // 262 pixels less the two margins of 6 leave a square with a side of 250, running from 6 to
    // 256.
    const QSize side250(262, 262);
    QTest::newRow("top left") << side250 << QPoint(6, 6) << 0 << 255;
    QTest::newRow("bottom right") << side250 << QPoint(256, 256) << 255 << 0;
    // The pointer is 125 pixels in, and 125 / 250 * 255 truncates to 127. Brightness runs
    // downwards from 255, so it is 255 - 127 = 128, which is why the two values differ at the
    // centre.
    QTest::newRow("centre") << side250 << QPoint(131, 131) << 127 << 128;
    QTest::newRow("beyond top left") << side250 << QPoint(-50, -50) << 0 << 255;
    QTest::newRow("beyond bottom right") << side250 << QPoint(900, 900) << 255 << 0;
    // The smaller dimension decides the side; extra width is not the square.
    QTest::newRow("wide field") << QSize(400, 262) << QPoint(300, 256) << 255 << 0;
    // The smaller dimension, 12, leaves no side at all, and the result is that of the top left
    // corner, whatever the position.
    QTest::newRow("side 0") << QSize(12, 200) << QPoint(50, 50) << 0 << 255;
    QTest::newRow("side below 0") << QSize(3, 3) << QPoint(50, 50) << 0 << 255;
}

void TestColorFields::squareMapping()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(int, saturation);
    QFETCH(int, brightness);
    SaturationBrightnessPicker picker;
    picker.resize(size);
    QCOMPARE(picker.saturationAt(pos), saturation);
    QCOMPARE(picker.brightnessAt(pos), brightness);
}

// Hue 0 belongs to both ends of the strip, so a colour alone does not settle where the marker
// goes. The pointer's last position decides.
void TestColorFields::hueMarker_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("lastX"); // -1: no pointer yet
    QTest::addColumn<int>("markerX");

    QTest::newRow("red, no pointer") << QColor(Qt::red) << -1 << 6;
    QTest::newRow("red picked right") << QColor(Qt::red) << 194 << 194;
    QTest::newRow("red picked left") << QColor(Qt::red) << 6 << 6;
    // Hue 180 has just one place, 6 + 188 / 2 = 100, so the last pointer position must not matter.
    QTest::newRow("cyan ignores pointer") << QColor::fromHsv(180, 255, 255) << 194 << 100;
    // A grey has no hue, so its marker goes to the end nearer the pointer: 20 lies left of the
    // middle at 100 and gives 6, while 150 gives 194.
    QTest::newRow("grey left") << QColor(128, 128, 128) << 20 << 6;
    QTest::newRow("grey right") << QColor(128, 128, 128) << 150 << 194;
}

void TestColorFields::hueMarker()
{
    QFETCH(QColor, color);
    QFETCH(int, lastX);
    QFETCH(int, markerX);
    HueSlider slider;
    slider.resize(200, 12);
    // A negative lastX skips the call, which leaves the slider as it is before it has seen a
    // pointer.
    if (lastX >= 0)
        slider.updateFromPos(QPoint(lastX, 6));
    QCOMPARE(slider.pointAtColor(color), QPoint(markerX, 6));
}

void TestColorFields::markers()
{
    SaturationBrightnessPicker picker;
    picker.resize(262, 262);
    // Saturation 0 with full brightness is the top left corner. The next colour has the opposite
    // values and lands bottom right, its hue of 90 having no influence.
    QCOMPARE(picker.pointAtColor(QColor::fromHsv(0, 0, 255)), QPoint(6, 6));
    QCOMPARE(picker.pointAtColor(QColor::fromHsv(90, 255, 0)), QPoint(256, 256));

    AlphaSlider alpha;
    alpha.resize(200, 12);
    QCOMPARE(alpha.pointAtColor(QColor(0, 0, 0, 0)), QPoint(6, 6));
    QCOMPARE(alpha.pointAtColor(QColor(0, 0, 0, 255)), QPoint(194, 6));
    // An invalid QColor still reports an alpha of 255, so its marker stands at the opaque end.
    QCOMPARE(alpha.pointAtColor(QColor()), QPoint(194, 6));
}

void TestColorFields::dragsKeepOtherComponents()
{
    // The four components have distinct values, so one that is lost or swapped during a drag shows
    // up in the comparison.
    const QColor start = QColor::fromHsv(120, 200, 150, 77);

    HueSlider hue;
    hue.resize(200, 12);
    hue.setColor(start);
    drag(&hue, QPoint(10, 6), QPoint(100, 6));
    // QColor's comparison includes the colour model, so the field also has to keep the colour in
    // HSV. A conversion to RGB and back could shift components by rounding as well.
    QCOMPARE(hue.getColor(), QColor::fromHsv(180, 200, 150, 77));

    SaturationBrightnessPicker square;
    square.resize(262, 262);
    square.setColor(start);
    // Ends in the top right corner, where saturation and brightness are both 255. Hue 120 and
    // alpha 77 must come through untouched.
    drag(&square, QPoint(10, 10), QPoint(256, 6));
    QCOMPARE(square.getColor(), QColor::fromHsv(120, 255, 255, 77));

    // A grey has no hue: the square's colours are red ones.
    square.setColor(QColor(128, 128, 128));
    drag(&square, QPoint(10, 10), QPoint(256, 6));
    QCOMPARE(square.getColor(), QColor::fromHsv(0, 255, 255));

    // The hue survives a drag to the grey edge and back.
    square.setColor(QColor::fromHsv(200, 255, 255));
    // The first drag ends on white, which has no hue of its own once converted to RGB. The second
    // can return to 200 only if the field still remembers it.
    drag(&square, QPoint(256, 6), QPoint(6, 6));
    drag(&square, QPoint(6, 6), QPoint(256, 6));
    QCOMPARE(square.getColor(), QColor::fromHsv(200, 255, 255));

    AlphaSlider alpha;
    alpha.resize(200, 12);
    alpha.setColor(start);
    drag(&alpha, QPoint(20, 6), QPoint(100, 6));
    QColor expected = start;
    expected.setAlpha(127);
    QCOMPARE(alpha.getColor(), expected);
}

void TestColorFields::mouseRules_data()
{
    // The number selects the case of the same value in mouseRules(), so the two lists have to
    // change together.
    QTest::addColumn<int>("gesture");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("commits");

    QTest::newRow("left press") << 0 << true << 0;
    QTest::newRow("right press") << 1 << false << 0;
    // A move counts only while left is the sole button held; a second button suspends the change.
    QTest::newRow("move with left and right") << 2 << false << 0;
    // No press precedes this move, so the held button alone is enough for the field to follow it.
    QTest::newRow("move with left alone") << 3 << true << 0;
    // The release at x = 6 maps to hue 0, the colour already set. A commit is still expected,
    // because it marks the end of a gesture and not a change.
    QTest::newRow("left release on the same colour") << 4 << false << 1;
    QTest::newRow("right release") << 5 << false << 0;
}

void TestColorFields::mouseRules()
{
    QFETCH(int, gesture);
    QFETCH(bool, changes);
    QFETCH(int, commits);

    HueSlider slider;
    slider.resize(200, 12);
    // Set before the spies are attached, so that this change is not counted. Hue 0 also differs
    // from the 180 at the middle, which makes an accepted gesture visible.
    slider.setColor(QColor::fromHsv(0, 255, 255));
    QSignalSpy changed(&slider, &HueSlider::colorChanged);
    QSignalSpy committed(&slider, &HueSlider::colorCommitted);
    const QPoint middle(100, 6);
    switch (gesture) {
    case 0: sendMouse(&slider, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton); break;
    case 1: sendMouse(&slider, QEvent::MouseButtonPress, middle, Qt::RightButton, Qt::RightButton); break;
    case 2:
        sendMouse(&slider, QEvent::MouseMove, middle, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        break;
    case 3: sendMouse(&slider, QEvent::MouseMove, middle, Qt::NoButton, Qt::LeftButton); break;
    case 4:
        sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(6, 6), Qt::LeftButton, Qt::NoButton);
        break;
    case 5: sendMouse(&slider, QEvent::MouseButtonRelease, middle, Qt::RightButton, Qt::NoButton); break;
    }
    QCOMPARE(changed.count(), changes ? 1 : 0);
    QCOMPARE(committed.count(), commits);
    // The committed signal has to carry the colour the field holds at that moment.
    if (commits)
        QCOMPARE(committed.first().first().value<QColor>(), slider.getColor());
}

void TestColorFields::readOnlyIgnoresMouse()
{
    SaturationBrightnessPicker square;
    square.resize(262, 262);
    square.setReadOnly(true);
    square.setColor(Qt::blue);
    QSignalSpy changed(&square, &SaturationBrightnessPicker::colorChanged);
    QSignalSpy committed(&square, &SaturationBrightnessPicker::colorCommitted);
    // The drag would both change and commit the colour on a writable field.
    drag(&square, QPoint(10, 10), QPoint(200, 200));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(committed.count(), 0);
    // Read-only blocks the mouse but not the program: setColor() still takes effect and still
    // reports the change.
    square.setColor(Qt::green);
    QCOMPARE(changed.count(), 1);
}

void TestColorFields::setColorEquality()
{
    AlphaSlider slider;
    QSignalSpy changed(&slider, &AlphaSlider::colorChanged);
    const QColor rgb(255, 0, 0);
    slider.setColor(rgb);
    // Built separately but equal in value, so it must not emit again. Code that feeds colours back
    // and forth between fields relies on such silence to avoid endless updates.
    slider.setColor(QColor(255, 0, 0));
    QCOMPARE(changed.count(), 1);
    // The same red as an HSV colour is a different colour value.
    slider.setColor(rgb.toHsv());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().value<QColor>().spec(), QColor::Hsv);
}

void TestColorFields::tinyFieldsPaintNothing()
{
    // Squeezed fields must neither crash nor paint over their parent.
    for (const QSize& size : {QSize(12, 12), QSize(5, 5), QSize(0, 0)}) {
        // Fresh fields for each size, so that no colour or pointer position carries over from the
        // one before.
        HueSlider hue;
        SaturationBrightnessPicker square;
        AlphaSlider alpha;
        // The casts give the list a single element type, which a range-for over a braced list
        // needs to deduce.
        for (ColorField* field : {static_cast<ColorField*>(&hue), static_cast<ColorField*>(&square),
                                  static_cast<ColorField*>(&alpha)}) {
            field->resize(size);
            field->setColor(QColor(10, 200, 30, 100));
            drag(field, QPoint(3, 3), QPoint(50, 50));
            // A QImage of size 0 x 0 is null and cannot be painted on. This skips just the
            // rendering; the drag above has already run for that size.
            if (size.isEmpty())
                continue;
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground keeps the widget's background out of the
            // image, so an opaque centre could come only from the field's own painting.
            field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            QCOMPARE(image.pixelColor(size.width() / 2, size.height() / 2).alpha(), 0);
        }
        // The drags ended with no usable span, so the fields hold the fallback values from the
        // mapping tests: hue 0, saturation 0 with full brightness, and alpha 0.
        QCOMPARE(hue.getColor().hsvHue(), 0);
        QCOMPARE(square.getColor().hsvSaturation(), 0);
        QCOMPARE(square.getColor().value(), 255);
        QCOMPARE(alpha.getColor().alpha(), 0);
    }
}

void TestColorFields::alphaStripPixels()
{
    AlphaSlider slider;
    slider.resize(200, 12);
    // The low alpha of 10 must not weaken the strip, which shows the whole range for this colour
    // and ends in opaque blue.
    slider.setColor(QColor(0, 0, 255, 10));
    QImage image(200, 12, QImage::Format_RGB32);
    slider.render(&image);
    // Left margin: the 3-pixel checkerboard; right margin: opaque blue.
    QCOMPARE(image.pixelColor(1, 6), QColor(220, 220, 220));
    QCOMPARE(image.pixelColor(4, 6), QColor(Qt::white));
    QCOMPARE(image.pixelColor(4, 9), QColor(220, 220, 220));
    QCOMPARE(image.pixelColor(198, 6), QColor(0, 0, 255));
    // The fade in between runs from the checkerboard towards the colour.
    QVERIFY(image.pixelColor(30, 6).blue() > image.pixelColor(30, 6).red());
}

void TestColorFields::buttonSwatch()
{
    const QImage swatch = ColorButton::swatchImage(QColor(255, 0, 0, 128), QSize(21, 21));
    // The upper left part shows the colour opaque, although its alpha is 128.
    QCOMPARE(swatch.pixelColor(2, 2), QColor(255, 0, 0));
    QCOMPARE(swatch.pixelColor(10, 11), QColor(255, 0, 0));
    // Lower right: the red at half strength over white (0..2) or grey (3..5).
    const QColor overWhite = swatch.pixelColor(16, 20);
    const QColor overGrey = swatch.pixelColor(18, 20);
    QCOMPARE(overWhite.red(), 255);
    // Half-strength red over white leaves green at 255 * 127 / 255 = 127. Over grey 220 it is
    // about 110. The ranges leave room for rounding in the blending.
    QVERIFY(overWhite.green() > 120 && overWhite.green() < 135);
    QVERIFY(overGrey.green() > 100 && overGrey.green() < 115);

    // No colour reads as opaque black.
    QCOMPARE(ColorButton::swatchImage(QColor(), QSize(4, 4)).pixelColor(3, 3), QColor(Qt::black));

    ColorButton button(Qt::green);
    button.setColor(Qt::blue);
    QCOMPARE(button.getColor(), QColor(Qt::blue));
}

void TestColorFields::styleSheetValues()
{
    // Has to come before addStyleBaseFile(), which reads the style from these resources.
    Q_INIT_RESOURCE(orvoframeworkskin);
    SettingsFixture settings;
    ColorCustomizer customizer;
    // The assertions below look at sizes and radii, so these colours have no influence on the
    // expected numbers.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15})
        customizer.addColor(TrString(QString(), QString::number(id)), QColor(20 * id, 90, 90), id);
    QVERIFY(customizer.addStyleBaseFile(QStringLiteral(":/ov/style.qss")) >= 0);
    qApp->setStyleSheet(customizer.currentStyle());

    HueSlider hue;
    AlphaSlider alpha;
    // Style sheet properties are applied when a widget is polished, which normally happens on
    // showing it. These widgets are not shown, so it is asked for here.
    hue.ensurePolished();
    alpha.ensurePolished();
    // The skin assigns the same radius of 6 that the mapping tests rely on as the margin of an
    // unstyled slider.
    QCOMPARE(hue.getBorderRadius(), 6);
    QCOMPARE(alpha.getBorderRadius(), 6);
    QCOMPARE(hue.sizeHint(), QSize(200, 12));

    ColorButton value(Qt::red);
    // Named before polishing, since the name is what sets this button apart from the "recentColor"
    // one below and gives it radius 14 instead of 4.
    value.setObjectName(QStringLiteral("colorValueButton"));
    value.ensurePolished();
    QCOMPARE(value.getRadius(), 14);
    // Capping the hint with the maximum size gives the size a layout would settle on when the
    // style limits the button.
    QCOMPARE(value.sizeHint().boundedTo(value.maximumSize()), QSize(21, 21));
    QCOMPARE(value.minimumSize(), QSize(21, 21));

    ColorButton recent(Qt::red);
    recent.setObjectName(QStringLiteral("recentColor"));
    recent.ensurePolished();
    QCOMPARE(recent.getRadius(), 4);
    QCOMPARE(recent.sizeHint().boundedTo(recent.maximumSize()), QSize(13, 13));
    // The sheet belongs to the application and would otherwise outlive this test's widgets.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestColorFields)
#include "tst_colorfields.moc"
