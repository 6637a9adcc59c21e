/*
 * Checks progress reporting from the single entry up to the panel on screen. An entry stores what
 * a task reports and signals it, a bar paints it with a creeping or a sweeping animation, and the
 * panel keeps a row for each entry, joins their labels into a title and passes a cancel request
 * back to the entries. Animations are mostly moved by setting their clock instead of waiting. The
 * cancel question blocks inside cancel(), so its answer has to be scheduled before that call, and
 * the action registry has to exist before a question opens.
 */
#include "testutil_widgets.h"

#include "framework/actions/actionhandler.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/progressbar.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/progresswidget.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Data = ProgressEntry::ProgressEntryData;

// The first and last column of the bar's colour along the middle row, after
// enough paints for the smoothing to settle; (-1, -1) when nothing is drawn.
QPair<int, int> paintedSpan(ProgressBar* bar)
{
    QImage image;
    // Each grab() paints the bar again, which moves the smoothing on; only the last image is
    // measured.
    for (int i = 0; i < 60; ++i)
        image = bar->grab().toImage();
    int first = -1;
    int last = -1;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Matches the red foreground that BarWindow sets. A light grey around the bar is high in
        // red too, but also in blue, so it does not count.
        if (c.red() > 128 && c.blue() < 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A shown, coloured bar of 200 by 10 pixels.
struct BarWindow
{
    BarWindow()
    {
        window.resize(220, 30);
        bar = new ProgressBar(&window);
        // With 200 pixels, one step of a range of 10 is 20 pixels wide.
        bar->setGeometry(10, 10, 200, 10);
        bar->setForegroundColor(Qt::red);
        bar->setBackgroundColor(Qt::blue);
        window.show();
    }
    QWidget window;
    ProgressBar* bar = nullptr;
};

// QTimer::timeout is a private signal that other code cannot emit, so it is called through the
// meta-object. The direct connection type makes it fire before this returns, so tests can step a
// timer without waiting for its interval.
void invokeTimeout(QTimer* timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// Runs an action on the next modal dialog once it is up.
void whenQuestionShown(std::function<void(ConfirmDialog*)> action)
{
    // Runs on the next turn of the event loop, which is the loop of the question itself once
    // cancel() has opened it. The action is copied into the lambda because this function has
    // returned by then.
    QTimer::singleShot(0, [action] {
        // Gives null when there is no modal widget or it is of another type; the check then leaves
        // the lambda before the action is called.
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog, "no question was shown");
        action(dialog);
    });
}

void click(ConfirmDialog* dialog, const char* button)
{
    DialogButton* b = dialog->getButton(QString::fromLatin1(button));
    // A failed check returns from this helper only, so the null button is not used, but the caller
    // carries on.
    QVERIFY(b);
    b->click();
}

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

private:
    // Owns the registry that ActionHandler::instance points to for the length of the run.
    std::unique_ptr<ActionHandler> actions;
    // Title and button of each question answered through the callback, in order.
    QList<QPair<QString, QString>> answers;

private slots:
    void initTestCase()
    {
        // The cancel question wears a window frame, whose actions need a
        // registry.
        actions = std::make_unique<ActionHandler>(nullptr);
        ActionHandler::instance = actions.get();
        ConfirmDialog::setConfirmCallback(
            [this](const QString& title, const QString& button) { answers.append({title, button}); });
    }
    void cleanupTestCase()
    {
        // The callback holds this object and the instance pointer refers to the registry, so both
        // are cleared before the registry is destroyed.
        ConfirmDialog::setConfirmCallback(nullptr);
        ActionHandler::instance = nullptr;
        actions.reset();
    }
    // Qt Test calls this before each test function and each of its data rows, so answers do not
    // carry over.
    void init() { answers.clear(); }

    void entryStoresAndCancelsOnce_data();
    void entryStoresAndCancelsOnce();
    void barRange_data();
    void barRange();
    void barCreeps();
    void barRepaintsForShownSteps();
    void creepRepaintsOnlyVisibleMoves();
    void barSweeps();
    void rowsAddedAndRemoved();
    void title_data();
    void title();
    void rowFollowsEntry();
    void informationDots();
    void cancelAtOnce_data();
    void cancelAtOnce();
    void closeButtonCancelsEveryRow();
    void cancelAskedAfterLongLoad();
    void placement_data();
    void placement();
};

void TestProgress::entryStoresAndCancelsOnce_data()
{
    QTest::addColumn<bool>("cancelable");
    QTest::newRow("cancelable") << true;
    QTest::newRow("not cancelable") << false;
}

void TestProgress::entryStoresAndCancelsOnce()
{
    QFETCH(bool, cancelable);
    // The fields are label, minimum, maximum and whether the entry can be canceled.
    ProgressEntry entry(Data{QStringLiteral("Job"), 0, 0, cancelable}, nullptr);
    QSignalSpy values(&entry, &ProgressEntry::valueChanged);
    QSignalSpy ranges(&entry, &ProgressEntry::rangeChanged);
    QSignalSpy canceled(&entry, &ProgressEntry::canceled);

    // Stored as given, and announced even when unchanged.
    entry.setRange(10, 2);
    entry.setValue(-5);
    entry.setValue(-5);
    QCOMPARE(entry.minimum(), 10);
    QCOMPARE(entry.maximum(), 2);
    QCOMPARE(entry.value(), -5);
    QCOMPARE(values.count(), 2);
    QCOMPARE(ranges.count(), 1);

    // The second call must not signal again, and an entry that is not cancelable ignores both.
    entry.cancel();
    entry.cancel();
    QCOMPARE(canceled.count(), cancelable ? 1 : 0);
    QCOMPARE(entry.wasCanceled(), cancelable);
}

void TestProgress::barRange_data()
{
    QTest::addColumn<QList<int>>("steps"); // pairs: range (min, max), or value (value, INT_MIN)
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("indeterminate");
    QTest::addColumn<bool>("creeping");
    QTest::addColumn<bool>("full");

    // Marks a pair as a value step; no range in the table uses it as a maximum.
    const int v = INT_MIN;
    QTest::newRow("value at the maximum: full and still") << QList<int>{0, 10, 10, v} << 0 << 10 << 10 << false << false << true;
    QTest::newRow("value clamped to the maximum") << QList<int>{0, 10, 15, v} << 0 << 10 << 10 << false << false << true;
    // The maximum of 3 is raised to the minimum of 5, while the value stays 0. The range 5..5
    // counts as indeterminate, yet it creeps and does not sweep.
    QTest::newRow("reversed range collapses, stays empty")
        << QList<int>{5, 3} << 5 << 5 << 0 << true << true << false;
    // Narrowing the range leaves the value of 8 alone, although setValue() itself would have
    // clamped it to 4.
    QTest::newRow("value left above a narrower range paints full")
        << QList<int>{0, 10, 8, v, 0, 4} << 0 << 4 << 8 << false << true << true;
}

void TestProgress::barRange()
{
    QFETCH(QList<int>, steps);
    BarWindow w;
    ProgressBar* bar = w.bar;
    // Reads two numbers at a time: {0, 10, 8, v, 0, 4} becomes setRange(0, 10), setValue(8),
    // setRange(0, 4).
    for (int i = 0; i + 1 < steps.size(); i += 2) {
        if (steps[i + 1] == INT_MIN)
            bar->setValue(steps[i]);
        else
            bar->setRange(steps[i], steps[i + 1]);
    }
    QTEST(bar->minimum(), "min");
    QTEST(bar->maximum(), "max");
    QTEST(bar->value(), "value");
    QTEST(bar->isIndeterminate(), "indeterminate");
    QTEST(bar->creepingAnimation()->state() == QAbstractAnimation::Running, "creeping");
    QCOMPARE(bar->indeterminateAnimation()->state(), QAbstractAnimation::Stopped);

    QFETCH(bool, full);
    const QPair<int, int> span = paintedSpan(bar);
    if (full) {
        // The columns run from 0 to 199, so up to two at each end may differ, for instance through
        // soft edges.
        QVERIFY2(span.first <= 2 && span.second >= 197,
                 qPrintable(QStringLiteral("%1..%2").arg(span.first).arg(span.second)));
    } else {
        // Also passes when nothing is painted, as the last column is then -1.
        QVERIFY2(span.second < 3, qPrintable(QString::number(span.second)));
    }
}

// A task of a hundred thousand items reports every one; a repaint for each
// would repaint the panel's shadow and the canvas under it as often.
void TestProgress::barRepaintsForShownSteps()
{
    BarWindow w;
    ProgressBar* bar = w.bar;
    bar->setRange(0, 100000);
    // Stops the creep that setRange() started, so that its frames are not counted as repaints for
    // values.
    bar->creepingAnimation()->stop();
    // The first paint of the shown window has to be over before counting starts.
    QTRY_VERIFY(bar->isVisible());
    QCoreApplication::processEvents();

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False passes the event on, so the bar still paints while it is counted.
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    // Qt merges updates that are pending together, so events are processed after each value; a
    // repaint for every value would then count 100.
    for (int value = 1; value <= 100; ++value) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    // A hundred values are less than a pixel of the 200 the bar is wide.
    QCOMPARE(counter.paints, 0);
    // These are 999 values of 0.2 pixels each. The limit of 800 lies below that, so a repaint for
    // every value fails, while the lower bound shows that the bar still moves.
    for (int value = 101; value <= 100000; value += 100) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    QVERIFY2(counter.paints > 0 && counter.paints <= 800, qPrintable(QString::number(counter.paints)));
    // The loop ends at 99901, so the maximum is set separately. The filter goes before
    // paintedSpan(), whose grabs are paints as well.
    bar->setValue(100000);
    bar->removeEventFilter(&counter);
    const QPair<int, int> span = paintedSpan(bar);
    QVERIFY2(span.first <= 1 && span.second >= 198, qPrintable(QStringLiteral("%1..%2").arg(span.first).arg(span.second)));
}

// Over a long task the creep moves the bar by less than a pixel; its frames
// would still repaint the panel's shadow and the canvas under it.
void TestProgress::creepRepaintsOnlyVisibleMoves()
{
    BarWindow w;
    ProgressBar* bar = w.bar;
    QPropertyAnimation* creep = bar->creepingAnimation();
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;

    // The creep covers at most one step: 200 / 5000 = 0.04 pixels in the first round, 20 pixels in
    // the second. The value is a fifth of the maximum, so both rounds start at pixel 40.
    for (const int maximum : {5000, 10}) {
        bar->setRange(0, maximum);
        bar->setValue(maximum / 5);
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(creep->state(), QAbstractAnimation::Running);
        // Some real time has passed since the creep started, so its clock is put back first.
        creep->setCurrentTime(0);
        // Called only for its paints, which let the smoothing settle; otherwise late smoothing
        // could be counted as creep.
        paintedSpan(bar);
        QCoreApplication::processEvents();
        counter.paints = 0;
        bar->installEventFilter(&counter);
        // Ends a second short of the minute, because at 60000 the creep stops and the bar drops
        // back.
        for (int time = 1000; time <= 59000; time += 1000) {
            creep->setCurrentTime(time);
            QCoreApplication::processEvents();
        }
        bar->removeEventFilter(&counter);
        if (maximum == 5000)
            QCOMPARE(counter.paints, 0);
        else
            QVERIFY2(counter.paints >= 10, qPrintable(QString::number(counter.paints)));
    }
}

void TestProgress::barCreeps()
{
    BarWindow w;
    ProgressBar* bar = w.bar;
    bar->setRange(0, 10);
    bar->setValue(2);
    QPropertyAnimation* creep = bar->creepingAnimation();
    QCOMPARE(creep->state(), QAbstractAnimation::Running);

    // Half way through the minute the bar is past 2 but short of 3 ...
    creep->setCurrentTime(30000);
    const double pos = bar->getProgressAnimationPos();
    // The creep is ahead of a linear run, which would be at 0.5, without having reached the next
    // step.
    QVERIFY(pos > 0.5 && pos < 0.95);
    QPair<int, int> span = paintedSpan(bar);
    // With a position of 0.75 the right edge would be at 200 * 2.75 / 10 = 55.
    QVERIFY2(qAbs(span.second - 200 * (2 + pos) / 10) <= 2, qPrintable(QString::number(span.second)));

    // ... and when the minute is over without news it drops back to 2.
    creep->setCurrentTime(60000);
    QCOMPARE(creep->state(), QAbstractAnimation::Stopped);
    span = paintedSpan(bar);
    // The plain value of 2 out of 10 ends at 200 * 2 / 10 = 40.
    QVERIFY2(qAbs(span.second - 40) <= 2, qPrintable(QString::number(span.second)));

    // Hidden bars do not animate; shown again they creep anew.
    bar->setRange(0, 10);
    // Setting the same range again is enough to restart a creep that has run out.
    QCOMPARE(creep->state(), QAbstractAnimation::Running);
    bar->hide();
    QCOMPARE(creep->state(), QAbstractAnimation::Stopped);
    bar->show();
    QCOMPARE(creep->state(), QAbstractAnimation::Running);
    // At the maximum there is no next step to creep towards.
    bar->setValue(10);
    QCOMPARE(creep->state(), QAbstractAnimation::Stopped);
}

void TestProgress::barSweeps()
{
    BarWindow w;
    ProgressBar* bar = w.bar;
    bar->setRange(0, 0);
    QPropertyAnimation* sweep = bar->indeterminateAnimation();
    QCOMPARE(sweep->state(), QAbstractAnimation::Running);
    // The first sweep runs backward, so its clock falls towards 0.
    QCOMPARE(sweep->direction(), QAbstractAnimation::Backward);
    QCOMPARE(bar->creepingAnimation()->state(), QAbstractAnimation::Stopped);

    // In the middle of a sweep a block of a fifth of the width is centred.
    sweep->setCurrentTime(750);
    QCOMPARE(bar->getProgressAnimationPos(), 0.5f);
    const QPair<int, int> span = paintedSpan(bar);
    // The block is 200 / 5 = 40 pixels wide and starts at (200 - 40) / 2 = 80, so its last column
    // is 119.
    QVERIFY2(qAbs(span.first - 80) <= 2 && qAbs(span.second - 119) <= 2,
             qPrintable(QStringLiteral("%1..%2").arg(span.first).arg(span.second)));

    // At the end of a sweep it turns and goes on.
    sweep->setCurrentTime(0);
    // An animation running backward normally stops on reaching 0, so the bar has to turn it round
    // and keep it going.
    QCOMPARE(sweep->state(), QAbstractAnimation::Running);
    QCOMPARE(sweep->direction(), QAbstractAnimation::Forward);

    bar->hide();
    QCOMPARE(sweep->state(), QAbstractAnimation::Stopped);
    bar->show();
    QCOMPARE(sweep->state(), QAbstractAnimation::Running);
    // A range with real steps ends the sweep.
    bar->setRange(0, 3);
    QCOMPARE(sweep->state(), QAbstractAnimation::Stopped);
}

void TestProgress::rowsAddedAndRemoved()
{
    QWidget parent;
    parent.resize(800, 600);
    auto* panel = new ProgressWidget(&parent, {});
    parent.show();

    ProgressEntry* a = panel->addProgressEntry(Data{QStringLiteral("A"), 0, 0, true});
    // Guarded because this entry is destroyed during the test, which sets the pointer to null.
    QPointer<ProgressEntry> b = panel->addProgressEntry(Data{QStringLiteral("B"), 0, 10, false});
    ProgressEntry* c = panel->addProgressEntry(Data{QStringLiteral("C"), 0, 0, true});
    QCOMPARE(panel->getEntries(), (QList<ProgressEntry*>{a, b, c}));
    QCOMPARE(a->parent(), panel);
    // Only the entries that can be canceled get a close button.
    QVERIFY(panel->rowWidgets(a).closeButton);
    QVERIFY(!panel->rowWidgets(b).closeButton);
    QCOMPARE(panel->rowWidgets(b).bar->maximum(), 10);
    QCOMPARE(panel->titleLabel()->text(), QStringLiteral("A & B & C"));

    // Fetched while the entry still has a row, to follow both frames through its removal.
    QPointer<QFrame> rowFrame = panel->rowWidgets(b).rowFrame;
    QPointer<QFrame> infoFrame = panel->rowWidgets(b).infoFrame;
    // Turns the dots on, so the row is removed with its dots timer in place.
    b->setInfoText(QStringLiteral("Reading"), 3);
    panel->removeProgressEntry(b);
    QCOMPARE(panel->getEntries(), (QList<ProgressEntry*>{a, c}));
    QCOMPARE(panel->titleLabel()->text(), QStringLiteral("A & C"));
    // The owner may still report to an entry it has just removed.
    b->setValue(5);
    b->setInfoText(QStringLiteral("Still"), 2);
    // Removal only schedules the deletion, which is why the two reports above reach a live entry.
    QVERIFY(b && rowFrame);
    // Carries out the scheduled deletions now, without running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!b);
    QVERIFY(!rowFrame);
    QVERIFY(!infoFrame);
    QCOMPARE(panel->findChildren<ProgressBar*>().size(), 2);

    // Entries the panel does not hold are left alone.
    ProgressEntry foreign(Data{QStringLiteral("X"), 0, 0, true}, nullptr);
    panel->removeProgressEntry(&foreign);
    panel->removeProgressEntry(nullptr);
    panel->removeProgressEntry(a);
    // The pointer may still be passed, because no deferred deletion has been delivered since the
    // first removal.
    panel->removeProgressEntry(a);
    QCOMPARE(panel->getEntries(), QList<ProgressEntry*>{c});
    QCOMPARE(panel->titleLabel()->text(), QStringLiteral("C"));
}

void TestProgress::title_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("title");
    QTest::newRow("two") << QStringList{"A", "B"} << QStringLiteral("A & B");
    QTest::newRow("three") << QStringList{"A", "B", "C"} << QStringLiteral("A & B & C");
    QTest::newRow("empty labels skipped") << QStringList{"A", "", "B"} << QStringLiteral("A & B");
    // The same fallback text as for a panel without entries.
    QTest::newRow("all empty") << QStringList{"", ""} << QStringLiteral("Loading");
    // Chained arg() calls would go wrong here: "%1 & %2" becomes "%2 done & %2" after the first
    // label and "%1 done & %1" after the second.
    QTest::newRow("placeholders in labels stay text")
        << QStringList{"%2 done", "%1"} << QStringLiteral("%2 done & %1");
    QTest::newRow("markup stays text") << QStringList{"<b>x</b>"} << QStringLiteral("<b>x</b>");
}

