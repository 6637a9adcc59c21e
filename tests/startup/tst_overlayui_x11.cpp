// The program's tool tip and a toast over a framed window, on a real X
// server: the pointer is moved as a user would, and the screen is read back.

#include "app/startup/toast.h"
#include "app/startup/toasthandler.h"

#include "framework/actions/actionhandler.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/tooltip.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {
const Error::Code overlayFailure = Error::_registerErrorMessage(
    "overlayuifailure", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("The autosave could not be written.")));

class WholeArea : public OverlayLayoutProvider
{
public:
    explicit WholeArea(QWidget* area)
        : OverlayLayoutProvider(area)
        , area(area)
    {
    }
    QRect availableOverlayRect() const override { return area->rect(); }
    QRect availableBottomBarRect(int) const override { return area->rect(); }

private:
    QWidget* area;
};

// How many pixels of the screen region differ from the colour.
int differingPixels(const QRect& globalRect, const QColor& background)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, globalRect.x(), globalRect.y(),
                                                                     globalRect.width(), globalRect.height())
                            .toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y).rgb() != background.rgb())
                ++count;
    return count;
}
} // namespace

class TestOverlayUi : public QObject
{
    Q_OBJECT

private slots:
    void toolTipAndToastOverWindow();
};

void TestOverlayUi::toolTipAndToastOverWindow()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs a real X server (run under xvfb-run).");
    Q_INIT_RESOURCE(orvoframeworkskin);
    ActionHandler actions(nullptr);
    ActionHandler::instance = &actions;

    QWidget window;
    window.resize(640, 480);
    auto* frame = new BaseFrame(&window);
    frame->setupUi(&window, TrString(QString(), QStringLiteral("Mirabo")));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    auto* button = new QPushButton(QStringLiteral("Hover me"), frame->contentWidget);
    button->setToolTip(QStringLiteral("The program's own tip"));
    frame->contentLayout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
    // A plain backdrop, so the overlays stand out in the screenshot.
    frame->contentWidget->setObjectName(QStringLiteral("backdrop"));
    frame->contentWidget->setStyleSheet(QStringLiteral("QFrame#backdrop { background: #204060; }"
                                                       "Notification > QFrame { background: #f0f0f0; }"));

    ToolTipHandler tips(&window);
    ToolTipHandler::instance = &tips;
    ToastHandler toasts(frame->contentWidget, new WholeArea(frame->contentWidget));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without a window manager nobody activates it; Qt shows tips only in
    // the active window.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Rest the pointer on the button until the tip comes.
    QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
    QCursor::setPos(button->mapToGlobal(button->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(tips.currentTip() && tips.currentTip()->isVisible(), 30000);
    QCOMPARE(tips.currentTip()->getText(), QStringLiteral("The program's own tip"));
    QVERIFY(!QToolTip::isVisible());
    QTest::qWait(100);
    // Set to a file name, the screen is saved there with the tip and again
    // with the toast (".toast.png" added), to look at.
    const QString shot = qEnvironmentVariable("MIRABO_OVERLAY_SCREENSHOT");
    if (!shot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    const QRect tipRect = tips.currentTip()->frameGeometry();
    QVERIFY(differingPixels(tipRect, QColor(0x20, 0x40, 0x60)) > 10);
    // No compositing manager runs here: the tip must be opaque, not a black
    // box that swallows its text.
    QVERIFY(differingPixels(tipRect, Qt::black) > tipRect.width() * tipRect.height() / 2);

    toasts.queueToast(Error(overlayFailure));
    QTRY_VERIFY(frame->contentWidget->findChild<Toast*>());
    Toast* toast = frame->contentWidget->findChild<Toast*>();
    QTRY_VERIFY(toast->isVisible());
    QTest::qWait(200);
    const QRect toastRect(toast->contentFrame()->mapToGlobal(QPoint(0, 0)), toast->contentFrame()->size());
    QVERIFY(frame->contentWidget->rect().contains(QRect(toast->mapTo(frame->contentWidget, QPoint()), toast->size())));
    if (!shot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot + QStringLiteral(".toast.png"));
    QVERIFY(differingPixels(toastRect, QColor(0x20, 0x40, 0x60)) > toastRect.width() * toastRect.height() / 2);


    ToolTipHandler::instance = nullptr;
    ActionHandler::instance = nullptr;
}

QTEST_MAIN(TestOverlayUi)
#include "tst_overlayui_x11.moc"
