/*
 * Checks the colour dialog: its recent colours, the ways it can end, how its editors stay in step,
 * where it opens, its styling and what the eyedropper can read. The tests drive a ColorSelector
 * through its methods and child widgets and count signals with QSignalSpy where they matter. Each
 * one creates its SettingsFixture before the selector, because a dialog builds its row from the
 * stored list. That list runs oldest first while the row shows newest first, so the tables reverse
 * it. Program-wide state, such as the style sheet or ActionHandler::instance, is put back by the
 * test that changes it.
 */
#include "testutil_customize.h"

#include "framework/actions/actionhandler.h"
#include "framework/core/colorpicking.h"
#include "framework/core/platformutils.h"
#include "framework/customize/colorbutton.h"
#include "framework/customize/colorpickerbutton.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorspinbox.h"
#include "framework/customize/colorselector.h"
#include "framework/customize/colorvalueswidget.h"
#include "framework/customize/hueslider.h"
#include "framework/customize/saturationbrightnesspicker.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"

#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString recentKey = QStringLiteral("ColorPicker/RecentColors");

QStringList argbNames(const QList<QColor>& colors)
{
    QStringList names;
    for (const QColor& color : colors)
        names.append(argb(color));
    return names;
}

// n distinct opaque colours, the first one first.
QList<QColor> distinctColors(int count, int offset = 0)
{
    // Each step takes 10 from green and adds it to red: the last of 19 colours is (180, 75, 100).
    // The index plus the offset may not pass 25, as red would leave the 0 to 255 range.
    QList<QColor> colors;
    for (int i = 0; i < count; ++i)
        colors.append(QColor(10 * (i + offset), 255 - 10 * (i + offset), 100));
    return colors;
}

// Item 0 of this layout is the clear button, shown or not. The colours follow from item 1, which
// is why the helpers below start at 1 or add one to an index.
QLayout* recentLayout(const ColorSelector& selector)
{
    return selector.findChild<QFrame*>(QStringLiteral("recentColors"))->layout();
}

// The recent colours as the row shows them, left to right, without the
// clear button.
QStringList rowNames(const ColorSelector& selector)
{
    QLayout* layout = recentLayout(selector);
    QStringList names;
    for (int i = 1; i < layout->count(); ++i) {
        auto* button = qobject_cast<ColorButton*>(layout->itemAt(i)->widget());
        // A "?" can equal no colour name, so a wrong widget in the row shows up as a failed
        // comparison instead of a null access.
        names.append(button ? argb(button->getColor()) : QStringLiteral("?"));
    }
    return names;
}

// Index 0 is the newest colour. The index must lie within the row: itemAt() returns null past the
// end.
ColorButton* rowButton(const ColorSelector& selector, int index)
{
    return qobject_cast<ColorButton*>(recentLayout(selector)->itemAt(index + 1)->widget());
}