void TestProgress::title()
{
    QFETCH(QStringList, labels);
    QWidget parent;
    // Declared after its parent, so it is destroyed first and the parent does not delete an object
    // on the stack.
    ProgressWidget panel(&parent, ProgressWidget::StartHidden);
    QCOMPARE(panel.titleLabel()->text(), QStringLiteral("Loading"));
    for (const QString& label : labels)
        panel.addProgressEntry(Data{label, 0, 0, true});
    QTEST(panel.titleLabel()->text(), "title");
    // Comparing text() cannot show whether markup is rendered, since it returns the source either
    // way; the format settles that.
    QCOMPARE(panel.titleLabel()->textFormat(), Qt::PlainText);
}

void TestProgress::rowFollowsEntry()
{
    QWidget parent;
    ProgressWidget panel(&parent, {});
    parent.show();
    ProgressEntry* entry = panel.addProgressEntry(Data{QStringLiteral("A"), 0, 0, true});
    // Fetched once: the same bar has to follow every later change of the entry.
    ProgressBar* bar = panel.rowWidgets(entry).bar;
    QVERIFY(bar->isIndeterminate());
    // A row added to a shown panel appears on the next turn of the loop.
    QTRY_COMPARE(bar->indeterminateAnimation()->state(), QAbstractAnimation::Running);

    entry->setRange(0, 4);
    entry->setValue(3);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 3);
    QVERIFY(!bar->isIndeterminate());
    // The entry keeps what it was told; the bar shows what fits.
    entry->setValue(9);
    QCOMPARE(entry->value(), 9);
    QCOMPARE(bar->value(), 4);
    entry->setRange(0, 0);
    QCOMPARE(bar->indeterminateAnimation()->state(), QAbstractAnimation::Running);
}

