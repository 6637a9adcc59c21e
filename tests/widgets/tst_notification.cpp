/*
 * Checks that notifications stack upwards in the bottom right corner of the area their
 * OverlayLayoutProvider reports. The static list of notifications gives the order, with the oldest
 * at the bottom; a hidden one stays listed but takes no room. Placement runs through the event
 * loop, so positions are measured after settle, and a notification's geometry reaches past its
 * visible frame by the drop shadow.
 */
#include "framework/widgets/notification.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include "testutil_widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QtTest>

namespace {
class Provider : public OverlayLayoutProvider
{
public:
    QRect rect = QRect(0, 0, 400, 300);
    QRect availableOverlayRect() const override { return rect; }
    QRect availableBottomBarRect(int) const override { return rect; }
};

// Lets the queued repositions run until the corners settle.
void settle()
{
    // Moving one notification can queue a move of the next one above it, so a single round may not
    // be enough.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestNotification : public QObject
{
    Q_OBJECT

private slots:
    void stacking();
    void followsProvider();
    void paddingProperties();
};

void TestNotification::stacking()
{
    QWidget window;
    window.resize(400, 300);
    Provider provider;
    QList<Notification*> stack;
    for (int height : {40, 60, 50}) {
        auto* notification = new Notification(&window, &provider);
        // Without padding the frame is just as high as its widget, so 40, 60 and 50 can be used
        // directly in the sums below.
        notification->setPadding(0);
        notification->notificationLayout()->addWidget(new FixedSizeWidget(100, height));
        stack.append(notification);
    }
    // An exact match also requires that no notification from elsewhere is still alive.
    QCOMPARE(Notification::notifications, stack);
    window.show();
    for (Notification* notification : stack)
        notification->show();
    settle();

    // The visible frame's bottom edge, measured from the area's bottom.
    auto gap = [&](Notification* n) {
        const QRect frame(n->contentFrame()->mapTo(&window, QPoint(0, 0)), n->contentFrame()->size());
        return provider.rect.bottom() - frame.bottom();
    };
    // Each frame keeps 10 px from what lies below it: 10, then 10 + 40 + 10 = 60, then 60 + 60 +
    // 10 = 130.
    QCOMPARE(gap(stack[0]), 10);
    QCOMPARE(gap(stack[1]), 60);
    QCOMPARE(gap(stack[2]), 130);
    QCOMPARE(stack[0]->contentFrame()->mapTo(&window, QPoint(0, 0)).x() + 100 - 1, 399 - 10);

    stack[0]->hide();
    settle();
    // The hidden one frees its 40 px and one gap, so both others drop by 50: 60 becomes 10 and 130
    // becomes 80.
    QCOMPARE(gap(stack[1]), 10);
    QCOMPARE(gap(stack[2]), 80);

    delete stack[1];
    settle();
    QCOMPARE(gap(stack[2]), 10);
    // The deleted one has left the list, while the hidden one still counts.
    QCOMPARE(Notification::notifications.size(), 2);
}

void TestNotification::followsProvider()
{
    QWidget window;
    window.resize(400, 300);
    Provider provider;
    auto* notification = new Notification(&window, &provider);
    notification->setPadding(0);
    notification->notificationLayout()->addWidget(new FixedSizeWidget(100, 40));
    window.show();
    notification->show();
    settle();
    provider.rect = QRect(0, 0, 400, 200);
    // Changing the rectangle alone notifies no one; the signal asks for the new placement.
    emit provider.availableRectChanged();
    settle();
    // An area 200 px high ends at y = 199, so the frame ends at 189 and the widget itself lower by
    // its shadow.
    QCOMPARE(notification->geometry().bottom(), 199 - 10 + notification->getDropShadow());
}

void TestNotification::paddingProperties()
{
    QWidget window;
    Provider provider;
    auto* notification = new Notification(&window, &provider);
    QCOMPARE(notification->notificationLayout()->contentsMargins(), QMargins(20, 20, 20, 20));
    QCOMPARE(notification->notificationLayout()->spacing(), 14);
    notification->setProperty("padding", 7);
    notification->setProperty("spacing", 3);
    QCOMPARE(notification->notificationLayout()->contentsMargins(), QMargins(7, 7, 7, 7));
    QCOMPARE(notification->notificationLayout()->spacing(), 3);
}

QTEST_MAIN(TestNotification)
#include "tst_notification.moc"
