/*
 * Checks a toolbar button that stands for one or more actions: what a click does on its parts, how
 * wide it is, and how its text, icon and tool tip follow the actions. Each test builds a Fixture,
 * sets up its actions, calls button() to create and show the widget, then clicks it or changes an
 * action and reads the button back. The click positions rely on the fixed size that button()
 * gives. A function ending in _data fills the rows that Qt Test feeds, one at a time, to the
 * function of the same name without that ending.
 */
#include "framework/widgets/toolbarbutton.h"
#include "framework/widgets/widgetfader.h"

#include "testutil_widgets.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The button lives in a bar inside a window; its popups open in the window.
struct Fixture
{
    // Held by value, while the bar is a child on the heap that the window deletes, so nothing here
    // needs a destructor.
    QWidget window;
    QWidget* bar;
    Action* first;
    Action* second;

    Fixture()
    {
        window.resize(400, 300);
        bar = new QWidget(&window);
        bar->setGeometry(100, 200, 200, 50);
        first = makeAction(QStringLiteral("First"), &window, QStringLiteral("/icons/first.svg"));
        second = makeAction(QStringLiteral("Second"), &window, QStringLiteral("/icons/second.svg"));
        // QAction ignores setChecked(true) on an action that is not checkable, and some tests
        // check an action to make the button react.
        first->setCheckable(true);
        second->setCheckable(true);
    }

    ToolbarButton* button(const QList<Action*>& actions, ToolbarButton::MultiActionType type)
    {
        auto* result = new ToolbarButton(bar, actions, type);
        // Pinned here because arrowPartWidth_data computes with a padding of 10.
        result->setProperty("padding", 10);
        result->setMinimumSize(36, 36);
        // Click positions count from this rectangle: y = 18 is half of the 36 px height, x = 55 is
        // 5 px from the right end, and x = 20 is well inside the main part.
        result->setGeometry(0, 0, 60, 36);
        window.show();
        QTest::qWaitForWindowActive(&window);
        return result;
    }
};
} // namespace

class TestToolbarButton : public QObject
{
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
    void pressAndReleaseOnDifferentParts();
    void arrowPartWidth_data();
    void arrowPartWidth();
    void checkedActionBecomesCurrent();
    void updateFromActiveChildOff();
    void toolTipText_data();
    void toolTipText();
    void forceHidden();
    void partColourSurvivesActionChanges();
};

void TestToolbarButton::clicks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("opensPopup");
    // For a split button the same click gives two results by position: the right end opens the
    // popup, the rest triggers the action.
    QTest::newRow("split, arrow part") << int(ToolbarButton::SplitButton) << 55 << true;
    QTest::newRow("split, main part") << int(ToolbarButton::SplitButton) << 20 << false;
    // Both popup types open the menu at x = 20, the very spot where the split button triggers its
    // action instead.
    QTest::newRow("popup, anywhere") << int(ToolbarButton::Popup) << 20 << true;
    QTest::newRow("popup with arrow, main part") << int(ToolbarButton::PopupWithArrow) << 20 << true;
}

void TestToolbarButton::clicks()
{
    QFETCH(int, type);
    QFETCH(int, x);
    QFETCH(bool, opensPopup);
    Fixture f;
    ToolbarButton* button = f.button({f.first, f.second}, ToolbarButton::MultiActionType(type));
    QList<int> sources;
    // The source is read while the signal is being delivered. Storing it in a list lets one
    // comparison check both how often the action fired and with which source.
    connect(f.first, &QAction::triggered, this, [&] { sources.append(f.first->getTriggerSource()); });
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(x, 18));
    QVERIFY(button->getOverflowMenu());
    QCOMPARE(button->getOverflowMenu()->isVisible(), opensPopup);
    // A click does one thing or the other: when the popup opens, the action must not fire;
    // otherwise it fires exactly once, with Action::Other.
    QCOMPARE(sources, opensPopup ? QList<int>{} : QList<int>{Action::Other});
    // The menu hangs on the window, not on the bar, since a child widget is clipped to its parent
    // and the bar is just 50 px high.
    QCOMPARE(button->getOverflowMenu()->parentWidget(), &f.window);
    QCOMPARE(button->getOverflowMenu()->objectName(), QStringLiteral("toolbarOverflow"));
}

