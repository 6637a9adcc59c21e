/*
 * Tests how the empty-scene hint adapts to the room its parent gives it. The parent's size, or the
 * rectangle a layout provider reports, goes in, and the tests read back geometry, margins, child
 * visibility and icon texts. Two forms are told apart: a large one with button, help link and
 * second icon line, and a small one without them. Some tests show the parent and let resize events
 * drive the hint, while others keep it hidden and call adjustPos() themselves.
 */
#include "app/toolbars/emptysceneicon.h"
#include "app/toolbars/emptyscenewidget.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/richtextlabel.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestEmptySceneWidget : public QObject
{
    Q_OBJECT

private slots:
    // Registers the compiled-in resources by hand, which Qt requires when they are linked from a
    // static library.
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }
    void formFollowsParentSize_data();
    void formFollowsParentSize();
    void marginsFollowWidth_data();
    void marginsFollowWidth();
    // The trailing underscore is needed because Qt defines "signals" as a macro.
    void signals_();
    void retranslationKeepsSmallForm();
    void staysClearOfTheBars();
};

void TestEmptySceneWidget::formFollowsParentSize_data()
{
    // The rows straddle both limits: 171 x 271 is the smallest large case, while a width of 170 or
    // a height of 270 alone forces the small form, however big the other side is.
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<bool>("large");
    QTest::newRow("just large enough") << QSize(171, 271) << true;
    QTest::newRow("roomy") << QSize(900, 700) << true;
    QTest::newRow("too narrow") << QSize(170, 800) << false;
    QTest::newRow("too low") << QSize(800, 270) << false;
    QTest::newRow("tiny") << QSize(60, 40) << false;
}

void TestEmptySceneWidget::formFollowsParentSize()
{
    QFETCH(QSize, parentSize);
    QFETCH(bool, large);

    QWidget parent;
    // Start from the other form, so that the switch itself is checked.
    parent.resize(large ? QSize(100, 100) : QSize(900, 700));
    // Declared after its parent, so it is destroyed first; in the reverse order the parent would
    // delete a stack object.
    EmptySceneWidget hint(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    parent.resize(parentSize);
    QTRY_COMPARE(parent.size(), parentSize);

    // isHidden() reports the widget's own hide state, so the result doesn't depend on whether its
    // ancestors are shown.
    QCOMPARE(!hint.button()->isHidden(), large);
    QCOMPARE(!hint.helpLink()->isHidden(), large);
    QCOMPARE(hint.icon()->secondLine, large ? QStringLiteral("or") : QString());

    const int offset = large ? 20 : 0;
    QVERIFY(hint.width() <= parentSize.width());
    QVERIFY(hint.height() <= parentSize.height() - offset);
    // The size follows the form just chosen, not the previous one.
    QCOMPARE(hint.size(), hint.sizeHint().boundedTo(QSize(parentSize.width(), parentSize.height() - offset)));
    // Centred, and lower by the offset in the large form, as far as the
    // parent's bottom edge allows.
    QCOMPARE(hint.x(), (parentSize.width() - 1) / 2 - (hint.width() - 1) / 2);
    // For a parent 271 high and a hint 251 high, centring gives 135 - 125 + 20 = 30, but the cap
    // of 271 - 251 = 20 wins and the hint ends exactly at the bottom edge.
    QCOMPARE(hint.y(), qMin((parentSize.height() - 1) / 2 - (hint.height() - 1) / 2 + offset,
                            parentSize.height() - hint.height()));
    QVERIFY(hint.geometry().bottom() < parentSize.height());
    // Drawing either form must not fail, whatever room the symbol gets.
    QVERIFY(!hint.grab().isNull());
}

void TestEmptySceneWidget::marginsFollowWidth_data()
{
    // The expected margins match a tenth of the width, rounded down and capped at 20: 95 gives 9,
    // and 900 gives 20 instead of 90.
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<int>("margin");
    QTest::newRow("150 wide") << QSize(150, 400) << 15;
    QTest::newRow("95 wide") << QSize(95, 400) << 9;
    QTest::newRow("wide") << QSize(900, 700) << 20;
}

void TestEmptySceneWidget::marginsFollowWidth()
{
    QFETCH(QSize, parentSize);
    QFETCH(int, margin);

    QWidget parent;
    parent.resize(parentSize);
    EmptySceneWidget hint(&parent);
    // The parent is never shown, so no resize event can be relied on to lay out the hint.
    hint.adjustPos();
    QCOMPARE(hint.layout()->contentsMargins(), QMargins(margin, margin, margin, margin));
}

void TestEmptySceneWidget::signals_()
{
    QWidget parent;
    parent.resize(900, 700);
    EmptySceneWidget hint(&parent);
    QSignalSpy browse(&hint, &EmptySceneWidget::browseRequested);
    QSignalSpy help(&hint, &EmptySceneWidget::helpRequested);

    hint.button()->click();
    QCOMPARE(browse.size(), 1);
    QCOMPARE(help.size(), 0);

    // With external links off, QLabel emits linkActivated instead of opening the target itself,
    // and the hint can turn that into helpRequested.
    QVERIFY(!hint.helpLink()->openExternalLinks());
    QVERIFY(hint.helpLink()->text().contains(QLatin1String("href=\":/help\"")));
    emit hint.helpLink()->linkActivated(QStringLiteral(":/help"));
    QCOMPARE(help.size(), 1);
    QCOMPARE(browse.size(), 1);
}

void TestEmptySceneWidget::retranslationKeepsSmallForm()
{
    QWidget parent;
    parent.resize(100, 100);
    EmptySceneWidget hint(&parent);
    hint.adjustPos();
    QVERIFY(hint.icon()->secondLine.isEmpty());

    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&hint, &change);
    // The texts are set again from the event loop.
    hint.icon()->firstLine.clear();
    // The line was cleared after the event was sent, so only a later update can make this pass.
    QTRY_COMPARE(hint.icon()->firstLine, QStringLiteral("Drag and drop images here"));
    QVERIFY(hint.icon()->secondLine.isEmpty());
}

