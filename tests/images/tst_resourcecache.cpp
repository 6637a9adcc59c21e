// The reference-counted resource cache: entries shared by handles, loads
// counted apart from handles, generations, and use from several threads.

#include "app/images/resourcecache.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceprovider.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Loads "<resourceId>/<subId>" as a string; counts what the cache asks of it.
class CountingProvider : public ResourceProvider
{
public:
    // The cache receives this while the provider is still being built. That works because cache is
    // the last member, so the counters, the mutex and the list already exist.
    CountingProvider() : cache(this) {}
    // Clearing here, in the derived destructor, lets the cache still reach doClear of this class.
    // Once the base destructor runs, virtual calls no longer arrive here.
    ~CountingProvider() override { cache.clear(); }

    Result<QVariant> doLoad(const ResourceHandle& handle) override
    {
        // Counted before the failure check, so a failed attempt counts too: one failure followed
        // by one success gives loads == 2.
        loads.fetch_add(1);
        // A failing call uses up one of failuresLeft, so with failuresLeft = 1 the first load
        // fails and the next one succeeds.
        if (failuresLeft.load() > 0) {
            failuresLeft.fetch_sub(1);
            return Error(Error::Failure, Error::Code());
        }
        // The value spells out both parts of the id, for example "7/1" for resource 7 and subId 1,
        // so a value taken from the wrong entry shows in a comparison.
        return QVariant(QStringLiteral("%1/%2").arg(handle.getId().resourceId).arg(handle.getId().subId));
    }

    void doDestroy(const ResourceHandle& handle) override
    {
        // The count is atomic, but the list needs the mutex because handles may be dropped on
        // several threads at once.
        destroys.fetch_add(1);
        QMutexLocker locker(&destroyedMutex);
        destroyed.append(handle.getResourceId());
    }

    void doClear() override { clears.fetch_add(1); }

    ResourceHandle handle(qint64 resourceId, int subId = 0, const ResourceCache::InitFunction& init = {},
                          ResourceCache::CreateFunctionScope scope = ResourceCache::WithinCacheLock)
    {
        // Only resourceId and subId are set here. The cache fills in cacheId and provider, which
        // twoHandlesShareOneEntry checks on the ids it gets back.
        ResourceHandle::Id id;
        id.resourceId = resourceId;
        id.subId = subId;
        return cache.createHandle(id, init, scope);
    }

    std::atomic<int> loads{0};
    std::atomic<int> destroys{0};
    std::atomic<int> clears{0};
    std::atomic<int> failuresLeft{0};
    QMutex destroyedMutex;
    QList<qint64> destroyed;
    // Keep this member last: it is then built after, and destroyed before, the members that doLoad
    // and doDestroy write to.
    ResourceCache cache;
};

// Metadata that keeps another handle alive, as an image level keeps its
// image's level 0.
struct HoldsHandle
{
    ResourceHandle held;
};

// Metadata that counts its live copies, to show that every record is freed.
struct Tracked
{
    // Atomic because copies come and go on all the worker threads of severalThreadsAtOnce.
    static std::atomic<int> live;
    Tracked() { ++live; }
    Tracked(const Tracked&) { ++live; }
    // Assignment neither starts nor ends an object, so it must leave the count alone.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
std::atomic<int> Tracked::live{0};

} // namespace

// Lets a QVariant hold these types. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace and ahead of the tests that use the types.
Q_DECLARE_METATYPE(HoldsHandle)
Q_DECLARE_METATYPE(Tracked)

class TestResourceCache : public QObject
{
    Q_OBJECT

private slots:
    void twoHandlesShareOneEntry()
    {
        CountingProvider provider;
        int inits = 0;
        auto init = [&inits](ResourceHandle&) { ++inits; };
        {
            ResourceHandle a = provider.handle(7, 0, init);
            ResourceHandle b = provider.handle(7, 0, init);
            ResourceHandle other = provider.handle(7, 1, init);
            // Three handles make two entries: a and b agree in both parts of the id, while other
            // differs in subId. The init function runs once per entry, not once per handle.
            QCOMPARE(provider.cache.resourceCount(), 2);
            QCOMPARE(inits, 2);
            QVERIFY(a.isValid());
            QCOMPARE(a.getId(), b.getId());
            QCOMPARE(a.getId().cacheId, provider.cache.cacheId());
            QCOMPARE(a.getId().provider, static_cast<ResourceProvider*>(&provider));

            // Entry 7/0 is still held by b, so nothing is destroyed yet. At the end of the scope b
            // and other go, which makes the two destroys checked below.
            a.reset();
            QCOMPARE(provider.destroys.load(), 0);
            QCOMPARE(provider.cache.resourceCount(), 2);
        }
        QCOMPARE(provider.destroys.load(), 2);
        QCOMPARE(provider.cache.resourceCount(), 0);
    }

