/*
 * Sends tool-tip events to widgets while a ToolTipHandler is installed, and checks which events it
 * takes, what text its tip shows and when the tip goes away. init() creates the handler and
 * publishes it as ToolTipHandler::instance, and cleanup() undoes both for the next test. Events
 * from sendToolTip() pass the application's filters before those of the widget, so a ToolTipWatch
 * on the widget counts just the events that were not taken. The last two tests call showTip()
 * directly to check reuse of the tip and its hide timer.
 */
#include "framework/frames/htmlbrowser.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/tooltip.h"
#include "framework/widgets/widgetfader.h"

#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {
// Sees the tool-tip events that the application's filters let through.
class ToolTipWatch : public QObject
{
public:
    int seen = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            ++seen;
        // Never consumes the event, so watching does not change what the widget receives.
        return false;
    }
};

void sendToolTip(QWidget* widget, const QPoint& pos)
{
    // The event carries the position both in the widget's coordinates and on the screen. It can
    // live on the stack because sendEvent() returns only after delivery and does not take
    // ownership.
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

class TestToolTipHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void plainWidget();
    void itemView();
    void htmlBrowserBlocks();
    void showTipRules();
    void tipWithoutWidgetHides();

private:
    ToolTipHandler* handler = nullptr;
};

void TestToolTipHandler::init()
{
    handler = new ToolTipHandler(qApp);
    ToolTipHandler::instance = handler;
}

void TestToolTipHandler::cleanup()
{
    // Cleared before the delete, so the shared pointer never refers to a destroyed handler.
    ToolTipHandler::instance = nullptr;
    delete handler;
}

void TestToolTipHandler::plainWidget()
{
    QWidget window;
    auto* with = new QWidget(&window);
    with->setGeometry(0, 0, 50, 50);
    with->setToolTip(QStringLiteral("Has a tip"));
    auto* without = new QWidget(&window);
    // Leaves a gap beside the first widget, which ends at x 49, so the two do not overlap.
    without->setGeometry(60, 0, 50, 50);
    window.show();
    ToolTipWatch watch;
    with->installEventFilter(&watch);
    without->installEventFilter(&watch);

    sendToolTip(with, QPoint(10, 10));
    QVERIFY(handler->currentTip());
    QVERIFY(handler->currentTip()->isVisible());
    QCOMPARE(handler->currentTip()->getText(), QStringLiteral("Has a tip"));

    // No tip: the event is still taken, and the tip on screen goes away.
    sendToolTip(without, QPoint(10, 10));
    QCOMPARE(watch.seen, 0);
    // The fade has only begun at this point, so the test asks for a running fade and not for a
    // hidden tip.
    QVERIFY(handler->currentTip()->fader()->isFading());
    // Qt's own tip must not appear in place of the handler's.
    QVERIFY(!QToolTip::isVisible());
}

void TestToolTipHandler::itemView()
{
    QListView view;
    QStandardItemModel model;
    for (const char* text : {"one", "two"})
        model.appendRow(new QStandardItem(QString::fromUtf8(text)));
    model.item(0)->setToolTip(QStringLiteral("First row"));
    view.setModel(&model);
    // Tall enough that two rows leave empty space at y 190, where the second event goes.
    view.resize(200, 200);
    view.show();
    ToolTipWatch watch;
    // Item views get their tool-tip events on the viewport, so the watch belongs there and not on
    // the view.
    view.viewport()->installEventFilter(&watch);

    // visualRect() is in viewport coordinates, which is what sendToolTip() needs for the viewport.
    const QPoint onRow = view.visualRect(model.index(0, 0)).center();
    sendToolTip(view.viewport(), onRow);
    QCOMPARE(watch.seen, 0);
    QVERIFY(handler->currentTip());
    QCOMPARE(handler->currentTip()->getText(), QStringLiteral("First row"));

    // Below the rows Qt handles it.
    sendToolTip(view.viewport(), QPoint(10, 190));
    QCOMPARE(watch.seen, 1);
}

void TestToolTipHandler::htmlBrowserBlocks()
{
    HtmlBrowser browser;
    browser.setHtml(QStringLiteral("<p>First block</p>"));
    browser.setBlockTooltip(0, QStringLiteral("About the first block"));
    browser.resize(300, 200);
    browser.show();
    // Close to the top left corner, where block 0, the only paragraph, begins.
    sendToolTip(browser.viewport(), QPoint(5, 5));
    QVERIFY(handler->currentTip());
    QCOMPARE(handler->currentTip()->getText(), QStringLiteral("About the first block"));
}

void TestToolTipHandler::showTipRules()
{
    QWidget window;
    window.resize(200, 200);
    window.show();
    handler->showTip(&window, QStringLiteral("Tip"), QPoint(10, 10));
    ToolTip* tip = handler->currentTip();
    const QPoint placed = tip->pos();
    // The same text leaves the tip where it is.
    handler->showTip(&window, QStringLiteral("Tip"), QPoint(100, 100));
    // The second call asked for (100, 100), but with unchanged text the position is ignored.
    QCOMPARE(tip->pos(), placed);
    QCOMPARE(handler->currentTip(), tip);
    // Another text is set on the same tip.
    handler->showTip(&window, QStringLiteral("Other"), QPoint(100, 100));
    QCOMPARE(handler->currentTip(), tip);
    QCOMPARE(tip->getText(), QStringLiteral("Other"));
    QVERIFY(!handler->hideTimer()->isActive()); // a widget's tip stays
    // Empty text hides it.
    handler->showTip(&window, QString(), QPoint());
    QVERIFY(tip->fader()->isFading());
}

void TestToolTipHandler::tipWithoutWidgetHides()
{
    // Shortened to 30 ms so that the test need not sit through the normal interval.
    handler->hideTimer()->setInterval(30);
    // Without a widget there is nothing to be relative to, so the position is a global one.
    const QPoint global = QGuiApplication::primaryScreen()->geometry().center();
    handler->showTip(nullptr, QStringLiteral("Copied to clipboard!"), global);
    ToolTip* tip = handler->currentTip();
    QVERIFY(tip->isVisible());
    QVERIFY(handler->hideTimer()->isActive());
    // The same text again stops the timer and keeps the tip.
    handler->showTip(nullptr, QStringLiteral("Copied to clipboard!"), global);
    QVERIFY(!handler->hideTimer()->isActive());

    handler->showTip(nullptr, QStringLiteral("Again"), global);
    // New text starts the timer that the repeated text had stopped; otherwise the tip would stay
    // and this would time out.
    QTRY_VERIFY(tip->isHidden());

    // A tip for a widget within that time stops the timer and stays.
    QWidget window;
    window.show();
    // Activation would hide the tip, as any window activation does.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    handler->showTip(nullptr, QStringLiteral("Brief"), global);
    handler->showTip(&window, QStringLiteral("Stays"), QPoint(5, 5));
    // Twice the 30 ms interval, so a timer still running from the first tip would have fired by
    // now.
    QTest::qWait(60);
    QVERIFY(handler->currentTip()->isVisible());
}

QTEST_MAIN(TestToolTipHandler)
#include "tst_tooltiphandler.moc"
