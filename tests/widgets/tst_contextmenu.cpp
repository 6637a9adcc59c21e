/*
 * Checks a popup menu together with the style that sizes its items. The menu reserves a column for
 * shortcut texts, and the style adds that column to the width of an item, so the expected widths
 * are built from the menu's own figure. Further checks cover a submenu entry that follows the
 * visibility of its actions, clicks on items that can't be triggered, and the place and colour of
 * a painted binding. Each check builds its own menu, so no state passes from one to the next.
 */
#include "framework/widgets/contextmenu.h"

#include "framework/actions/proxyaction.h"
#include "framework/core/orvostyle.h"

#include "testutil_widgets.h"

#include <QApplication>
#include <QStyleOptionMenuItem>
#include <QtTest>

class TestContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void shortcutColumn();
    void hiddenSubmenuEntry();
    void styleSizesItems_data();
    void styleSizesItems();
    void releaseKeepsOpen_data();
    void releaseKeepsOpen();
    void bindingDrawnRightAligned();
};

void TestContextMenu::shortcutColumn()
{
    ContextMenu menu;
    // A menu that has had no action yet reserves nothing, not even the fixed 30 pixels.
    QCOMPARE(menu.getReservedShortcutWidth(), 0);
    const QFontMetrics metrics(menu.font());

    auto* bound = makeAction(QStringLiteral("Bound"), &menu);
    bound->setBinding(ActionBinding(QKeySequence(QStringLiteral("Ctrl+K")), ActionBinding::Trigger), 0);
    menu.addAction(bound);
    // The text is measured with the menu's own font. Measuring with another font would give a
    // different width than the one the menu reserves.
    const int boundWidth = metrics.horizontalAdvance(bound->getBinding(0).toString());
    QCOMPARE(menu.getReservedShortcutWidth(), boundWidth + 30);

    // A plain action's shortcut widens the column too.
    auto* plain = new QAction(QStringLiteral("Plain"), &menu);
    plain->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Alt+F12")));
    menu.addAction(plain);
    const int plainWidth = metrics.horizontalAdvance(plain->shortcut().toString(QKeySequence::NativeText));
    // The column fits the widest text, not the latest one, and the 30 pixels are added once: texts
    // of 50 and 120 would give 150.
    QCOMPARE(menu.getReservedShortcutWidth(), std::max(boundWidth, plainWidth) + 30);
    QCOMPARE(ContextMenu::shortcutText(plain, true), QString()); // but shows none

    // A proxy reports its target's binding.
    ProxyAction proxy(&menu, {bound});
    QCOMPARE(ContextMenu::shortcutText(&proxy, true), bound->getBinding(0).toString());

    menu.removeAction(plain);
    menu.removeAction(bound);
    // Once emptied, the menu keeps the 30 pixels with a text width of 0. It does not go back to
    // the 0 it reported before its first action.
    QCOMPARE(menu.getReservedShortcutWidth(), 30);
}

void TestContextMenu::hiddenSubmenuEntry()
{
    ContextMenu parent;
    auto* submenu = new ContextMenu(&parent);
    parent.addMenu(submenu);
    auto* a = new QAction(QStringLiteral("A"), submenu);
    auto* b = new QAction(QStringLiteral("B"), submenu);
    submenu->addAction(a);
    submenu->addAction(b);
    // The entry that opens the submenu is visible as long as at least one action inside is. Hiding
    // both hides it, and showing one again is enough to bring it back.
    QVERIFY(submenu->menuAction()->isVisible());
    a->setVisible(false);
    b->setVisible(false);
    QVERIFY(!submenu->menuAction()->isVisible());
    b->setVisible(true);
    QVERIFY(submenu->menuAction()->isVisible());
}

void TestContextMenu::styleSizesItems_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<int>("extraWidth"); // beyond contents and the shortcut column
    QTest::addColumn<bool>("separator");
    // The margin of 10 counts on both sides, and a checkable item gets 24 more for its mark, so 44
    // in total.
    QTest::newRow("checkable") << int(QStyleOptionMenuItem::Normal) << true << 2 * 10 + 24 << false;
    QTest::newRow("not checkable") << int(QStyleOptionMenuItem::Normal) << false << 2 * 10 << false;
    QTest::newRow("submenu") << int(QStyleOptionMenuItem::SubMenu) << false << 2 * 10 << false;
    // A separator gets neither margins nor the shortcut column, hence an extra width of 0.
    QTest::newRow("separator") << int(QStyleOptionMenuItem::Separator) << false << 0 << true;
}

