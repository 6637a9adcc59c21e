// Loading resource handles on the worker pool: results on the requester's
// thread, cancellation, and pausing.

#include "app/images/resourcecache.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceloader.h"
#include "app/images/resourceloadrequest.h"
#include "app/images/resourceprovider.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Loads the resource id as an int. Ids in `gated` wait in doLoad until the
// test opens the gate, so that jobs can be held running or queued.
class GatedProvider : public ResourceProvider
{
public:
    GatedProvider() : cache(this) {}
    // Clears while the overrides of this class can still be called, before the base destructor
    // takes over.
    ~GatedProvider() override { cache.clear(); }

    Result<QVariant> doLoad(const ResourceHandle& handle) override
    {
        const qint64 id = handle.getResourceId();
        {
            // The inner block ends the lock before the wait at the gate. Held any longer, it would
            // make loadsOf() block the test thread while a job is gated. The id is noted first, so
            // running and failed loads count as well.
            QMutexLocker locker(&mutex);
            loaded.append(id);
        }
        if (gated.contains(id)) {
            // Announced before waiting, so a test that acquires entered knows that a worker is
            // inside doLoad and will stay there until the gate is released.
            entered.release();
            gate.acquire();
        }
        if (id == failingId)
            return Error(Error::Failure, Error::Code());
        return QVariant(int(id));
    }
    void doDestroy(const ResourceHandle&) override {}
    void doClear() override {}

    ResourceHandle handle(qint64 resourceId)
    {
        ResourceHandle::Id id;
        id.resourceId = resourceId;
        return cache.createHandle(id);
    }

    int loadsOf(qint64 id)
    {
        QMutexLocker locker(&mutex);
        return int(loaded.count(id));
    }

    // Read by doLoad without the mutex, as is failingId, so the tests change them only while no
    // job is running.
    QSet<qint64> gated;
    // No test uses -1 as a resource id, so by default no load fails.
    qint64 failingId = -1;
    QSemaphore entered;
    QSemaphore gate;
    QMutex mutex;
    QList<qint64> loaded;
    ResourceCache cache;
};

// Takes the handle out of a recorded finished signal; index picks the answer when a request was
// answered more than once. What comes back is a copy without a load, so callers use load() to see
// the value.
ResourceHandle finishedHandle(const QSignalSpy& spy, int index = 0)
{
    return spy.at(index).at(0).value<ResourceHandle>();
}

} // namespace

class TestResourceLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<GatedProvider> provider;
    std::unique_ptr<ResourceLoader> loader;

