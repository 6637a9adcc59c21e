#include "framework/widgets/popupmenu.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/widgetfader.h"

#include "testutil_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A window 400 x 300 with a popup whose content is 100 x 50 and whose
// content frame has no margins, so sizes are easy to follow.
struct Fixture
{
    QWidget window;
    PopupWidget* popup;
    FixedSizeWidget* content;

    explicit Fixture(QSize contentSize = QSize(100, 50))
    {
        window.resize(400, 300);
        popup = new PopupWidget(&window);
        popup->setDropShadow(0);
        popup->setFadeDuration(20);
        popup->popupContentFrame()->layout()->setContentsMargins(0, 0, 0, 0);
        content = new FixedSizeWidget(contentSize.width(), contentSize.height());
        popup->setContentWidget(content);
        window.show();
        QTest::qWaitForWindowActive(&window);
    }
};
} // namespace

class TestPopupWidget : public QObject
{
    Q_OBJECT

private slots:
    void sideChoice_data();
    void sideChoice();
    void pushedAlongEdgeKeepsArrowOnAnchor();
    void largestAreaFallback();
    void toggleAndFadeGuard();
    void closingRules();
    void focusOutCloses();
    void menuRows();
    void menuTriggers_data();
    void menuTriggers();
};

void TestPopupWidget::sideChoice_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QRect>("avoid");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QRect>("geometry");
    // A button at the top edge: no room above, so below it.
    QTest::newRow("top edge, up -> down") << QPoint(200, 15) << QRect(180, 5, 41, 21) << int(PopupWidget::Up)
                                          << int(PopupWidget::Down) << QRect(150, 25, 100, 65);
    QTest::newRow("room above") << QPoint(200, 200) << QRect(180, 190, 41, 21) << int(PopupWidget::Up)
                                << int(PopupWidget::Up) << QRect(150, 125, 100, 65);
    // At the left edge, asked for the left: all other anchors are equally
    // near, so up and down come first, but only the right side fits whole.
    QTest::newRow("left edge, left -> right") << QPoint(15, 150) << QRect(5, 140, 21, 21) << int(PopupWidget::Left)
                                              << int(PopupWidget::Right) << QRect(25, 125, 115, 50);
}

void TestPopupWidget::sideChoice()
{
    QFETCH(QPoint, anchor);
    QFETCH(QRect, avoid);
    QFETCH(int, wanted);
    QFETCH(int, chosen);
    QFETCH(QRect, geometry);
    Fixture f;
    f.popup->popup(anchor, avoid, PopupWidget::PopupDirection(wanted));
    QCoreApplication::processEvents();
    QCOMPARE(f.popup->arrow()->direction(), chosen);
    QCOMPARE(f.popup->geometry(), geometry);
    // Content on one side, arrow on the anchor's side.
    if (chosen == PopupWidget::Down)
        QVERIFY(f.popup->arrow()->geometry().top() < f.popup->popupContentFrame()->geometry().top());
    if (chosen == PopupWidget::Up)
        QVERIFY(f.popup->arrow()->geometry().top() > f.popup->popupContentFrame()->geometry().top());
}

void TestPopupWidget::pushedAlongEdgeKeepsArrowOnAnchor()
{
    Fixture f;
    // Near the right edge: pushed 40 px to the left, the arrow 40 px right of
    // the centre, so it still points at x = 380.
    f.popup->popup(QPoint(380, 150), QRect(370, 140, 21, 21), PopupWidget::Down);
    QCoreApplication::processEvents();
    QCOMPARE(f.popup->geometry(), QRect(290, 160, 100, 65));
    QCOMPARE(f.popup->arrow()->offset(), 40);
    const QPoint arrowTip = f.popup->arrow()->mapTo(&f.window, QPoint(f.popup->arrow()->width() / 2 + 40, 0));
    QCOMPARE(arrowTip.x(), 380);
}

void TestPopupWidget::largestAreaFallback()
{
    Fixture f(QSize(300, 250));
    // No side has room for 300 x 265: the one that shows most wins, and the
    // content is shrunk by what was clipped.
    f.popup->popup(QPoint(200, 60), QRect(190, 50, 21, 21), PopupWidget::Up);
    QCoreApplication::processEvents();
    QCOMPARE(f.popup->arrow()->direction(), int(PopupWidget::Down));
    const QRect g = f.popup->geometry();
    QCOMPARE(g, QRect(50, 70, 300, 220));
    QCOMPARE(f.popup->popupContentFrame()->getForcedSize(), QSize(300, 205));
}

void TestPopupWidget::toggleAndFadeGuard()
{
    Fixture f;
    f.popup->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QVERIFY(f.popup->isVisible());
    // Again on a visible popup: it closes.
    f.popup->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QVERIFY(f.popup->fader()->isFading());
    // While fading nothing happens.
    f.popup->popup(QPoint(10, 10), QRect(), PopupWidget::Down);
    QCOMPARE(f.popup->getAnchor(), QPoint(200, 150));
    QTRY_VERIFY(f.popup->isHidden());

    // A fixed direction is kept.
    f.popup->setPopupDirection(PopupWidget::Down);
    f.popup->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QCOMPARE(f.popup->getDirection(), PopupWidget::Down);
}

