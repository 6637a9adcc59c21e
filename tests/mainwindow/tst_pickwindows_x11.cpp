// The program's windows on a real X server with a window manager that frames,
// places and focuses them, driven through XTest while the server repeats held
// keys: the colour window of the canvas stays for the whole drag, and framed
// dialogs are where the server shows them.

#include "testutil_mainwindow.h"

#include "app/toolbars/colorpickerdialog.h"
#include "app/view/graphicsview.h"
#include "framework/frames/baseframe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"
#include "tests/actions/testutil_windowmanager.h"

#include <functional>

namespace {

// The keycode of S in the server's default US layout.
constexpr unsigned keycodeS = 39;

ColorPickerDialog* colorWindow(MainWindow* window)
{
    const QList<ColorPickerDialog*> found = window->findChildren<ColorPickerDialog*>();
    return found.isEmpty() ? nullptr : found.first();
}

// A dialog of the program's own kind: frameless, in the framework's frame,
// with a drop-down list.
class FramedDialog : public QDialog
{
public:
    explicit FramedDialog(QWidget* parent)
        : QDialog(parent)
    {
        frame.setupUi(this, TrString(QStringLiteral("Test"), QStringLiteral("Framed")));
        auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&frame);
        box = new QComboBox(this);
        box->addItems({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});
        frame.contentLayout->addWidget(box);
        setWindowModality(Qt::ApplicationModal);
        resize(300, 200);
    }

    BaseFrame frame;
    QComboBox* box = nullptr;
};

} // namespace

class TestPickWindowsX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void colorWindowStaysForTheDrag();
    void framedDialogsAreWhereTheServerHasThem();

private:
    // S held with the left button from `from` to `to` on the screen;
    // `whileHeld` runs before the button and the key are let go.
    void colorDrag(QPoint from, QPoint to, const std::function<void()>& whileHeld = {});

    std::unique_ptr<FakeInput> input;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestPickWindowsX11::initTestCase()
{
    if (const QString missing = startDesktopKeyboard(input, manager); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestPickWindowsX11::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestPickWindowsX11::cleanup()
{
    fixture.reset();
    window = nullptr;
}

void TestPickWindowsX11::colorDrag(QPoint from, QPoint to, const std::function<void()>& whileHeld)
{
    input->moveTo(from);
    QTRY_COMPARE(QCursor::pos(), from);
    input->key(keycodeS, true);
    input->button(1, true);
    input->dragTo(from, to);
    if (whileHeld)
        whileHeld();
    input->button(1, false);
    input->key(keycodeS, false);
}

// Drags one after another, each pressed while the colour window of the one
// before has the focus. The press gives the focus back to the main window,
// and the window manager may say so only after the drag showed the colour
// window; here the server gives the focus to the colour window and back to
// the main window in mid-drag, as such late news would. The colour window stays for the whole drag.
void TestPickWindowsX11::colorWindowStaysForTheDrag()
{
    QWidget* viewport = window->getView()->viewport();
    const QPoint centre = viewport->mapToGlobal(viewport->rect().center());
    for (int drag = 0; drag < 3; ++drag) {
        const QPoint from = centre + QPoint(drag * 10, 0);
        const QPoint to = from + QPoint(60, 40);
        colorDrag(from, to, [&] {
            ColorPickerDialog* picker = colorWindow(window);
            QVERIFY(picker);
            QTRY_VERIFY(picker->isVisible());
            QTRY_VERIFY(window->isActiveWindow());
            input->focus(picker->winId());
            QTRY_VERIFY(picker->isActiveWindow());
            input->focus(window->winId());
            QTRY_VERIFY(window->isActiveWindow());
            input->dragTo(to, from + QPoint(30, 70));
            QVERIFY2(picker->isVisible(), qPrintable(QStringLiteral("drag %1").arg(drag)));
        });
        if (QTest::currentTestFailed())
            return;
        // Let go, the colour window takes the focus to have its text copied.
        QTRY_VERIFY(colorWindow(window)->isActiveWindow());
    }
    // Back on the canvas, the user is done with it.
    input->click(centre + QPoint(-80, -60));
    QTRY_VERIFY(!colorWindow(window)->isVisible());
}

// Framed dialogs opened one after another, some after a colour drag whose
// window had the focus: each one is where the server shows it, so that its
// drop-down list opens under the box and takes the click on an entry. The
// window manager places the frame after it took the window in; the toolkit
// must not keep the position it read before that.
void TestPickWindowsX11::framedDialogsAreWhereTheServerHasThem()
{
    QWidget* viewport = window->getView()->viewport();
    const QPoint centre = viewport->mapToGlobal(viewport->rect().center());
    // The position went wrong in about every second dialog; a few catch it.
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0) {
            colorDrag(centre, centre + QPoint(50, 30));
            QTRY_VERIFY(colorWindow(window) && colorWindow(window)->isActiveWindow());
        }
        FramedDialog dialog(window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.isActiveWindow());
        QTRY_COMPARE_WITH_TIMEOUT(dialog.mapToGlobal(QPoint(0, 0)), manager->serverPos(dialog.winId()), 10000);

        QComboBox* box = dialog.box;
        input->click(box->mapToGlobal(box->rect().center()));
        QTRY_VERIFY(box->view()->isVisible());
        QAbstractItemView* list = box->view();
        input->click(list->viewport()->mapToGlobal(list->visualRect(box->model()->index(2, 0)).center()));
        QTRY_COMPARE(box->currentIndex(), 2);
        QTRY_VERIFY(!list->isVisible());
        dialog.hide();
        QTRY_VERIFY(window->isActiveWindow());
    }
}

QTEST_MAIN(TestPickWindowsX11)
#include "tst_pickwindows_x11.moc"