DialogButton* dialogButton(const ColorSelector& selector, const QString& text)
{
    for (DialogButton* button : selector.findChildren<DialogButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

IconButton* clearButton(const ColorSelector& selector)
{
    return selector.findChild<QFrame*>(QStringLiteral("recentColors"))->findChild<IconButton*>();
}

// Runs one full round: open on a colour that none of the tables apply, choose the new one and
// press Apply, which stores it and hides the dialog. The next call therefore opens the dialog
// afresh.
void applyColor(ColorSelector& selector, const QColor& color)
{
    selector.show(QColor(1, 2, 3), TrString(), nullptr);
    selector.setColor(color);
    dialogButton(selector, QStringLiteral("Apply"))->click();
}

QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

class TestColorSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recentColors_data();
    void recentColors();
    void endings_data();
    void endings();
    void showIsSilent();
    void editorsFollowEachOther();
    void recentClickSetsColor();
    void opensBesideItsOpener_data();
    void opensBesideItsOpener();
    void positionIsRemembered();
    void styleSheetValues();
    void eyedropperReadsOnlyWhatItCan_data();
    void eyedropperReadsOnlyWhatItCan();
};

void TestColorSelector::initTestCase()
{
    Q_INIT_RESOURCE(orvoframeworkskin);
}

void TestColorSelector::recentColors_data()
{
    // Both stored columns are oldest first, while expectedRow is what the row shows from left to
    // right, newest first.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("clearShown");
    QTest::addColumn<QList<QColor>>("applied");
    QTest::addColumn<QStringList>("expectedStored");
    QTest::addColumn<QStringList>("expectedRow");

    // One colour more than the list holds. mid(1) drops the oldest, (0, 255, 100), and leaves
    // colours 1 to 18; the row then runs from 18 down to 1.
    const QList<QColor> nineteen = distinctColors(19);
    const QStringList names = argbNames(nineteen);
    const QStringList newest18 = names.mid(1);
    QTest::newRow("19 colours keep the newest 18")
        << QStringList() << false << nineteen << newest18 << reversed(newest18);

    // Colours 0, 1, 2 are stored and 0 is applied again: the list becomes 1, 2, 0 and the row 0,
    // 2, 1. The colour moves instead of appearing twice.
    const QStringList three = argbNames(distinctColors(3));
    const QStringList moved = {three[1], three[2], three[0]};
    QTest::newRow("a re-applied colour moves to the end")
        << three << false << QList<QColor>{distinctColors(1).first()} << moved << reversed(moved);

    // The clear button takes one place in the row, so the oldest of the 18 is left out on screen
    // but stays in the settings.
    QTest::newRow("clear shown: the row holds 17 of 18")
        << newest18 << true << QList<QColor>() << newest18 << reversed(newest18.mid(1));

    // From colours 1 to 18, applying a new one pushes out 1: the list holds 2 to 18 plus the new
    // colour, which is 18 again. The row leaves out 2 as well and shows 17.
    const QStringList afterApply = names.mid(2) + QStringList{argb(QColor(1, 1, 1))};
    QTest::newRow("clear shown: applying keeps 18 stored, shows 17")
        << newest18 << true << QList<QColor>{QColor(1, 1, 1)} << afterApply << reversed(afterApply.mid(1));

    // What QColor names an invalid colour.
    QTest::newRow("an invalid colour is stored as black")
        << QStringList() << false << QList<QColor>{QColor()} << QStringList{"#ff000000"}
        << QStringList{"#ff000000"};
}

void TestColorSelector::recentColors()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, clearShown);
    QFETCH(QList<QColor>, applied);
    QFETCH(QStringList, expectedStored);
    QFETCH(QStringList, expectedRow);

    SettingsFixture settings({{recentKey, stored}});
    ColorSelector selector(nullptr);
    // Exists before any colour is applied and is never given one itself, so its row can change
    // only by following the shared list.
    ColorSelector other(nullptr);
    selector.showClearButton(clearShown);
    other.showClearButton(clearShown);
    for (const QColor& color : applied)
        applyColor(selector, color);

    QCOMPARE(settings.storedValue(recentKey).toStringList(), expectedStored);
    QCOMPARE(rowNames(selector), expectedRow);
    // Every dialog shows the shared list at once.
    QCOMPARE(rowNames(other), expectedRow);
    // isVisibleTo() ignores that the dialog itself is hidden, which it is after Apply or when
    // nothing was applied.
    QCOMPARE(clearButton(selector)->isVisibleTo(&selector), clearShown);
    // Dropped buttons go later, through the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(selector.findChildren<ColorButton*>(QStringLiteral("recentColor")).size(), expectedRow.size());

    // A new dialog builds its row from the stored list.
    ColorSelector later(nullptr);
    later.showClearButton(clearShown);
    QCOMPARE(rowNames(later), expectedRow);
}

