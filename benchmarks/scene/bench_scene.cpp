// Measures what the scene's exact order values cost: adding items one by one
// (each appended after its last sibling), moving a block of items between
// two neighbours, and moving one item into the same gap over and over. It
// prints the time per operation and the size of the largest order value.

#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <vector>

namespace {

class BenchItem : public GraphicsItem
{
public:
    explicit BenchItem(qint64 id) { setId(id); }
    QRectF boundingRect() const override { return QRectF(0, 0, 100, 100); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

int largestOrderValueBytes(const GraphicsScene& scene)
{
    int largest = 0;
    for (const GraphicsItem* item : scene.items())
        largest = qMax(largest, item->orderValue().streamSize());
    return largest;
}

double microseconds(qint64 nanoseconds, int operations)
{
    return operations > 0 ? double(nanoseconds) / 1000.0 / operations : 0.0;
}

// Adds count items at top level and prints the cost of each tenth of them,
// so that a cost growing with the number of siblings would show.
void benchAdd(int count, bool perChunk)
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    QElapsedTimer timer;
    const int chunk = count / 10;
    qint64 total = 0;
    std::vector<double> chunks;
    for (int start = 0; start < count; start += chunk) {
        timer.start();
        for (int i = start; i < start + chunk; ++i)
            scene.addItem(new BenchItem(i + 1), false);
        const qint64 elapsed = timer.nsecsElapsed();
        total += elapsed;
        chunks.push_back(microseconds(elapsed, chunk));
    }
    std::printf("add %6d items: %.2f us per add", count, microseconds(total, count));
    if (perChunk) {
        std::printf(" (per tenth:");
        for (double value : chunks)
            std::printf(" %.2f", value);
        std::printf(")");
    }
    std::printf(", largest order value %d bytes\n", largestOrderValueBytes(scene));
}

// Moves `moved` items, taken from the end of a scene of `count` items, to
// between two neighbours in the middle: b + (i+1)(e-b)/(n+1).
void benchMoveBlock(int count, int moved)
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    for (int i = 0; i < count; ++i)
        scene.addItem(new BenchItem(i + 1), false);
    const QList<GraphicsItem*> topLevel = scene.topLevelItems();
    const BigRational begin = topLevel.at(count / 2 - 1)->orderValue();
    const BigRational end = topLevel.at(count / 2)->orderValue();
    const QList<GraphicsItem*> block = topLevel.mid(count - moved);

    QElapsedTimer timer;
    timer.start();
    const BigRational step = (end - begin) / BigRational(moved + 1);
    for (int i = 0; i < moved; ++i)
        scene.move(block.at(i), begin + BigRational(i + 1) * step, nullptr);
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("move %d of %6d items between two neighbours: %.2f us per move, largest order value %d bytes\n",
                moved, count, microseconds(elapsed, moved), largestOrderValueBytes(scene));
}

// Moves one item into the gap between the same two neighbours `times` times.
// Between the moves the item goes back to the end of the list, so that every
// move really changes its place; only the moves into the gap are timed.
void benchMoveOneRepeatedly(int count, int times)
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    for (int i = 0; i < count; ++i)
        scene.addItem(new BenchItem(i + 1), false);
    const QList<GraphicsItem*> topLevel = scene.topLevelItems();
    GraphicsItem* left = topLevel.at(count / 2 - 1);
    GraphicsItem* right = topLevel.at(count / 2);
    GraphicsItem* item = topLevel.at(0);

    QElapsedTimer timer;
    qint64 total = 0;
    for (int i = 0; i < times; ++i) {
        const BigRational target = left->orderValue() + (right->orderValue() - left->orderValue()) / BigRational(2);
        timer.start();
        scene.move(item, target, nullptr);
        total += timer.nsecsElapsed();
        scene.move(item, scene.topLevelItems().last()->orderValue() + BigRational(1), nullptr);
    }
    std::printf("move 1 item %d times between the same two neighbours (%6d items): %.2f us per move, "
                "largest order value %d bytes\n",
                times, count, microseconds(total, times), largestOrderValueBytes(scene));
}

// The worst case for the size of order values: each new item goes between
// the same left neighbour and the item placed just before it, halving the
// gap every time.
void benchBisection(int count, int times)
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    for (int i = 0; i < count; ++i)
        scene.addItem(new BenchItem(i + 1), false);
    const QList<GraphicsItem*> topLevel = scene.topLevelItems();
    GraphicsItem* left = topLevel.at(count / 2 - 1);
    GraphicsItem* right = topLevel.at(count / 2);
    const QList<GraphicsItem*> movers = topLevel.mid(count - times);

    QElapsedTimer timer;
    timer.start();
    for (GraphicsItem* item : movers) {
        scene.move(item, left->orderValue() + (right->orderValue() - left->orderValue()) / BigRational(2), nullptr);
        right = item;
    }
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("worst case: %d items each halving the same gap (%6d items): %.2f us per move, "
                "largest order value %d bytes\n",
                times, count, microseconds(elapsed, times), largestOrderValueBytes(scene));
}

// Clearing takes every top-level item out of the scene; Qt's own removal of
// a top-level item renumbers the ones after it, so this is not linear.
void benchClear(int count)
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    for (int i = 0; i < count; ++i)
        scene.addItem(new BenchItem(i + 1), false);
    QElapsedTimer timer;
    timer.start();
    scene.clear();
    const qint64 elapsed = timer.nsecsElapsed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("clear %6d items: %.1f ms\n", count, double(elapsed) / 1e6);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    benchAdd(1000, false);
    benchAdd(10000, true);
    benchAdd(100000, true);
    benchMoveBlock(1000, 1000 / 2);
    benchMoveBlock(10000, 1000);
    benchMoveBlock(100000, 1000);
    benchMoveOneRepeatedly(1000, 1000);
    benchMoveOneRepeatedly(10000, 1000);
    benchMoveOneRepeatedly(100000, 1000);
    benchBisection(10000, 1000);
    benchClear(10000);
    benchClear(30000);
    return 0;
}
