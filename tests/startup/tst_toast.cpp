/*
 * Checks the path of a notification from ToastHandler::queueToast() to a Toast widget in the
 * window, and from there to its fading, its links and its closing. The widgets appear only when
 * the main thread handles events, so the tests queue a request, let events run and then look at
 * the window's children. Each test function or data row that shows toasts builds its own Fixture.
 * The static callback Toast::showDetails is shared, however, and cleanup() resets it after each of
 * them.
 */
#include "app/startup/toast.h"
#include "app/startup/toasthandler.h"

#include "framework/core/ovassert.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/widgetfader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QThread>
#include <QtTest>

namespace {
// The placeholder takes the argument passed with each Error, by which the tests tell one toast
// from another.
const Error::Code toastFailure =
    Error::_registerErrorMessage("toastfailure", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failure %0.")));

// Gives a fixed area as large as the Fixture's window and an empty rectangle for the bottom bar,
// so placement depends on no real main window.
class Provider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 600, 400); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

// The toasts now open over the window, in the order they were made.
QList<Toast*> openToasts(QWidget& window)
{
    // findChildren() also returns hidden widgets, so a toast that has faded out still counts as
    // open.
    QList<Toast*> result;
    for (Toast* toast : window.findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly))
        result.append(toast);
    return result;
}

QString shownText(Toast* toast)
{
    return toast->messageLabel()->text();
}

// Waits until the window is exposed, because isVisible() on a toast is true only while its window
// is shown as well.
struct Fixture
{
    QWidget window;
    Provider provider;
    ToastHandler* handler;

    Fixture()
    {
        window.resize(600, 400);
        handler = new ToastHandler(&window, &provider);
        window.show();
        QTest::qWaitForWindowExposed(&window);
    }
};
} // namespace

class TestToast : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void workerThreadQueueOrder();
    void idUpdatesOpenToast();
    void idAfterCloseMakesNewToast();
    void defaultOptions();
    void actionLink_data();
    void actionLink();
    void details_data();
    void details();
    void widgetToast();
    void closeToastRules();
};

// details() installs a callback that refers to its own local variables. It must not stay set once
// they are gone.
void TestToast::cleanup()
{
    Toast::showDetails = nullptr;
}

void TestToast::workerThreadQueueOrder()
{
    Fixture f;
    QList<QThread*> emittedIn;
    // A direct connection runs the lambda in the emitting thread, so the list shows that
    // queueToast() emits in the caller's thread and not later in the main one.
    connect(f.handler, &ToastHandler::errorQueued, this, [&](const Error&) { emittedIn.append(QThread::currentThread()); },
            Qt::DirectConnection);
    QThread* worker = QThread::create([&] {
        for (const char* name : {"one", "two", "three"})
            f.handler->queueToast(Error(toastFailure, {QString::fromUtf8(name)}));
    });
    worker->start();
    // Once the worker has finished, nothing else writes to the list, so it can be read here
    // without a lock.
    QVERIFY(worker->wait(5000));
    QCOMPARE(emittedIn, QList<QThread*>(3, worker));
    delete worker;
    // The toasts appear only as this thread runs its event loop, and they must keep the order in
    // which the worker queued them.
    QTRY_COMPARE(openToasts(f.window).size(), 3);
    const QList<Toast*> toasts = openToasts(f.window);
    QVERIFY(shownText(toasts[0]).contains(QStringLiteral("one")));
    QVERIFY(shownText(toasts[1]).contains(QStringLiteral("two")));
    QVERIFY(shownText(toasts[2]).contains(QStringLiteral("three")));
    for (Toast* toast : toasts)
        QVERIFY(toast->isVisible());
}

// A second request with the id of an open toast changes that toast's text and makes no new one.
// The close button from the first request stays, although the second asks for none.
void TestToast::idUpdatesOpenToast()
{
    Fixture f;
    ToastHandler::ToastOptions options;
    options.id = QStringLiteral("globalKeyHandler");
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("first")}), options);
    QCoreApplication::processEvents();
    // The options of a later request do not apply to the open toast.
    options.closable = false;
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("second")}), options);
    QCoreApplication::processEvents();
    const QList<Toast*> toasts = openToasts(f.window);
    QCOMPARE(toasts.size(), 1);
    QVERIFY(shownText(toasts[0]).contains(QStringLiteral("second")));
    QVERIFY(toasts[0]->closeButton());
    QCOMPARE(f.handler->openToast(QStringLiteral("globalKeyHandler")), toasts[0]);
}