void TestColorSelector::endings_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("canceled");
    QTest::addColumn<int>("committed");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Apply finishes") << false << "apply" << 1 << 0 << 0 << true;
    QTest::newRow("Cancel cancels") << false << "cancel" << 0 << 1 << 0 << false;
    QTest::newRow("Escape cancels") << false << "escape" << 0 << 1 << 0 << false;
    QTest::newRow("the close button cancels") << false << "closeButton" << 0 << 1 << 0 << false;
    QTest::newRow("close cancels") << false << "close" << 0 << 1 << 0 << false;
    QTest::newRow("finishSelection finishes") << false << "finish" << 1 << 0 << 0 << true;
    // With live set there is no Cancel button, and closing keeps the colour: the same two endings
    // that cancel above finish here.
    QTest::newRow("live: the close button finishes") << true << "closeButton" << 1 << 0 << 0 << true;
    QTest::newRow("live: Escape finishes") << true << "escape" << 1 << 0 << 0 << true;
    // Clear ends the dialog without finishing or canceling: it commits an invalid colour and adds
    // nothing to the recent list.
    QTest::newRow("live: Clear commits no colour") << true << "clear" << 0 << 0 << 1 << false;
}

void TestColorSelector::endings()
{
    QFETCH(bool, live);
    QFETCH(QString, ending);
    QFETCH(int, finished);
    QFETCH(int, canceled);
    QFETCH(int, committed);
    QFETCH(bool, saved);

    SettingsFixture settings;
    ColorSelector selector(nullptr);
    selector.showClearButton(live);
    selector.showApplyCancel(!live);
    QCOMPARE(dialogButton(selector, QStringLiteral("Apply"))->isVisibleTo(&selector), !live);

    // Alpha 128 makes the test notice if transparency gets lost on the way to the signal or to the
    // stored name.
    const QColor picked(200, 40, 40, 128);
    selector.show(QColor(0, 0, 255), TrString(), nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    selector.setColor(picked);

    // Attached after show() and setColor(), so the counts hold what the ending alone emitted.
    QSignalSpy finishedSpy(&selector, &ColorSelector::finishedSelectingColor);
    QSignalSpy canceledSpy(&selector, &ColorSelector::canceledSelectingColor);
    QSignalSpy committedSpy(&selector, &ColorSelector::colorCommitted);
    QSignalSpy changedSpy(&selector, &ColorSelector::selectedColorChanged);

    if (ending == QLatin1String("apply"))
        dialogButton(selector, QStringLiteral("Apply"))->click();
    else if (ending == QLatin1String("cancel"))
        dialogButton(selector, QStringLiteral("Cancel"))->click();
    else if (ending == QLatin1String("escape"))
        QTest::keyClick(&selector, Qt::Key_Escape);
    else if (ending == QLatin1String("closeButton"))
        selector.findChild<IconButton*>(QStringLiteral("closeButton"))->click();
    else if (ending == QLatin1String("close"))
        selector.close();
    else if (ending == QLatin1String("finish"))
        selector.finishSelection();
    else if (ending == QLatin1String("clear"))
        clearButton(selector)->click();

    QTRY_VERIFY(!selector.isVisible());
    QCOMPARE(finishedSpy.size(), finished);
    if (finished)
        QCOMPARE(finishedSpy.first().first().value<QColor>(), picked);
    QCOMPARE(canceledSpy.size(), canceled);
    QCOMPARE(committedSpy.size(), committed);
    QCOMPARE(settings.storedValue(recentKey).toStringList(), saved ? QStringList{argb(picked)} : QStringList());
    if (ending == QLatin1String("clear")) {
        QVERIFY(!selector.getColor().isValid());
        QCOMPARE(changedSpy.size(), 1);
    } else {
        // Cancelling leaves putting the old colour back to the owner.
        QCOMPARE(selector.getColor(), picked);
    }

    // A closed dialog reports nothing more.
    selector.close();
    QCOMPARE(finishedSpy.size() + canceledSpy.size(), finished + canceled);
}

void TestColorSelector::showIsSilent()
{
    SettingsFixture settings;
    ColorSelector selector(nullptr);
    QSignalSpy changedSpy(&selector, &ColorSelector::selectedColorChanged);
    QSignalSpy committedSpy(&selector, &ColorSelector::colorCommitted);

    const QColor first(10, 20, 30);
    selector.show(first, TrString(QStringLiteral("Test"), QStringLiteral("Note color")), nullptr);
    QCOMPARE(selector.getColor(), first);
    QCOMPARE(selector.getTitle().sourceText(), QStringLiteral("Note color"));
    // The editors show the colour.
    QCOMPARE(selector.findChild<SaturationBrightnessPicker*>()->getColor(), first);
    QCOMPARE(selector.findChild<ColorValuesWidget*>()->getColor(), first);

    // Again while open, with another colour and no title: still silent, and
    // the title stays.
    const QColor second(200, 100, 0);
    selector.show(second, TrString(), nullptr);
    QCOMPARE(selector.getColor(), second);
    QCOMPARE(selector.findChild<HueSlider*>()->getColor(), second);
    QCOMPARE(selector.getTitle().sourceText(), QStringLiteral("Note color"));
    QCOMPARE(changedSpy.size(), 0);

    selector.setColor(second);
    QCOMPARE(changedSpy.size(), 0);
    // The same colour in another model is a change.
    selector.setColor(second.toHsv());
    // QColor compares the colour model along with the values, so the HSV form of the same orange
    // differs from the RGB one.
    QCOMPARE(changedSpy.size(), 1);
    // The first call changes the colour and commits it, giving 2 changes and 1 commit. The second
    // finds the same colour and sends neither signal.
    selector.setAndCommitColor(first);
    selector.setAndCommitColor(first);
    QCOMPARE(changedSpy.size(), 2);
    QCOMPARE(committedSpy.size(), 1);
}

void TestColorSelector::editorsFollowEachOther()
{
    SettingsFixture settings;
    ColorSelector selector(nullptr);
    selector.show(QColor(255, 0, 0), TrString(), nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy changedSpy(&selector, &ColorSelector::selectedColorChanged);
    QSignalSpy committedSpy(&selector, &ColorSelector::colorCommitted);

    // A drag in the square reports each move and commits once at the release.
    auto* square = selector.findChild<SaturationBrightnessPicker*>();
    // The press reports one change and the move a second. The release comes at the same point as
    // the move, so it adds no change, only the commit.
    QTest::mousePress(square, Qt::LeftButton, {}, QPoint(200, 50));
    QTest::mouseMove(square, QPoint(150, 100));
    QTest::mouseRelease(square, Qt::LeftButton, {}, QPoint(150, 100));
    QCOMPARE(changedSpy.size(), 2);
    QCOMPARE(committedSpy.size(), 1);
    QCOMPARE(selector.getColor(), square->getColor());
    QCOMPARE(selector.findChild<HueSlider*>()->getColor(), square->getColor());
    QCOMPARE(selector.findChild<ColorValuesWidget*>()->getColor(), square->getColor());

    // An edited value changes and commits at once, and reaches the fields.
    auto* values = selector.findChild<ColorValuesWidget*>();
    values->getTypeBox();
    // setText() does not emit editingFinished, so the signal is sent by hand to stand for the user
    // leaving the field. 336699 reads as red 51, green 102, blue 153.
    values->getHexEdit()->setText(QStringLiteral("336699"));
    emit values->getHexEdit()->editingFinished();
    QCOMPARE(selector.getColor(), QColor(0x33, 0x66, 0x99));
    QCOMPARE(changedSpy.size(), 3);
    QCOMPARE(committedSpy.size(), 2);
    QCOMPARE(square->getColor(), QColor(0x33, 0x66, 0x99));
}

void TestColorSelector::recentClickSetsColor()
{
    const QColor stored(0x12, 0x34, 0x56);
    SettingsFixture settings({{recentKey, QStringList{argb(stored), QStringLiteral("no colour")}}});
    ColorSelector selector(nullptr);
    // Opens on the same colour in HSV, so a click that restores the RGB form can be told from one
    // that does nothing.
    selector.show(stored.toHsv(), TrString(), nullptr);
    QSignalSpy changedSpy(&selector, &ColorSelector::selectedColorChanged);
    QSignalSpy committedSpy(&selector, &ColorSelector::colorCommitted);

    // Newest first: the unreadable entry, then the colour.
    ColorButton* button = rowButton(selector, 1);
    // A recent colour is an RGB colour: against the HSV one it is a change.
    button->click();
    QCOMPARE(selector.getColor(), stored);
    QCOMPARE(selector.getColor().spec(), QColor::Rgb);
    QCOMPARE(changedSpy.size(), 1);
    QCOMPARE(committedSpy.size(), 1);
    // The second click meets the colour already set in the same model and commits nothing.
    button->click();
    QCOMPARE(committedSpy.size(), 1);

    // An entry that names no colour picks no colour, and the dialog stays.
    rowButton(selector, 0)->click();
    QVERIFY(!selector.getColor().isValid());
    QCOMPARE(committedSpy.size(), 2);
    QVERIFY(selector.isVisible());
    QCOMPARE(settings.storedValue(recentKey).toStringList().size(), 2);
}

void TestColorSelector::opensBesideItsOpener_data()
{
    // The opener's window, in parts of the screen's available area: x, y,
    // width and height. The swatch that opens the selector sits at the
    // window's right edge.
    QTest::addColumn<QRectF>("opener");
    // Where the selector goes: beside the "window" or beside the "swatch"
    // (the window fills the screen), on the "right" or the "left".
    QTest::addColumn<QString>("besides");
    QTest::addColumn<QString>("side");
    // The window ends at 0.32 of the width, which leaves 68 percent to its right. In the next row
    // it spans 0.6 to 0.98, so only the left has room.
    QTest::newRow("room on the right") << QRectF(0.02, 0.1, 0.3, 0.5) << "window" << "right";
    QTest::newRow("room on the left only") << QRectF(0.6, 0.3, 0.38, 0.5) << "window" << "left";
    // With the top at 0.8 a fifth of the height is left; a taller dialog has to move up to stay on
    // the screen.
    QTest::newRow("low on the screen") << QRectF(0.02, 0.8, 0.3, 0.18) << "window" << "right";
    // A window over the whole area leaves no side free. The swatch near its right edge takes the
    // window's place as the thing to stay clear of, and the room is on its left.
    QTest::newRow("no room beside the window") << QRectF(0.0, 0.0, 1.0, 1.0) << "swatch" << "left";
}

void TestColorSelector::opensBesideItsOpener()
{
    QFETCH(QRectF, opener);
    QFETCH(QString, besides);
    QFETCH(QString, side);
    SettingsFixture settings;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    anchor.setGeometry(QRect(area.x() + int(opener.x() * area.width()), area.y() + int(opener.y() * area.height()),
                             int(opener.width() * area.width()), int(opener.height() * area.height())));
    auto* swatch = new QWidget(&anchor);
    // Leaves 10 pixels to the right edge: in a window 400 wide the swatch covers 370 to 389.
    swatch->setGeometry(anchor.width() - 30, anchor.height() / 2, 20, 20);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));

    ColorSelector selector(nullptr);
    selector.show(Qt::red, TrString(), swatch);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    const QRect placed = selector.frameGeometry();
    // Inside the screen, whole, in every case.
    QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(placed.x()).arg(placed.y())
                                                   .arg(placed.width()).arg(placed.height())));
    // Beside what opened it, which stays in view, its top edge level with
    // the window's as far as the screen allows.
    const QRect next = besides == QLatin1String("window") ? anchor.frameGeometry()
                                                          : QRect(swatch->mapToGlobal(QPoint(0, 0)), swatch->size());
    // Covering any part of the window, its frame included, fails. In the swatch case overlap with
    // the window is unavoidable, so only the swatch counts.
    QVERIFY(!placed.intersects(next));
    QCOMPARE(side == QLatin1String("right"), placed.left() > next.right());
    // bottom() of a QRect is its last pixel row, hence the + 1. In an area of rows 0 to 1079 a
    // dialog 500 high can start at 580 at the lowest, so a window top of 864 gives 580.
    if (besides == QLatin1String("window"))
        QCOMPARE(placed.top(), std::min(next.top(), area.bottom() + 1 - placed.height()));
}