void TestProgress::informationDots()
{
    QWidget parent;
    parent.resize(800, 600);
    auto* panel = new ProgressWidget(&parent, {});
    parent.show();
    ProgressEntry* entry = panel->addProgressEntry(Data{QStringLiteral("A"), 0, 0, true});
    // The positions checked below assume the panel has reached its width for a short title.
    QTRY_COMPARE(panel->contentFrame()->width(), 364);
    ProgressWidget::ProgressEntryWidgets row = panel->rowWidgets(entry);
    QVERIFY(row.infoFrame->isHidden());

    entry->setInfoText(QStringLiteral("Reading"), 3);
    // The struct is a copy, so the timer made by setInfoText() shows up only when the row is
    // fetched again.
    row = panel->rowWidgets(entry);
    QVERIFY(row.infoFrame->isVisible());
    QVERIFY(row.dotsTimer);
    QCOMPARE(row.dotsTimer->interval(), 1000);
    // The first dot is there at once, before the timer has fired.
    QCOMPARE(row.infoLabel->text(), QStringLiteral("Reading."));
    // Applies the layout now, so that x() is valid without a turn of the event loop.
    row.infoFrame->layout()->activate();
    const int x = row.infoLabel->x();
    // Centred on the panel as the bare text.
    const int textWidth = row.infoLabel->fontMetrics().horizontalAdvance(QStringLiteral("Reading"));
    // A text 64 pixels wide would start at (364 - 64) / 2 = 150. The dots are left out of the
    // width, so they grow to the right of a centred word.
    QVERIFY2(qAbs(row.infoLabel->mapTo(panel->contentFrame(), QPoint(0, 0)).x() - (364 - textWidth) / 2) <= 3,
             qPrintable(QString::number(x)));

    // Starting from one dot, the count goes 2, 3, 0, 1, 2, which is one full cycle and a step
    // more.
    const QStringList expected{"Reading..", "Reading...", "Reading", "Reading.", "Reading.."};
    for (const QString& text : expected) {
        invokeTimeout(row.dotsTimer);
        QCOMPARE(row.infoLabel->text(), text);
        row.infoFrame->layout()->activate();
        // The text must not shift as dots come and go.
        QCOMPARE(row.infoLabel->x(), x);
    }

    // A still text drops the dots; an empty one hides the line.
    QPointer<QTimer> oldTimer = row.dotsTimer;
    entry->setInfoText(QStringLiteral("Decoding"), 0);
    // The timer is already gone although no events have run, so it is destroyed inside
    // setInfoText().
    QVERIFY(!oldTimer);
    QVERIFY(!panel->rowWidgets(entry).dotsTimer);
    QCOMPARE(row.infoLabel->text(), QStringLiteral("Decoding"));
    entry->setInfoText(QString(), 0);
    QVERIFY(row.infoFrame->isHidden());
    // A negative count is taken as no dots, not as ever more of them.
    entry->setInfoText(QStringLiteral("Odd"), -1);
    QVERIFY(!panel->rowWidgets(entry).dotsTimer);
    QCOMPARE(row.infoLabel->text(), QStringLiteral("Odd"));
}

