/*
 * Checks how WidgetFilterer narrows a page of labelled widgets to those that fit a search text.
 * matchesString is tested alone for finding and marking text; the other tests register widgets,
 * call filter and read which widgets are hidden and what the labels say. Entries form a tree
 * through the parent's key, given as text, not through the widgets' own parents. New label texts
 * and translations become visible only when filter runs again.
 */
#include "testutil_customize.h"

#include "framework/customize/widgetfilterer.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QMap>
#include <QtTest>

namespace {

TrString text(const char* source)
{
    // The context "Test" must be the one handed to CapitalsLanguage in languageChange, or these
    // texts would not be translated there.
    return TrString(QStringLiteral("Test"), QString::fromUtf8(source));
}

// A page of labelled widgets registered with a filterer:
//   Alpha (Beta, Gamma), Delta, a container Box without text (Epsilon).
struct FilteredPage
{
    FilteredPage()
        : filterer(&page)
    {
        add("Alpha");
        add("Beta", "Alpha");
        add("Gamma", "Alpha");
        add("Delta");
        widgets.insert(QStringLiteral("Box"), new QWidget(&page));
        // Box has no label to mark, so it passes null, and IgnoreText keeps its name from matching
        // a search.
        filterer.addWidget(text("Box"), nullptr, widgets.value(QStringLiteral("Box")), QString(),
                           WidgetFilterer::IgnoreText);
        add("Epsilon", "Box");
    }

    void add(const char* name, const char* parent = "")
    {
        // Every widget is a direct child of the page. Beta is thus no Qt child of Alpha, and
        // hiding Alpha does not affect it; the tree exists only in the filterer.
        auto* widget = new QWidget(&page);
        auto* label = new RichTextLabel(QString::fromUtf8(name), widget);
        widgets.insert(QString::fromUtf8(name), widget);
        labels.insert(QString::fromUtf8(name), label);
        filterer.addWidget(text(name), label, widget, QString::fromUtf8(parent));
    }

    QStringList shown() const
    {
        QStringList names;
        // QMap walks its keys in sorted order, so the expected lists must be alphabetical.
        for (auto it = widgets.cbegin(); it != widgets.cend(); ++it) {
            // The page is never shown, so isVisible() would be false for all of them. isHidden()
            // tells what the filterer did.
            if (!it.value()->isHidden())
                names.append(it.key());
        }
        return names;
    }

    // Must stay before the filterer, whose constructor takes its address; members are built in
    // this order and destroyed in reverse. The page owns the widgets, and the maps only point to
    // them.
    QWidget page;
    WidgetFilterer filterer;
    QMap<QString, QWidget*> widgets;
    QMap<QString, RichTextLabel*> labels;
};

} // namespace

class TestWidgetFilterer : public QObject
{
    Q_OBJECT

private slots:
    void matchesString_data();
    void matchesString();
    void filter_data();
    void filter();
    void emptyFiltererMatchesNothing();
    void unknownParentIsLeftOut();
    void updateLabel();
    void languageChange();
};

void TestWidgetFilterer::matchesString_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("text");
    // Options travel as int and are cast back in the test, so the flag type needs no registration
    // as a column type.
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("highlighted");

    // Letter case is ignored when searching, but the marked text keeps its own spelling.
    QTest::newRow("both cases, each kept") << "ab" << "Abab" << 0 << true << "<b>Ab</b><b>ab</b>";
    // The search goes on behind a hit, so "aaa" holds one "aa" and a single "a" is left.
    QTest::newRow("no overlap") << "aa" << "aaa" << 0 << true << "<b>aa</b>a";
    QTest::newRow("capitals find small letters") << "WIN" << "Window size" << 0 << true << "<b>Win</b>dow size";
    QTest::newRow("longer than the text") << "abcd" << "abc" << 0 << false << "abc";
    QTest::newRow("empty search") << "" << "abc" << 0 << true << "abc";
    // An empty search wins over IgnoreText. The same holds in filter: its "empty" row shows Box
    // too.
    QTest::newRow("empty search ignores IgnoreText")
        << "" << "abc" << int(WidgetFilterer::IgnoreText) << true << "abc";
    QTest::newRow("IgnoreText") << "ab" << "abc" << int(WidgetFilterer::IgnoreText) << false << "abc";
    QTest::newRow("not found") << "x" << "abc" << 0 << false << "abc";
}

void TestWidgetFilterer::matchesString()
{
    QFETCH(QString, search);
    QFETCH(QString, text);
    QFETCH(int, options);
    QFETCH(bool, matches);
    QFETCH(QString, highlighted);

    // A value that no row expects proves that the result is overwritten even when nothing matches.
    QString result = QStringLiteral("stale");
    QCOMPARE(WidgetFilterer::matchesString(search, text, result, WidgetFilterer::Options(options)), matches);
    QCOMPARE(result, highlighted);
}