void TestColorSelector::positionIsRemembered()
{
    SettingsFixture settings;
    QWidget anchor;
    anchor.setGeometry(500, 400, 300, 200);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));

    ColorSelector selector(nullptr);
    selector.show(Qt::red, TrString(), &anchor);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));

    // Moved by the user and closed, it opens there again, whatever the anchor.
    selector.move(120, 90);
    QTRY_COMPARE(selector.pos(), QPoint(120, 90));
    selector.close();
    // Moving the anchor makes a fresh placement beside it differ from (120, 90), so the two cases
    // cannot be mixed up.
    anchor.move(900, 600);
    selector.show(Qt::blue, TrString(), &anchor);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QCOMPARE(selector.pos(), QPoint(120, 90));
}

void TestColorSelector::styleSheetValues()
{
    SettingsFixture settings({{recentKey, QStringList{argb(Qt::red)}}});
    ColorCustomizer customizer;
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15})
        customizer.addColor(TrString(QString(), QString::number(id)), QColor(20 * id, 90, 90), id);
    QVERIFY(customizer.addStyleBaseFile(QStringLiteral(":/ov/style.qss")) >= 0);
    qApp->setStyleSheet(customizer.currentStyle());

    ColorSelector selector(nullptr);
    selector.showClearButton(true);
    selector.show(Qt::blue, TrString(), nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QCOMPARE(selector.findChild<BaseFrame*>()->getContentPadding(), 24);
    IconButton* clear = clearButton(selector);
    // Padding 2 on both sides leaves 17 - 4 = 13 pixels, the size of a colour button beside it.
    QCOMPARE(clear->size(), QSize(17, 17));
    QCOMPARE(clear->getPadding(), 2);
    QCOMPARE(rowButton(selector, 0)->size(), QSize(13, 13));
    QCOMPARE(rowButton(selector, 0)->getRadius(), 4);
    // A full alpha reads "100" whole, not scrolled to "00".
    ColorSpinBox* alpha = selector.findChild<ColorValuesWidget*>()->fieldsOf(ColorValuesWidget::ColorType::HEX).constLast();
    QLineEdit* field = alpha->getField();
    QCOMPARE(field->text(), QStringLiteral("100"));
    QVERIFY2(field->width() >= field->fontMetrics().horizontalAdvance(field->text()) + 4,
             qPrintable(QStringLiteral("%1 wide").arg(field->width())));
    // The application outlives this test, so a sheet left in place would style the dialogs of the
    // tests that follow.
    qApp->setStyleSheet(QString());
}