    void copiesDoNotShareLoads()
    {
        CountingProvider provider;
        ResourceHandle first = provider.handle(1);
        QCOMPARE(first.load().toString(), QStringLiteral("1/0"));
        QVERIFY(first.loaded());

        // The copy refers to the same entry but starts without a load of its own. Its load() then
        // finds the value that first keeps in memory, so the provider is not asked again.
        ResourceHandle copy = first;
        QVERIFY(!copy.loaded());
        QVERIFY(copy.get().isNull());
        QCOMPARE(copy.load().toString(), QStringLiteral("1/0"));
        QCOMPARE(provider.loads.load(), 1);

        // Assignment drops what the target held; self-assignment changes nothing.
        ResourceHandle assigned = provider.handle(2);
        // This is the sole handle of entry 2, so overwriting it destroys that entry. The load is
        // not carried over from first either, as with a copy.
        assigned.load();
        assigned = first;
        QVERIFY(!assigned.loaded());
        QCOMPARE(provider.destroys.load(), 1);
        ResourceHandle& self = copy;
        copy = self;
        // An assignment from another handle would have dropped this load; assigning the handle to
        // itself must keep it.
        QVERIFY(copy.loaded());
    }

    void movesKeepTheirLoad()
    {
        CountingProvider provider;
        QList<ResourceHandle> handles;
        for (int i = 0; i < 50; ++i) {
            handles.append(provider.handle(i));
            handles.last().load();
        }
        // Growing the list moves the handles; no load may be lost on the way.
        for (ResourceHandle& handle : handles)
            QVERIFY(handle.loaded());
        // The entry passes to the new handle and the old one becomes null, so the number of
        // entries stays at 50.
        ResourceHandle moved = std::move(handles[0]);
        QVERIFY(moved.loaded());
        QVERIFY(!handles[0].isValid());
        QCOMPARE(provider.cache.resourceCount(), 50);
        // Releasing gives up the load but keeps the handle on its entry. No other handle had
        // loaded entry 0, so the next load() asks the provider again: 50 + 1 = 51.
        moved.release();
        QVERIFY(!moved.loaded());
        moved.load();
        QCOMPARE(provider.loads.load(), 51);
    }

    void loadsAndReleasesAreCounted_data()
    {
        QTest::addColumn<int>("loaders");
        QTest::addColumn<int>("releasers");
        QTest::addColumn<bool>("stillLoaded");
        QTest::newRow("three load, two release") << 3 << 2 << true;
        QTest::newRow("three load, three release") << 3 << 3 << false;
        QTest::newRow("one loads, releases") << 1 << 1 << false;
    }

    void loadsAndReleasesAreCounted()
    {
        QFETCH(int, loaders);
        QFETCH(int, releasers);
        QFETCH(bool, stillLoaded);
        CountingProvider provider;
        std::vector<ResourceHandle> handles;
        for (int i = 0; i < loaders; ++i) {
            handles.push_back(provider.handle(3));
            handles.back().load();
            // Loading twice through one handle counts once.
            handles.back().load();
        }
        QCOMPARE(provider.loads.load(), 1);
        // The handles are released but stay in the vector, so the entry itself survives and only
        // its loaded value is at stake.
        for (int i = 0; i < releasers; ++i) {
            handles[i].release();
            QVERIFY(handles[i].get().isNull());
            QVERIFY(!handles[i].loaded());
        }
        // The probe shows whether the value survived. With three loaders and two releasers one
        // load is left and the provider count stays 1; with three and three none is left and the
        // probe causes a second call.
        ResourceHandle probe = provider.handle(3);
        probe.load();
        QCOMPARE(provider.loads.load(), stillLoaded ? 1 : 2);
    }

    void failedLoadIsRetried()
    {
        CountingProvider provider;
        provider.failuresLeft = 1;
        ResourceHandle handle = provider.handle(4);
        // Copied before the failure, to check that an error met through one handle does not stop
        // another from loading the same entry.
        ResourceHandle other = handle;
        QVERIFY(handle.load().isNull());
        QVERIFY(!handle.loaded());
        QCOMPARE(handle.loadStatus().type(), Error::Failure);

        // Nothing was kept or counted: the next load, through any handle, asks again.
        QCOMPARE(other.load().toString(), QStringLiteral("4/0"));
        QCOMPARE(provider.loads.load(), 2);
        QVERIFY(other.loadStatus().isSuccess());
        // The value that other loaded is now in memory, so this load succeeds without a third
        // provider call and replaces the earlier failure status.
        QCOMPARE(handle.load().toString(), QStringLiteral("4/0"));
        QCOMPARE(provider.loads.load(), 2);
        QVERIFY(handle.loadStatus().isSuccess());
    }

