// Handing items made on a loader thread over to the window's thread.

#include "app/loaders/itemhandover.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsgroupitem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Counts the queued calls a receiver gets.
class CallCounter : public QObject
{
public:
    bool event(QEvent* event) override
    {
        // Queued invocations reach an object as MetaCall events, so this count shows how many
        // calls were posted however many items each carried. The base class must still get the
        // event, since it is what runs the queued function.
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return QObject::event(event);
    }
    int calls = 0;
};

void runOnOtherThread(const std::function<void()>& work)
{
    // QThread::create gives back an unstarted thread that the caller owns. Waiting here blocks
    // without running events, so the work is finished on return, its by-reference captures stay
    // alive, and whatever it posted to this thread is still pending.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

} // namespace

class TestItemHandover : public QObject
{
    Q_OBJECT

private slots:
    void itemsWaitingArriveInOneCallInOrder();
    void laterItemsGetACallOfTheirOwn();
    void callsQueuedAfterAnItemFindItPlaced();

private:
    std::vector<std::unique_ptr<GraphicsGroupItem>> makeItems(int count)
    {
        // Ids run from 1 to count, so the item at index 0 has id 1. The vector keeps ownership;
        // tests hand over raw pointers.
        std::vector<std::unique_ptr<GraphicsGroupItem>> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(std::make_unique<GraphicsGroupItem>());
            items.back()->setId(i + 1);
        }
        return items;
    }
};

void TestItemHandover::itemsWaitingArriveInOneCallInOrder()
{
    // A loader makes many items while this thread is busy: they wait in one
    // queued call, not one call each.
    CallCounter receiver;
    LoadJob first;
    LoadJob second;
    QList<qint64> placed;
    QList<LoadJob*> jobs;
    // A failed QCOMPARE in here returns from the lambda only, so that item would be missing from
    // both lists and the size check below fails too.
    ItemHandover handover(&receiver, [&](GraphicsItem* item, LoadJob* job) {
        QCOMPARE(QThread::currentThread(), receiver.thread());
        placed << item->getId();
        jobs << job;
    });
    constexpr int Count = 500;
    auto items = makeItems(Count);
    // Indexes 0 to 249 go with the first job and 250 to 499 with the second, so the single call
    // has to keep each item's own job.
    runOnOtherThread([&] {
        for (int i = 0; i < Count; ++i)
            handover.hand(items[i].get(), i < Count / 2 ? &first : &second);
    });
    QVERIFY(placed.isEmpty());
    // No event loop runs in this test, so pending calls are delivered by hand, and only those for
    // this receiver.
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    QCOMPARE(receiver.calls, 1);
    QCOMPARE(placed.size(), Count);
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(placed.at(i), qint64(i + 1));
        QCOMPARE(jobs.at(i), i < Count / 2 ? &first : &second);
    }
}

void TestItemHandover::laterItemsGetACallOfTheirOwn()
{
    CallCounter receiver;
    QList<qint64> placed;
    ItemHandover handover(&receiver, [&](GraphicsItem* item, LoadJob*) { placed << item->getId(); });
    auto items = makeItems(3);
    runOnOtherThread([&] { handover.hand(items[0].get(), nullptr); });
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    // The first call has already been delivered, so these two items need a new one and share it:
    // one call plus one makes 2, not 3 for three items.
    runOnOtherThread([&] {
        handover.hand(items[1].get(), nullptr);
        handover.hand(items[2].get(), nullptr);
    });
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    QCOMPARE(placed, (QList<qint64>{1, 2, 3}));
    QCOMPARE(receiver.calls, 2);
}

void TestItemHandover::callsQueuedAfterAnItemFindItPlaced()
{
    // What the loader sends after an item (its job's end, a partial-item
    // mark) must find the item in the scene.
    CallCounter receiver;
    QStringList log;
    ItemHandover handover(&receiver,
                          [&](GraphicsItem* item, LoadJob*) { log << QString::number(item->getId()); });
    auto items = makeItems(4);
    runOnOtherThread([&] {
        for (int i = 0; i < 4; ++i) {
            handover.hand(items[i].get(), nullptr);
            const QString mark = QStringLiteral("after %1").arg(i + 1);
            // Calls posted to one receiver arrive in posting order, so the mark must not overtake
            // the item handed over just before it. The mark is captured by value because the local
            // string is gone by delivery.
            QMetaObject::invokeMethod(&receiver, [&log, mark] { log << mark; }, Qt::QueuedConnection);
        }
    });
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    // Four items and four marks. The size is checked first because indexOf gives -1 for a missing
    // entry, which would pass the comparison below.
    QCOMPARE(log.size(), 8);
    for (int i = 1; i <= 4; ++i) {
        QVERIFY2(log.indexOf(QString::number(i)) < log.indexOf(QStringLiteral("after %1").arg(i)),
                 qPrintable(log.join(QLatin1Char(','))));
    }
}

QTEST_MAIN(TestItemHandover)
#include "tst_itemhandover.moc"