void TestPopupWidget::closingRules()
{
    Fixture f;
    auto* field = new QLineEdit;
    f.content->setLayout(new QBoxLayout(QBoxLayout::TopToBottom));
    f.content->layout()->addWidget(field);
    f.popup->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QCoreApplication::processEvents();

    // A click on a child of the content keeps it open.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      field->mapTo(&f.window, field->rect().center()));
    QVERIFY(!f.popup->fader()->isFading());
    QVERIFY(f.popup->isVisible());

    // Escape closes it when its release arrives.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(f.popup, &press);
    QVERIFY(!f.popup->fader()->isFading());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(f.popup, &release);
    QVERIFY(f.popup->fader()->isFading());
    QTRY_VERIFY(f.popup->isHidden());
}

void TestPopupWidget::focusOutCloses()
{
    Fixture f;
    auto* outside = new QLineEdit(&f.window);
    outside->show();
    f.popup->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QCoreApplication::processEvents();
    QVERIFY(f.popup->isVisible());

    // A popup opened from inside this one keeps it open.
    auto* inner = new PopupWidget(&f.window, f.content);
    auto* innerField = new QLineEdit;
    inner->setContentWidget(innerField);
    inner->popup(QPoint(100, 100), QRect(), PopupWidget::Down);
    innerField->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(!f.popup->fader()->isFading());

    outside->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(f.popup->fader()->isFading());
}

void TestPopupWidget::menuRows()
{
    QWidget window;
    window.resize(400, 300);
    auto* menu = new PopupMenu(&window);
    auto* first = makeAction(QStringLiteral("A much longer name"), &window);
    auto* hidden = makeAction(QStringLiteral("Hidden"), &window);
    QTemporaryDir dir;
    const QString iconPath = dir.filePath(QStringLiteral("square.svg"));
    {
        QFile file(iconPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)");
    }
    auto* second = makeAction(QStringLiteral("Short"), &window, iconPath);
    hidden->setVisible(false);
    menu->addAction(first);
    menu->addAction(hidden);
    menu->addAction(second);
    PopupMenuContent* content = menu->menuContent();
    const QRect a = content->actionRect(first);
    const QRect b = content->actionRect(second);
    QVERIFY(content->actionRect(hidden).isNull());
    QCOMPARE(a.width(), b.width());
    QCOMPARE(a.topLeft(), QPoint(0, 0));
    QCOMPARE(b.top(), a.bottom() + 1);
    const QFontMetrics metrics(content->font());
    QCOMPARE(a.height(), metrics.height() + 12);
    QCOMPARE(a.width(), metrics.boundingRect(QStringLiteral("A much longer name")).width() + 30);
    QCOMPARE(content->sizeHint(), QSize(a.width(), b.bottom() + 1));

    // The row without icon starts its text at the margin, the one with an
    // icon after it: the leftmost painted pixel of each row tells.
    window.show();
    menu->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QCoreApplication::processEvents();
    QCOMPARE(content->size(), content->sizeHint());
    QImage image(content->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    content->render(&image);
    auto leftmostDark = [&](const QRect& row) {
        for (int x = 0; x < row.width(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    return x;
        return -1;
    };
    QVERIFY(qAbs(leftmostDark(a) - 15) <= 2);
    QCOMPARE(leftmostDark(b), 15); // the icon's square starts at the margin
}

void TestPopupWidget::menuTriggers_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("triggers");
    QTest::newRow("enabled row") << true << true;
    QTest::newRow("disabled row") << false << false;
}

void TestPopupWidget::menuTriggers()
{
    QFETCH(bool, enabled);
    QFETCH(bool, triggers);
    QWidget window;
    window.resize(400, 300);
    auto* menu = new PopupMenu(&window);
    menu->setFadeDuration(20);
    auto* action = makeAction(QStringLiteral("Do it"), &window);
    action->setEnabled(enabled);
    menu->addAction(action);
    QList<int> sources;
    connect(action, &QAction::triggered, this, [&] { sources.append(action->getTriggerSource()); });
    window.show();
    QTest::qWaitForWindowActive(&window);
    menu->popup(QPoint(200, 150), QRect(190, 140, 21, 21), PopupWidget::Up);
    QCoreApplication::processEvents();

    const QPoint inRow = menu->menuContent()->actionRect(action).center();
    QTest::mouseClick(menu->menuContent(), Qt::LeftButton, Qt::NoModifier, inRow);
    QCOMPARE(sources, triggers ? QList<int>{Action::Other} : QList<int>{});
    QCOMPARE(menu->fader()->isFading(), triggers);
}

QTEST_MAIN(TestPopupWidget)
#include "tst_popupwidget.moc"
