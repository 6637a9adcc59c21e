#include "framework/widgets/flowlayout.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbar.h"
#include "framework/widgets/toolbarframe.h"
#include "framework/widgets/widgetfader.h"

#include "testutil_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QtTest>

namespace {
// A toolbar with the skin's margins and spacing (10), a More button 36 wide
// and a separator widget 1 wide, in a window of the given width. Items are
// described by a string: 'b' a button 80 wide, 's' a separator 1 wide.
struct Fixture
{
    QWidget window;
    Toolbar* toolbar;
    QList<QWidget*> widgets;

    Fixture(int windowWidth, const QString& items)
    {
        window.resize(windowWidth, 300);
        toolbar = new Toolbar(&window);
        toolbar->ensureContent();
        toolbar->setButtonsMargin(10);
        toolbar->setButtonsSpacing(10);
        toolbar->setDropShadow(0);
        toolbar->moreButton()->setMinimumSize(36, 36);
        toolbar->separatorWidget()->setFixedWidth(1);
        for (const QChar kind : items) {
            const bool separator = kind == QLatin1Char('s');
            auto* widget = new FixedSizeWidget(separator ? 1 : 80, 36);
            toolbar->addWidget(widget, separator ? Toolbar::Separator : Toolbar::Button);
            widgets.append(widget);
        }
        window.show();
        QTest::qWaitForWindowExposed(&window);
        toolbar->show();
        QCoreApplication::processEvents();
    }

    // Which items sit in the More popup, as a string of 0 and 1.
    QString overflowMarks() const
    {
        QString marks;
        for (const Toolbar::WidgetData& item : toolbar->items())
            marks += item.inOverflow ? QLatin1Char('1') : QLatin1Char('0');
        return marks;
    }

    bool inRow(QWidget* widget) const { return toolbar->frameLayout()->indexOf(widget) >= 0; }
};
} // namespace

class TestToolbar : public QObject
{
    Q_OBJECT

private slots:
    void overflow_data();
    void overflow();
    void invisibleButtonStaysOut();
    void maxVisibleButtons();
    void alignmentWithOffsets();
    void shrinkDirectionMovesFixedEntries();
    void fadeModes();
    void contentMadeOnceAtFirstNeed_data();
    void contentMadeOnceAtFirstNeed();
};

void TestToolbar::overflow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<bool>("moreShown");
    QTest::addColumn<QString>("hiddenSeparators");
    QTest::newRow("room for all") << 600 << "bbbbb" << "00000" << false << "";
    // All but the last fit once the More button's room is taken: the last
    // two go, not one.
    QTest::newRow("lone overflow takes a partner") << 460 << "bbbbb" << "00011" << true << "";
    QTest::newRow("several overflow") << 400 << "bbbbb" << "00011" << true << "";
    // The row never ends on a separator before the More button.
    QTest::newRow("separator at the row's end") << 400 << "bbsbb" << "00111" << true << "2";
    // Two separators in a row: the second is hidden.
    QTest::newRow("double separator") << 600 << "bssb" << "0000" << false << "2";
}

void TestToolbar::overflow()
{
    QFETCH(int, width);
    QFETCH(QString, items);
    QFETCH(QString, marks);
    QFETCH(bool, moreShown);
    QFETCH(QString, hiddenSeparators);
    Fixture f(width, items);
    QCOMPARE(f.overflowMarks(), marks);
    QCOMPARE(f.toolbar->moreButton()->isVisible(), moreShown);
    QCOMPARE(f.toolbar->separatorWidget()->isVisibleTo(f.toolbar), moreShown);
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(f.inRow(f.widgets[i]), marks[i] == QLatin1Char('0'));
        QCOMPARE(f.toolbar->overflowLayout()->indexOf(f.widgets[i]) >= 0, marks[i] == QLatin1Char('1'));
        if (items[i] == QLatin1Char('s'))
            QCOMPARE(f.widgets[i]->isHidden(), hiddenSeparators.contains(QString::number(i)));
    }
    // Items keep their order in the popup.
    for (int i = 0, popupIndex = 0; i < items.size(); ++i)
        if (marks[i] == QLatin1Char('1'))
            QCOMPARE(f.toolbar->overflowLayout()->itemAt(popupIndex++)->widget(), f.widgets[i]);

    // Widening the window brings everything back into the row.
    f.window.resize(800, 300);
    QCoreApplication::processEvents();
    QCOMPARE(f.overflowMarks(), QString(items.size(), QLatin1Char('0')));
    QVERIFY(!f.toolbar->moreButton()->isVisible());
}

