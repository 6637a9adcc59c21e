#include "app/loaders/importbudget.h"

#include <QtTest>

#include <limits>
#include <utility>

// The share-keeping of an import's budget: what fits is taken, a share
// larger than the whole goes alone, and every share comes back however its
// holder ends.
class TestImportBudget : public QObject
{
    Q_OBJECT

private slots:
    void sharesFitBesideEachOther_data();
    void sharesFitBesideEachOther();
    void sharesComeBackWhenTheirHoldersEnd();
    void bytesHeldOutsideCountAsHeld_data();
    void bytesHeldOutsideCountAsHeld();
    void ruleScalesWithTheRunUpToItsBound_data();
    void ruleScalesWithTheRunUpToItsBound();
    void hugeSharesNeverWrapAround_data();
    void hugeSharesNeverWrapAround();
};

void TestImportBudget::sharesFitBesideEachOther_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<bool>("secondTaken");
    QTest::newRow("both fit") << qint64(40) << qint64(60) << true;
    QTest::newRow("second does not fit") << qint64(40) << qint64(61) << false;
    // Alone, even more than the whole budget is taken; nothing beside it.
    QTest::newRow("first larger than all") << qint64(250) << qint64(1) << false;
    QTest::newRow("empty shares always fit") << qint64(100) << qint64(0) << true;
}

void TestImportBudget::sharesFitBesideEachOther()
{
    QFETCH(qint64, first);
    QFETCH(qint64, second);
    QFETCH(bool, secondTaken);
    ImportBudget budget(100);
    const ImportBudget::Reservation a = budget.tryReserve(first);
    QVERIFY(a.isHeld());
    QCOMPARE(a.bytes(), first);
    const ImportBudget::Reservation b = budget.tryReserve(second);
    QCOMPARE(b.isHeld(), secondTaken);
    QCOMPARE(budget.reserved(), first + (secondTaken ? second : 0));
    QCOMPARE(budget.holders(), secondTaken ? 2 : 1);
    QCOMPARE(budget.highWater(), budget.reserved());
}

void TestImportBudget::bytesHeldOutsideCountAsHeld_data()
{
    QTest::addColumn<qint64>("outside");
    QTest::addColumn<qint64>("share");
    QTest::addColumn<bool>("taken");
    QTest::newRow("fits beside them") << qint64(40) << qint64(60) << true;
    QTest::newRow("does not fit beside them") << qint64(40) << qint64(61) << false;
    // Pictures held outside are something held: a share larger than the
    // budget does not go through beside them.
    QTest::newRow("larger than all") << qint64(1) << qint64(250) << false;
    QTest::newRow("none outside, larger than all") << qint64(0) << qint64(250) << true;
}

void TestImportBudget::bytesHeldOutsideCountAsHeld()
{
    QFETCH(qint64, outside);
    QFETCH(qint64, share);
    QFETCH(bool, taken);
    ImportBudget budget(100);
    budget.setHeldOutside(outside);
    const ImportBudget::Reservation a = budget.tryReserve(share);
    QCOMPARE(a.isHeld(), taken);
    QCOMPARE(budget.reserved(), taken ? share : 0);
    QCOMPARE(budget.highWater(), outside + (taken ? share : 0));
    // Let go outside, the share is taken, alone if need be.
    budget.setHeldOutside(0);
    if (!taken)
        QVERIFY(budget.tryReserve(share).isHeld());
    QCOMPARE(budget.heldOutside(), qint64(0));
}

void TestImportBudget::sharesComeBackWhenTheirHoldersEnd()
{
    ImportBudget budget(100);
    {
        ImportBudget::Reservation a = budget.tryReserve(70);
        // Moved on, the share is held once, by its new holder.
        ImportBudget::Reservation moved = std::move(a);
        QVERIFY(!a.isHeld());
        QCOMPARE(budget.holders(), 1);
        QVERIFY(!budget.tryReserve(31).isHeld());
        ImportBudget::Reservation b = budget.tryReserve(30);
        QVERIFY(b.isHeld());
        b.release();
        b.release();
        QCOMPARE(budget.reserved(), qint64(70));
        // Replacing a held share gives the old one back.
        moved = budget.tryReserve(10);
        QCOMPARE(budget.reserved(), qint64(10));
        QCOMPARE(budget.holders(), 1);
    }
    QCOMPARE(budget.reserved(), qint64(0));
    QCOMPARE(budget.holders(), 0);
    QCOMPARE(budget.highWater(), qint64(100));

    // A share outlives the budget object it came from: copies share one.
    ImportBudget::Reservation late;
    {
        ImportBudget copy = budget;
        late = copy.reserveAnyway(500);
    }
    QCOMPARE(budget.reserved(), qint64(500));
    late = ImportBudget::Reservation();
    QCOMPARE(budget.reserved(), qint64(0));
}

void TestImportBudget::ruleScalesWithTheRunUpToItsBound_data()
{
    QTest::addColumn<qint64>("run");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("a fifth") << ImportBudget::MinBytes * 10 << ImportBudget::MinBytes * 2;
    QTest::newRow("a small run") << ImportBudget::MinBytes << ImportBudget::MinBytes;
    QTest::newRow("an empty run") << qint64(0) << ImportBudget::MinBytes;
    QTest::newRow("bounded") << ImportBudget::MaxBytes * 100 << ImportBudget::MaxBytes;
}

void TestImportBudget::ruleScalesWithTheRunUpToItsBound()
{
    QFETCH(qint64, run);
    QFETCH(qint64, limit);
    QCOMPARE(ImportBudget::limitFor(run), limit);
}

void TestImportBudget::hugeSharesNeverWrapAround_data()
{
    QTest::addColumn<qint64>("share");
    QTest::addColumn<qint64>("outside");
    // What two drawings of 1.5e9 x 1.5e9 pixels claim, each just below the
    // largest qint64.
    QTest::newRow("two drawings of 1.5e9 squared") << qint64(9000000000000000000LL) << qint64(0);
    QTest::newRow("the largest sizes") << std::numeric_limits<qint64>::max() << qint64(0);
    QTest::newRow("beside a large picture held outside")
        << qint64(9000000000000000000LL) << qint64(9000000000000000000LL);
}

void TestImportBudget::hugeSharesNeverWrapAround()
{
    QFETCH(qint64, share);
    QFETCH(qint64, outside);
    ImportBudget budget(100);
    budget.setHeldOutside(outside);
    ImportBudget::Reservation first = budget.reserveAnyway(share);
    ImportBudget::Reservation second = budget.reserveAnyway(share);
    QVERIFY(budget.reserved() > 0);
    QVERIFY(budget.highWater() > 0);
    // A full budget has no room left, not a negative total that fits anything.
    QVERIFY(!budget.tryReserve(1).isHeld());
    second.release();
    first.release();
    QCOMPARE(budget.reserved(), qint64(0));
    budget.setHeldOutside(0);
    QVERIFY(budget.tryReserve(100).isHeld());
}

QTEST_GUILESS_MAIN(TestImportBudget)
#include "tst_importbudget.moc"