void TestProgress::cancelAtOnce_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("showFirst");
    QTest::addColumn<bool>("visibleAfter");
    QTest::newRow("hides") << 0 << true << false;
    QTest::newRow("keeps visible") << int(ProgressWidget::KeepVisibleOnCancel) << true << true;
    // The option keeps a visible panel open but does not bring up a hidden one.
    QTest::newRow("never shown") << int(ProgressWidget::StartHidden | ProgressWidget::KeepVisibleOnCancel) << false
                                 << false;
}

void TestProgress::cancelAtOnce()
{
    QFETCH(int, options);
    QFETCH(bool, showFirst);
    QWidget parent;
    parent.resize(600, 400);
    auto* panel = new ProgressWidget(&parent, ProgressWidget::ProgressWidgetOptions(options));
    parent.show();
    QCOMPARE(panel->isVisible(), showFirst);

    ProgressEntry* a = panel->addProgressEntry(Data{QStringLiteral("A"), 0, 0, true});
    ProgressEntry* fixed = panel->addProgressEntry(Data{QStringLiteral("B"), 0, 0, false});
    ProgressEntry* c = panel->addProgressEntry(Data{QStringLiteral("C"), 0, 0, true});
    // Canceled before its spy exists, so the spy would catch only a second signal caused by the
    // panel.
    c->cancel();
    QSignalSpy aCanceled(a, &ProgressEntry::canceled);
    QSignalSpy cCanceled(c, &ProgressEntry::canceled);

    panel->cancel();
    // The panel has been on screen for less than ten seconds, so nothing is asked.
    QVERIFY(answers.isEmpty());
    QCOMPARE(aCanceled.count(), 1);
    QCOMPARE(cCanceled.count(), 0);
    QVERIFY(!fixed->wasCanceled());
    QFETCH(bool, visibleAfter);
    QTRY_COMPARE(panel->isVisible(), visibleAfter);
}