void TestToolbar::invisibleButtonStaysOut()
{
    QWidget window;
    window.resize(300, 200);
    auto* toolbar = new Toolbar(&window);
    toolbar->setButtonsMargin(10);
    toolbar->setButtonsSpacing(10);
    auto* shown = makeAction(QStringLiteral("Shown"), &window);
    auto* invisible = makeAction(QStringLiteral("Invisible"), &window);
    invisible->setVisible(false);
    ToolbarButton* a = toolbar->addButton(shown);
    ToolbarButton* b = toolbar->addButton(invisible);
    QCOMPARE(a->objectName(), QStringLiteral("Shown"));
    QVERIFY(b->isHidden());
    const int natural = toolbar->frame()->sizeHint().width();
    QCOMPARE(natural, 20 + toolbar->items().at(0).width);

    // However narrow the window, the hidden button never moves to "More".
    window.resize(30, 200);
    window.show();
    toolbar->show();
    QCoreApplication::processEvents();
    QVERIFY(!toolbar->items().at(1).inOverflow);
    QVERIFY(b->isHidden());
}

void TestToolbar::maxVisibleButtons()
{
    Fixture f(600, "bbbbb");
    f.toolbar->setMaxVisibleButtons(2);
    // Two buttons, one spacing, the More button, the separator widget and two
    // spacings, plus the margins.
    QCOMPARE(f.toolbar->calcSize(true).width(), 80 + 80 + 10 + 36 + 1 + 20 + 20);
    QCOMPARE(f.toolbar->calcSize(false).width(), 5 * 80 + 4 * 10 + 20);
    QCoreApplication::processEvents();
    QCOMPARE(f.overflowMarks(), QStringLiteral("00111"));
    QVERIFY(f.toolbar->moreButton()->isVisible());
}

void TestToolbar::alignmentWithOffsets()
{
    QWidget window;
    window.resize(400, 300);
    auto* tracked = new QWidget(&window);
    tracked->setGeometry(100, 50, 200, 100);
    auto* toolbar = new Toolbar(&window, tracked);
    toolbar->setButtonsMargin(10);
    toolbar->setButtonsSpacing(10);
    toolbar->setDropShadow(0);
    toolbar->addWidget(new FixedSizeWidget(80, 36), Toolbar::Button);
    toolbar->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    toolbar->setProperty("xOffset", 5);
    toolbar->setProperty("yOffset", -7);
    window.show();
    toolbar->show();
    QCoreApplication::processEvents();
    const QSize size = toolbar->calcSize(true);
    QCOMPARE(size.width(), 100);
    // Centred on the tracked rectangle, its bottom on the upper of the two
    // bottom edges (tracked: 150, parent: 300), then moved by the offsets.
    QCOMPARE(toolbar->geometry(), QRect((100 + 299) / 2 - 50 + 5, 150 - size.height() - 7, 100, size.height()));
}