    void clearMakesHandlesStale()
    {
        CountingProvider provider;
        int inits = 0;
        auto init = [&inits](ResourceHandle&) { ++inits; };
        ResourceHandle loaded = provider.handle(5, 0, init);
        loaded.load();
        ResourceHandle unloaded = provider.handle(5, 0, init);
        // A copy does not take over the load, so of the three handles on this entry only the first
        // is loaded when the cache is cleared.
        ResourceHandle copyOfLoaded = loaded;

        provider.cache.clear();
        QCOMPARE(provider.clears.load(), 1);
        QCOMPARE(provider.cache.resourceCount(), 0);
        for (ResourceHandle* handle : {&loaded, &unloaded, &copyOfLoaded}) {
            QVERIFY(!handle->isValid());
            QVERIFY(!handle->loaded());
            QCOMPARE(handle->loadStatus().type(), Error::InvalidCache);
            QCOMPARE(handle->loadStatus().code().toString(), QStringLiteral("invalidreserr"));
        }
        // A stale entry still hands out what it had loaded, without the provider.
        QCOMPARE(copyOfLoaded.load().toString(), QStringLiteral("5/0"));
        QCOMPARE(provider.loads.load(), 1);

        // The id makes a new entry in the new generation.
        ResourceHandle fresh = provider.handle(5, 0, init);
        // One init for the old entry, which three handles shared, and one for the new entry.
        QCOMPARE(inits, 2);
        QVERIFY(fresh.isValid());
        // The resourceId and subId are the same, so the difference lies in what the cache adds to
        // the id.
        QVERIFY(fresh.getId() != loaded.getId());

        // Dropping stale handles must not reach doDestroy: the provider was already told by the
        // single doClear. Only the entry of the current generation is reported, when fresh goes.
        loaded.reset();
        unloaded.reset();
        copyOfLoaded.reset();
        QCOMPARE(provider.destroys.load(), 0);
        fresh.reset();
        QCOMPARE(provider.destroys.load(), 1);
    }

    void nullHandle()
    {
        ResourceHandle handle;
        QVERIFY(!handle.isValid());
        QVERIFY(!handle.loaded());
        QVERIFY(handle.load().isNull());
        QVERIFY(handle.loadStatus().isSuccess());
        QCOMPARE(handle.metadata<int>(), 0);
        // A null handle has no entry to write to, so this has no effect and the default value 0 is
        // read back.
        handle.setMetadata(5);
        QCOMPARE(handle.metadata<int>(), 0);
        // Unlike metadata, a load status can be set on a null handle, and release() leaves it in
        // place.
        handle.setLoadStatus(Error(Error::InvalidCache, Error::Code()));
        QCOMPARE(handle.loadStatus().type(), Error::InvalidCache);
        handle.release();
        QCOMPARE(handle.loadStatus().type(), Error::InvalidCache);
    }

    void metadataHoldingHandlesIsFreedInTurn()
    {
        CountingProvider provider;
        ResourceHandle base = provider.handle(9);
        ResourceHandle level = provider.handle(9, 2, [&base](ResourceHandle& created) {
            created.setMetadata(HoldsHandle{base});
        });
        level.load();
        // The copy inside the level's metadata is now the last handle of the base, so nothing is
        // destroyed yet.
        base.reset();
        QCOMPARE(provider.destroys.load(), 0);
        // Dropping the level frees its record, whose metadata drops the last
        // handle of the base on the same thread, under the same locks.
        level.reset();
        QCOMPARE(provider.destroys.load(), 2);
        QCOMPARE(provider.cache.resourceCount(), 0);
    }

