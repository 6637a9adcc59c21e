/*
 * Tests the organize popup menu and the widget action that offers the sources for normalizing
 * sizes. For each test, init builds a new view fixture and a menu inside its container, and
 * cleanup removes them in the opposite order. The menu tests read the tab pages, the tab buttons
 * and the title directly. The tests of the action find it under the fixture's view and request
 * rows from it for hosts of their own, which shows that rows made separately still share one
 * setting.
 */
#include "app/commands/normalizescale.h"
#include "app/view/normalizesourcewidgetaction.h"
#include "app/toolbars/organizemenu.h"
#include "tests/view/testutil_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Translates the popup's title only.
class TitleTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QLatin1String(context) == QLatin1String("OrganizeMenu") && QLatin1String(sourceText) == QLatin1String("Organize"))
            return QStringLiteral("Ordnen");
        // A null string means "not translated here", so Qt shows the source text for all but the
        // title.
        return QString();
    }
    // Needed because no file is loaded: for an empty translator, installTranslator would send no
    // language change and the title would never be updated.
    bool isEmpty() const override { return false; }
};

// Counts the mouse moves a host widget receives.
class MoveCounter : public QWidget
{
public:
    int moves = 0;
    QPointF lastPosition;

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        ++moves;
        // The position is in the host's own coordinates, so it shows whether a forwarded event was
        // converted from those of the row.
        lastPosition = event->position();
    }
};

// The chosen source is marked only by its button's object name, so that name is what is searched
// for. Returns the text of the first marked button, or an empty string if none is marked.
QString activeSource(QWidget* row)
{
    for (QPushButton* button : row->findChildren<QPushButton*>()) {
        if (button->objectName() == QLatin1String("normalizeActive"))
            return button->text();
    }
    return QString();
}

} // namespace

class TestOrganizeMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageLayouts_data();
    void pageLayouts();
    void tabButtonsAndActiveMark();
    void tabKeptAfterReopening();
    void titleRetranslated();
    void normalizeRowsFollowTheSetting();
    void hoverForwardedOnce();

private:
    std::unique_ptr<ViewFixture> f;
    OrganizeMenu* menu = nullptr;
};

void TestOrganizeMenu::init()
{
    f = std::make_unique<ViewFixture>();
    menu = new OrganizeMenu(&f->container);
}

void TestOrganizeMenu::cleanup()
{
    // The menu is a child of the fixture's container, so it has to go before the fixture does. The
    // other way round, the container would delete it first and this pointer would dangle.
    delete menu;
    f.reset();
}

void TestOrganizeMenu::pageLayouts_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<QPoint>>("cells"); // (row, column)

    // The first column is the index of the page in the tab widget; rows and columns of the grid
    // count from 0, so {1, 1} is the middle of the second row.
    QTest::newRow("Send to") << 0 << QStringList{"Send To Back", "Send To Front"}
                             << QList<QPoint>{{0, 0}, {0, 1}};
    QTest::newRow("Align: the fourth centred below")
        << 2 << QStringList{"Left", "Top", "Right", "Bottom"} << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {1, 1}};
    QTest::newRow("Normalize: the fourth centred below")
        << 4 << QStringList{"Height", "Width", "Size", "Normalize Scale"}
        << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {1, 1}};
}

void TestOrganizeMenu::pageLayouts()
{
    QFETCH(int, tab);
    QFETCH(QStringList, texts);
    QFETCH(QList<QPoint>, cells);

    QCOMPARE(menu->tabWidget()->count(), 5);
    QWidget* page = menu->tabWidget()->widget(tab);
    auto* grid = qobject_cast<QGridLayout*>(page->layout());
    QVERIFY(grid);
    QCOMPARE(grid->count(), texts.size());
    // The grid numbers its items in the order they were added. The texts therefore check that
    // order, and getItemPosition with the same index gives the cell of the same button.
    for (int i = 0; i < grid->count(); ++i) {
        auto* button = qobject_cast<ToolbarButton*>(grid->itemAt(i)->widget());
        // Both parts are checked before use: the cast gives null for a widget of another kind, and
        // a button may have no action.
        QVERIFY(button && button->getAction());
        QCOMPARE(button->getAction()->getName(), texts.at(i));
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QPoint(row, column), cells.at(i));
    }
}