void TestToolbar::shrinkDirectionMovesFixedEntries()
{
    QWidget window;
    auto* toolbar = new Toolbar(&window);
    auto* a = new FixedSizeWidget(80, 36);
    toolbar->addWidget(a, Toolbar::Button);
    QBoxLayout* layout = toolbar->frameLayout();
    QCOMPARE(layout->indexOf(a), 0);
    QCOMPARE(layout->indexOf(toolbar->moreButton()), 3);
    toolbar->setShrinkDirection(Qt::LeftToRight);
    QCOMPARE(layout->indexOf(toolbar->moreButton()), 0);
    QVERIFY(layout->itemAt(1)->spacerItem());
    QCOMPARE(layout->indexOf(toolbar->separatorWidget()), 2);
    QCOMPARE(layout->indexOf(a), 3);
    // New items come after the fixed entries now.
    auto* b = new FixedSizeWidget(80, 36);
    toolbar->addWidget(b, Toolbar::Button);
    QCOMPARE(layout->indexOf(b), 4);
    toolbar->setShrinkDirection(Qt::RightToLeft);
    QCOMPARE(layout->indexOf(a), 0);
    QCOMPARE(layout->indexOf(b), 1);
    QCOMPARE(layout->indexOf(toolbar->moreButton()), 4);

    // A direction chosen before the row exists makes the row in that order.
    auto* early = new Toolbar(&window);
    early->setShrinkDirection(Qt::LeftToRight);
    QVERIFY(!early->frameLayout());
    auto* c = new FixedSizeWidget(80, 36);
    early->addWidget(c, Toolbar::Button);
    QBoxLayout* earlyLayout = early->frameLayout();
    QCOMPARE(earlyLayout->indexOf(early->moreButton()), 0);
    QVERIFY(earlyLayout->itemAt(1)->spacerItem());
    QCOMPARE(earlyLayout->indexOf(early->separatorWidget()), 2);
    QCOMPARE(earlyLayout->indexOf(c), 3);
}

void TestToolbar::fadeModes()
{
    QWidget window;
    auto* toolbar = new Toolbar(&window);
    toolbar->setFadeMode(Toolbar::OnIdle);
    QCOMPARE(int(toolbar->fader()->fadeOptions()), 0x1A);
    toolbar->setFadeMode(Toolbar::None);
    QCOMPARE(int(toolbar->fader()->fadeOptions()), 0);
    // The More action is there from the start; its popup comes with the
    // row, and holds the action from then on, so that its button opens it.
    QCOMPARE(toolbar->overflowAction()->getName(), QStringLiteral("Toolbar overflow menu"));
    QVERIFY(!toolbar->overflowPopup());
    toolbar->ensureContent();
    QCOMPARE(toolbar->overflowPopup()->objectName(), QStringLiteral("toolbarOverflow"));
    QCOMPARE(toolbar->overflowPopup()->getDirection(), PopupWidget::Down);
    QCOMPARE(toolbar->overflowAction()->parent(), toolbar->overflowPopup());
}

void TestToolbar::contentMadeOnceAtFirstNeed_data()
{
    QTest::addColumn<bool>("showFirst");

    QTest::newRow("first show") << true;
    QTest::newRow("asked before any show") << false;
}

// A toolbar's deferred buttons are made once, before the toolbar is first
// visible, so that its first placement already counts them.
void TestToolbar::contentMadeOnceAtFirstNeed()
{
    QFETCH(bool, showFirst);
    QWidget window;
    window.resize(600, 300);
    auto* toolbar = new Toolbar(&window);
    toolbar->setButtonsMargin(10);
    toolbar->setButtonsSpacing(10);
    // Hidden, as the canvas's toolbars start: otherwise the window's show
    // shows it too.
    toolbar->hide();
    int runs = 0;
    bool visibleWhileMaking = true;
    toolbar->setContentBuilder([&] {
        ++runs;
        visibleWhileMaking = toolbar->isVisible();
        for (int i = 0; i < 3; ++i)
            toolbar->addWidget(new FixedSizeWidget(80, 36), Toolbar::Button);
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(runs, 0);
    QVERIFY(!toolbar->isContentBuilt());
    QVERIFY(toolbar->items().isEmpty());

    if (!showFirst)
        toolbar->ensureContent();
    toolbar->show();
    QCOMPARE(runs, 1);
    QVERIFY(!visibleWhileMaking);
    QVERIFY(toolbar->isContentBuilt());
    QCOMPARE(toolbar->items().size(), 3);
    QCOMPARE(toolbar->calcSize(false).width(), 3 * 80 + 2 * 10 + 20);

    toolbar->hide();
    toolbar->show();
    toolbar->ensureContent();
    QCOMPARE(runs, 1);
    QCOMPARE(toolbar->items().size(), 3);
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