// An id is tied to a toast only while that toast exists. Once it is closed, the lookup gives null
// and the same id makes a new toast.
void TestToast::idAfterCloseMakesNewToast()
{
    Fixture f;
    ToastHandler::ToastOptions options;
    options.id = QStringLiteral("autosave");
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("first")}), options);
    QCoreApplication::processEvents();
    // A QPointer turns null when the toast is deleted, which is how the wait below notices it.
    QPointer<Toast> first = f.handler->openToast(QStringLiteral("autosave"));
    QVERIFY(first);
    first->closeButton()->click();
    QTRY_VERIFY(!first);
    QCOMPARE(f.handler->openToast(QStringLiteral("autosave")), nullptr);

    f.handler->queueToast(Error(toastFailure, {QStringLiteral("again")}), options);
    QCoreApplication::processEvents();
    Toast* second = f.handler->openToast(QStringLiteral("autosave"));
    QVERIFY(second);
    QVERIFY(shownText(second).contains(QStringLiteral("again")));
}

void TestToast::defaultOptions()
{
    Fixture f;
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("x")}));
    QCoreApplication::processEvents();
    // value(0) gives null for an empty list, so a missing toast fails the next check instead of
    // crashing.
    Toast* toast = openToasts(f.window).value(0);
    QVERIFY(toast);
    QCOMPARE(toast->objectName(), QStringLiteral("toast"));
    QVERIFY(toast->closeButton());
    QCOMPARE(toast->closeButton()->objectName(), QStringLiteral("closeButton"));
    QVERIFY(toast->detailsLink()->text().contains(QStringLiteral("href=\"details\"")));
    QVERIFY(toast->detailsLink()->text().contains(QStringLiteral(">Details</a>")));
    QVERIFY(!toast->actionLink());
    // Fades after 5000 ms without the pointer on it, never while it is on it.
    QCOMPARE(toast->fader()->fadeOptions(), WidgetFader::Hover | WidgetFader::Idle);
    QCOMPARE(toast->fader()->idleTimer()->interval(), 5000);
    QVERIFY(toast->fader()->idleTimer()->isActive());
    // Margins with a close button: left P, top P/4, right P/4, bottom P.
    QCOMPARE(toast->notificationLayout()->contentsMargins(), QMargins(20, 5, 5, 20));

    // Fading hides the toast but leaves it open.
    toast->fader()->setDuration(10);
    // Short times spare the test the default wait of 5000 ms.
    toast->fader()->setIdleTimeout(10);
    // The pointer is put near the window's corner, since a toast does not fade while the pointer
    // is on it.
    QCursor::setPos(f.window.mapToGlobal(QPoint(5, 5)));
    toast->fader()->setFadeOptions(WidgetFader::Hover | WidgetFader::Idle);
    QTRY_VERIFY(toast->isHidden());
    QCOMPARE(openToasts(f.window).size(), 1);
}

void TestToast::actionLink_data()
{
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default") << "" << "Retry";
    QTest::newRow("own text") << "Open settings" << "Open settings";
}

// The callback's result decides what happens to the toast: false leaves it open so that the action
// can be tried again, true closes it.
void TestToast::actionLink()
{
    QFETCH(QString, actionText);
    QFETCH(QString, shown);
    Fixture f;
    int calls = 0;
    // Captured by reference, so changing it between the two activations changes what the same
    // callback returns.
    bool answer = false;
    ToastHandler::ToastOptions options;
    options.actionText = actionText;
    options.action = [&] {
        ++calls;
        return answer;
    };
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("x")}), options);
    QCoreApplication::processEvents();
    QPointer<Toast> toast = openToasts(f.window).value(0);
    QVERIFY(toast);
    QVERIFY(toast->actionLink());
    QVERIFY(toast->actionLink()->text().contains(QStringLiteral(">%1</a>").arg(shown)));
    QVERIFY(toast->actionLink()->alignment() & Qt::AlignRight);
    QVERIFY(!toast->fader()->idleTimer()->isActive()); // never fades by itself
    QCOMPARE(toast->fader()->fadeOptions(), WidgetFader::FadeOptions());

    // Emitting the signal stands in for a click on the link, with no need to find its place on the
    // screen.
    emit toast->actionLink()->linkActivated(QStringLiteral("action"));
    QCOMPARE(calls, 1);
    // Events run before the check so that a closing that was merely posted would show.
    QCoreApplication::processEvents();
    QVERIFY(toast);
    answer = true;
    emit toast->actionLink()->linkActivated(QStringLiteral("action"));
    QCOMPARE(calls, 2);
    QTRY_VERIFY(!toast);
}