// A bar along the bottom (the tablet buttons) takes its height from the
// room the hint is centred in.
class BottomBarProvider : public OverlayLayoutProvider
{
public:
    explicit BottomBarProvider(QWidget* area)
        : OverlayLayoutProvider(area)
        , area(area)
    {
    }
    // With a reserve of 150, a 600 x 500 area leaves 600 x 350.
    QRect availableOverlayRect() const override { return area->rect().adjusted(0, 0, 0, -reserve); }
    QRect availableBottomBarRect(int) const override { return area->rect(); }
    void setReserve(int value)
    {
        reserve = value;
        // The test checks geometry right after setReserve(), so the hint must react to this signal
        // synchronously.
        emit availableRectChanged();
    }

private:
    QWidget* area;
    int reserve = 0;
};

void TestEmptySceneWidget::staysClearOfTheBars()
{
    QWidget parent;
    parent.resize(600, 500);
    EmptySceneWidget hint(&parent);
    BottomBarProvider provider(&parent);
    hint.setLayoutProvider(&provider);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const int freeBottom = hint.geometry().bottom();

    provider.setReserve(150);
    // The remaining 600 x 350 still exceeds the small-form limits, so the hint moves up without
    // losing its button.
    QVERIFY(!hint.button()->isHidden());
    // Browse and Help lie above the bar.
    QVERIFY2(hint.geometry().bottom() <= 500 - 150,
             qPrintable(QStringLiteral("bottom %1").arg(hint.geometry().bottom())));
    QVERIFY(hint.geometry().bottom() < freeBottom);
    QCOMPARE(hint.x(), (600 - 1) / 2 - (hint.width() - 1) / 2);

    provider.setReserve(0);
    QCOMPARE(hint.geometry().bottom(), freeBottom);
}

// The class with Q_OBJECT lives in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestEmptySceneWidget)
#include "tst_emptyscenewidget.moc"
