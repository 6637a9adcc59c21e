/*
 * Checks fuzzy matching of a typed pattern against a text: which byte positions are matched, what
 * score results and how scored results are sorted. Data rows give FuzzyMatch a pattern and a text
 * and fix the exact score and positions, while a second table scores given runs of positions
 * directly. Another test compares one pattern object used repeatedly with fresh ones. Since the
 * scores are exact, changing the scoring means working out the expected values in both tables
 * again.
 */
#include "framework/actions/fuzzysearch.h"

#include <QtTest>

#include <algorithm>
#include <string>

using namespace FuzzySearch;

namespace {

// The data columns hold QList, and QCOMPARE can name the first index at which two of them differ.
QList<int> toList(const std::vector<int>& positions)
{
    return QList<int>(positions.begin(), positions.end());
}

} // namespace

class TestFuzzySearch : public QObject
{
    Q_OBJECT

private slots:
    void match_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("score");
        QTest::addColumn<QList<int>>("positions");

        const QByteArray lone30 = QByteArray(5, 'a') + 'z' + QByteArray(24, 'a');
        const QByteArray lone31 = lone30 + 'a';

        QTest::newRow("empty pattern") << QByteArray() << QByteArray("abc") << 0 << QList<int>();
        QTest::newRow("spaces only") << QByteArray("   ") << QByteArray("abc") << 0 << QList<int>();
        QTest::newRow("any case") << QByteArray("abc") << QByteArray("ABC") << 115 << QList<int> {0, 1, 2};
        QTest::newRow("gap") << QByteArray("ac") << QByteArray("abc") << 61 << QList<int> {0, 2};
        QTest::newRow("two misses") << QByteArray("xyz") << QByteArray("abc") << 0 << QList<int>();
        QTest::newRow("one miss tolerated") << QByteArray("xbc") << QByteArray("abc") << 53 << QList<int> {1, 2};
        // Positions follow the words of the pattern and are not sorted: foo at 4 to 6 is listed
        // before bar at 0 to 2.
        QTest::newRow("words in any order")
            << QByteArray("foo bar") << QByteArray("bar foo") << 195 << QList<int> {4, 5, 6, 0, 1, 2};
        // The text has one o for the two in the pattern, so index 1 is matched twice and listed
        // twice.
        QTest::newRow("last byte matched again")
            << QByteArray("foo") << QByteArray("fo bar") << 79 + 17 << QList<int> {0, 1, 1};
        QTest::newRow("equal scores take the leftmost")
            << QByteArray("b") << QByteArray("xxxxxbxb") << 8 << QList<int> {5};
        // There is a b at 0 as well, but only at 2 is it directly followed by c.
        QTest::newRow("the longer run wins over the leftmost")
            << QByteArray("bc") << QByteArray("bxbc") << 51 << QList<int> {2, 3};
        // The z is at index 5 in both texts; the second only has one more byte at its end.
        QTest::newRow("lone byte late in 30 bytes") << QByteArray("z") << lone30 << 1 << QList<int> {5};
        QTest::newRow("lone byte late in 31 bytes is a miss") << QByteArray("z") << lone31 << 0 << QList<int>();
        // The two bytes are 0x5B and 0x7B, as far apart as A (0x41) and a (0x61).
        QTest::newRow("bit 0x20 ignored for every byte") << QByteArray("[") << QByteArray("{") << 45 << QList<int> {0};
        QTest::newRow("empty text") << QByteArray("a") << QByteArray() << 0 << QList<int>();
        // What the palette tells its users: a run goes where it scores best,
        // and the rest of the word is only looked for after it.
        QTest::newRow("a run placed late leaves too little")
            << QByteArray("imgset") << QByteArray("Images settings") << 0 << QList<int>();
        // Only the s finds no place; i, m, g, e and t are matched at 5, 6, 8, 9 and 18.
        QTest::newRow("one missing letter in a longer name")
            << QByteArray("imgset") << QByteArray("Flip image horizontally") << 47 << QList<int> {5, 6, 8, 9, 18};
        QTest::newRow("each word from the start again")
            << QByteArray("img set") << QByteArray("Images settings") << 162 << QList<int> {0, 1, 3, 7, 8, 9};
    }

    void match()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(int, score);
        QFETCH(QList<int>, positions);

        InputPattern input(std::string_view(pattern.constData(), pattern.size()));
        const PatternMatch result = FuzzyMatch(input, std::string_view(text.constData(), text.size()), PlainMatch);
        QCOMPARE(result.score, score);
        QCOMPARE(toList(result.positions), positions);
    }

    void runScores_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("score");

        QTest::newRow("first byte") << QByteArray("abc") << 0 << QList<int> {0} << 45;
        QTest::newRow("second byte") << QByteArray("abc") << 0 << QList<int> {1} << 18;
        // The sum comes to 7 here and to 64 in the next row.
        QTest::newRow("start penalty capped")
            << QByteArray("abcdefghijkl") << 0 << QList<int> {9} << 5 + 15 - 10 + 20 - 3 - 20;
        QTest::newRow("positions before start do not count")
            << QByteArray("abcdef") << 2 << QList<int> {1, 2} << 5 + 40 + 0 + 40 - 1 - 20;
    }

    void runScores()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(QList<int>, positions);
        QFETCH(int, score);

        std::vector<int> run(positions.begin(), positions.end());
        QCOMPARE(CalculateSequentialMatchScore(std::string_view(text.constData(), text.size()), start, PlainMatch,
                                               Span<int>(run)),
                 score);
    }

    // The palette prepares one pattern per pass; entries left from an
    // earlier candidate must not leak into the next one.
    void reusedPatternMatchesFreshOnes()
    {
        const std::string pattern = "foo bar";
        const std::vector<std::string> texts = {"bar foo", "fo bar", "foobar", "xyz", "Foo Bar Baz", "", "oof",
                                                "a very long text that mentions foo and later bar"};
        InputPattern reused(pattern);
        // In the second round even the first text follows another candidate, so every text is also
        // matched with a used pattern.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& text : texts) {
                InputPattern fresh(pattern);
                const PatternMatch expected = FuzzyMatch(fresh, text, PlainMatch);
                const PatternMatch got = FuzzyMatch(reused, text, PlainMatch);
                QCOMPARE(got.score, expected.score);
                QCOMPARE(toList(got.positions), toList(expected.positions));
            }
        }
    }

    void comparator()
    {
        // Higher scores come first, and equal scores put the shorter text first: 5 bytes before 6,
        // although alphabetical order would be the reverse.
        std::vector<SearchResult> results = {{"longer", 10}, {"short", 10}, {"best but long", 40}, {"x", 1}};
        std::sort(results.begin(), results.end(), SearchResultComparator);
        QCOMPARE(QString::fromStdString(std::string(results[0].text)), QStringLiteral("best but long"));
        QCOMPARE(QString::fromStdString(std::string(results[1].text)), QStringLiteral("short"));
        QCOMPARE(QString::fromStdString(std::string(results[2].text)), QStringLiteral("longer"));
        QCOMPARE(QString::fromStdString(std::string(results[3].text)), QStringLiteral("x"));
        // std::sort requires a strict ordering, so two equal results must not count as one before
        // the other.
        QVERIFY(!SearchResultComparator({"same", 3}, {"same", 3}));
    }
};

QTEST_APPLESS_MAIN(TestFuzzySearch)
#include "tst_fuzzysearch.moc"
