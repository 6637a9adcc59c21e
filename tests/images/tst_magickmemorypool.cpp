#include "app/images/magickmemorypool.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// The process's resident bytes, -1 where /proc does not tell.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class TestMagickMemoryPool : public QObject
{
    Q_OBJECT

private slots:
    void smallAndForeignMemoryIsNotPooled()
    {
        MagickMemoryPool pool(64 * MiB, 10s);
        QVERIFY(pool.acquire(MagickMemoryPool::MinimumBlockSize - 1) == nullptr);
        int onStack = 0;
        QVERIFY(!pool.release(&onStack));
        QCOMPARE(pool.statistics().blocks, 0);
    }

    void blocksAreReusedWithinTheBound()
    {
        MagickMemoryPool pool(64 * MiB, 10s);
        void* const a = pool.acquire(20 * MiB);
        void* const b = pool.acquire(20 * MiB);
        void* const c = pool.acquire(20 * MiB);
        QVERIFY(a && b && c);
        QCOMPARE(reinterpret_cast<std::uintptr_t>(a) % 64, std::uintptr_t(0));
        std::memset(a, 1, 20 * MiB); // the memory is really there
        // A fourth would pass the bound: the caller gets ordinary memory.
        QVERIFY(pool.acquire(20 * MiB) == nullptr);
        QVERIFY(pool.statistics().mappedBytes <= 64 * MiB);

        QVERIFY(pool.release(b));
        QCOMPARE(pool.acquire(19 * MiB), b); // the free block that fits
        QCOMPARE(pool.statistics().reuses, 1);
        // A request too large for any free block makes room by unmapping
        // free blocks that are too small.
        QVERIFY(pool.release(a));
        QVERIFY(pool.release(c));
        void* const large = pool.acquire(40 * MiB);
        QVERIFY(large);
        MagickMemoryPool::Statistics const statistics = pool.statistics();
        QVERIFY(statistics.mappedBytes <= 64 * MiB);
        QCOMPARE(statistics.blocksInUse, 2);
        QVERIFY(pool.release(large));
        QVERIFY(pool.release(b));
    }

    void loweredBoundReleasesFreeBlocks()
    {
        MagickMemoryPool pool(64 * MiB, 10s);
        void* const a = pool.acquire(20 * MiB);
        void* const b = pool.acquire(20 * MiB);
        QVERIFY(pool.release(a));
        pool.setBound(30 * MiB);
        QVERIFY(pool.statistics().mappedBytes <= 30 * MiB);
        QVERIFY(pool.release(b));
        pool.setBound(0);
        QCOMPARE(pool.statistics().mappedBytes, std::size_t(0));
        QVERIFY(pool.acquire(20 * MiB) == nullptr); // a bound of 0 stops pooling
    }

    // Free blocks past the free bound go at once, the one free the longest
    // first; blocks in use are never touched.
    void freeBlocksStayWithinTheFreeBound()
    {
        MagickMemoryPool pool(256 * MiB, 10s);
        void* const a = pool.acquire(20 * MiB);
        void* const b = pool.acquire(20 * MiB);
        void* const c = pool.acquire(20 * MiB);
        QVERIFY(a && b && c);
        pool.setFreeBound(30 * MiB);
        QCOMPARE(pool.freeBound(), 30 * MiB);
        QVERIFY(pool.release(a));
        QCOMPARE(pool.statistics().blocks, 3); // within the free bound
        QVERIFY(pool.release(b));
        MagickMemoryPool::Statistics statistics = pool.statistics();
        QVERIFY(statistics.freeBytes <= 30 * MiB);
        QCOMPARE(statistics.blocks, 2);
        QCOMPARE(statistics.blocksInUse, 1);
        // The newer free block is the one kept and handed out again.
        QCOMPARE(pool.acquire(20 * MiB), b);
        QVERIFY(pool.release(b));
        QVERIFY(pool.release(c));
        pool.setFreeBound(0);
        QCOMPARE(pool.statistics().mappedBytes, std::size_t(0));
        // A free bound of 0 still pools the blocks in use.
        void* const d = pool.acquire(20 * MiB);
        QVERIFY(d);
        QCOMPARE(pool.statistics().blocksInUse, 1);
        QVERIFY(pool.release(d));
        QCOMPARE(pool.statistics().blocks, 0);
    }

    void trimFreeKeepsTheNewestFreeBlocks()
    {
        MagickMemoryPool pool(256 * MiB, 10s);
        void* const a = pool.acquire(20 * MiB);
        void* const b = pool.acquire(20 * MiB);
        void* const c = pool.acquire(20 * MiB);
        QVERIFY(a && b && c);
        QVERIFY(pool.release(a));
        QVERIFY(pool.release(b));
        pool.trimFree(30 * MiB);
        MagickMemoryPool::Statistics const statistics = pool.statistics();
        QCOMPARE(statistics.blocks, 2);
        QVERIFY(statistics.freeBytes <= 30 * MiB);
        // The bound itself is not changed: the next free block stays.
        QCOMPARE(pool.freeBound(), std::size_t(-1));
        QVERIFY(pool.release(c));
        QCOMPARE(pool.statistics().blocks, 2);
        void* const first = pool.acquire(20 * MiB);
        void* const second = pool.acquire(20 * MiB);
        QVERIFY((first == b && second == c) || (first == c && second == b));
        QVERIFY(pool.release(b));
        QVERIFY(pool.release(c));
    }

    // A block set aside for a picture to come is taken out of the free
    // blocks: no other request gets it, the offering thread's first request
    // that it fits does, and unused it is free again.
    void setAsideBlockServesOnlyItsOwnRequest()
    {
        MagickMemoryPool pool(256 * MiB, 10s);
        void* const a = pool.acquire(20 * MiB);
        void* const small = pool.acquire(8 * MiB);
        QVERIFY(a && small);
        QVERIFY(pool.release(a));
        QVERIFY(pool.release(small));
        // Nothing that fits, or only a block far larger: nothing set aside.
        QCOMPARE(pool.setAside(30 * MiB).capacity(), std::size_t(0));
        QCOMPARE(pool.setAside(9 * MiB).capacity(), std::size_t(0));
        QCOMPARE(pool.setAside(MagickMemoryPool::MinimumBlockSize - 1).capacity(), std::size_t(0));

        MagickMemoryPool::SetAside aside = pool.setAside(19 * MiB);
        QCOMPARE(aside.capacity(), 20 * MiB);
        MagickMemoryPool::Statistics statistics = pool.statistics();
        QCOMPARE(statistics.freeBytes, 8 * MiB);
        QCOMPARE(statistics.blocksInUse, 1);
        // Another request, even one it fits, gets another block.
        void* const other = pool.acquire(19 * MiB);
        QVERIFY(other && other != a);
        QVERIFY(pool.release(other));
        void* taken = nullptr;
        void* elsewhere = nullptr;
        std::thread([&] { elsewhere = pool.acquire(19 * MiB); }).join();
        QVERIFY(elsewhere != a);
        QVERIFY(pool.release(elsewhere));
        {
            const MagickMemoryPool::Offer offer(aside);
            // A request it does not fit leaves it for the next.
            void* const larger = pool.acquire(24 * MiB);
            QVERIFY(larger != a);
            QVERIFY(pool.release(larger));
            taken = pool.acquire(18 * MiB);
        }
        QCOMPARE(taken, a);
        QCOMPARE(aside.capacity(), std::size_t(0));
        aside.reset(); // handed out: nothing to give back
        QCOMPARE(pool.statistics().blocksInUse, 1);
        QVERIFY(pool.release(taken));

        // Unused, it is a free block again, and an offer that ended serves
        // nothing.
        const std::size_t freeBefore = pool.statistics().freeBytes;
        {
            MagickMemoryPool::SetAside unused = pool.setAside(20 * MiB);
            QCOMPARE(unused.capacity(), 20 * MiB);
            QCOMPARE(pool.statistics().freeBytes, freeBefore - 20 * MiB);
            { const MagickMemoryPool::Offer offer(unused); }
            void* const after = pool.acquire(20 * MiB);
            QVERIFY(after != a);
            QVERIFY(pool.release(after));
        }
        QCOMPARE(pool.statistics().freeBytes, freeBefore);
        QCOMPARE(pool.statistics().blocksInUse, 0);
    }

    void freeBlocksGoBackWhenIdle()
    {
        MagickMemoryPool pool(64 * MiB, 100ms);
        void* const a = pool.acquire(8 * MiB);
        void* const b = pool.acquire(8 * MiB);
        QVERIFY(pool.release(a));
        // A block in use stays; the free one goes after the idle time.
        QTRY_COMPARE_WITH_TIMEOUT(pool.statistics().blocks, 1, 30000);
        QCOMPARE(pool.statistics().blocksInUse, 1);
        QVERIFY(pool.release(b));
        QTRY_COMPARE_WITH_TIMEOUT(pool.statistics().mappedBytes, std::size_t(0), 30000);
        // And the pool works again afterwards.
        void* const c = pool.acquire(8 * MiB);
        QVERIFY(c);
        QVERIFY(pool.release(c));
        pool.trim();
        QCOMPARE(pool.statistics().blocks, 0);
    }

    // Large pictures get a mapping of their own; they behave as any picture
    // (shared copies detach before writing) and small ones are ordinary.
    void newPictures()
    {
        QImage picture = MagickMemoryPool::newPicture(2001, 1000, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(picture.size(), QSize(2001, 1000));
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(picture.bytesPerLine(), qsizetype(2001 * 4));
        QCOMPARE(reinterpret_cast<std::uintptr_t>(picture.constBits()) % (2 * MiB), std::uintptr_t(0));
        picture.fill(qRgb(10, 20, 30));
        QImage copy = picture;
        copy.setPixel(5, 5, qRgb(1, 2, 3));
        QCOMPARE(picture.pixel(5, 5), qRgb(10, 20, 30));
        QCOMPARE(copy.pixel(5, 5), qRgb(1, 2, 3));
        QImage const converted = picture.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(converted.pixel(1999, 999), qRgb(10, 20, 30));

        QImage const small = MagickMemoryPool::newPicture(30, 20, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(small.size(), QSize(30, 20));
        QVERIFY(MagickMemoryPool::newPicture(0, 20, QImage::Format_ARGB32_Premultiplied).isNull());
    }

    // One photo decoded after another: the memory of a picture that ended
    // serves the next one, while a picture still alive keeps its own.
    void picturesReuseMemory()
    {
        MagickMemoryPool& pool = MagickMemoryPool::instance();
        pool.trim();
        long long const reusesBefore = pool.statistics().reuses;
        QImage first = MagickMemoryPool::newPicture(2000, 1500, QImage::Format_ARGB32_Premultiplied);
        first.fill(Qt::red);
        uchar const* const firstBits = first.constBits();
        QImage const alive = MagickMemoryPool::newPicture(2000, 1500, QImage::Format_ARGB32_Premultiplied);
        QVERIFY(alive.constBits() != firstBits);
        first = QImage();
        QCOMPARE(pool.statistics().blocksInUse, 1);

        QImage next = MagickMemoryPool::newPicture(1999, 1500, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(next.constBits(), firstBits);
        QCOMPARE(pool.statistics().reuses, reusesBefore + 1);
        // Filled in place from a smaller encoding: a block too.
        next = QImage();
        QImage const filled =
            MagickMemoryPool::newPicture(2000, 1500, QImage::Format_ARGB32_Premultiplied, 1 * MiB, 64 * 1024);
        QCOMPARE(filled.constBits(), firstBits);
    }

    // A picture of the pool converted to another format of its depth keeps
    // its memory and gets exactly Qt's pixels, for every row count the
    // strips leave; other conversions and shared pictures are Qt's own.
    void convertPicture_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("pooled");
        QTest::addColumn<bool>("inPlace");
        const auto argb = int(QImage::Format_ARGB32);
        const auto premultiplied = int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("RGB32, pooled") << int(QImage::Format_RGB32) << premultiplied << QSize(1999, 1500) << true << true;
        QTest::newRow("ARGB32, pooled") << argb << premultiplied << QSize(2001, 1003) << true << true;
        QTest::newRow("RGBA8888, pooled") << int(QImage::Format_RGBA8888) << premultiplied << QSize(1500, 1401) << true
                                          << true;
        QTest::newRow("premultiplied to ARGB32") << premultiplied << argb << QSize(1600, 1200) << true << true;
        QTest::newRow("ARGB32, small") << argb << premultiplied << QSize(33, 7) << false << true;
        QTest::newRow("grey to ARGB32") << int(QImage::Format_Grayscale8) << premultiplied << QSize(3000, 1500) << true
                                        << false;
    }

    void convertPicture()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QSize, size);
        QFETCH(bool, pooled);
        QFETCH(bool, inPlace);
        QImage picture = pooled ? MagickMemoryPool::newPicture(size.width(), size.height(), QImage::Format(from))
                                : QImage(size, QImage::Format(from));
        QRandomGenerator random(7);
        for (int y = 0; y < picture.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(picture.scanLine(y)), picture.bytesPerLine() / 4);
        if (QImage::Format(from) == QImage::Format_ARGB32_Premultiplied) {
            // Valid premultiplied pixels only.
            picture = picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (pooled) {
                QImage own = MagickMemoryPool::newPicture(size.width(), size.height(), QImage::Format(from));
                for (int y = 0; y < own.height(); ++y)
                    std::memcpy(own.scanLine(y), picture.constScanLine(y), std::size_t(own.bytesPerLine()));
                picture = own;
            }
        }
        picture.setColorSpace(QColorSpace::SRgbLinear);
        picture.setDotsPerMeterX(4000);
        const QImage expected = picture.copy().convertToFormat(QImage::Format(to));
        const uchar* const bits = picture.constBits();

        MagickMemoryPool::convertPicture(picture, QImage::Format(to));
        QCOMPARE(picture.format(), QImage::Format(to));
        QCOMPARE(picture.size(), size);
        if (inPlace)
            QCOMPARE(picture.constBits(), bits);
        QCOMPARE(picture.colorSpace(), expected.colorSpace());
        QCOMPARE(picture.dotsPerMeterX(), 4000);
        const std::size_t rowBytes = std::size_t(expected.width()) * std::size_t(expected.depth() / 8);
        for (int y = 0; y < size.height(); ++y) {
            if (std::memcmp(picture.constScanLine(y), expected.constScanLine(y), rowBytes) != 0)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }

        // A picture shared with a copy is never written: the copy keeps it.
        QImage shared = MagickMemoryPool::newPicture(size.width(), size.height(), QImage::Format(from));
        shared.fill(0x80402010);
        const QImage keeper = shared;
        MagickMemoryPool::convertPicture(shared, QImage::Format(to));
        QCOMPARE(keeper.format(), QImage::Format(from));
        QCOMPARE(keeper.pixel(3, 3), QImage(keeper).pixel(3, 3));
        QVERIFY(shared.constBits() != keeper.constBits());
        QCOMPARE(shared.pixel(3, 3), keeper.convertToFormat(QImage::Format(to)).pixel(3, 3));
    }

    // Buffers a worker thread let go stay resident in its arena until the
    // allocator is trimmed; a trim keeps up to what it is told to keep.
    void trimGivesFreedMemoryBack()
    {
        constexpr std::size_t Block = 100 * 1024; // below the mapping threshold
        constexpr int Count = 480;
        std::vector<void*> spacers;
        std::thread worker([&] {
            std::vector<void*> blocks;
            for (int i = 0; i < Count; ++i) {
                void* const block = std::malloc(Block);
                std::memset(block, 1, Block);
                blocks.push_back(block);
                // Keeps the freed blocks apart, so that none of them joins
                // the arena's unused top, which the allocator trims itself.
                spacers.push_back(std::malloc(64));
            }
            for (void* block : blocks)
                std::free(block);
        });
        worker.join();
        const auto cleanup = qScopeGuard([&] {
            for (void* spacer : spacers)
                std::free(spacer);
        });
        const std::size_t freed = MagickMemoryPool::allocatorFreeBytes();
        QVERIFY2(freed >= std::size_t(Count) * Block, qPrintable(QString::number(freed)));
        QVERIFY(!MagickMemoryPool::trimAllocator(freed));

        const qint64 before = residentBytes();
        if (before < 0)
            QSKIP("The kernel does not tell the resident size");
        QVERIFY(MagickMemoryPool::trimAllocator(0));
        const qint64 after = residentBytes();
        QVERIFY2(before - after >= qint64(Count) * qint64(Block) * 3 / 4,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // Threads take and give back blocks of many sizes at once; no block is
    // ever handed to two of them and the bound holds throughout.
    void threadsShareThePool()
    {
        std::size_t const bound = 96 * MiB;
        MagickMemoryPool pool(bound, 20ms);
        std::atomic<int> conflicts{0};
        std::atomic<bool> overBound{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                QRandomGenerator random(quint32(t + 1));
                for (int i = 0; i < 150; ++i) {
                    std::size_t const size = (4 + random.bounded(24)) * MiB;
                    auto* const block = static_cast<unsigned char*>(pool.acquire(size));
                    if (pool.statistics().mappedBytes > bound)
                        overBound = true;
                    if (!block)
                        continue;
                    unsigned char const mark = static_cast<unsigned char>(t + 1);
                    block[0] = mark;
                    block[size - 1] = mark;
                    std::this_thread::yield();
                    if (block[0] != mark || block[size - 1] != mark)
                        ++conflicts;
                    if (!pool.release(block))
                        ++conflicts;
                    if (i % 40 == 0)
                        std::this_thread::sleep_for(30ms); // let the reaper run meanwhile
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(conflicts.load(), 0);
        QVERIFY(!overBound.load());
        QCOMPARE(pool.statistics().blocksInUse, 0);
        QTRY_COMPARE_WITH_TIMEOUT(pool.statistics().mappedBytes, std::size_t(0), 30000);
    }
};

QTEST_GUILESS_MAIN(TestMagickMemoryPool)
#include "tst_magickmemorypool.moc"
