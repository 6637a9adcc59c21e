/*
 * Checks how a window frame places, resizes, hides and closes its window, by calling the frame's
 * handlers directly with made-up pointer positions instead of real mouse input. Positions go in as
 * global logical pixels, and the results are read back from the window's geometry, the frame's
 * states and the application's override cursor. The expected numbers rest on a desktop of two
 * offscreen screens, the left of scale 1 and the right of scale 2, which is checked once before
 * the other tests run. An action registry has to exist before a frame is built, so a fresh one is
 * made before each test and dropped after it, together with leftover override cursors.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/core/platformutils.h"
#include "framework/widgets/iconbutton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

namespace {

// A widget with a fixed size hint, for the corner row.
class HintWidget : public QWidget
{
public:
    HintWidget(int width, QWidget* parent = nullptr) : QWidget(parent), hintWidth(width) {}
    // The widths of these hints are what the corner row test adds up; the height of 10 is not
    // checked.
    QSize sizeHint() const override { return QSize(hintWidth, 10); }

private:
    int hintWidth;
};

// Gives null when no screen has that name, so a caller that dereferences the result has to be sure
// of the name first; initTestCase() checks "right" for the later tests.
QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// Builds the data of one drag step. The previous position equals the current one, so code that
// works from the step between the two would see no movement; the tests rely on the distance from
// the begin position.
Action::ContinuousUpdateData update(QPointF begin, QPointF current)
{
    Action::ContinuousUpdateData data;
    data.beginPos = begin;
    data.previousPos = current;
    data.currentPos = current;
    return data;
}

// Device pixels of the right screen (scale 2, origin (1920, 0)).
QPoint rightDevice(QPoint logical)
{
    // Only the distance from the screen's origin is scaled, not the origin itself: logical (2175,
    // 115) is 255 right of 1920 and becomes (2430, 230).
    return QPoint((logical.x() - 1920) * 2 + 1920, logical.y() * 2);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data feeds the test of
// the same name one row at a time. init() and cleanup() run around each row, so rows share no
// states or cursors.
class TestBaseFrame : public QObject
{
    Q_OBJECT

private:
    // Owns the ActionHandler that frames find through ActionHandler::instance. Windows are locals
    // of the tests, so they are gone before cleanup() drops it.
    std::unique_ptr<ActionRegistry> registry;

    // Shows a framed window and waits until it is exposed. The checking macros return without a
    // value and cannot be used in a function with a result, so a timeout is reported as null and
    // each caller verifies the pointer before using it.
    std::unique_ptr<FramedWindow> shownWindow(QRect geometry, Qt::WindowFlags flags = Qt::Window)
    {
        auto window = std::make_unique<FramedWindow>(flags);
        window->setGeometry(geometry);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        // If one of these checks fails, Qt Test skips the test functions, whose pixel values would
        // mean nothing on another screen layout.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(screenNamed("right"));
        // The scale of 2 turns the 1920 x 1080 device pixels into the 960 x 540 logical ones
        // compared below, starting where the left screen ends.
        QCOMPARE(screenNamed("right")->devicePixelRatio(), 2.0);
        QCOMPARE(screenNamed("right")->geometry(), QRect(1920, 0, 960, 540));
    }

    void init() { registry = std::make_unique<ActionRegistry>(); }

    // Runs after a failed test too, so a cursor left by an early return does not reach the next
    // row.
    void cleanup()
    {
        clearOverrideCursors();
        registry.reset();
    }

    // Dialogs and tool windows both count as dialog-like; a plain window does not.
    void setupMakesTheWindowFrameless_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("dialogLike");
        QTest::newRow("window") << int(Qt::Window) << false;
        QTest::newRow("dialog") << int(Qt::Dialog) << true;
        QTest::newRow("tool") << int(Qt::Tool) << true;
    }

    void setupMakesTheWindowFrameless()
    {
        QFETCH(int, flags);
        QFETCH(bool, dialogLike);
        FramedWindow window{Qt::WindowFlags(flags)};
        BaseFrame* frame = window.frame;
        QCOMPARE(frame->isDialogLike(), dialogLike);
        // The frameless, minimise and no-shadow hints join; nothing is cleared.
        const int expected = flags | 0x40004800;
        // Masking with the expected bits lets further hints be present without failing. The next
        // comparison covers the low byte, which holds the window type, and there nothing may be
        // added: a plain window must not turn into a dialog.
        QCOMPARE(int(window.windowFlags()) & expected, expected);
        QCOMPARE(int(window.windowFlags()) & 0xff, flags & 0xff);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window.windowTitle(), QStringLiteral("Framed"));
        QCOMPARE(window.property("originalTitle").toString(), QStringLiteral("Framed"));

        QCOMPARE(frame->headerWidget()->objectName(), QStringLiteral("windowHeader"));
        QCOMPARE(frame->titleLabel()->objectName(), QStringLiteral("windowTitle"));
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("Framed"));
        QCOMPARE(frame->cornerWidgetContainer()->objectName(), QStringLiteral("windowCornerWidgets"));
        QCOMPARE(frame->contentFrame()->objectName(), QStringLiteral("windowContent"));
        QCOMPARE(frame->closeButton()->objectName(), QStringLiteral("closeButton"));
        QCOMPARE(frame->closeButton()->toolTip(), QStringLiteral("Close"));
        QCOMPARE(frame->contentWidget->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(frame->contentWidget->parentWidget(), frame->contentFrame());

        // Every window gets its own states; only "Window Resizable" starts true.
        QCOMPARE(frame->resizableState()->getState(), QVariant(true));
        QCOMPARE(frame->lockedState()->getState(), QVariant(false));
        QCOMPARE(frame->atResizeEdgeState()->getState(), QVariant(false));
        QCOMPARE(frame->overHeaderState()->getName(), QStringLiteral("Cursor Over Window Header"));
    }

    // Takes both ways to close, the action and the header button. Closing only hides the window,
    // so the same object is shown again for the second way.
    void closeActionClosesTheWindow()
    {
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        Action* close = window->frame->closeAction();
        QVERIFY(close);
        QCOMPARE(close->getName(), QStringLiteral("Close"));
        // The action is a child of the window, not of the frame, so Qt deletes it together with
        // the window.
        QCOMPARE(close->parent(), window.get());
        QCOMPARE(close->getBinding(0).sequence, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(close->getBinding(0).context, ActionBinding::WindowShortcut);
        QCOMPARE(close->menuRole(), QAction::QuitRole);
        QVERIFY(close->isEnabled());
        close->trigger();
        QVERIFY(!window->isVisible());

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->frame->closeButton()->click();
        QVERIFY(!window->isVisible());
    }

    void windowActions()
    {
        FramedWindow window;
        BaseFrame* frame = window.frame;
        struct Expected
        {
            Action* action;
            const char* name;
            Qt::MouseButtons buttons;
            int flags;
        };
        // Each row holds the expected button and the raw value of the action flags. The pointers
        // stay valid for both loops because the window outlives them.
        const Expected rows[] = {
            {frame->moveAction(), "Move Window", Qt::RightButton, 9},
            {frame->headerMoveAction(), "Header Move Window", Qt::LeftButton, 0},
            {frame->resizeAction(), "Resize Window", Qt::LeftButton, 11},
            {frame->cursorUpdateAction(), "Cursor Update", Qt::NoButton, 4},
        };
        for (const Expected& row : rows) {
            // Stops at a missing action before the lines below dereference it.
            QVERIFY(row.action);
            QCOMPARE(row.action->getName(), QString::fromLatin1(row.name));
            QCOMPARE(row.action->getBinding(0).buttons, row.buttons);
            QCOMPARE(row.action->getBinding(0).type, ActionBinding::Continuous);
            QCOMPARE(int(row.action->getActionFlags()), row.flags);
            QCOMPARE(row.action->getCategory().sourceText(), QStringLiteral("System"));
        }
        // Locking holds back all four.
        frame->lockFrame(true);
        for (const Expected& row : rows)
            QCOMPARE(row.action->getCondition().eval(row.action, nullptr, nullptr), int(ActionCondition::Disables));
    }

    // The visibility values are sums: 1 shows the header, 2 adds the 30 pixel margins and 4 takes
    // the header out of the layout. So 5 is a floating header without margins, and 7 is the same
    // with them. The top margin is 0 in the rows that show a header.
    void visibilityAndMargins_data()
    {
        QTest::addColumn<int>("visibility");
        QTest::addColumn<bool>("headerShown");
        QTest::addColumn<bool>("headerInLayout");
        QTest::addColumn<QMargins>("margins");
        QTest::newRow("nothing") << 0 << false << true << QMargins(0, 0, 0, 0);
        QTest::newRow("margins only") << 2 << false << true << QMargins(30, 30, 30, 30);
        QTest::newRow("header and margins") << 3 << true << true << QMargins(30, 0, 30, 30);
        QTest::newRow("floating header") << 5 << true << false << QMargins(0, 0, 0, 0);
        QTest::newRow("floating header with margins") << 7 << true << false << QMargins(30, 0, 30, 30);
    }

    void visibilityAndMargins()
    {
        QFETCH(int, visibility);
        QFETCH(bool, headerShown);
        QFETCH(bool, headerInLayout);
        QFETCH(QMargins, margins);
        FramedWindow window;
        BaseFrame* frame = window.frame;
        // A frame that was just set up already has the margins of value 3, a header with margins.
        QCOMPARE(frame->contentFrameLayout()->contentsMargins(), QMargins(30, 0, 30, 30));

        frame->setFrameVisibility(BaseFrame::FrameVisibility(visibility));
        // isHidden() tells whether the header itself was hidden. isVisible() would be false in
        // every row, since this window is never shown.
        QCOMPARE(!frame->headerWidget()->isHidden(), headerShown);
        // indexOf() gives -1 for a widget outside the layout. A header that is merely hidden keeps
        // its place, as the rows 0 and 2 expect.
        QCOMPARE(frame->headerWidget()->parentWidget()->layout()->indexOf(frame->headerWidget()) >= 0,
                 headerInLayout);
        QCOMPARE(frame->contentFrameLayout()->contentsMargins(), margins);

        // Back to the default: the header returns to the top of the layout.
        frame->setFrameVisibility(BaseFrame::FrameVisibility(3));
        // After a floating row the header has to be put back into the layout, and at index 0, or
        // it would end up below the content.
        QCOMPARE(frame->headerWidget()->parentWidget()->layout()->indexOf(frame->headerWidget()), 0);
    }

    // The padding can be set before there is a layout to apply it to. Once the frame is set up, a
    // change reaches the left, right and bottom margins at once, while the top stays 0 under the
    // header.
    void contentPaddingAppliesAtOnce()
    {
        BaseFrame unset;
        unset.setContentPadding(12); // before set-up: only the value
        QCOMPARE(unset.getContentPadding(), 12);

        FramedWindow window;
        // Setting it by name also proves that the padding is a declared property: setProperty()
        // returns false for a name it has to add dynamically.
        QVERIFY(window.frame->setProperty("contentPadding", 12));
        QCOMPARE(window.frame->contentFrameLayout()->contentsMargins(), QMargins(12, 0, 12, 12));
    }

    void cornerWidgetsHideFromTheRight()
    {
        FramedWindow window;
        BaseFrame* frame = window.frame;
        // Pins the button to 18 pixels, so that the sums below do not depend on the widget style.
        frame->closeButton()->setMinimumSize(18, 18);
        QCOMPARE(frame->closeButton()->sizeHint().width(), 18);
        auto* first = new HintWidget(24);
        auto* second = new HintWidget(24);
        frame->addHeaderCornerWidget(first);
        frame->addHeaderCornerWidget(second);
        CornerWidgetContainer* container = frame->cornerWidgetContainer();
        container->layout()->setSpacing(0);
        // getWidgets() lists the widgets in the order they were added, whereas the layout below
        // holds them the other way round.
        QCOMPARE(container->getWidgets(), (QList<QWidget*>{frame->closeButton(), first, second}));
        QCOMPARE(container->sizeHint().width(), 18 + 24 + 24);

        // Left to right: the close button, then the widgets as added.
        auto* cornerLayout = static_cast<QBoxLayout*>(container->layout());
        // In a right-to-left layout a higher index lies further left. A new widget goes in at
        // index 1 and pushes the earlier ones up, which leaves the close button leftmost at 3.
        QCOMPARE(cornerLayout->direction(), QBoxLayout::RightToLeft);
        QCOMPARE(cornerLayout->indexOf(second), 1);
        QCOMPARE(cornerLayout->indexOf(first), 2);
        QCOMPARE(cornerLayout->indexOf(frame->closeButton()), 3);

        container->resize(60, 20);
        // The window is not shown, and Qt holds back the resize event of a hidden widget until it
        // is, so the event is sent by hand. The three widgets need 66 pixels; at 60 the last one
        // added goes, and the remaining 42 fit.
        QResizeEvent resize(QSize(60, 20), QSize(66, 20));
        QCoreApplication::sendEvent(container, &resize);
        QVERIFY(!frame->closeButton()->isHidden());
        QVERIFY(!first->isHidden());
        QVERIFY(second->isHidden());

        // Ten pixels are too few even for the close button's 18, yet it has to stay while the
        // others hide.
        container->resize(10, 20);
        QResizeEvent narrow(QSize(10, 20), QSize(60, 20));
        QCoreApplication::sendEvent(container, &narrow);
        QVERIFY(!frame->closeButton()->isHidden());
        QVERIFY(first->isHidden());

        // A container without widgets must give a width of 0 and cope with null arguments.
        CornerWidgetContainer empty(nullptr, nullptr);
        QCOMPARE(empty.sizeHint().width(), 0);
    }

    // Zero, one and negative widths are all stored as 1; from 2 on the width is kept as given.
    void borderWidthBelowTwoBecomesOne_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("-5") << -5 << 1;
    }

    void borderWidthBelowTwoBecomesOne()
    {
        QFETCH(int, width);
        QFETCH(int, stored);
        BaseFrame frame;
        frame.setResizeBorderWidth(width);
        QCOMPARE(frame.getResizeBorderWidth(), stored);
    }

    // The state is armed by hand, then left alone by an active application and by an inactive one
    // whose window is not resizable. Only an inactive application with a resizable window clears
    // it.
    void inactiveApplicationDisarmsResizing()
    {
        FramedWindow window;
        BaseFrame* frame = window.frame;
        frame->atResizeEdgeState()->setState(true);
        frame->applicationStateChange(Qt::ApplicationActive);
        QCOMPARE(frame->atResizeEdgeState()->getState(), QVariant(true));
        frame->setResizable(false);
        frame->applicationStateChange(Qt::ApplicationInactive);
        QCOMPARE(frame->atResizeEdgeState()->getState(), QVariant(true));
        frame->setResizable(true);
        frame->applicationStateChange(Qt::ApplicationInactive);
        QCOMPARE(frame->atResizeEdgeState()->getState(), QVariant(false));
    }

    // The pointer is given relative to the window's top-left corner; the
    // window is 400 x 300 at (100, 100) on the scale-1 screen unless the
    // set-up says otherwise.
    void cursorEdges_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QString>("edges");
        QTest::addColumn<int>("shape");
        const int arrow = Qt::ArrowCursor;
        // The border is 10 pixels wide by default and includes its limit: 10 still counts as the
        // left edge, 10.5 no longer does. The edge letters have to stand in the order L, R, T, B,
        // in which cursorEdges() collects them.
        QTest::newRow("inside") << "" << QPointF(200, 150) << "" << arrow;
        QTest::newRow("left") << "" << QPointF(3, 150) << "L" << int(Qt::SizeHorCursor);
        QTest::newRow("left at the border") << "" << QPointF(10, 150) << "L" << int(Qt::SizeHorCursor);
        QTest::newRow("just inside the border") << "" << QPointF(10.5, 150) << "" << arrow;
        QTest::newRow("right") << "" << QPointF(396, 150) << "R" << int(Qt::SizeHorCursor);
        // A pointer 5 pixels beyond the edge still grabs it, so the border reaches outside the
        // window as well.
        QTest::newRow("outside the right edge") << "" << QPointF(405, 150) << "R" << int(Qt::SizeHorCursor);
        // With a header shown the top border shrinks, so that the header can still be grabbed for
        // moving: 3 pixels count, 7 do not. Without a header 7 counts again, as it does at the
        // bottom.
        QTest::newRow("top within 5 px") << "" << QPointF(200, 3) << "T" << int(Qt::SizeVerCursor);
        QTest::newRow("top 7 px below, header") << "" << QPointF(200, 7) << "" << arrow;
        QTest::newRow("top 7 px below, no header") << "noheader" << QPointF(200, 7) << "T" << int(Qt::SizeVerCursor);
        QTest::newRow("bottom 7 px above") << "" << QPointF(200, 293) << "B" << int(Qt::SizeVerCursor);
        QTest::newRow("top-left corner, no header") << "noheader" << QPointF(2, 2) << "LT" << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right corner") << "" << QPointF(397, 297) << "RB" << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-left corner") << "" << QPointF(3, 297) << "LB" << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-right corner") << "" << QPointF(397, 2) << "RT" << int(Qt::SizeBDiagCursor);
        // The pointer (-1, -1) is a marker that cursorEdges() replaces with a point on the close
        // button, whose place is known only after the layout has run.
        QTest::newRow("over the corner widgets") << "" << QPointF(-1, -1) << "" << arrow;
        // In a window 15 pixels wide both side borders cover the pointer, and the nearer edge
        // wins: 7 is 7 from the left and 8 from the right, 8 is the reverse, and 7.5 is the tie.
        QTest::newRow("narrow: nearer left") << "narrow" << QPointF(7, 150) << "L" << int(Qt::SizeHorCursor);
        QTest::newRow("narrow: nearer right") << "narrow" << QPointF(8, 150) << "R" << int(Qt::SizeHorCursor);
        QTest::newRow("narrow: a tie goes left") << "narrow" << QPointF(7.5, 150) << "L" << int(Qt::SizeHorCursor);
        QTest::newRow("over a scroll bar") << "scrollbar" << QPointF(3, 150) << "" << arrow;
        // A resizePadding on the content widget replaces the default width in both directions:
        // with 2 a pointer at 5 is inside, with 20 one at 15 is still on the edge.
        QTest::newRow("narrow resizePadding") << "padding2" << QPointF(5, 150) << "" << arrow;
        QTest::newRow("wide resizePadding") << "padding20" << QPointF(15, 150) << "L" << int(Qt::SizeHorCursor);
        // Not resizable: the cursor is left as it is.
        QTest::newRow("not resizable") << "fixed" << QPointF(3, 150) << "" << -1;
        QTest::newRow("leaving the window") << "leave" << QPointF(3, 150) << "" << arrow;
    }

    // Brings the window into the state the row names, sends one cursor update and compares the
    // edges found, the state and the override cursor. A shape of -1 means that the cursor from
    // before must still be there; an arrow means that no override cursor is left.
    void cursorEdges()
    {
        QFETCH(QString, setup);
        QFETCH(QPointF, pointer);
        QFETCH(QString, edges);
        QFETCH(int, shape);

        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        if (setup == "noheader") {
            frame->setFrameVisibility(BaseFrame::Margins);
        } else if (setup == "narrow") {
            frame->setFrameVisibility(BaseFrame::FrameVisibility());
            // Lets the layout take in the smaller minimum size first; otherwise the old minimum
            // would keep the window wider than the 15 pixels asked for next.
            window->layout()->activate();
            window->setGeometry(100, 100, 15, 300);
        } else if (setup == "scrollbar") {
            frame->setFrameVisibility(BaseFrame::Header);
            auto* bar = new QScrollBar(Qt::Vertical);
            // Expanding in both directions makes the bar fill the content, so it lies under the
            // pointer 3 pixels from the left edge. The margins are off for the same reason.
            bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            frame->contentLayout->addWidget(bar);
        } else if (setup.startsWith("padding")) {
            frame->setFrameVisibility(BaseFrame::Header);
            // The digits after the seven letters of "padding" are the value, so "padding20" gives
            // 20.
            frame->contentWidget->setProperty("resizePadding", setup.mid(7).toInt());
        } else if (setup == "fixed") {
            frame->setResizable(false);
        }
        // Pending layout work has to finish before the widget positions are read below.
        QCoreApplication::processEvents();
        if (setup == "narrow")
            QCOMPARE(window->width(), 15);
        if (pointer == QPointF(-1, -1)) {
            // Within the left border, but on the close button.
            const QWidget* close = frame->closeButton();
            pointer = QPointF(close->mapTo(window.get(), QPoint(1, close->height() / 2)));
            // Proves that the point lies within the 10 pixel border; without this the row would
            // pass even if the close button had no say.
            QVERIFY(pointer.x() <= 10);
        }
        // The title must not shadow the edges under test.
        frame->overHeaderState()->setState(false);

        // An override cursor from elsewhere is replaced, not stacked on.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        Action::ContinuousUpdateData data = update(QPointF(), QPointF(window->pos()) + pointer);
        // The same pointer gives a left edge in the row "left", so an empty result here comes from
        // the leave flag alone.
        data.fromLeave = setup == "leave";
        frame->cursorUpdate(data);

        // Built in a fixed order, so that a corner compares equal to a single spelling in the
        // table.
        QString found;
        if (frame->edgeLeft())
            found += 'L';
        if (frame->edgeRight())
            found += 'R';
        if (frame->edgeTop())
            found += 'T';
        if (frame->edgeBottom())
            found += 'B';
        QCOMPARE(found, edges);
        QCOMPARE(frame->atResizeEdgeState()->getState(), QVariant(!edges.isEmpty()));
        if (shape == -1) {
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        } else if (shape == Qt::ArrowCursor) {
            // The wait cursor set above must be gone too, not only a resize cursor.
            QVERIFY(!QGuiApplication::overrideCursor());
        } else {
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), shape);
            // One restore has to leave none; had the wait cursor been stacked under the resize
            // cursor, it would show up again here.
            QGuiApplication::restoreOverrideCursor();
            QVERIFY(!QGuiApplication::overrideCursor());
        }
    }

    // The state tells whether the pointer is over the free part of the header, while the return
    // value is true only over a corner widget. Over the close button the result is therefore true
    // and the state false.
    void overHeaderState()
    {
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        const QWidget* header = frame->headerWidget();
        const QPoint middle = header->mapToGlobal(QPoint(header->width() / 2, header->height() / 2));
        QVERIFY(!frame->updateOverHeaderState(middle));
        QCOMPARE(frame->overHeaderState()->getState(), QVariant(true));
        // The outermost pixels belong to the resize border.
        QVERIFY(!frame->updateOverHeaderState(header->mapToGlobal(QPoint(header->width() / 2, 2))));
        QCOMPARE(frame->overHeaderState()->getState(), QVariant(false));
        const QWidget* close = frame->closeButton();
        QVERIFY(frame->updateOverHeaderState(close->mapToGlobal(close->rect().center())));
        QCOMPARE(frame->overHeaderState()->getState(), QVariant(false));
        // The same global point counts as outside once the header is hidden, although the window
        // has not moved.
        frame->setFrameVisibility(BaseFrame::Margins);
        QVERIFY(!frame->updateOverHeaderState(middle));
        QCOMPARE(frame->overHeaderState()->getState(), QVariant(false));
    }

    // An offset of (3, 2) is not yet a move, (3, 3) is. The update that crosses the threshold only
    // starts the move and leaves the window at (100, 100); the next one applies the whole offset
    // from the begin position, so (50, 60) leads to (150, 160).
    void moveStartsPastTheThreshold()
    {
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        const QPointF begin(200, 200);
        frame->moveBegin(begin);
        frame->moveUpdate(update(begin, QPointF(203, 202)));
        QVERIFY(!frame->isMoving());
        frame->moveUpdate(update(begin, QPointF(203, 203)));
        QVERIFY(frame->isMoving());
        QCOMPARE(window->pos(), QPoint(100, 100));
        frame->moveUpdate(update(begin, QPointF(250, 260)));
        QCOMPARE(window->pos(), QPoint(150, 160));
        frame->moveEnd(update(begin, QPointF(250, 260)));
        QVERIFY(!frame->isMoving());
    }

    // The grab point is relative to the window's top-left corner. Edges of 0 stand for a move,
    // other values for the edges a resize must ask for.
    void dragsGoToTheWindowSystemWhereItTakesThem_data()
    {
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<int>("edges");
        QTest::newRow("move") << QPointF(200, 100) << 0;
        QTest::newRow("left edge") << QPointF(1, 150) << int(Qt::LeftEdge);
        QTest::newRow("top edge") << QPointF(200, 1) << int(Qt::TopEdge);
        QTest::newRow("bottom-right corner") << QPointF(398, 298) << int(Qt::RightEdge | Qt::BottomEdge);
    }

    void dragsGoToTheWindowSystemWhereItTakesThem()
    {
        // A Wayland compositor ignores a client's own placement; the window
        // system's move and resize are the only ones that work there.
        QFETCH(QPointF, grab);
        QFETCH(int, edges);
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        QList<int> requests;
        // Stands in for the window system and accepts each request. It notes the requests for this
        // window only, so the list must hold exactly one entry per drag, however many updates
        // follow.
        PlatformUtils::setSystemMoveResizeHandler([&](QWindow* handle, Qt::Edges asked) {
            if (handle == window->windowHandle())
                requests.append(asked.toInt());
            return true;
        });
        BaseFrame* frame = window->frame;
        const QPointF begin = QPointF(window->pos()) + grab;
        const QPointF end = begin + QPointF(60, 40);
        if (edges == 0) {
            frame->moveBegin(begin);
            // The first update only gets past the threshold; the second carries the drag to its
            // end.
            frame->moveUpdate(update(begin, begin + QPointF(10, 0)));
            frame->moveUpdate(update(begin, end));
            frame->moveEnd(update(begin, end));
        } else {
            frame->resizeBegin(begin);
            frame->resizeUpdate(update(begin, end));
            frame->resizeEnd(update(begin, end));
        }
        // The handler refers to locals of this test, so it is removed before the first check that
        // could return early.
        PlatformUtils::setSystemMoveResizeHandler({});
        QCOMPARE(requests, QList<int>{edges});
        // The system moves the window; the frame does not move it as well.
        QCOMPARE(window->geometry(), QRect(100, 100, 400, 300));

        // The next drag asks again and, refused, moves the window itself.
        if (edges == 0) {
            // The earlier drag must leave nothing behind that suppresses this one. The offset of
            // (60, 40) takes the window from (100, 100) to (160, 140).
            frame->moveBegin(begin);
            frame->moveUpdate(update(begin, begin + QPointF(10, 0)));
            frame->moveUpdate(update(begin, end));
            frame->moveEnd(update(begin, end));
            QCOMPARE(window->pos(), QPoint(160, 140));
        }
    }

    void moveOntoAScreenOfScaleTwo()
    {
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        // The grab point lies (50, 20) inside the window, an offset that is counted in device
        // pixels during the move.
        const QPointF begin(150, 120);
        frame->moveBegin(begin);
        frame->moveUpdate(update(begin, QPointF(160, 130)));
        QVERIFY(frame->isMoving());

        // The pointer on the right screen at (2300, 200) is (2680, 400) in
        // device pixels; the 400 x 300 device rectangle would start 50 and 20
        // pixels before it. The window keeps 400 x 300 logical pixels, so it
        // becomes 800 x 600 device pixels around the same centre (2830, 530).
        frame->moveUpdate(update(begin, QPointF(2300, 200)));
        QCOMPARE(window->screen(), screenNamed("right"));
        // Half of 800 x 600 taken off the centre (2830, 530) gives the device position (2430,
        // 230), which is (2175, 115) in logical pixels.
        QCOMPARE(window->geometry(), QRect(2175, 115, 400, 300));
        const QPoint device = rightDevice(window->pos());
        // QRect::center() rounds down for even sizes, hence (2829, 529) and not (2830, 530).
        QCOMPARE(QRect(device, QSize(800, 600)).center(), QPoint(2829, 529));

        // From then on the offset counts in the right screen's device pixels.
        frame->moveUpdate(update(begin, QPointF(2310, 200)));
        // The pointer is now at (2700, 400) in device pixels. Less the offset of (50, 20) that is
        // (2650, 380), or (2285, 190) logical, so the window jumps once to bring the grabbed point
        // back under the pointer.
        QCOMPARE(window->geometry(), QRect(2285, 190, 400, 300));
        frame->moveEnd(update(begin, QPointF(2310, 200)));
    }

    void grabbedPointStaysInDevicePixels()
    {
        auto window = shownWindow(QRect(2000, 100, 200, 100));
        QVERIFY(window);
        QCOMPARE(window->screen(), screenNamed("right"));
        BaseFrame* frame = window->frame;
        // 20 logical, 40 device pixels right of the left edge.
        const QPointF begin(2020, 120);
        frame->moveBegin(begin);
        frame->moveUpdate(update(begin, QPointF(2030, 130)));
        QVERIFY(frame->isMoving());
        // The steps are a long one, a single pixel and another long one; the gap must not drift in
        // between, as it would if rounding errors added up.
        for (const QPointF pointer : {QPointF(2100, 150), QPointF(2101, 151), QPointF(2400, 300)}) {
            frame->moveUpdate(update(begin, pointer));
            const QPoint gap = rightDevice(pointer.toPoint()) - rightDevice(window->pos());
            QCOMPARE(gap, QPoint(40, 40));
            QCOMPARE(window->size(), QSize(200, 100));
        }
    }

    void moveBackOntoTheScaleOneScreen()
    {
        auto window = shownWindow(QRect(2000, 100, 200, 100));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        const QPointF begin(2010, 110);
        frame->moveBegin(begin);
        frame->moveUpdate(update(begin, QPointF(2020, 120)));
        // The grab offset is 10 logical, or 20 device pixels. The larger rectangle would start at
        // (480, 280) with its centre at (680, 380); half of 200 x 100 taken off that gives (580,
        // 330).
        frame->moveUpdate(update(begin, QPointF(500, 300)));
        QCOMPARE(window->screen(), screenNamed("left"));
        QCOMPARE(window->size(), QSize(200, 100));
        // 400 x 200 device pixels on the right screen become 200 x 100 here,
        // centred where the larger rectangle would have been.
        QCOMPARE(window->pos(), QPoint(580, 330));
    }

    void resizeLimits_data()
    {
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRect>("geometry");
        // Grab and target are both relative to the window's starting corner, and their difference
        // is what the edge moves by: 398 to 448 widens the window by 50.
        QTest::newRow("right edge wider") << QPointF(398, 150) << QPointF(448, 150) << QRect(100, 100, 450, 300);
        QTest::newRow("bottom edge taller") << QPointF(200, 298) << QPointF(200, 318) << QRect(100, 100, 400, 320);
        QTest::newRow("left edge keeps the right edge")
            << QPointF(1, 150) << QPointF(-49, 150) << QRect(50, 100, 450, 300);
        QTest::newRow("top-right corner") << QPointF(398, 1) << QPointF(408, 21) << QRect(100, 120, 410, 280);
        // The right edge stays at 500 and the minimum width is 200, so the left edge stops at 300.
        // In the next row the bottom stays at 400 and the minimum height of 150 stops the top at
        // 250.
        QTest::newRow("stops at the minimum, right edge fixed")
            << QPointF(1, 150) << QPointF(1000, 150) << QRect(300, 100, 200, 300);
        QTest::newRow("stops at the minimum, bottom edge fixed")
            << QPointF(200, 1) << QPointF(200, 1000) << QRect(100, 250, 400, 150);
        // The limit of 2880 is the logical width of both screens together, 1920 + 960.
        QTest::newRow("stops at the desktop size")
            << QPointF(398, 150) << QPointF(9000, 150) << QRect(100, 100, 2880, 300);
    }

    void resizeLimits()
    {
        QFETCH(QPointF, grab);
        QFETCH(QPointF, to);
        QFETCH(QRect, geometry);
        auto window = shownWindow(QRect(100, 100, 400, 300));
        QVERIFY(window);
        // This is the minimum the two "stops at the minimum" rows run into; the other rows stay
        // above it.
        window->setMinimumSize(200, 150);
        BaseFrame* frame = window->frame;
        const QPointF begin = QPointF(window->pos()) + grab;
        frame->resizeBegin(begin);
        QVERIFY(frame->isResizing());
        const QPointF current = QPointF(window->pos()) + to;
        frame->resizeUpdate(update(begin, current));
        frame->resizeEnd(update(begin, current));
        QVERIFY(!frame->isResizing());
        QCOMPARE(window->geometry(), geometry);
    }

    void resizeOnTheScaleTwoScreen()
    {
        auto window = shownWindow(QRect(2000, 100, 300, 200));
        QVERIFY(window);
        BaseFrame* frame = window->frame;
        const QPointF begin(2299, 150); // the right edge
        frame->resizeBegin(begin);
        // The edges are chosen when the drag begins, from the begin position alone.
        QVERIFY(frame->edgeRight());
        // The pointer rounds to whole logical pixels first: 11 of them are 22
        // device pixels.
        frame->resizeUpdate(update(begin, QPointF(2309.5, 150)));
        frame->resizeEnd(update(begin, QPointF(2309.5, 150)));
        QCOMPARE(window->geometry(), QRect(2000, 100, 311, 200));
    }

    void checkPosition_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QPoint>("expected");
        // A plain window is moved only when no part of it is on a screen. It is then shifted by 10
        // pixels right and down and pushed inside the nearest screen: (300, 1500) becomes (310,
        // 1510), and the bottom limit 1080 - 200 makes that (310, 880).
        QTest::newRow("inside one screen") << QRect(100, 100, 300, 200) << false << QPoint(100, 100);
        QTest::newRow("across both screens") << QRect(1800, 100, 300, 200) << false << QPoint(1800, 100);
        QTest::newRow("left of every screen") << QRect(-500, 200, 300, 200) << false << QPoint(0, 210);
        QTest::newRow("below the left screen") << QRect(300, 1500, 300, 200) << false << QPoint(310, 880);
        QTest::newRow("below the right screen, lifted inside")
            << QRect(2300, 700, 300, 200) << false << QPoint(2310, 340);
        QTest::newRow("far away diagonally") << QRect(-1000, -1000, 300, 200) << false << QPoint(0, 0);
        // Both limits apply here: 1920 + 960 - 300 = 2580 across and 540 - 200 = 340 down.
        QTest::newRow("far below right") << QRect(5000, 3000, 300, 200) << false << QPoint(2580, 340);
        // A dialog has to lie wholly inside a screen and is pushed in without the shift of 10,
        // whereas a plain window may hang over the edge, as the next row shows.
        QTest::newRow("dialog hanging below") << QRect(100, 1000, 300, 200) << true << QPoint(100, 880);
        QTest::newRow("window hanging below") << QRect(100, 1000, 300, 200) << false << QPoint(100, 1000);
        QTest::newRow("dialog hanging left") << QRect(-100, 400, 300, 200) << true << QPoint(0, 400);
        QTest::newRow("dialog over the gap below the right screen")
            << QRect(2500, 450, 300, 200) << true << QPoint(2500, 340);
    }

    void checkPosition()
    {
        QFETCH(QRect, start);
        QFETCH(bool, dialog);
        QFETCH(QPoint, expected);
        FramedWindow window(dialog ? Qt::Dialog : Qt::Window);
        // Keeps centring out of the test, so that the result follows from the start rectangle
        // alone.
        window.frame->setAutoCenterOnParent(false);
        window.setGeometry(start);
        window.frame->checkPosition();
        QCOMPARE(window.pos(), expected);
    }

    // Without a parent the window is centred on its screen. The left screen's centre is (959, 539)
    // as QRect rounds it; half of 401 rounds down to 200, which gives (759, 389).
    void centerOn()
    {
        FramedWindow window;
        window.setGeometry(10, 10, 401, 300);
        window.frame->centerOn(nullptr);
        QCOMPARE(window.pos(), QPoint(759, 389));

        auto parent = shownWindow(QRect(200, 100, 600, 400));
        QVERIFY(parent);
        window.frame->centerOn(parent.get());
        // The parent's centre (499, 299) in global coordinates.
        QCOMPARE(window.pos(), QPoint(499 - 200, 299 - 150));
    }

    // Centring is on without being asked for, and showing the dialog triggers it.
    void dialogsCentreOnTheirParentWhenShown()
    {
        auto parent = shownWindow(QRect(200, 100, 600, 400));
        QVERIFY(parent);
        // Declared after its parent, the dialog is destroyed first; otherwise the parent would try
        // to delete a child that lives on the stack.
        FramedWindow dialog(Qt::Dialog, parent.get());
        dialog.resize(200, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.pos(), QPoint(499 - 100, 299 - 50));
    }

    void dropsAreOfferedAsCopies()
    {
        // Drops reach the frame through its accepting frame widget.
        struct DropFrame : BaseFrame
        {
            using BaseFrame::dropEvent;
        };
        QWidget window;
        DropFrame frame;
        frame.setupUi(&window, TrString());
        QVERIFY(frame.acceptDrops());
        QSignalSpy dropped(&frame, &BaseFrame::dropRequested);
        QMimeData data;
        data.setText(QStringLiteral("x"));
        // Offers moving and copying alike, so the frame has to settle on copying itself. The event
        // only points to the mime data, which must outlive it.
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        frame.dropEvent(&drop);
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QVERIFY(drop.isAccepted());
        QCOMPARE(dropped.count(), 1);
    }
};

// The macro supplies main() and selects the two-screen platform before the application object
// exists, which is when Qt reads the setting. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
MIRABO_TWO_SCREEN_TEST_MAIN(TestBaseFrame)
#include "tst_baseframe.moc"