void TestContextMenu::styleSizesItems()
{
    QFETCH(int, type);
    QFETCH(bool, checkable);
    QFETCH(int, extraWidth);
    QFETCH(bool, separator);
    // The style is a local object that is not installed on the menu. It gets at the margins set
    // below through the menu that is passed to it.
    OrvoStyle style;
    ContextMenu menu;
    menu.setProperty("itemHMargin", 10);
    menu.setProperty("itemCheckExtraSpace", 24);
    menu.setProperty("itemVMargin", 4);
    menu.setProperty("separatorHeight", 9);
    // One action is needed for the menu to reserve a column at all. It has no binding, so the
    // fixed 30 pixels are the lower bound checked below.
    menu.addAction(makeAction(QStringLiteral("Item"), &menu));
    const int reserved = menu.getReservedShortcutWidth();
    QVERIFY(reserved >= 30);

    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::MenuItemType(type);
    option.checkType = checkable ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
    option.fontMetrics = menu.fontMetrics();
    // The contents height of 10 does not show up in the results: a normal item is as high as the
    // font plus twice the margin of 4, and a separator takes its set height of 9. The contents
    // width of 20 is kept in both cases.
    const QSize size = style.sizeFromContents(QStyle::CT_MenuItem, &option, QSize(20, 10), &menu);
    if (separator) {
        QCOMPARE(size, QSize(20, 9));
    } else {
        QCOMPARE(size.width(), 20 + reserved + extraWidth);
        QCOMPARE(size.height(), menu.fontMetrics().height() + 8);
    }
}

void TestContextMenu::releaseKeepsOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("enabled") << "enabled" << false;
    QTest::newRow("disabled") << "disabled" << true;
    QTest::newRow("separator") << "separator" << true;
}

void TestContextMenu::releaseKeepsOpen()
{
    QFETCH(QString, kind);
    QFETCH(bool, staysOpen);
    ContextMenu menu;
    menu.addAction(QStringLiteral("First"));
    QAction* target = kind == QLatin1String("separator") ? menu.addSeparator() : menu.addAction(QStringLiteral("Target"));
    // A separator stays enabled here, so its row proves that the menu stays open because of the
    // kind of item and not because it is disabled.
    target->setEnabled(kind != QLatin1String("disabled"));
    menu.addAction(QStringLiteral("Last"));
    int triggered = 0;
    connect(target, &QAction::triggered, this, [&] { ++triggered; });
    // The menu must be on screen before the click, since the check is whether the click closes it.
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(target).center());
    QCOMPARE(menu.isVisible(), staysOpen);
    QCOMPARE(triggered, staysOpen ? 0 : 1);
}

void TestContextMenu::bindingDrawnRightAligned()
{
    ContextMenu menu;
    // White for the hover and button backgrounds keeps the surroundings of the text light, so the
    // pixel scan below can tell the two text colours from them.
    menu.setProperty("hoverBackgroundColor", QColor(Qt::white));
    QPalette palette = menu.palette();
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    // The binding is drawn with the disabled window text colour although the action is enabled.
    // Red makes it differ from the black name.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 0, 0));
    menu.setPalette(palette);
    auto* bound = makeAction(QStringLiteral("Bound"), &menu);
    bound->setBinding(ActionBinding(QKeySequence(QStringLiteral("Ctrl+K")), ActionBinding::Trigger), 0);
    menu.addAction(bound);
    // The menu is never shown, so it needs a size of its own before it can be rendered and asked
    // for item geometry.
    menu.resize(menu.sizeHint());
    QImage image(menu.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    menu.render(&image);
    const QRect item = menu.actionGeometry(bound);
    // The binding is red (the secondary colour) near the right edge; the
    // name black near the left.
    bool redRight = false;
    bool blackLeft = false;
    for (int y = item.top(); y <= item.bottom(); ++y) {
        for (int x = item.left(); x <= item.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The loose limits let pixels with softened edges count. Pure red (255, 0, 0) passes
            // this test and fails the one for black, and the other way round, so neither text can
            // stand in for the other.
            if (c.red() > 200 && c.green() < 80 && x > item.center().x())
                redRight = true;
            if (c.red() < 60 && c.green() < 60 && x < item.center().x())
                blackLeft = true;
        }
    }
    QVERIFY(redRight);
    QVERIFY(blackLeft);
}

QTEST_MAIN(TestContextMenu)
#include "tst_contextmenu.moc"