void TestColorSelector::eyedropperReadsOnlyWhatItCan_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("over");
    QTest::addColumn<bool>("picks");
    // Where the screen gives nothing (a Wayland session), the program's own
    // windows are still read, by rendering them; through X11 every one of
    // them has a known place.
    QTest::newRow("another window of ours") << QString() << QStringLiteral("window") << true;
    QTest::newRow("nothing of ours") << QString() << QStringLiteral("nothing") << false;
    // Natively a window has no known place: only the dialog's own pixels,
    // whose coordinates the pointer's are, can be read.
    QTest::newRow("wayland, another window of ours") << QStringLiteral("wayland") << QStringLiteral("window") << false;
    QTest::newRow("wayland, the dialog itself") << QStringLiteral("wayland") << QStringLiteral("dialog") << true;
}

void TestColorSelector::eyedropperReadsOnlyWhatItCan()
{
    QFETCH(QString, platform);
    QFETCH(QString, over);
    QFETCH(bool, picks);
    SettingsFixture settings;
    ActionHandler actions(nullptr);
    ActionHandler::instance = &actions;
    // A reader that returns an invalid colour for each point stands for a screen that gives
    // nothing, which leaves rendering our own windows as the source.
    ColorPicking::setScreenReader([](const QPoint&) { return QColor(); });
    PlatformUtils::setPlatformNameOverride(platform);
    // Runs on early returns from a failed check as well. It is declared before the windows and so
    // runs after they are destroyed, but while actions still exists.
    const auto restore = qScopeGuard([] {
        ColorPicking::setScreenReader({});
        PlatformUtils::setPlatformNameOverride(QString());
        ActionHandler::instance = nullptr;
    });

    const QColor known(30, 160, 90);
    QWidget other;
    other.setAutoFillBackground(true);
    QPalette palette = other.palette();
    palette.setColor(QPalette::Window, known);
    other.setPalette(palette);
    // Away from the dialog, on the screen.
    other.setGeometry(550, 50, 200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    const QColor old(255, 255, 255);
    ColorSelector selector(nullptr);
    selector.show(old, TrString(), nullptr);
    selector.move(20, 20);
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    // An overlap could put the dialog over the target point and make the expected colour wrong.
    QVERIFY(!selector.geometry().intersects(other.geometry()));
    auto* picker = selector.findChild<ColorPickerButton*>();
    QVERIFY(picker && picker->pickAction());
    QSignalSpy committed(picker, &ColorPickerButton::colorCommitted);
    QSignalSpy unavailable(picker, &ColorPickerButton::pickUnavailable);

    // Over the dialog: a point of its hue slider, whose pixel is known
    // from rendering it.
    auto* hue = selector.findChild<HueSlider*>();
    const QPoint dialogPoint = hue->mapToGlobal(hue->rect().center());
    // grab() renders the widget without reading the screen, so the expected colour does not depend
    // on the replaced reader.
    const QColor dialogColor = selector.grab(QRect(selector.mapFromGlobal(dialogPoint), QSize(1, 1))).toImage().pixelColor(0, 0);
    const QPoint target = over == QLatin1String("window") ? other.geometry().center()
                          : over == QLatin1String("dialog") ? dialogPoint
                                                            : QPoint(3000, 3000);
    const QColor expected = over == QLatin1String("window") ? known : dialogColor;

    Action* action = picker->pickAction();
    const QPointF begin = picker->mapToGlobal(picker->rect().center());
    emit action->continuousBegin(begin, nullptr);
    // The cursor and currentPos name the same point, so the outcome is the same whichever of them
    // the picker reads.
    QCursor::setPos(target);
    Action::ContinuousUpdateData data;
    data.beginPos = begin;
    data.previousPos = begin;
    data.currentPos = target;
    emit action->continuousUpdate(data);
    // Already during the drag: a readable point shows at once, an unreadable one leaves the old
    // colour instead of an invalid one.
    QCOMPARE(selector.getColor(), picks ? expected : old);
    emit action->continuousEnd(data, nullptr);

    QVERIFY(selector.getColor().isValid());
    QCOMPARE(selector.getColor(), picks ? expected : old);
    // A drag that read nothing commits nothing and sends one pickUnavailable, which may arrive
    // through the event loop, hence the wait.
    QCOMPARE(committed.size(), picks ? 1 : 0);
    QTRY_COMPARE(unavailable.size(), picks ? 0 : 1);
    QVERIFY(!picker->isChecked());
}

QTEST_MAIN(TestColorSelector)
#include "tst_colorselector.moc"