void TestProgress::closeButtonCancelsEveryRow()
{
    QWidget parent;
    parent.resize(600, 400);
    auto* panel = new ProgressWidget(&parent, ProgressWidget::KeepVisibleOnCancel);
    parent.show();
    ProgressEntry* a = panel->addProgressEntry(Data{QStringLiteral("A"), 0, 0, true});
    ProgressEntry* b = panel->addProgressEntry(Data{QStringLiteral("B"), 0, 0, true});
    // The button belongs to one row but cancels the whole load, the other row included.
    panel->rowWidgets(b).closeButton->click();
    QVERIFY(a->wasCanceled());
    QVERIFY(b->wasCanceled());
    QVERIFY(panel->isVisible());
}

void TestProgress::cancelAskedAfterLongLoad()
{
    // On the heap, because the last step deletes it while the question is open.
    auto* parent = new QWidget;
    parent->resize(600, 400);
    QPointer<ProgressWidget> panel = new ProgressWidget(parent, ProgressWidget::KeepVisibleOnCancel);
    parent->show();
    // The question is for loads that have been on screen for over ten seconds.
    QTest::qWait(10100);

    auto addTwo = [&] {
        return QList<ProgressEntry*>{panel->addProgressEntry(Data{QStringLiteral("A"), 0, 0, true}),
                                     panel->addProgressEntry(Data{QStringLiteral("B"), 0, 0, true})};
    };

    // "Continue" and closing the question leave the load running.
    QList<ProgressEntry*> entries = addTwo();
    whenQuestionShown([&](ConfirmDialog* dialog) {
        // While the question is open the panel gives access to it; afterwards the pointer is null
        // again.
        QCOMPARE(panel->confirmDialog(), dialog);
        QCOMPARE(dialog->parentWidget(), parent);
        QVERIFY(dialog->getButton(QStringLiteral("Cancel")));
        click(dialog, "Continue");
    });
    // Returns only once the question is closed, so the outcome can be checked right after it.
    panel->cancel();
    QCOMPARE(answers, (QList<QPair<QString, QString>>{{"Cancel load", "Continue"}}));
    QVERIFY(!entries[0]->wasCanceled() && !entries[1]->wasCanceled());
    QVERIFY(!panel->confirmDialog());

    // Closes the question without any of its buttons, which must count as a refusal.
    whenQuestionShown([](ConfirmDialog* dialog) { dialog->reject(); });
    panel->cancel();
    QVERIFY(!entries[0]->wasCanceled() && !entries[1]->wasCanceled());

    // A second request while asking opens no second question; "Cancel"
    // then cancels each entry once.
    QSignalSpy canceledA(entries[0], &ProgressEntry::canceled);
    whenQuestionShown([&](ConfirmDialog* dialog) {
        // Runs inside the outer cancel(), which is still waiting for its answer, so this call has
        // to return without asking.
        panel->cancel();
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        click(dialog, "Cancel");
    });
    panel->cancel();
    QCOMPARE(canceledA.count(), 1);
    QVERIFY(entries[1]->wasCanceled());
    // Clears the panel, so the next round starts with two fresh entries.
    panel->removeProgressEntry(entries[0]);
    panel->removeProgressEntry(entries[1]);

    // An entry that finishes while the question is open is not touched.
    entries = addTwo();
    QPointer<ProgressEntry> finished = entries[0];
    whenQuestionShown([&](ConfirmDialog* dialog) {
        panel->removeProgressEntry(finished);
        // Without this the entry would still exist when "Cancel" is clicked. Its memory has to be
        // gone while the outer cancel() still waits, so that call may not rely on pointers taken
        // before the question.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!finished);
        click(dialog, "Cancel");
    });
    panel->cancel();
    QVERIFY(entries[1]->wasCanceled());
    panel->removeProgressEntry(entries[1]);

    // Hiding the panel (the load ended) withdraws the question.
    entries = addTwo();
    // Hiding also has to end the wait inside cancel(), or the next line would not return.
    whenQuestionShown([&](ConfirmDialog*) { panel->hide(); });
    panel->cancel();
    QVERIFY(!panel->confirmDialog());
    QVERIFY(!entries[0]->wasCanceled() && !entries[1]->wasCanceled());

    // The window may go while the question is open.
    panel->show();
    // Waits past the ten seconds again after the new show(), so that cancel() asks.
    QTest::qWait(10100);
    // Destroys the panel from within its own cancel(), which then has to return without touching
    // its members.
    whenQuestionShown([&](ConfirmDialog*) { delete parent; });
    panel->cancel();
    QVERIFY(!panel);
}

