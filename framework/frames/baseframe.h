#pragma once

#include "framework/actions/action.h"
#include "framework/core/trstring.h"

#include <QFlags>
#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QWidget>

class ActionState;
class IconButton;
class PopupLabel;
class QBoxLayout;
class QLabel;
class QMimeData;
class QSpacerItem;

// The row of widgets in the header's corner, the close button first. Widgets
// that do not fit are hidden from the right; the header spacer on the other
// side takes the same width so that the title stays centred.
class CornerWidgetContainer : public QFrame
{
public:
    CornerWidgetContainer(QSpacerItem* headerSpacer, QWidget* parent);

    void addWidget(QWidget* widget) { widgets.append(widget); }
    const QList<QWidget*>& getWidgets() const { return widgets; }
    // A widget its owner hides stays hidden and takes no room, whatever
    // the width.
    void setWidgetHidden(QWidget* widget, bool hidden);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int spacing() const;

    QSpacerItem* headerSpacer; // not owned
    QList<QWidget*> widgets;
    QList<QWidget*> hiddenWidgets;
};

// The frame every top-level window of the program wears instead of the
// system's title bar: a header with a centred title and corner widgets, and
// a content area with margins, drawn by the style sheet on a frameless,
// translucent window. It moves and resizes its window itself, through
// continuous actions, computing in device pixels screen by screen so that a
// window dragged between screens of different scale keeps the grabbed point
// under the pointer.
//
// A window either derives from it or holds one and calls setupUi with itself;
// its own widgets go into contentLayout.
class BaseFrame : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int contentPadding READ getContentPadding WRITE setContentPadding)

public:
    enum FrameVisibilityFlag : int {
        Header = 1,
        Margins = 2,
        // The header leaves the layout; its owner places it over the content.
        FloatingHeader = 4,
    };
    Q_DECLARE_FLAGS(FrameVisibility, FrameVisibilityFlag)

    explicit BaseFrame(QWidget* parent = nullptr);
    ~BaseFrame() override;

    virtual void setupUi(QWidget* window, const TrString& headerText);

    // Continuous input of the four window actions.
    virtual void moveBegin(QPointF globalPos);
    virtual void moveUpdate(Action::ContinuousUpdateData data);
    virtual void moveEnd(Action::ContinuousUpdateData data);
    virtual void headerMoveBegin(QPointF globalPos);
    virtual void headerMoveUpdate(Action::ContinuousUpdateData data);
    virtual void resizeBegin(QPointF globalPos);
    virtual void resizeUpdate(Action::ContinuousUpdateData data);
    virtual void resizeEnd(Action::ContinuousUpdateData data);
    virtual void cursorUpdate(Action::ContinuousUpdateData data);
    virtual void cursorEnd(Action::ContinuousUpdateData data);

    void addHeaderCornerWidget(QWidget* widget);
    void setHeaderText(const TrString& text);
    TrString getHeaderText() const { return headerText; }
    void updateTranslations();

    void setFrameVisibility(FrameVisibility visibility);
    FrameVisibility getFrameVisibility() const { return frameVisibility; }
    void updateMargins();
    int getContentPadding() const { return contentMargin; }
    void setContentPadding(int padding);

    void setResizable(bool resizable);
    void lockFrame(bool locked);
    bool isMoving() const;
    bool isResizing() const;

    void setMoveStartThreshold(int threshold) { moveStartThreshold = threshold; }
    int getMoveStartThreshold() const { return moveStartThreshold; }
    void setResizeBorderWidth(int width);
    int getResizeBorderWidth() const { return resizeBorderWidth; }
    void setAutoCenterOnParent(bool autoCenter) { autoCenterOnParent = autoCenter; }

    // Brings a window that ended up off every screen back onto the nearest
    // one; a dialog is also pulled fully into the visible area.
    void checkPosition();
    // Puts the window beside the window of `opener` (right of it, else left
    // of it, top edges level) where the screen has room for it, else beside
    // the opener widget itself, else centred over the opener; then keeps it
    // inside the screen.
    void placeBeside(QWidget* opener);
    // Puts the window beside an area of the screen in global coordinates
    // (right of it, else left of it, centred on it vertically; else below or
    // above it), where it covers neither the area nor `alsoClear` if the
    // screen allows; then keeps it inside the screen.
    void placeBeside(const QRect& area, const QRect& alsoClear);
    // Moves the window fully into the available area of the screen it is on
    // (the primary one when it is on none), shrinking it to fit when larger.
    void keepInsideScreen();
    // Centres the window on w, or on its screen's available area.
    void centerOn(QWidget* w);
    // The resize border width that applies at a point in frame coordinates;
    // -1 where the border must not resize (over scroll bars).
    int getBorderWidthForPos(const QPointF& pos);
    // Sets "Cursor Over Window Header"; true when the position is over the
    // corner widgets.
    bool updateOverHeaderState(QPointF globalPos);

    QWidget* getWindow() const { return window; }
    bool isDialogLike() const { return dialogLike; }
    // Which edges the last cursor update found under the pointer: left,
    // right, top, bottom.
    bool edgeLeft() const { return resizeLeft; }
    bool edgeRight() const { return resizeRight; }
    bool edgeTop() const { return resizeTop; }
    bool edgeBottom() const { return resizeBottom; }

    // Whether translucent windows can show their transparency; without a
    // compositing manager frames paint their background opaque.
    static bool translucencyAvailable();
    // For tests: pretends a compositing manager runs (1) or not (0); -1 asks
    // the display again.
    static void overrideTranslucencyAvailable(int available);

    QFrame* contentWidget = nullptr;
    QBoxLayout* contentLayout = nullptr;
    // Says briefly what a command did; created paused, over the content.
    PopupLabel* popupLabel = nullptr;

    // Public for the window's owners and tests; all made by setupUi.
    QFrame* headerWidget() const { return header; }
    QLabel* titleLabel() const { return title; }
    CornerWidgetContainer* cornerWidgetContainer() const { return cornerContainer; }
    QFrame* contentFrame() const { return contentFrameWidget; }
    QBoxLayout* contentFrameLayout() const { return contentFrameBoxLayout; }
    IconButton* closeButton() const { return closeIconButton; }
    Action* closeAction() const { return closeWindowAction; }
    Action* moveAction() const { return moveWindowAction; }
    Action* headerMoveAction() const { return headerMoveWindowAction; }
    Action* resizeAction() const { return resizeWindowAction; }
    Action* cursorUpdateAction() const { return cursorUpdateWindowAction; }
    ActionState* lockedState() const { return windowLocked; }
    ActionState* movingState() const { return windowMoving; }
    ActionState* resizingState() const { return windowResizing; }
    ActionState* resizableState() const { return windowResizable; }
    ActionState* atResizeEdgeState() const { return cursorAtResizeEdge; }
    ActionState* overHeaderState() const { return cursorOverHeader; }