private slots:
    // QSignalSpy stores signal arguments as QVariants, so the type must be known to the meta-type
    // system before the first spy is made.
    void initTestCase() { qRegisterMetaType<ResourceHandle>("ResourceHandle"); }

    void init()
    {
        pool = std::make_unique<QThreadPool>();
        // With a single worker, one gated job keeps all later jobs queued, which lets the tests
        // choose exactly what is running and what is waiting.
        pool->setMaxThreadCount(1);
        provider = std::make_unique<GatedProvider>();
        // The loader is given the pool by reference, so the pool has to outlive it.
        loader = std::make_unique<ResourceLoader>(*pool);
    }

    void cleanup()
    {
        // Frees jobs still waiting at the gate, for instance after a check failed halfway through
        // a test. Without this, waitForDone() would block forever.
        provider->gate.release(100);
        pool->waitForDone();
        // The order matters: the pool is idle by now, the loader goes before the provider whose
        // entries it holds loaded, and the pool that the loader refers to goes last.
        loader.reset();
        provider.reset();
        pool.reset();
    }

    void loadsOnThePoolAndAnswersHere()
    {
        ResourceLoadRequest request(provider->handle(1));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        loader->requestResource(&request, false);
        // Runs the event loop until the signal arrives or the wait times out; the answer needs
        // this thread's event loop to be delivered.
        QVERIFY(spy.wait());
        ResourceHandle result = finishedHandle(spy);
        QVERIFY(result.loadStatus().isSuccess());
        // The handle in the signal carries the status of the load but no load of its own, as with
        // any copy.
        QVERIFY(!result.loaded());
        // The loader holds the entry: loading the copy does not run the provider.
        QCOMPARE(result.load().toInt(), 1);
        ResourceHandle other = provider->handle(1);
        QCOMPARE(other.load().toInt(), 1);
        QCOMPARE(provider->loadsOf(1), 1);
        // An answered request still counts, until it is released or deleted.
        QCOMPARE(loader->requestCount(), 1);

        // The job's own copy goes when the pool deletes the job.
        pool->waitForDone();
        // The job, result, other and the loader on behalf of request all hold the value. Had any
        // one of them kept it, the last load would find it in memory and loadsOf(1) would stay at
        // 1.
        result.release();
        other.release();
        request.release();
        QCOMPARE(loader->requestCount(), 0);
        // Released, the entry is dropped and the next load runs the provider.
        QCOMPARE(other.load().toInt(), 1);
        QCOMPARE(provider->loadsOf(1), 2);
    }

    // An entry already in memory is answered without waiting for a worker
    // (the only one is busy here), through the event queue, and the loader
    // keeps it until the request goes, as it does for a job's result.
    void entryInMemoryIsAnsweredWithoutAJob_data()
    {
        // Both rows expect the same outcome: whether the request is made directly or during a
        // hold, the entry in memory must not need a worker.
        QTest::addColumn<bool>("heldFirst");
        QTest::newRow("asked") << false;
        // Held while command-line commands run, then let go at once.
        QTest::newRow("held, then let go") << true;
    }

    void entryInMemoryIsAnsweredWithoutAJob()
    {
        QFETCH(bool, heldFirst);
        provider->gated = {31};
        ResourceLoadRequest busy(provider->handle(31));
        loader->requestResource(&busy, false);
        // From here the only worker sits in the load of 31, so any answer that arrives before the
        // gate opens came without a job.
        provider->entered.acquire();

        ResourceHandle held = provider->handle(30);
        // This load runs on the test thread, not in the pool, so it succeeds although the worker
        // is blocked.
        QCOMPARE(held.load().toInt(), 30);
        ResourceLoadRequest request(provider->handle(30));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        ResourceLoadRequest other(provider->handle(32));
        QSignalSpy otherSpy(&other, &ResourceLoadRequest::finished);
        if (heldFirst)
            loader->hold(true);
        loader->requestResource(&request, false);
        loader->requestResource(&other, false);
        if (heldFirst)
            loader->hold(false);
        // The signal must not be emitted from inside requestResource() or hold(), since callers
        // may not be ready for it there.
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait());
        ResourceHandle result = finishedHandle(spy);
        QVERIFY(result.loadStatus().isSuccess());
        QCOMPARE(result.load().toInt(), 30);
        QCOMPARE(provider->loadsOf(30), 1);
        // Entry 32 was not in memory, so its job is still queued behind 31.
        QCOMPARE(otherSpy.count(), 0);

        // After these two releases the loader alone keeps entry 30 loaded. The load through again
        // therefore finds the value, and the provider count stays at 1.
        held.release();
        result.release();
        ResourceHandle again = provider->handle(30);
        QCOMPARE(again.load().toInt(), 30);
        again.release();
        QCOMPARE(provider->loadsOf(30), 1);
        // Releasing the request ends the loader's hold on the entry, so the next load has to ask
        // the provider a second time.
        request.release();
        QCOMPARE(again.load().toInt(), 30);
        QCOMPARE(provider->loadsOf(30), 2);

        // An entry not in memory still waits for the worker.
        provider->gate.release();
        // One permit lets the job for 31 finish, after which the single worker gets to 32.
        QVERIFY(otherSpy.wait());
        QCOMPARE(finishedHandle(otherSpy).load().toInt(), 32);
        QCOMPARE(provider->loadsOf(32), 1);
    }

    void failedLoadReachesTheRequester()
    {
        provider->failingId = 2;
        ResourceLoadRequest request(provider->handle(2));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        loader->requestResource(&request, true);
        QVERIFY(spy.wait());
        QCOMPARE(finishedHandle(spy).loadStatus().type(), Error::Failure);
        // A failure does not take the request off the loader; like a successful one it counts
        // until it is released.
        QCOMPARE(loader->requestCount(), 1);
        request.release();
        QCOMPARE(loader->requestCount(), 0);
    }

    void requestWhilePausedIsCancelled()
    {
        loader->pause(true);
        QVERIFY(loader->paused());
        ResourceLoadRequest request(provider->handle(3));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        loader->requestResource(&request, false);
        // Answered by a queued call, never from inside the request.
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait());
        const ResourceHandle cancelled = finishedHandle(spy);
        QCOMPARE(cancelled.loadStatus().type(), Error::Cancelled);
        QVERIFY(cancelled.loadStatus().code().isNull());
        // The request was turned away before any job was made: the provider was not asked, the
        // loader does not count it and no worker is active.
        QCOMPARE(provider->loadsOf(3), 0);
        QCOMPARE(loader->requestCount(), 0);
        QCOMPARE(pool->activeThreadCount(), 0);

        loader->pause(false);
        QVERIFY(!loader->paused());
        // A cancelled request is no longer counted by the loader, so the same object can be given
        // again. Its second answer is at index 1 of the spy.
        loader->requestResource(&request, false);
        QVERIFY(spy.wait());
        QVERIFY(finishedHandle(spy, 1).loadStatus().isSuccess());
        QCOMPARE(provider->loadsOf(3), 1);
    }

    void requestDeletedBeforeItsJobNeverLoads()
    {
        provider->gated = {10};
        ResourceLoadRequest blocker(provider->handle(10));
        loader->requestResource(&blocker, true);
        // Makes sure that the blocker occupies the worker, so the job for 11 cannot have started
        // when its request is deleted.
        provider->entered.acquire();

        auto queued = std::make_unique<ResourceLoadRequest>(provider->handle(11));
        loader->requestResource(queued.get(), false);
        QCOMPARE(loader->requestCount(), 2);
        // Deleting the request takes it off the loader at once, from two to one, without waiting
        // for the worker.
        queued.reset();
        QCOMPARE(loader->requestCount(), 1);

        provider->gate.release();
        pool->waitForDone();
        // The pool has run dry by now, so a count of 0 means that the job was dropped and not
        // merely late.
        QCOMPARE(provider->loadsOf(11), 0);
    }

    void requestDeletedWhileRunningIsDiscarded()
    {
        provider->gated = {12};
        auto request = std::make_unique<ResourceLoadRequest>(provider->handle(12));
        loader->requestResource(request.get(), false);
        provider->entered.acquire();
        // The job is inside doLoad at this point and cannot be taken back, so the request goes at
        // once and the result has to be thrown away later.
        request.reset();
        QCOMPARE(loader->requestCount(), 0);
        provider->gate.release();
        pool->waitForDone();
        // Gives a result posted for the deleted request the chance to arrive, which must neither
        // crash nor bring the request back.
        QCoreApplication::processEvents();
        QCOMPARE(loader->requestCount(), 0);
        QCOMPARE(provider->loadsOf(12), 1);
        // Nothing holds the entry loaded.
        provider->gated.clear();
        // The gate had to be lifted first, because this load runs on the test thread and would
        // otherwise wait there for good.
        ResourceHandle probe = provider->handle(12);
        probe.load();
        // A second provider call shows that the discarded result was not left in memory.
        QCOMPARE(provider->loadsOf(12), 2);
    }

    // Deleting a request with a result posted to it makes Qt search the
    // whole event queue; a disposed request waits for its result instead,
    // which its owner never hears of.
    void disposedRequestWaitsForItsResult_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("waits");
        QTest::newRow("result posted") << "posted" << true;
        QTest::newRow("job running") << "running" << true;
        QTest::newRow("job queued") << "queued" << true;
        QTest::newRow("result arrived") << "arrived" << false;
    }

    void disposedRequestWaitsForItsResult()
    {
        QFETCH(QString, state);
        QFETCH(bool, waits);
        provider->gated = {20};
        ResourceLoadRequest blocker(provider->handle(20));
        // Sets up the state. For queued, 20 blocks the worker ahead of 21; for running, 21 itself
        // is gated; for posted and arrived nothing is blocked, and the two differ in whether the
        // event loop has run.
        if (state == QLatin1String("queued")) {
            loader->requestResource(&blocker, true);
            provider->entered.acquire();
        } else if (state == QLatin1String("running")) {
            provider->gated = {21};
        }

        auto* request = new ResourceLoadRequest(provider->handle(21));
        // Becomes null when the request is deleted, which tells a request deleted inside dispose()
        // from one that is kept until its result comes.
        QPointer<ResourceLoadRequest> watch(request);
        int heard = 0;
        connect(request, &ResourceLoadRequest::finished, this, [&heard] { ++heard; });
        loader->requestResource(request, false);
        if (state == QLatin1String("posted")) {
            // The job is finished, but no events have been processed since, so its answer is still
            // in the event queue.
            pool->waitForDone();
        } else if (state == QLatin1String("running")) {
            provider->entered.acquire();
        } else if (state == QLatin1String("arrived")) {
            QTRY_COMPARE(heard, 1);
            // Reset so that the check at the end counts only signals emitted after dispose().
            heard = 0;
        }

        ResourceLoadRequest::dispose(request);
        // The disposed request stops counting at once, even if the object lives on. Only the
        // blocker is left, and it was requested in the queued state alone.
        QCOMPARE(loader->requestCount(), state == QLatin1String("queued") ? 1 : 0);
        QCOMPARE(!watch.isNull(), waits);

        // At most one job waits at the gate in any state, so two permits are enough and a spare
        // one does no harm.
        provider->gate.release(2);
        pool->waitForDone();
        // Keeps processing events, because a waiting request is deleted only when its result
        // reaches this thread.
        QTRY_VERIFY(watch.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(heard, 0);
        blocker.release();
    }

    void requestGivenTwiceIsRefused()
    {
        ResourceLoadRequest request(provider->handle(13));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        loader->requestResource(&request, false);
        QVERIFY(spy.wait());
        // Expects the critical message as well as hiding it: the test fails if the message does
        // not appear.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("already loading"));
        loader->requestResource(&request, false);
        // The request was answered but not released, so the loader still has it. The second call
        // adds neither a count, nor a signal, nor a load.
        QCOMPARE(loader->requestCount(), 1);
        QVERIFY(!spy.wait(100));
        QCOMPARE(provider->loadsOf(13), 1);
    }

    void pauseWaitsForThePoolAndReleasesAll()
    {
        provider->gated = {14};
        ResourceLoadRequest running(provider->handle(14));
        ResourceLoadRequest queued(provider->handle(15));
        ResourceLoadRequest finished(provider->handle(16));
        QSignalSpy finishedSpy(&finished, &ResourceLoadRequest::finished);
        loader->requestResource(&finished, true);
        QVERIFY(finishedSpy.wait());
        // The three requests now cover the three states a pause can meet: answered but not
        // released, running, and queued behind the running one.
        loader->requestResource(&running, false);
        provider->entered.acquire();
        loader->requestResource(&queued, false);

        // The pause blocks this thread until the running job ends, so the gate has to be opened
        // from another one.
        std::thread opener([this]() {
            QThread::msleep(100);
            provider->gate.release();
        });
        QElapsedTimer timer;
        timer.start();
        loader->pause(true);
        opener.join();
        // The opener may start its 100 ms sleep before the timer starts, so the limit is a little
        // lower. A pause that did not wait for the pool would return far sooner.
        QVERIFY(timer.elapsed() >= 90);
        QCOMPARE(loader->requestCount(), 0);
        QCOMPARE(pool->activeThreadCount(), 0);
        // The queued job never ran, although the worker became free during the pause.
        QCOMPARE(provider->loadsOf(15), 0);
        loader->pause(false);
    }

    // A held loader starts nothing: the requests made meanwhile start, in
    // order, when the hold ends, and one released meanwhile never loads.
    void heldRequestsStartWhenTheHoldEnds()
    {
        loader->hold(true);
        QVERIFY(loader->held());
        ResourceLoadRequest first(provider->handle(20));
        ResourceLoadRequest second(provider->handle(21));
        auto dropped = std::make_unique<ResourceLoadRequest>(provider->handle(22));
        QSignalSpy firstSpy(&first, &ResourceLoadRequest::finished);
        QSignalSpy secondSpy(&second, &ResourceLoadRequest::finished);
        loader->requestResource(&first, false);
        loader->requestResource(dropped.get(), true);
        loader->requestResource(&second, true);
        // Held requests count from the moment they are made, so releasing one works as it does for
        // a started request.
        QCOMPARE(loader->requestCount(), 3);
        dropped.reset();
        QCOMPARE(loader->requestCount(), 2);
        // If a request had been started despite the hold, its job would be finished here and its
        // load noted, so the zero below is not just a matter of timing.
        pool->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(provider->loadsOf(20) + provider->loadsOf(21) + provider->loadsOf(22), 0);
        QCOMPARE(firstSpy.count(), 0);

        loader->hold(false);
        QVERIFY(!loader->held());
        QTRY_COMPARE(firstSpy.count(), 1);
        QTRY_COMPARE(secondSpy.count(), 1);
        QCOMPARE(finishedHandle(firstSpy).load().toInt(), 20);
        QCOMPARE(finishedHandle(secondSpy).load().toInt(), 21);
        pool->waitForDone();
        // The request was deleted during the hold, so ending the hold must not start it.
        QCOMPARE(provider->loadsOf(22), 0);
        // A request made after the hold starts at once again.
        ResourceLoadRequest later(provider->handle(23));
        QSignalSpy laterSpy(&later, &ResourceLoadRequest::finished);
        loader->requestResource(&later, false);
        QVERIFY(laterSpy.wait());
    }

    // A pause (an exit, a cleared scene) ends held requests as it ends
    // pending ones: cancelled, never loaded, even when the hold ends while
    // the loader is still paused.
    void pauseCancelsHeldRequests()
    {
        loader->hold(true);
        ResourceLoadRequest request(provider->handle(24));
        QSignalSpy spy(&request, &ResourceLoadRequest::finished);
        loader->requestResource(&request, true);
        loader->pause(true);
        // The pause takes back the held request at once, before any event is processed.
        QCOMPARE(loader->requestCount(), 0);
        // The hold ends inside the pause. Nothing may start here, since the request has already
        // been cancelled.
        loader->hold(false);
        QVERIFY(!loader->held());
        pool->waitForDone();
        QCOMPARE(provider->loadsOf(24), 0);
        loader->pause(false);
        // The cancellation is delivered through the event queue, so it is seen only now that the
        // event loop runs.
        QVERIFY(spy.wait());
        QCOMPARE(finishedHandle(spy).loadStatus().type(), Error::Cancelled);
        pool->waitForDone();
        QCOMPARE(provider->loadsOf(24), 0);
    }

    // Clearing the scene pauses the loader and then deletes items whose
    // requests are still out; a scene load holds the pause on the loader
    // thread while the window deletes items. Neither may wait for a resume.
    void releasingWhilePausedReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("pauseElsewhere");
        QTest::addColumn<bool>("releaseElsewhere");
        // The rows vary which thread pauses and which one releases, because a release that waited
        // for a resume could block in any of these pairings.
        QTest::newRow("paused and released here") << false << false;
        QTest::newRow("paused elsewhere, released here") << true << false;
        QTest::newRow("paused here, released elsewhere") << false << true;
    }

    void releasingWhilePausedReturnsAtOnce()
    {
        QFETCH(bool, pauseElsewhere);
        QFETCH(bool, releaseElsewhere);
        provider->gated = {20};
        auto finished = std::make_unique<ResourceLoadRequest>(provider->handle(21));
        QSignalSpy spy(finished.get(), &ResourceLoadRequest::finished);
        loader->requestResource(finished.get(), true);
        QVERIFY(spy.wait());
        auto running = std::make_unique<ResourceLoadRequest>(provider->handle(20));
        loader->requestResource(running.get(), false);
        // With 20 at the gate, the next request stays queued. Together with the answered one, each
        // stage of a request is present when the pause begins.
        provider->entered.acquire();
        auto pending = std::make_unique<ResourceLoadRequest>(provider->handle(22));
        loader->requestResource(pending.get(), false);
        // The running job ends only once the pause has released every request,
        // so the pending one is still queued when the pause takes it back.
        std::thread opener([this]() {
            while (loader->requestCount() > 0)
                QThread::msleep(1);
            provider->gate.release();
        });

        // The first semaphore tells this thread that the pause is in force; the second keeps the
        // pausing thread from resuming until the checks are done.
        QSemaphore paused, resume;
        std::thread pauser;
        if (pauseElsewhere) {
            pauser = std::thread([&]() {
                loader->pause(true);
                paused.release();
                resume.acquire();
                loader->pause(false);
            });
            paused.acquire();
        } else {
            loader->pause(true);
        }
        // Returns once the opener has seen the request count reach zero and has opened the gate.
        opener.join();

        std::atomic<bool> done{false};
        // The pause has already taken these requests back, so releasing them again must return
        // without waiting for the resume.
        auto releaseAll = [&]() {
            finished->release();
            running->release();
            pending->release();
            done = true;
        };
        std::thread releaser;
        if (releaseElsewhere)
            releaser = std::thread(releaseAll);
        else
            releaseAll();
        // Matters when another thread releases: this thread goes on processing events, and a
        // release that hangs becomes a failed check after 30 seconds. In the other rows done is
        // already set.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        if (releaser.joinable())
            releaser.join();
        // Deleting goes the same way.
        finished.reset();
        running.reset();
        pending.reset();

        // Requests made meanwhile are answered as cancelled, not blocked.
        ResourceLoadRequest late(provider->handle(23));
        QSignalSpy lateSpy(&late, &ResourceLoadRequest::finished);
        loader->requestResource(&late, false);
        QVERIFY(lateSpy.wait());
        QCOMPARE(finishedHandle(lateSpy).loadStatus().type(), Error::Cancelled);

        if (pauseElsewhere) {
            // The resume comes last, so all the releases, deletions and the late request above
            // happened while the loader was paused.
            resume.release();
            pauser.join();
        } else {
            loader->pause(false);
        }
        QCOMPARE(loader->requestCount(), 0);
        QCOMPARE(provider->loadsOf(22), 0);
    }

    // Many requests, some released at once, while another thread pauses:
    // every answer is a result or the cancellation mark, and the pause
    // leaves nothing behind.
    void manyRequestsWithAPauseElsewhere()
    {
        // Four workers instead of one, so that jobs run side by side while requests are released
        // and the pause sets in.
        pool->setMaxThreadCount(4);
        constexpr int Count = 200;
        std::vector<std::unique_ptr<ResourceLoadRequest>> requests;
        int results = 0;
        int unexpected = 0;
        for (int i = 0; i < Count; ++i) {
            // The ids run from 100 to 119, so ten requests share each entry and their loads
            // overlap.
            requests.push_back(std::make_unique<ResourceLoadRequest>(provider->handle(100 + i % 20)));
            // With this as context the lambda runs on the test thread, so the plain counters need
            // no lock.
            connect(requests.back().get(), &ResourceLoadRequest::finished, this,
                    [&results, &unexpected, i](const ResourceHandle& handle) {
                        ++results;
                        const Error status = handle.loadStatus();
                        if (status.isError() && status.type() != Error::Cancelled)
                            ++unexpected;
                        // The index i is captured by value, so an answer can be compared with the
                        // id asked for: request 25 must bring resource 105.
                        if (status.isSuccess() && handle.getResourceId() != 100 + i % 20)
                            ++unexpected;
                    });
            loader->requestResource(requests.back().get(), i % 2 == 0);
            // Every third round releases an earlier request at once, for example request 4 when i
            // is 9, whatever stage its job has reached.
            if (i % 3 == 0)
                requests[i / 2]->release();
        }
        std::thread pauser([this]() {
            loader->pause(true);
            loader->pause(false);
        });
        // No events are processed during the join, so the answers posted so far wait for
        // processEvents() below.
        pauser.join();
        QCOMPARE(loader->requestCount(), 0);
        QCoreApplication::processEvents();
        // Guards against an empty pass: without any answer the check for unexpected ones would
        // mean nothing.
        QVERIFY(results > 0);
        QCOMPARE(unexpected, 0);
        requests.clear();
        pool->waitForDone();
    }
};

// Provides a QCoreApplication without a GUI, whose event loop delivers the queued answers these
// tests wait for.
QTEST_GUILESS_MAIN(TestResourceLoader)
#include "tst_resourceloader.moc"