void TestToolbarButton::pressAndReleaseOnDifferentParts()
{
    Fixture f;
    ToolbarButton* button = f.button({f.first, f.second}, ToolbarButton::SplitButton);
    int triggered = 0;
    connect(f.first, &QAction::triggered, this, [&] { ++triggered; });
    // First from the main part to the arrow part, then the other way round. A click counts only if
    // press and release hit the same part, so neither the action nor the menu may react, and the
    // button must not stay down.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 18));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(55, 18));
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(55, 18));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 18));
    QCOMPARE(triggered, 0);
    QVERIFY(!button->getOverflowMenu()->isVisible());
    QVERIFY(!button->isDown());
}

void TestToolbarButton::arrowPartWidth_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("extra");
    QTest::newRow("popup: no arrow") << int(ToolbarButton::Popup) << 2 << 0;
    // With the padding of 10 from the fixture this is 15 - 5 = 10, the same extra width as the
    // split button has.
    QTest::newRow("popup with arrow") << int(ToolbarButton::PopupWithArrow) << 2 << 15 - 10 / 2;
    QTest::newRow("split") << int(ToolbarButton::SplitButton) << 2 << 10;
    // With a single action there is nothing to choose from, so even the split type gets no arrow
    // width and no menu.
    QTest::newRow("one action: plain") << int(ToolbarButton::SplitButton) << 1 << 0;
}

void TestToolbarButton::arrowPartWidth()
{
    QFETCH(int, type);
    QFETCH(int, actions);
    QFETCH(int, extra);
    Fixture f;
    QList<Action*> list{f.first, f.second};
    ToolbarButton* button = f.button(list.mid(0, actions), ToolbarButton::MultiActionType(type));
    // The qualified call skips the override and yields the base class width of the same button.
    // The difference is thus the arrow part alone, whatever the font or icon size.
    QCOMPARE(button->sizeHint().width(), button->IconButton::sizeHint().width() + extra);
    QCOMPARE(button->getOverflowMenu() != nullptr, actions >= 2);
}

void TestToolbarButton::checkedActionBecomesCurrent()
{
    Fixture f;
    // The tip differs from the display name, so the checks below can tell which of the two each
    // property comes from.
    f.second->setToolTip(TrString(QStringLiteral("Action"), QStringLiteral("Second tip")));
    ToolbarButton* button = f.button({f.first, f.second}, ToolbarButton::SplitButton);
    // While no action is checked, the first in the list is the current one.
    QCOMPARE(button->getAction(), f.first);
    QCOMPARE(button->getIconPath(), QStringLiteral("/icons/first.svg"));
    f.second->setChecked(true);
    QCOMPARE(button->getAction(), f.second);
    QCOMPARE(button->getIconPath(), QStringLiteral("/icons/second.svg"));
    QCOMPARE(button->text(), QStringLiteral("Second"));
    QCOMPARE(button->toolTip(), QStringLiteral("<b>Second tip</b>"));
    QVERIFY(button->isChecked());

    // The current one destroyed: the first remaining takes over.
    delete f.second;
    QCOMPARE(button->getAction(), f.first);
    // The button must also drop the deleted action from its list, or it would keep a dangling
    // pointer.
    QCOMPARE(button->getActions(), QList<Action*>{f.first});
}

void TestToolbarButton::updateFromActiveChildOff()
{
    Fixture f;
    ToolbarButton* button = f.button({f.first, f.second}, ToolbarButton::SplitButton);
    // Opened by hand so that there is a visible popup for the later change to close.
    button->getOverflowMenu()->popup(button, f.bar, PopupWidget::Up);
    QVERIFY(button->getOverflowMenu()->isVisible());
    button->setUpdateFromActiveChild(false);
    // Renames the current action. The button took the text First when it was created, and with
    // updates switched off it has to keep it.
    f.first->setDisplayName(TrString(QStringLiteral("Action"), QStringLiteral("Renamed")));
    QCOMPARE(button->text(), QStringLiteral("First"));
    // The popup is still closed on every change.
    QVERIFY(!button->getOverflowMenu()->isVisible());
}