void TestOrganizeMenu::tabButtonsAndActiveMark()
{
    const QList<ToolbarButton*>& buttons = menu->getTabButtons();
    QCOMPARE(buttons.size(), 5);
    QStringList names;
    for (ToolbarButton* button : buttons)
        names.append(button->getAction()->getName());
    // The order matters, since the button at index i opens the page at index i, as the click on
    // button 2 shows below.
    QCOMPARE(names, (QStringList{"Send to...Tab", "Arrange by...Tab", "Align...Tab", "Distribute...Tab",
                                 "Normalize...Tab"}));
    QCOMPARE(menu->tabWidget()->currentIndex(), 0);
    // Which tab is active shows in the button's object name, so a switch has to rename two
    // buttons: the old one and the new one.
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("activeTabButton"));
    QCOMPARE(buttons.at(2)->objectName(), QStringLiteral("tabButton"));
    QCOMPARE(menu->objectName(), QStringLiteral("organizemenu"));
    QVERIFY(menu->findChild<QWidget*>(QStringLiteral("horizontalSeparator")));

    buttons.at(2)->click();
    QCOMPARE(menu->tabWidget()->currentIndex(), 2);
    QCOMPARE(buttons.at(2)->objectName(), QStringLiteral("activeTabButton"));
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("tabButton"));
    for (ToolbarButton* button : buttons) {
        if (button != buttons.at(2))
            QCOMPARE(button->objectName(), QStringLiteral("tabButton"));
    }

    // The "Stack" button stands beside the second row of tab buttons.
    auto* grid = qobject_cast<QGridLayout*>(menu->tabWidget()->parentWidget()->layout());
    QVERIFY(grid);
    auto* stack = qobject_cast<ToolbarButton*>(grid->itemAtPosition(2, 2)->widget());
    QVERIFY(stack && stack->getAction());
    QCOMPARE(stack->getAction()->getName(), QStringLiteral("Stack"));
}

void TestOrganizeMenu::tabKeptAfterReopening()
{
    // Tab 3 is not the one a new menu starts with, so finding it open again proves that reopening
    // did not reset it.
    menu->getTabButtons().at(3)->click();
    menu->popup(QPoint(200, 200), QRect(), PopupWidget::Down);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    menu->popup(QPoint(200, 200), QRect(), PopupWidget::Down);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->tabWidget()->currentIndex(), 3);
    QCOMPARE(menu->getTabButtons().at(3)->objectName(), QStringLiteral("activeTabButton"));
}

void TestOrganizeMenu::titleRetranslated()
{
    QCOMPARE(menu->titleLabel()->text(), QStringLiteral("Organize"));
    TitleTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The language change arrives through posted events, so the title is polled both here and
    // after the removal.
    QTRY_COMPARE(menu->titleLabel()->text(), QStringLiteral("Ordnen"));
    QCoreApplication::removeTranslator(&translator);
    QTRY_COMPARE(menu->titleLabel()->text(), QStringLiteral("Organize"));
    // The tab actions keep the names they were made with.
    QCOMPARE(menu->getTabButtons().at(0)->getAction()->getName(), QStringLiteral("Send to...Tab"));
}

void TestOrganizeMenu::normalizeRowsFollowTheSetting()
{
    auto* action = f->view->findChild<NormalizeSourceWidgetAction*>();
    QVERIFY(action);
    Setting* source = f->setting(QStringLiteral("General Settings"), QStringLiteral("NormalizeSizeSource"));
    QVERIFY(source);
    // The hosts are the parents the rows are requested for. As locals they are gone before cleanup
    // destroys the view that holds the action.
    QWidget hostA;
    QWidget hostB;
    QWidget* rowA = action->requestWidget(&hostA);
    QWidget* rowB = action->requestWidget(&hostB);
    // In a new fixture the source is the average, so the change to the first image below is a real
    // change.
    QCOMPARE(activeSource(rowA), QStringLiteral("Average"));
    // A change made elsewhere, as in the settings window, re-marks every row.
    source->set(QVariant::fromValue(NormalizeScale::SizeSource::First));
    // Compared without waiting: set() has to re-mark the existing rows before it returns.
    QCOMPARE(activeSource(rowA), QStringLiteral("From first"));
    QCOMPARE(activeSource(rowB), QStringLiteral("From first"));
    // A row made now starts marked the same.
    QWidget hostC;
    QCOMPARE(activeSource(action->requestWidget(&hostC)), QStringLiteral("From first"));
    // "From first" stands on the left.
    auto* layout = rowA->layout();
    QCOMPARE(qobject_cast<QPushButton*>(layout->itemAt(0)->widget())->text(), QStringLiteral("From first"));
}

void TestOrganizeMenu::hoverForwardedOnce()
{
    auto* action = f->view->findChild<NormalizeSourceWidgetAction*>();
    QVERIFY(action);
    MoveCounter host;
    // As a menu: moves without a button reach it only with tracking on.
    host.setMouseTracking(true);
    host.resize(300, 100);
    host.move(0, 0);
    QWidget* row = action->requestWidget(&host);
    row->move(40, 30);
    // The row stands at 40, 30 in the host, so the host's point 45, 35 is the row's point 5, 5.
    const QPointF global = host.mapToGlobal(QPointF(45, 35));
    // Carries the same point three times: in the row, in its window and on the screen.
    QEnterEvent enter(QPointF(5, 5), row->mapFromGlobal(global), global);
    const bool consumed = QCoreApplication::sendEvent(row, &enter);
    Q_UNUSED(consumed);
    // One enter event gives exactly one move, and its position is back in host coordinates: 5 + 40
    // = 45 and 5 + 30 = 35.
    QCOMPARE(host.moves, 1);
    QCOMPARE(host.lastPosition, QPointF(45, 35));
    // Other events of the row reach the host as nothing.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    QCOMPARE(host.moves, 1);
}

QTEST_MAIN(TestOrganizeMenu)
#include "tst_organizemenu.moc"