    void createWaitsForInitOnAnotherThread()
    {
        CountingProvider provider;
        QSemaphore entered, proceed;
        std::thread initialiser([&]() {
            ResourceHandle handle = provider.handle(
                11, 0,
                [&](ResourceHandle& created) {
                    entered.release();
                    proceed.acquire();
                    created.setMetadata(42);
                },
                ResourceCache::OutsideCacheLock);
        });
        // Waiting here makes sure the second thread finds the entry present but its init function
        // still running.
        entered.acquire();

        // Atomic because it is read while the second thread runs. The two plain variables are read
        // only after the join.
        std::atomic<bool> returned{false};
        bool secondInitRan = false;
        int seenMetadata = -1;
        std::thread second([&]() {
            ResourceHandle handle = provider.handle(11, 0, [&](ResourceHandle&) { secondInitRan = true; },
                                                    ResourceCache::OutsideCacheLock);
            seenMetadata = handle.metadata<int>();
            returned = true;
        });
        // The cache itself stays usable meanwhile.
        ResourceHandle unrelated = provider.handle(12);
        // Getting here shows that handle 12 came back while the init of 11 was blocked, since
        // proceed is released only further down.
        QVERIFY(unrelated.isValid());
        // The pause gives the second thread time to return too early. A slow machine can hide such
        // an error but cannot make a correct cache fail.
        QThread::msleep(50);
        QVERIFY(!returned.load());
        proceed.release();
        second.join();
        initialiser.join();
        QVERIFY(!secondInitRan);
        QCOMPARE(seenMetadata, 42);
    }

    void severalThreadsAtOnce()
    {
        CountingProvider provider;
        constexpr int Threads = 8;
        constexpr int Rounds = 3000;
        std::atomic<int> wrongValues{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            // The loop counter t is captured by value because it changes while the threads run.
            // Everything captured by reference outlives the joins below.
            threads.emplace_back([&, t]() {
                std::vector<ResourceHandle> kept;
                for (int i = 0; i < Rounds; ++i) {
                    // The ids run from 0 to 4 and subId is 0 or 1, so eight threads compete for
                    // ten ids. For t = 1 and i = 3 the id is 22 % 5 = 2 and the value "2/1".
                    const int id = (i * 7 + t) % 5;
                    ResourceHandle handle = provider.handle(
                        id, i % 2, [](ResourceHandle& created) { created.setMetadata(Tracked()); });
                    ResourceHandle copy = handle;
                    const QVariant& value = copy.load();
                    // Only a copy that reports a load is compared, so a load that brought nothing
                    // while a clear ran is not counted as wrong.
                    if (copy.loaded() && value.toString() != QStringLiteral("%1/%2").arg(id).arg(i % 2))
                        ++wrongValues;
                    // Kept handles outlive their round, up to four per thread, so some can turn
                    // stale before they are dropped. They are copies and hold the entry without a
                    // load.
                    if (i % 3 == 0)
                        kept.push_back(copy);
                    if (kept.size() > 4)
                        kept.erase(kept.begin());
                    copy.release();
                }
            });
        }
        // Generations change under the workers' feet.
        std::thread clearer([&]() {
            while (!stop.load()) {
                provider.cache.clear();
                QThread::usleep(200);
            }
        });
        for (std::thread& thread : threads)
            thread.join();
        // Set after the workers are joined, so clearing goes on through all their rounds. The
        // counts below are read when no thread is left.
        stop = true;
        clearer.join();
        QCOMPARE(wrongValues.load(), 0);
        QCOMPARE(provider.cache.resourceCount(), 0);
        // Every record, current or stale, was freed with its last handle.
        QCOMPARE(Tracked::live.load(), 0);
        // Stale entries go without doDestroy, so a count above zero shows that some entries were
        // also dropped within their own generation.
        QVERIFY(provider.destroys.load() > 0);
    }

    void severalThreadsWithoutClear()
    {
        CountingProvider provider;
        constexpr int Threads = 8;
        // The anchor is never loaded; it merely keeps entry 1 in existence while the threads load
        // and drop copies of it.
        ResourceHandle anchor = provider.handle(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&]() {
                for (int i = 0; i < 2000; ++i) {
                    ResourceHandle handle = anchor;
                    handle.load();
                    // Ids 2 to 4 have no lasting handle, so their entries can be created and
                    // destroyed over and over while other threads ask for them.
                    ResourceHandle other = provider.handle(2 + i % 3);
                    other.load();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // The anchored entry stayed; the others came and went.
        QCOMPARE(provider.cache.resourceCount(), 1);
        // Read without destroyedMutex, which is possible because all threads that could append
        // have been joined.
        QVERIFY(!provider.destroyed.contains(1));
        anchor.reset();
        QCOMPARE(provider.cache.resourceCount(), 0);
        // One destroy in total, although 8 * 2000 = 16000 copies of the anchor came and went.
        QCOMPARE(provider.destroyed.count(1), 1);
    }
};

QTEST_GUILESS_MAIN(TestResourceCache)
#include "tst_resourcecache.moc"