void TestToolbarButton::toolTipText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    // The name is always bold. A shortcut follows in parentheses after a line break, a description
    // as a paragraph of its own.
    QTest::newRow("shortcut, no description") << "Ctrl+K" << "" << "<b>First</b><br>(Ctrl+K)";
    QTest::newRow("description") << "" << "Does things." << "<b>First</b><p>Does things.</p>";
    QTest::newRow("name only") << "" << "" << "<b>First</b>";
}

void TestToolbarButton::toolTipText()
{
    QFETCH(QString, key);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    Fixture f;
    // An empty column means that the action is left without that attribute. Both are set before
    // the button exists, so the tip is checked as built from a finished action.
    if (!key.isEmpty())
        f.first->setBinding(ActionBinding(QKeySequence(key), ActionBinding::Trigger), 0);
    if (!description.isEmpty())
        f.first->setDescription(TrString(QStringLiteral("Action"), description));
    ToolbarButton* button = f.button({f.first}, ToolbarButton::PopupWithArrow);
    // The row writes the shortcut as Ctrl+K, but its display text can differ by platform, so the
    // action's own string is put in its place.
    if (!key.isEmpty())
        expected.replace(key, f.first->getShortcutString());
    QCOMPARE(button->toolTip(), expected);
}

void TestToolbarButton::forceHidden()
{
    Fixture f;
    ToolbarButton* button = f.button({f.first}, ToolbarButton::PopupWithArrow);
    // A forced hide outranks the action: making the action invisible and visible again must not
    // bring the button back. Once the force is lifted, the visible action shows it again.
    button->forceHide(true);
    f.first->setVisible(false);
    f.first->setVisible(true);
    QVERIFY(button->isHidden());
    button->forceHide(false);
    QVERIFY(!button->isHidden());
}

void TestToolbarButton::partColourSurvivesActionChanges()
{
    // A colour button: a bar that shows the chosen colour under a glyph.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("colour.svg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
               "<rect fill=\"#fff\" y=\"10\" width=\"16\" height=\"6\"/>"
               "<rect fill=\"#fff\" width=\"16\" height=\"8\"/></svg>");
    // Closing flushes the data to disk before the icon is loaded by its path. The directory is
    // declared before the fixture and so outlives the button that uses the file.
    file.close();
    Fixture f;
    f.first->setIconPath(file.fileName());
    ToolbarButton* button = f.button({f.first}, ToolbarButton::Popup);
    // Renders the button and looks for one pixel within 30 of the colour in each channel, which
    // allows for blended edges. For (0, 200, 0), a pixel (20, 180, 25) matches and (0, 200, 40)
    // does not. Both shapes in the file are white, so the file itself adds no such colour.
    auto shows = [button](const QColor& color) {
        const QImage image = button->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - color.red()) < 30 && qAbs(c.green() - color.green()) < 30
                    && qAbs(c.blue() - color.blue()) < 30)
                    return true;
            }
        }
        return false;
    };

    button->setIconPartColor(0, QColor(0, 200, 0));
    QVERIFY(shows(QColor(0, 200, 0)));
    // Checking the action refreshes the button from it; the bar keeps its colour.
    f.first->setChecked(true);
    QVERIFY(shows(QColor(0, 200, 0)));
    button->setIconPartColor(0, QColor(200, 0, 200));
    QVERIFY(shows(QColor(200, 0, 200)));
    // The two colours lie 200 apart in every channel, so a pixel of the new one cannot pass for
    // the old one.
    QVERIFY(!shows(QColor(0, 200, 0)));
}

QTEST_MAIN(TestToolbarButton)
#include "tst_toolbarbutton.moc"