void TestWidgetFilterer::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("alphaLabel");

    const QStringList all{"Alpha", "Beta", "Box", "Delta", "Epsilon", "Gamma"};
    QTest::newRow("empty") << "" << 0 << true << all << "Alpha";
    // Beta and Gamma do not contain "alp"; they stay because their parent matched.
    QTest::newRow("parent keeps its subtree")
        << "alp" << 0 << true << QStringList{"Alpha", "Beta", "Gamma"} << "<b>Alp</b>ha";
    // Alpha is shown only as the way to Gamma, so its label gets no mark. Beta does not match and
    // goes.
    QTest::newRow("child keeps its ancestors, hides its siblings")
        << "gam" << 0 << true << QStringList{"Alpha", "Gamma"} << "Alpha";
    QTest::newRow("container shows through its child") << "eps" << 0 << true << QStringList{"Box", "Epsilon"}
                                                       << "Alpha";
    QTest::newRow("container's own text never matches") << "box" << 0 << false << QStringList{} << "Alpha";
    QTest::newRow("longer than every label") << "Alphabetical" << 0 << false << QStringList{} << "Alpha";
    // Only Alpha contains "ph". The return value still reports whether something matched, although
    // nothing is hidden.
    QTest::newRow("KeepVisible shows all, still highlights, still tells")
        << "ph" << int(WidgetFilterer::KeepVisible) << true << all << "Al<b>ph</b>a";
    QTest::newRow("KeepVisible without a match") << "zzz" << int(WidgetFilterer::KeepVisible) << false << all
                                                 << "Alpha";
}

void TestWidgetFilterer::filter()
{
    QFETCH(QString, search);
    QFETCH(int, options);
    QFETCH(bool, result);
    QFETCH(QStringList, shown);
    QFETCH(QString, alphaLabel);

    FilteredPage page;
    // A search before leaves nothing behind.
    page.filterer.filter(QStringLiteral("delta"));
    QCOMPARE(page.filterer.filter(search, WidgetFilterer::Options(options)), result);
    QCOMPARE(page.shown(), shown);
    QCOMPARE(page.labels.value(QStringLiteral("Alpha"))->text(), alphaLabel);
}

void TestWidgetFilterer::emptyFiltererMatchesNothing()
{
    QWidget page;
    WidgetFilterer filterer(&page);
    // An empty search matches any text, but without entries there is nothing to match, so the
    // answer is false.
    QVERIFY(!filterer.filter(QString()));
}

void TestWidgetFilterer::unknownParentIsLeftOut()
{
    FilteredPage page;
    auto* orphan = new QWidget(&page.page);
    auto* label = new RichTextLabel(QStringLiteral("Orphan"), orphan);
    // No entry has the key "Nobody", so the filterer must neither hide this widget nor mark its
    // label.
    page.filterer.addWidget(text("Orphan"), label, orphan, QStringLiteral("Nobody"));

    // This search hides all the widgets that were properly registered, so an orphan still showing
    // was really left alone.
    QVERIFY(!page.filterer.filter(QStringLiteral("zzz")));
    QVERIFY(!orphan->isHidden());
    page.filterer.filter(QStringLiteral("orph"));
    QCOMPARE(label->text(), QStringLiteral("Orphan"));
}

void TestWidgetFilterer::updateLabel()
{
    FilteredPage page;
    page.filterer.updateLabel(QStringLiteral("Delta"), text("Omega"));
    // The label changes at the next filter only.
    QCOMPARE(page.labels.value(QStringLiteral("Delta"))->text(), QStringLiteral("Delta"));

    QVERIFY(page.filterer.filter(QStringLiteral("ome")));
    // Still listed as "Delta", since shown() reads the fixture's own map, which updateLabel does
    // not touch.
    QCOMPARE(page.shown(), QStringList{"Delta"});
    QCOMPARE(page.labels.value(QStringLiteral("Delta"))->text(), QStringLiteral("<b>Ome</b>ga"));

    // The old key finds nothing any more; the new one does, and children
    // may hang below it.
    page.filterer.updateLabel(QStringLiteral("Delta"), text("Zeta"));
    // Had the call above renamed the entry to "Zeta", "Omega" would be an unknown parent and Child
    // would be left out. Delta showing up as its ancestor proves that "Omega" is still the key.
    page.add("Child", "Omega");
    QVERIFY(page.filterer.filter(QStringLiteral("child")));
    QCOMPARE(page.shown(), (QStringList{"Child", "Delta"}));
}

void TestWidgetFilterer::languageChange()
{
    FilteredPage page;
    {
        CapitalsLanguage capitals({QStringLiteral("Test")});
        // The label decides here, not the search: "ALPHA" also finds the untranslated "Alpha", as
        // case is ignored. filter stands inside the condition because the labels are rewritten
        // only by a filter run, so each retry needs a new one.
        QTRY_VERIFY_WITH_TIMEOUT(page.filterer.filter(QStringLiteral("ALPHA"))
                                     && page.labels.value(QStringLiteral("Alpha"))->text() == "<b>ALPHA</b>",
                                 10000);
        // Clears the search, so that Beta's label is compared without marks.
        page.filterer.filter(QString());
        QCOMPARE(page.labels.value(QStringLiteral("Beta"))->text(), QStringLiteral("BETA"));
    }
    // The capitals end with the block above. The comma expression runs filter, drops its result
    // and compares the label; the outer parentheses keep it one macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((page.filterer.filter(QString()),
                              page.labels.value(QStringLiteral("Beta"))->text() == QStringLiteral("Beta")),
                             10000);
}

QTEST_MAIN(TestWidgetFilterer)
#include "tst_widgetfilterer.moc"