void TestProgress::placement_data()
{
    QTest::addColumn<QSize>("parentSize"); // a height of 0: just too low for the panel
    QTest::addColumn<float>("yRelPos");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("x");     // content; -1: centred for the title's width
    QTest::addColumn<int>("width"); // -1: the title's width plus margins
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("yFrom"); // 0 top, 1 distance of the lower edge from the bottom, 2 centred

    const QString shortTitle = QStringLiteral("A");
    const QString longTitle = QStringLiteral("A rather long title of a load & another one & a third one");
    // The left edge is 799 / 2 - 363 / 2 = 399 - 181 = 218 in whole numbers.
    QTest::newRow("three quarters down") << QSize(800, 1000) << 0.75f << shortTitle << 218 << 364 << 735 << 0;
    QTest::newRow("kept 20 pixels above the bottom")
        << QSize(800, 400) << 0.95f << shortTitle << 218 << 364 << 31 << 1;
    QTest::newRow("too low: centred") << QSize(800, 0) << 0.75f << shortTitle << 218 << 364 << 0 << 2;
    // Leaves 10 pixels on each side: 10 + 280 + 10 = 300.
    QTest::newRow("narrow parent") << QSize(300, 1000) << 0.75f << shortTitle << 10 << 280 << 735 << 0;
    // The width depends on the font, so the test works out both numbers itself.
    QTest::newRow("long title widens") << QSize(1600, 1000) << 0.75f << longTitle << -1 << -1 << 735 << 0;
}