signals:
    void dropRequested(const QMimeData* data);

public slots:
    void applicationStateChange(Qt::ApplicationState state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void requestWindowUpdate();

private:
    void moveStep(const Action::ContinuousUpdateData& data, int& depth);
    ActionState* makeState(const QString& name);

    int contentMargin = 30;
    QBoxLayout* mainLayout = nullptr;
    QFrame* frameWidget = nullptr;
    QBoxLayout* frameLayout = nullptr;
    QFrame* header = nullptr;
    QBoxLayout* headerLayout = nullptr;
    CornerWidgetContainer* cornerContainer = nullptr;
    QBoxLayout* cornerLayout = nullptr;
    QSpacerItem* headerSpacer = nullptr;
    QLabel* title = nullptr;
    QFrame* contentFrameWidget = nullptr;
    QBoxLayout* contentFrameBoxLayout = nullptr;
    IconButton* closeIconButton = nullptr;
    Action* closeWindowAction = nullptr;
    Action* moveWindowAction = nullptr;
    Action* headerMoveWindowAction = nullptr;
    Action* resizeWindowAction = nullptr;
    Action* cursorUpdateWindowAction = nullptr;
    ActionState* windowLocked = nullptr;
    ActionState* windowMoving = nullptr;
    ActionState* windowResizing = nullptr;
    ActionState* windowResizable = nullptr;
    ActionState* cursorAtResizeEdge = nullptr;
    ActionState* cursorOverHeader = nullptr;
    bool autoCenterOnParent = true;
    QWidget* window = nullptr;
    int moveStartThreshold = 5;
    int resizeBorderWidth = 10;
    bool resizeLeft = false;
    bool resizeRight = false;
    bool resizeTop = false;
    bool resizeBottom = false;
    QPoint resizeStartPointer;
    QPoint resizeStartPosition;
    QSize resizeStartSize = QSize(-1, -1);
    QPoint moveOffset;
    QSize moveStartSize = QSize(-1, -1);
    bool dialogLike = false;
    FrameVisibility frameVisibility = FrameVisibility(Header | Margins);
    TrString headerText;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BaseFrame::FrameVisibility)