// The toast closes on its details link only if it is closable and closeOnDetails is set; either
// one being false keeps it open.
void TestToast::details_data()
{
    QTest::addColumn<bool>("closable");
    QTest::addColumn<bool>("closeOnDetails");
    QTest::addColumn<bool>("closes");
    QTest::newRow("default") << true << true << true;
    QTest::newRow("closeOnDetails off") << true << false << false;
    QTest::newRow("not closable") << false << true << false;
}

void TestToast::details()
{
    QFETCH(bool, closable);
    QFETCH(bool, closeOnDetails);
    QFETCH(bool, closes);
    Fixture f;
    QList<Error> shown;
    QList<bool> openWhenShown;
    QPointer<Toast> toast;
    // The parent passed on is the window, not the toast, which may already be closed at this
    // point. The lambda reads "toast" by reference, so it sees the pointer assigned further down.
    Toast::showDetails = [&](QWidget* parent, const Error& error) {
        QCOMPARE(parent, &f.window);
        shown.append(error);
        openWhenShown.append(toast && toast->isVisible());
    };
    ToastHandler::ToastOptions options;
    options.closable = closable;
    options.closeOnDetails = closeOnDetails;
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("detailed")}), options);
    QCoreApplication::processEvents();
    toast = openToasts(f.window).value(0);
    QCOMPARE(toast->closeButton() != nullptr, closable);
    // Without a close button all four margins are the full 20; with one, the top and right shrink
    // to a quarter, 5.
    if (!closable)
        QCOMPARE(toast->notificationLayout()->contentsMargins(), QMargins(20, 20, 20, 20));
    emit toast->detailsLink()->linkActivated(QStringLiteral("details"));
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].message().contains(QStringLiteral("detailed")));
    QCOMPARE(openWhenShown[0], !closes); // closed before the dialog opens
    QCoreApplication::processEvents();
    QCOMPARE(toast.isNull(), closes);
}

// A toast made from a widget shows it in place of the message and the links row, and carries no
// error. isHidden() is used for those two because it tells that they were hidden themselves.
void TestToast::widgetToast()
{
    Fixture f;
    auto* content = new QLabel(QStringLiteral("Custom"));
    f.handler->queueToast(content, ToastHandler::ToastOptions());
    QCoreApplication::processEvents();
    Toast* toast = openToasts(f.window).value(0);
    QVERIFY(toast);
    QVERIFY(content->isVisible());
    QVERIFY(toast->messageLabel()->isHidden());
    QVERIFY(toast->linksRow()->isHidden());
    QVERIFY(!toast->getError().isError());
}

// Three cases in turn: an unknown id changes nothing, a call from another thread is refused, and a
// call from the main thread closes the toast.
void TestToast::closeToastRules()
{
    Fixture f;
    ToastHandler::ToastOptions options;
    options.id = QStringLiteral("open");
    f.handler->queueToast(Error(toastFailure, {QStringLiteral("x")}), options);
    QCoreApplication::processEvents();
    QPointer<Toast> toast = f.handler->openToast(QStringLiteral("open"));
    QVERIFY(toast);

    f.handler->closeToast(QStringLiteral("not open"));
    QCoreApplication::processEvents();
    QVERIFY(toast);

    // From another thread: the assertion is reported and nothing is touched.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
        "Toasts can not be closed from any other thread than the main thread")));
    // The expected message is announced before the worker starts, and the test fails if it never
    // comes.
    QThread* worker = QThread::create([&] { f.handler->closeToast(QStringLiteral("open")); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // Gives a close request that the worker might have posted the chance to run, so the checks
    // below would catch it.
    QCoreApplication::processEvents();
    QVERIFY(toast);
    QVERIFY(toast->isVisible());

    f.handler->closeToast(QStringLiteral("open"));
    QTRY_VERIFY(!toast);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestToast)
#include "tst_toast.moc"