void TestProgress::placement()
{
    QFETCH(QSize, parentSize);
    QFETCH(float, yRelPos);
    QFETCH(QString, title);
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(int, y);
    QFETCH(int, yFrom);

    QWidget parent;
    auto* panel = new ProgressWidget(&parent, ProgressWidget::StartHidden);
    panel->setYRelPos(yRelPos);
    // Added before the content height is read, since the row is part of it.
    panel->addProgressEntry(Data{title, 0, 0, true});
    // Created after the panel and therefore stacked above it, until showing the panel brings that
    // to the front.
    auto* sibling = new QWidget(&parent);
    const int s = panel->getDropShadow();
    const int h = panel->contentSize().height();
    // One pixel less than the content, its shadows and 40 more: with h = 100 and s = 10 the parent
    // is 159 high.
    if (parentSize.height() == 0)
        parentSize.setHeight(h + 2 * s + 40 - 1);
    parent.resize(parentSize);
    parent.show();
    sibling->show();
    panel->show();

    if (width < 0) {
        width = panel->titleLabel()->sizeHint().width() + 52;
        // Makes sure the title really is wider than the usual width, or the row would prove
        // nothing.
        QVERIFY(width > 364);
    }
    // For a width of 500 in a parent of 1600 this is 799 - 249 = 550.
    if (x < 0)
        x = (parentSize.width() - 1) / 2 - (width - 1) / 2;
    if (yFrom == 1)
        y = parentSize.height() - y - h;
    else if (yFrom == 2)
        y = (parentSize.height() - 1) / 2 - h / 2;
    // The widget is larger than its content by the shadow on every side, while x, y, width and h
    // describe the content.
    QTRY_COMPARE(panel->geometry(), QRect(x - s, y - s, width + 2 * s, h + 2 * s));
    // Raising a widget moves it to the end of its parent's list of children.
    QCOMPARE(parent.children().last(), panel);

    // A new row moves the panel to fit.
    panel->addProgressEntry(Data{QString(), 0, 0, false});
    // The empty label adds nothing to the title, so the panel only has to grow in height.
    QTRY_VERIFY(panel->contentSize().height() > h);
    QTRY_COMPARE(panel->height(), panel->contentSize().height() + 2 * s);
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
