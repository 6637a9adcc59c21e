/*
 * Builds the frame of a frameless window and runs its placement, moving and resizing. setupUi
 * comes first: it creates the widgets, the states and the continuous actions that drive the
 * pointer methods. While the pointer roams, cursorUpdate works out which edges it is near and sets
 * the states that arm the header move and the resize. A begin method then stores the start
 * geometry in device pixels, and each update computes the new geometry from that start, not from
 * the previous step. The window system is offered every drag first; an invalid start size marks a
 * drag that it took over.
 */
#include "framework/frames/baseframe.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/platformutils.h"
#include "framework/core/screenutils.h"
#include "framework/core/translator.h"
#include "framework/core/vector2d.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/popuplabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyleOption>
#include <QWindow>

#include <algorithm>
#include <cmath>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// Set when the xcb headers are present at build time. It only compiles the query in; whether the
// program really runs on X11 is tested at run time.
#define MIRABO_FRAMES_XCB 1
#endif

namespace {

// The window system holds the pointer through a move or resize it carries
// out and keeps the button's release to itself, so the buttons would still
// count as held and the next press of the same button would start nothing.
// The first pointer event that reaches the program afterwards ends the drag
// and lets the buttons count as up.
class SystemDragEnd : public QObject
{
public:
    SystemDragEnd()
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Other events pass by and leave the filter waiting. On the first pointer event the filter
        // takes itself out before anything else, so it acts once. It is still inside its own
        // eventFilter, so it may only be deleted later, and it returns false so that the event
        // goes on to its receiver, where a press then counts as a new one.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::MouseButtonPress)
            return false;
        qApp->removeEventFilter(this);
        deleteLater();
        if (ActionHandler::instance)
            ActionHandler::instance->resetInputState();
        return false;
    }
};

// Hands a drag to the window system: a resize by the given edges, or a move when there are none.
// On false nothing was started and the caller carries the drag out itself by setting the geometry
// on each update.
bool startSystemDrag(QWidget* window, Qt::Edges edges)
{
    if (!PlatformUtils::startSystemMoveResize(window, edges))
        return false;
    // Owned by nobody: it deletes itself at the end of the drag.
    new SystemDragEnd();
    return true;
}

// Set from a show until the window is first maximised, made full screen or
// minimised: while it is, an expose may find the toolkit's position stale
// (see eventFilter).
constexpr char CorrectExposedPosition[] = "correctExposedPosition";

// Qt's high-DPI scaling on X11 maps a screen's device pixels to logical ones
// by its device pixel ratio around the screen's top-left corner, which both
// coordinate systems share.
struct ScaleAndOrigin
{
    double factor = 1.0;
    QPoint origin;
};

ScaleAndOrigin scaleAndOrigin(const QScreen* screen)
{
    // Without a screen the result is factor 1 around (0, 0), which makes every conversion below an
    // identity.
    if (!screen)
        return {};
    return {screen->devicePixelRatio(), screen->geometry().topLeft()};
}

QPoint toDevice(const QPoint& p, const ScaleAndOrigin& s)
{
    // Only the distance from the screen's corner is scaled, not the corner itself. On a screen at
    // (1920, 0) with factor 2, the logical point (2020, 50) lies 100 and 50 from the corner and
    // becomes (1920 + 200, 0 + 100) = (2120, 100).
    return QPoint(qRound((p.x() - s.origin.x()) * s.factor) + s.origin.x(),
                  qRound((p.y() - s.origin.y()) * s.factor) + s.origin.y());
}

QSize toDevice(const QSize& n, double factor)
{
    // A size has no origin, so the factor alone applies: 300 x 200 at 1.5 becomes 450 x 300.
    return QSize(qRound(n.width() * factor), qRound(n.height() * factor));
}

QPoint toLogical(const QPoint& d, const ScaleAndOrigin& s)
{
    // The inverse of toDevice up to rounding. With a fractional factor a round trip may be off by
    // a pixel, which is why drags keep their start values in device pixels and convert once for
    // each update.
    const double inverse = 1.0 / s.factor;
    return QPoint(qRound((d.x() - s.origin.x()) * inverse) + s.origin.x(),
                  qRound((d.y() - s.origin.y()) * inverse) + s.origin.y());
}

QSize toLogical(const QSize& n, double factor)
{
    const double inverse = 1.0 / factor;
    return QSize(qRound(n.width() * inverse), qRound(n.height() * inverse));
}

QRect toLogical(const QRect& r, const ScaleAndOrigin& s)
{
    // Corner and size are converted separately, so the size does not depend on where the rectangle
    // lies; converting two corners would let it vary by a pixel through rounding.
    return QRect(toLogical(r.topLeft(), s), toLogical(r.size(), s.factor));
}

// Below zero the detection decides. From zero on the value replaces it, and just 1 means
// available.
int translucencyOverride = -1;
// Asking the X server costs a round trip, too much for every paint; frames
// ask again whenever one is shown.
int translucencyKnown = -1;

#ifdef MIRABO_FRAMES_XCB
// A compositing manager owns the selection _NET_WM_CM_S<screen number>.
bool compositingManagerRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Without a connection there is nobody to ask, and translucency is assumed to work.
    if (!connection)
        return true;
    int screenNumber = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    // A dot counts only behind the last colon, since a host name may contain dots as well. ":0.1"
    // gives screen 1; ":0" and "some.host:0" keep screen 0.
    if (dot > display.lastIndexOf(':'))
        screenNumber = display.mid(dot + 1).toInt();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    // Each request is sent and its reply awaited at once, so this costs two round trips. The
    // selection can only be asked for by atom, hence the order.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                              nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool runs = owner && owner->owner != XCB_NONE;
    // xcb hands its replies over to the caller, who releases them with free; a null owner is fine
    // there.
    free(owner);
    free(atom);
    return runs;
}
#endif

} // namespace

// ------------------------------------------------------ CornerWidgetContainer

CornerWidgetContainer::CornerWidgetContainer(QSpacerItem* headerSpacer, QWidget* parent)
    : QFrame(parent)
    , headerSpacer(headerSpacer)
{
}

int CornerWidgetContainer::spacing() const
{
    // A layout may report a negative spacing when its style defines none; taken as it is, it would
    // make the width sums too small.
    return layout() ? qMax(0, layout()->spacing()) : 0;
}

void CornerWidgetContainer::setWidgetHidden(QWidget* widget, bool hidden)
{
    // Besides sparing work, this keeps a widget from being listed twice.
    if (hidden == hiddenWidgets.contains(widget))
        return;
    if (hidden)
        hiddenWidgets.append(widget);
    else
        hiddenWidgets.removeAll(widget);
    widget->setVisible(!hidden);
    updateGeometry();
    // The fit of the others changes with the room the widget gave up or takes.
    QResizeEvent event(size(), size());
    // The container's own size has not changed, so Qt might send no resize event; calling the
    // handler directly redoes the fit with the present width.
    resizeEvent(&event);
}

// Widgets that resizeEvent dropped for lack of room still count here; just those hidden through
// setWidgetHidden do not. The container thus keeps asking for the room it needs to bring the
// dropped ones back.
QSize CornerWidgetContainer::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    int width = 0;
    for (QWidget* widget : widgets) {
        if (!hiddenWidgets.contains(widget))
            width += widget->sizeHint().width() + spacing();
    }
    return QSize(width, base.height());
}

void CornerWidgetContainer::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int available = width();
    if (headerSpacer) {
        // The spacer sits on the other side of the title and copies this container's width, which
        // keeps the title centred in the header. A layout does not notice changeSize by itself, so
        // it has to be invalidated.
        headerSpacer->changeSize(available, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        if (parentWidget() && parentWidget()->layout())
            parentWidget()->layout()->invalidate();
    }
    if (widgets.isEmpty())
        return;
    // The first widget is never dropped for lack of room. The others show while the running sum
    // fits: with three widgets of 30, no spacing and 70 available, the sums are 30, 60 and 90, so
    // the third one goes. A dropped widget stays in the sum, so that a narrower one behind it does
    // not slip into its place.
    QWidget* first = widgets.first();
    int sum = hiddenWidgets.contains(first) ? 0 : first->sizeHint().width() + spacing();
    for (int i = 1; i < widgets.size(); ++i) {
        QWidget* widget = widgets.at(i);
        if (hiddenWidgets.contains(widget)) {
            // Repeated here because a widget hidden on request must stay hidden however much room
            // there is.
            widget->setVisible(false);
            continue;
        }
        sum += widget->sizeHint().width();
        widget->setVisible(sum <= available);
        sum += spacing();
    }
}

// ------------------------------------------------------------------ BaseFrame

BaseFrame::BaseFrame(QWidget* parent)
    : QWidget(parent)
{
}

BaseFrame::~BaseFrame() = default;

bool BaseFrame::translucencyAvailable()
{
    // The override comes before the cached answer and leaves it untouched, so lifting the override
    // brings the detected value back.
    if (translucencyOverride >= 0)
        return translucencyOverride == 1;
    if (translucencyKnown < 0) {
        translucencyKnown = 1;
#ifdef MIRABO_FRAMES_XCB
        // A program built with xcb can run on another platform, where the question makes no sense
        // and the assumed 1 stands.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            translucencyKnown = compositingManagerRuns() ? 1 : 0;
#endif
    }
    return translucencyKnown == 1;
}

void BaseFrame::overrideTranslucencyAvailable(int available)
{
    translucencyOverride = available;
}

ActionState* BaseFrame::makeState(const QString& name)
{
    if (ActionHandler::instance)
        return ActionHandler::instance->createActionState<ActionState>(name, false);
    // Without an action registry nothing reads the states; the frame keeps
    // them itself.
    return new ActionState(this, name, false);
}

// Builds everything in an order that later steps rely on: the title and the close button before
// the first updateTranslations, the states before the actions whose conditions name them, the
// header before the content, which goes below it in the layout. The window passed in is the widget
// that is moved, resized and closed; this object is the frame drawn for it.
void BaseFrame::setupUi(QWidget* newWindow, const TrString& text)
{
    window = newWindow;
    dialogLike = (window->windowFlags() & Qt::Dialog) == Qt::Dialog;
    // Changing the flags of a visible window hides it, so this belongs before the first show.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                           | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);

    mainLayout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    frameWidget = new QFrame(this);
    frameWidget->setAcceptDrops(true);
    frameLayout = new QBoxLayout(QBoxLayout::TopToBottom, frameWidget);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(frameWidget);

    header = new QFrame(frameWidget);
    header->setObjectName(QStringLiteral("windowHeader"));
    // The header keeps its own height; spare room goes to the content.
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Items run from right to left: the spacer first, then the title, then the corner widgets. The
    // title alone has a stretch factor and takes the spare width between the two equally wide
    // ends.
    headerLayout = new QBoxLayout(QBoxLayout::RightToLeft, header);
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(header);
    headerSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    headerLayout->addSpacerItem(headerSpacer);
    title = new QLabel(header);
    title->setObjectName(QStringLiteral("windowTitle"));
    // The title shows file names.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    headerLayout->addWidget(title, 1);

    cornerContainer = new CornerWidgetContainer(headerSpacer, header);
    cornerContainer->setObjectName(QStringLiteral("windowCornerWidgets"));
    cornerContainer->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    cornerLayout = new QBoxLayout(QBoxLayout::RightToLeft, cornerContainer);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    // This spacer holds index 0 and soaks up spare width. Widgets go in at index 1, directly next
    // to it, so each new one pushes the earlier ones outwards and the close button keeps the
    // outermost place.
    cornerLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    headerLayout->addWidget(cornerContainer);

    // Ctrl+Q closes the window it is pressed in; on macOS the same binding is
    // Command+Q and the menu role puts it into the application menu.
    if (ActionHandler::instance) {
        closeWindowAction = ActionHandler::instance->createAction(
            QStringLiteral("Close"), TrString(QStringLiteral("Action"), QStringLiteral("Close")), window,
            &QWidget::close,
            ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_Q), ActionBinding::WindowShortcut, ActionBinding::Trigger),
            ActionCondition(), Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal), TrString());
        closeWindowAction->setMenuRole(QAction::QuitRole);
    }

    closeIconButton = new IconButton(QStringLiteral(":/ov/icons/close.svg"), header);
    closeIconButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeIconButton, &QPushButton::clicked, window, &QWidget::close);
    cornerLayout->insertWidget(1, closeIconButton, 0, Qt::AlignTop);
    cornerContainer->addWidget(closeIconButton);

    // From here on window is set, so updateTranslations runs in full and uses title and
    // closeIconButton; neither may be created after this line.
    setHeaderText(text);
    // The untranslated title stays readable on the window whatever the language.
    window->setProperty("originalTitle", text.sourceText());
    updateTranslations();
    new Translator(window, [this] { updateTranslations(); });

    windowLocked = makeState(QStringLiteral("Window Locked"));
    windowMoving = makeState(QStringLiteral("Window Moving"));
    windowResizing = makeState(QStringLiteral("Window Resizing"));
    windowResizable = makeState(QStringLiteral("Window Resizable"));
    cursorAtResizeEdge = makeState(QStringLiteral("Cursor At Window Resize Edge"));
    cursorOverHeader = makeState(QStringLiteral("Cursor Over Window Header"));

    const TrString category(QStringLiteral("Action"), QStringLiteral("System"));
    // A binding without a key that lasts as long as the given buttons are held: it begins on the
    // press, updates with the pointer and ends on the release.
    auto continuous = [](Qt::MouseButtons buttons) {
        return ActionBinding(QKeySequence(), buttons, ActionBinding::WindowShortcut, ActionBinding::Continuous);
    };
    // Part of every move, resize and cursor condition below, so that lockFrame(true) stops them
    // all through one state.
    const ActionCondition unlocked(windowLocked, false);
    if (ActionHandler::instance) {
        ActionHandler& handler = *ActionHandler::instance;
        // Moves the window by the right button from anywhere in it, not just from the header; no
        // other condition than the lock applies.
        moveWindowAction = handler.createAction(
            QStringLiteral("Move Window"), TrString(QStringLiteral("Action"), QStringLiteral("Move window")), this,
            continuous(Qt::RightButton), unlocked, Action::ActionFlags(Action::UserAction | Action::Blocking),
            category);
        connect(moveWindowAction, &Action::continuousBegin, this, [this](QPointF p, Action*) { moveBegin(p); });
        connect(moveWindowAction, &Action::continuousUpdate, this,
                [this](Action::ContinuousUpdateData d) { moveUpdate(d); });
        connect(moveWindowAction, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData d, Action*) { moveEnd(d); });

        // The left button moves the window only over the header. It shares that button with the
        // resize below; cursorUpdate keeps the two apart by finding no edge while the pointer
        // counts as over the header.
        headerMoveWindowAction = handler.createAction(
            QStringLiteral("Header Move Window"),
            TrString(QStringLiteral("Action"), QStringLiteral("Header move window")), this,
            continuous(Qt::LeftButton), ActionCondition(cursorOverHeader, true) && unlocked, Action::ActionFlags(),
            category);
        connect(headerMoveWindowAction, &Action::continuousBegin, this,
                [this](QPointF p, Action*) { headerMoveBegin(p); });
        connect(headerMoveWindowAction, &Action::continuousUpdate, this,
                [this](Action::ContinuousUpdateData d) { headerMoveUpdate(d); });
        connect(headerMoveWindowAction, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData d, Action*) { moveEnd(d); });
    }
    // Set outside the handler blocks, so that the state is also right when there is no action
    // handler.
    windowResizable->setState(true);
    if (ActionHandler::instance) {
        ActionHandler& handler = *ActionHandler::instance;
        // Armed by cursorAtResizeEdge, which cursorUpdate must have set before the button goes
        // down. The press itself does not look for an edge until resizeBegin.
        resizeWindowAction = handler.createAction(
            QStringLiteral("Resize Window"), TrString(QStringLiteral("Action"), QStringLiteral("Resize window")),
            this, continuous(Qt::LeftButton),
            ActionCondition(cursorAtResizeEdge, true) && ActionCondition(windowResizable, true) && unlocked,
            Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal | Action::Blocking), category);
        connect(resizeWindowAction, &Action::continuousBegin, this, [this](QPointF p, Action*) { resizeBegin(p); });
        connect(resizeWindowAction, &Action::continuousUpdate, this,
                [this](Action::ContinuousUpdateData d) { resizeUpdate(d); });
        connect(resizeWindowAction, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData d, Action*) { resizeEnd(d); });

        // Has neither key nor button, which AllowEmptyBinding permits, and so follows the free
        // pointer. It feeds the states that the header move and the resize wait for; without it
        // neither would ever start.
        cursorUpdateWindowAction = handler.createAction(
            QStringLiteral("Cursor Update"), TrString(QStringLiteral("Action"), QStringLiteral("Cursor update")),
            this, continuous(Qt::NoButton), unlocked, Action::ActionFlags(Action::AllowEmptyBinding), category);
        connect(cursorUpdateWindowAction, &Action::continuousUpdate, this,
                [this](Action::ContinuousUpdateData d) { cursorUpdate(d); });
        connect(cursorUpdateWindowAction, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData d, Action*) { cursorEnd(d); });
    }

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &BaseFrame::applicationStateChange);

    contentFrameWidget = new QFrame(frameWidget);
    contentFrameWidget->setObjectName(QStringLiteral("windowContent"));
    contentFrameBoxLayout = new QBoxLayout(QBoxLayout::TopToBottom, contentFrameWidget);
    contentFrameBoxLayout->setContentsMargins(contentMargin, 0, contentMargin, contentMargin);
    frameLayout->addWidget(contentFrameWidget);
    contentWidget = new QFrame(contentFrameWidget);
    contentWidget->setFocusPolicy(Qt::ClickFocus);
    contentLayout = new QBoxLayout(QBoxLayout::TopToBottom, contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentFrameBoxLayout->addWidget(contentWidget);

    popupLabel = new PopupLabel(contentFrameWidget);
    popupLabel->pause(true);

    // Without tracking Qt reports pointer moves only while a button is held, but the cursor has to
    // change near an edge before any press.
    setAttribute(Qt::WA_MouseTracking);
    frameWidget->setAttribute(Qt::WA_MouseTracking);
    // A drop on the frame widget travels up only through widgets that accept
    // drops; without this the frame would never see it.
    setAcceptDrops(true);
}

void BaseFrame::addHeaderCornerWidget(QWidget* widget)
{
    // Index 1 lies just behind the expanding spacer, so the new widget lands inwards of all
    // earlier ones. It must also be made known to the container, which decides by its own list
    // what fits.
    cornerLayout->insertWidget(1, widget, 0, Qt::AlignTop);
    cornerContainer->addWidget(widget);
}

void BaseFrame::setHeaderText(const TrString& text)
{
    headerText = text;
    updateTranslations();
}

void BaseFrame::updateTranslations()
{
    if (!window)
        return;
    // With an empty header text both titles stay as they are, so a title set directly on the
    // window survives a language change.
    if (!headerText.isEmpty()) {
        const QString translated = headerText.tr();
        window->setWindowTitle(translated);
        title->setText(translated);
    }
    closeIconButton->setToolTip(QCoreApplication::translate("BaseFrame", "Close"));
}

void BaseFrame::setFrameVisibility(FrameVisibility visibility)
{
    // Compared with the old flags, hence before they are overwritten, so that the header is taken
    // out or put back just when its floating changes. Out of the layout it remains a child of the
    // frame and keeps its place, no longer pushing the content down; put back, it returns to index
    // 0, above the content.
    if ((visibility & FloatingHeader) != (frameVisibility & FloatingHeader)) {
        if (visibility & FloatingHeader)
            frameLayout->removeWidget(header);
        else
            frameLayout->insertWidget(0, header);
    }
    frameVisibility = visibility;
    header->setVisible(visibility & Header);
    updateMargins();
}

void BaseFrame::updateMargins()
{
    // Before the content exists there is nothing to lay out; a padding set that early is kept in
    // contentMargin, which setupUi uses.
    if (!contentFrameBoxLayout)
        return;
    // The header already separates the content from the top edge, so the top margin falls away
    // below it: a padding of 10 gives (10, 0, 10, 10) with a header and 10 on all sides without.
    // Without the Margins flag the content reaches every edge.
    const int m = contentMargin;
    if ((frameVisibility & Header) && (frameVisibility & Margins))
        contentFrameBoxLayout->setContentsMargins(m, 0, m, m);
    else if (frameVisibility & Margins)
        contentFrameBoxLayout->setContentsMargins(m, m, m, m);
    else
        contentFrameBoxLayout->setContentsMargins(0, 0, 0, 0);
}

void BaseFrame::setContentPadding(int padding)
{
    contentMargin = padding;
    updateMargins();
}

void BaseFrame::setResizable(bool resizable)
{
    // Does nothing as long as the state does not exist. setupUi sets it to true, so a call has to
    // come after that to count.
    if (windowResizable)
        windowResizable->setState(resizable);
}

void BaseFrame::lockFrame(bool locked)
{
    if (windowLocked)
        windowLocked->setState(locked);
}

bool BaseFrame::isMoving() const
{
    return windowMoving && windowMoving->compare(true);
}

bool BaseFrame::isResizing() const
{
    return windowResizing && windowResizing->compare(true);
}

void BaseFrame::setResizeBorderWidth(int width)
{
    // At least one pixel is kept, so zero or a negative width does not switch resizing off; that
    // is what setResizable is for.
    resizeBorderWidth = width < 2 ? 1 : width;
}

void BaseFrame::applicationStateChange(Qt::ApplicationState state)
{
    // No resize binding may stay armed while another application is active.
    if ((state & Qt::ApplicationInactive) && windowResizable && windowResizable->compare(true))
        cursorAtResizeEdge->setState(false);
}

// ------------------------------------------------------------------- painting

void BaseFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without a compositing manager the transparent corners of a translucent
    // window come out black; an opaque background hides them.
    if (!translucencyAvailable())
        painter.fillRect(rect(), palette().window());
    // A plain QWidget subclass does not draw a style sheet's background and border by itself; this
    // call lets the style do it.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void BaseFrame::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BaseFrame::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BaseFrame::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void BaseFrame::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The data belongs to the event, so a receiver must read or copy it during the signal.
    emit dropRequested(event->mimeData());
}

// ------------------------------------------------------------------- showing

void BaseFrame::showEvent(QShowEvent* event)
{
    // Makes the next query ask the X server again, as a compositing manager may have started or
    // stopped while the frame was hidden.
    translucencyKnown = -1;
    if (window) {
        // Centring comes first and checkPosition second, so that a dialog centred on a parent near
        // a screen edge is still pulled back into view.
        if ((window->windowFlags() & Qt::Dialog) == Qt::Dialog && autoCenterOnParent)
            centerOn(window->parentWidget());
        checkPosition();
        // The content takes the focus, unless its owner already gave it to
        // one of its controls (a capture field that must take the next key,
        // the answer that Return gives).
        const QWidget* chosen = window->focusWidget();
        if ((frameVisibility & Header) && !(chosen && window->isAncestorOf(chosen)))
            contentWidget->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
    setProperty(CorrectExposedPosition, true);
    if (window && window->windowHandle()) {
        // A new screen may have another scale, so the window is repainted. The unique connection
        // keeps repeated shows from adding further ones.
        connect(window->windowHandle(), &QWindow::screenChanged, this, &BaseFrame::requestWindowUpdate,
                Qt::UniqueConnection);
        // Installing a filter that is already there just moves it to the front, so repeated shows
        // do no harm.
        window->windowHandle()->installEventFilter(this);
    }
}

bool BaseFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager that puts a frameless window into a frame of its own
    // can leave the toolkit believing that the window sits where that frame
    // was before it was placed: the toolkit reads the position from the
    // server when it handles the window's configure event, and when the frame
    // moves later the window itself does not move within it, so no event
    // corrects it. Whatever is placed from the window's position (drop-down
    // lists, menus, tool tips) would open in the wrong place. Asking again for
    // the position the window was given makes the manager report where it is.
    // Only until the window is first maximised or the like: a maximised or full-screen
    // window is where the manager put it, and one being restored is on its
    // way back to its earlier place; asked to move, the manager takes it out
    // of that state, or pins it, at a place the toolkit had only for a moment.
    if (window && watched == window->windowHandle() && event->type() == QEvent::WindowStateChange
        && (window->windowHandle()->windowStates()
            & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        setProperty(CorrectExposedPosition, false);
    if (window && watched == window->windowHandle() && event->type() == QEvent::Expose
        && property(CorrectExposedPosition).toBool()) {
        QWindow* handle = window->windowHandle();
        const QPoint given = window->geometry().topLeft();
        const bool placedByManager =
            handle->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
        // An expose event also comes when a window stops being exposed, hence the first test. The
        // comparison limits the request to a handle that reports another place than the widget was
        // given.
        if (handle->isExposed() && !placedByManager && handle->position() != given)
            handle->setPosition(given);
    }
    return QWidget::eventFilter(watched, event);
}

void BaseFrame::requestWindowUpdate()
{
    if (window && window->windowHandle())
        window->windowHandle()->requestUpdate();
}

void BaseFrame::centerOn(QWidget* w)
{
    if (!window)
        return;
    QPoint centre;
    // A hidden or missing widget has no useful place; the window then goes to the middle of the
    // available area of that widget's screen, or of its own.
    if (w && w->isVisible()) {
        centre = w->mapToGlobal(QPoint((w->width() - 1) / 2, (w->height() - 1) / 2));
    } else {
        QScreen* screen = (w ? w : window)->screen();
        if (screen)
            centre = screen->availableGeometry().center();
    }
    window->move(centre.x() - window->width() / 2, centre.y() - window->height() / 2);
}

// Tries the opener's whole window first, then the opener alone, then the centre. Whatever was
// chosen, keepInsideScreen has the last word.
void BaseFrame::placeBeside(QWidget* opener)
{
    if (!window)
        return;
    QWidget* openerWindow = opener ? opener->window() : nullptr;
    // There is nothing to stand beside when the opener has no visible window or lives in the very
    // window to be placed.
    if (!openerWindow || !openerWindow->isVisible() || openerWindow == window) {
        centerOn(opener);
        keepInsideScreen();
        return;
    }
    // Beside, not over: what opened the window (a swatch, the tabs that
    // lead to it) stays in view while the window is used. Beside the
    // opener's window when the screen has room, else beside the opener
    // itself, over the rest of its window.
    constexpr int Gap = 8;
    const QScreen* screen = openerWindow->screen();
    const QRect whole = openerWindow->frameGeometry();
    const QRect area = screen ? screen->availableGeometry() : whole;
    const QSize size = window->frameGeometry().size();
    const auto besides = [&](const QRect& next, int top) {
        // The upper limit is raised to at least area.top(), because std::clamp requires ordered
        // limits; a window taller than the area starts at its top.
        top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
        // right() of a QRect is its last pixel, so right() + 1 is where the neighbour may begin.
        // An opener ending at pixel 999 puts the window at 1008, and a width of 600 then needs the
        // area to reach at least to 1608. The right side is tried before the left.
        if (next.right() + 1 + Gap + size.width() <= area.right() + 1) {
            window->move(next.right() + 1 + Gap, top);
            return true;
        }
        if (next.left() - Gap - size.width() >= area.left()) {
            window->move(next.left() - Gap - size.width(), top);
            return true;
        }
        return false;
    };
    bool placed = besides(whole, whole.top());
    if (!placed && opener != openerWindow) {
        // The opener's own rectangle in global coordinates. The window may now cover the rest of
        // the opener's window and is centred on the opener's height.
        const QRect own(opener->mapToGlobal(QPoint(0, 0)), opener->size());
        placed = besides(own, own.center().y() - size.height() / 2);
    }
    if (!placed)
        centerOn(opener);
    keepInsideScreen();
}

// Places the window next to a rectangle on the screen, in the order right, left, below, above. An
// empty area leaves the window where it is.
void BaseFrame::placeBeside(const QRect& area, const QRect& alsoClear)
{
    if (!window || area.isEmpty())
        return;
    constexpr int Gap = 8;
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    // The middle of the area can lie between screens; the window's own screen and then the primary
    // one stand in.
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    const auto clampX = [&](int x) {
        return std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
    };
    // Places to the side are kept in the room vertically, those above and below horizontally, so
    // each candidate can fail only in the direction in which it leaves the area.
    const int besideY = clampY(area.center().y() - size.height() / 2);
    const int aboveOrBelowX = clampX(area.center().x() - size.width() / 2);
    const QList<QPoint> candidates = {
        {area.right() + 1 + Gap, besideY},
        {area.left() - Gap - size.width(), besideY},
        {aboveOrBelowX, area.bottom() + 1 + Gap},
        {aboveOrBelowX, area.top() - Gap - size.height()},
    };
    const auto fits = [&](const QPoint& place) { return room.contains(QRect(place, size)); };
    // Clear of both where the screen allows, else clear of the area alone,
    // else as close beside it as the screen lets it be.
    for (const QRect& clear : {alsoClear, QRect()}) {
        // The second round runs with an empty rectangle, which intersects nothing, so only the
        // area itself still has to stay clear.
        for (const QPoint& place : candidates) {
            const QRect placed(place, size);
            if (fits(place) && !placed.intersects(area) && !placed.intersects(clear)) {
                window->move(place);
                keepInsideScreen();
                return;
            }
        }
    }
    // Nothing fits without covering the area: the place to the right is pushed back into the room,
    // and the overlap is accepted.
    window->move(clampX(candidates.first().x()), besideY);
    keepInsideScreen();
}

// Shrinks the window to the available area if it is larger, then shifts it by the smallest
// distance that brings it inside. A window that already fits is neither resized nor moved.
void BaseFrame::keepInsideScreen()
{
    if (!window)
        return;
    const QRect frame = window->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame around the client area (none for a frameless window) stays
    // as the window manager draws it.
    const QSize decoration = frame.size() - window->size();
    // The window system's decoration takes its share of the area first. boundedTo only ever
    // reduces, so a smaller window keeps its size.
    const QSize fitting = (area.size() - decoration).boundedTo(window->size());
    // The minimum size wins over the area, so the window can still be too large afterwards; the
    // size is therefore read again below.
    if (fitting != window->size())
        window->resize(fitting.expandedTo(window->minimumSize()));
    const QSize outer = window->size() + decoration;
    // If the window is wider than the area, both limits coincide at the left edge, and the
    // overhang goes to the right; likewise at the bottom.
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != frame.topLeft())
        window->move(x, y);
}

// Brings a window back that lies off the screens, in two stages. One without enough visible area
// is first moved to the nearest screen; then, where both corners of a side still hang out, that
// side is pulled in. A window lying wholly within one screen returns early, untouched.
void BaseFrame::checkPosition()
{
    if (!window)
        return;
    const QRect frame = window->frameGeometry();
    const int x1 = frame.left();
    const int y1 = frame.top();
    const int x2 = frame.right();
    const int y2 = frame.bottom();
    const int w = frame.width();
    const int h = frame.height();
    // The frame without a margin of 10 pixels all round. A window that shows no more than such a
    // rim counts as off the screens, as there would be too little left to grab.
    const QRectF inner(x1 + 10, y1 + 10, w - 20, h - 20);

    QPainterPath screens;
    QList<QRect> areas;
    const QList<QScreen*> allScreens = QGuiApplication::screens();
    for (QScreen* screen : allScreens) {
        const QRect available = screen->availableGeometry();
        if (available.contains(frame))
            return;
        screens.addRect(available);
        areas.append(available);
    }
    if (areas.isEmpty())
        return;

    // Finds where a strip beside the window crosses the screens and gives the bounds of the common
    // part. A strip that merely touches a screen yields no width or height and does not count.
    auto meet = [&screens](const QRectF& strip, QRect* found) {
        QPainterPath stripPath;
        stripPath.addRect(strip);
        const QRectF bounds = screens.intersected(stripPath).boundingRect();
        if (bounds.width() <= 0 || bounds.height() <= 0)
            return false;
        *found = QRect(int(bounds.x()), int(bounds.y()), int(bounds.width()), int(bounds.height()));
        return true;
    };

    if (screens.intersects(inner)) {
        // An ordinary window that is partly visible may hang over the edge and stays where it is;
        // a dialog goes on to the second stage, so that its buttons come into view.
        if (!dialogLike)
            return;
    } else {
        // The union spans the window and all screens, so a strip of this width or height starting
        // at the window reaches any screen lying in its direction.
        const QRectF bounds = screens.boundingRect() | inner;
        const int bw = qRound(bounds.width());
        const int bh = qRound(bounds.height());
        QRect found;
        bool haveX = false;
        bool haveY = false;
        int nx = 0;
        int ny = 0;
        // Looks for a screen to the right, then to the left. With one area of 1920 x 1080 and a
        // window 400 wide at x = 2500, the strip to the left meets 0 to 1920, so nx = 1920 - 380 =
        // 1540. The window then still hangs out by 20 pixels, and the second stage brings it to
        // 1920 - 400 = 1520.
        if (meet(QRectF(x2 - 9, y1 + 10, bw, h - 20), &found)) {
            nx = found.x();
            haveX = true;
        } else if (meet(QRectF(x1 + 10 - bw, y1 + 10, bw, h - 20), &found)) {
            nx = found.x() + found.width() - (w - 20);
            haveX = true;
        }
        // The same vertically, above the window before below it. Both directions can succeed, for
        // instance in the gap of an L-shaped arrangement of screens.
        if (meet(QRectF(x1 + 10, y1 + 10 - bh, w - 20, bh), &found)) {
            ny = found.y() + found.height() - (h - 20);
            haveY = true;
        } else if (meet(QRectF(x1 + 10, y2 - 9, w - 20, bh), &found)) {
            ny = found.y();
            haveY = true;
        }
        if (haveX && haveY) {
            // With both ways open, the one that moves the window less is taken.
            if (std::abs(x1 + 10 - nx) < std::abs(y1 + 10 - ny))
                window->move(nx, y1 + 10);
            else
                window->move(x1 + 10, ny);
        } else if (haveX) {
            // Only screens beside the window were found, so the horizontal move alone brings it
            // back.
            window->move(nx, y1 + 10);
        } else if (haveY) {
            window->move(x1 + 10, ny);
        } else {
            // Far off diagonally: snap the nearest pair of corners together.
            struct Distance
            {
                int distance;
                int screenIndex;
                int cornerIndex;
            };
            // Clockwise from the top left, as are the area corners below. Right and bottom get 1
            // added because QRect names the last pixel, not the edge behind it.
            const QPoint windowCorners[4] = {QPoint(x1, y1), QPoint(x2 + 1, y1), QPoint(x2 + 1, y2 + 1),
                                             QPoint(x1, y2 + 1)};
            QList<Distance> distances;
            for (int a = 0; a < areas.size(); ++a) {
                const QRect& area = areas.at(a);
                const QPoint areaCorners[4] = {area.topLeft(), QPoint(area.right() + 1, area.top()),
                                               QPoint(area.right() + 1, area.bottom() + 1),
                                               QPoint(area.left(), area.bottom() + 1)};
                for (const QPoint& wc : windowCorners) {
                    for (int c = 0; c < 4; ++c) {
                        const QPoint delta = wc - areaCorners[c];
                        // The sum of both axis distances is enough to rank the pairs. The window's
                        // corner is not kept, since only the screen and its corner decide the
                        // place.
                        distances.append({std::abs(delta.x()) + std::abs(delta.y()), a, c});
                    }
                }
            }
            // A stable sort settles ties by order of entry: the earlier screen first, then the
            // earlier corner.
            std::stable_sort(distances.begin(), distances.end(),
                             [](const Distance& a, const Distance& b) { return a.distance < b.distance; });
            const Distance& best = distances.first();
            const QRect& area = areas.at(best.screenIndex);
            // Puts the window into the chosen corner from the inside, so it needs no second stage
            // unless it is larger than the area.
            switch (best.cornerIndex) {
            case 0:
                window->move(area.left(), area.top());
                break;
            case 1:
                window->move(area.right() + 1 - w, area.top());
                break;
            case 2:
                window->move(area.right() + 1 - w, area.bottom() + 1 - h);
                break;
            default:
                window->move(area.left(), area.bottom() + 1 - h);
                break;
            }
            return;
        }
    }

    // Pull the window inside where whole sides of it hang off the screens.
    const QPoint position = window->pos();
    // The position is read anew, because the first stage may have moved the window; the size is
    // still that from the start.
    const int px = position.x();
    const int py = position.y();
    const QRect moved(position, QSize(w, h));
    QPainterPath movedPath;
    movedPath.addRect(moved);
    const QRectF bounds = screens.intersected(movedPath).boundingRect();
    // Each corner is tested 10 pixels inside the window, so a smaller overhang is tolerated.
    const bool topLeftOut = !screens.contains(QPointF(px + 10, py + 10));
    const bool topRightOut = !screens.contains(QPointF(moved.right() - 9, py + 10));
    const bool bottomLeftOut = !screens.contains(QPointF(px + 10, moved.bottom() - 9));
    const bool bottomRightOut = !screens.contains(QPointF(moved.right() - 9, moved.bottom() - 9));
    const int missingTop = int(topLeftOut) + int(topRightOut);
    const int missingBottom = int(bottomLeftOut) + int(bottomRightOut);
    const int missingLeft = int(topLeftOut) + int(bottomLeftOut);
    const int missingRight = int(topRightOut) + int(bottomRightOut);
    int y = py;
    // A side moves only when both of its corners are out and the opposite side has at least one
    // inside. With both sides out there is no telling which way to go, and the coordinate stays.
    // The target is the edge of the visible part: with bounds ending at 1080 and a height of 300,
    // y becomes 780.
    if (missingBottom == 2 && missingTop <= 1)
        y = int(bounds.y() + bounds.height()) - h;
    else if (missingTop == 2 && missingBottom <= 1)
        y = int(bounds.y());
    int x = px;
    if (missingRight == 2 && missingLeft <= 1)
        x = int(bounds.x() + bounds.width()) - w;
    else if (missingLeft == 2 && missingRight <= 1)
        x = int(bounds.x());
    if (QPoint(x, y) != position)
        window->move(x, y);
}

// -------------------------------------------------------------------- moving

void BaseFrame::moveBegin(QPointF globalPos)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;
    // Pointer and window can be on screens of different scale, so each is converted with its own
    // before they are compared.
    const QPoint pointer = globalPos.toPoint();
    const ScaleAndOrigin windowScale = scaleAndOrigin(screen);
    const ScaleAndOrigin pointerScale = scaleAndOrigin(screenForPos(pointer, screen));
    // The distance from the pointer to the window's corner, kept for the whole drag. A window at
    // (300, 200) grabbed at (350, 210) gives (-50, -10) at factor 1; with the pointer at (450,
    // 260) the window then goes to (400, 250).
    moveOffset = toDevice(window->pos(), windowScale) - toDevice(pointer, pointerScale);
    moveStartSize = window->size();
}

void BaseFrame::moveUpdate(Action::ContinuousUpdateData data)
{
    if (!windowMoving)
        return;
    if (windowMoving->compare(true)) {
        // Without a start size the window system carries the move out.
        if (!moveStartSize.isValid())
            return;
        int depth = 0;
        moveStep(data, depth);
        return;
    }
    // A press alone does not move the window: the pointer first has to travel beyond the
    // threshold, counted as the sum of both axes. 3 to the right and 4 up make 7.
    const QPointF travel = data.currentPos - data.beginPos;
    if (std::abs(travel.x()) + std::abs(travel.y()) > moveStartThreshold) {
        // The state is set before the window system is asked, so isMoving() holds for either kind
        // of move. The step that crosses the threshold only starts the drag; moving begins with
        // the next update.
        windowMoving->setState(true);
        if (startSystemDrag(window, {}))
            moveStartSize = QSize();
    }
}

// Sets the window's place for one pointer position. depth counts the steps taken for this update
// and limits the repetition at the end to one.
void BaseFrame::moveStep(const Action::ContinuousUpdateData& data, int& depth)
{
    ++depth;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || !window->windowHandle())
        return;
    const ScaleAndOrigin s = scaleAndOrigin(screen);
    const QPoint pointer = data.currentPos.toPoint();
    // Offset and pointer are both in device pixels, so the window keeps its distance to the
    // pointer even where logical coordinates jump between scales.
    const QPoint topLeft = moveOffset + toDevice(pointer, scaleAndOrigin(screenForPos(pointer, screen)));
    QRect device(topLeft, toDevice(moveStartSize, s.factor));
    QScreen* target = screenForGeometry(toLogical(device, s), screen);

    // Entering a screen of another scale keeps the window's size in logical
    // pixels, so its device size changes; it grows or shrinks about its
    // centre.
    bool changedScreens = false;
    if (target && target != screen && !equalDpi(target->devicePixelRatio(), screen->devicePixelRatio())) {
        const QSize newSize = toDevice(moveStartSize, target->devicePixelRatio());
        // Half of the growth goes to each side. 800 x 600 logical pixels going from factor 1 to 2
        // become 1600 x 1200 device pixels, so the corner moves 400 to the left and 300 up.
        device.translate(-(newSize.width() - device.width()) / 2, -(newSize.height() - device.height()) / 2);
        device.setSize(newSize);
        changedScreens = true;
    }
    // Converted back with the target's scale, as that is the one the window will be shown with.
    window->setGeometry(toLogical(device, scaleAndOrigin(target ? target : screen)));

    QScreen* now = window->screen();
    // The window ended up on a screen of another scale without this having been foreseen. The step
    // is repeated once from there; the depth limit stops two screens from passing the window back
    // and forth for ever.
    if (!changedScreens && depth <= 1 && now && now != screen
        && !equalDpi(now->devicePixelRatio(), screen->devicePixelRatio()))
        moveStep(data, depth);
}

void BaseFrame::moveEnd(Action::ContinuousUpdateData)
{
    // Also clears the state after a press that never passed the threshold, where it was not set.
    if (windowMoving)
        windowMoving->setState(false);
}

void BaseFrame::headerMoveBegin(QPointF globalPos)
{
    moveBegin(globalPos);
}

void BaseFrame::headerMoveUpdate(Action::ContinuousUpdateData data)
{
    moveUpdate(data);
}

// ------------------------------------------------------------------ resizing

void BaseFrame::resizeBegin(QPointF globalPos)
{
    if (!window)
        return;
    // Set before cursorUpdate runs below, so that isResizing() already holds while the edges are
    // worked out.
    windowResizing->setState(true);
    if (QScreen* screen = window->screen()) {
        const ScaleAndOrigin s = scaleAndOrigin(screen);
        const QPoint pointer = globalPos.toPoint();
        resizeStartPosition = toDevice(window->pos(), s);
        resizeStartSize = toDevice(window->size(), s.factor);
        // Position, size and pointer are all kept in device pixels; resizeUpdate measures every
        // step from these three.
        resizeStartPointer = toDevice(pointer, scaleAndOrigin(screenForPos(pointer, screen)));
    }
    Action::ContinuousUpdateData grabbed;
    grabbed.currentPos = globalPos;
    // Works the edges out again for the exact point of the press, since the pointer may have moved
    // on after the last cursor update. The flags then stay fixed for the resize.
    cursorUpdate(grabbed);

    Qt::Edges edges;
    edges.setFlag(Qt::LeftEdge, resizeLeft);
    edges.setFlag(Qt::RightEdge, resizeRight);
    edges.setFlag(Qt::TopEdge, resizeTop);
    edges.setFlag(Qt::BottomEdge, resizeBottom);
    // Without a start size the updates leave the resize to the window
    // system.
    if (edges.toInt() != 0 && startSystemDrag(window, edges))
        resizeStartSize = QSize();
}

void BaseFrame::resizeUpdate(Action::ContinuousUpdateData data)
{
    if (!resizeStartSize.isValid())
        return;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || !window->windowHandle())
        return;
    const ScaleAndOrigin s = scaleAndOrigin(screen);
    const QPoint pointer = data.currentPos.toPoint();
    // The way from the start of the drag, not from the last update, so rounding errors do not add
    // up and a limit hit on the way leaves no lasting shift.
    const QPoint delta = toDevice(pointer, scaleAndOrigin(screenForPos(pointer, screen))) - resizeStartPointer;

    // Asking for 1 x 1 returns the smallest size that the window's layout and limits permit.
    const QSize minimum = toDevice(QLayout::closestAcceptableSize(window, QSize(1, 1)), s.factor);
    const QSize desktop = toDevice(screen->virtualGeometry().size(), s.factor);
    const QSize maximumWidget = window->maximumSize();
    // The upper limit is the window's own maximum or the whole desktop, whichever is smaller.
    const QSize maximum(qMin(qRound(double(maximumWidget.width()) * s.factor), desktop.width()),
                        qMin(qRound(double(maximumWidget.height()) * s.factor), desktop.height()));

    // Works out one axis; low means the left or top edge is dragged. The opposite edge must stand
    // still even when a limit applies, so the start is derived from the limited length. With start
    // 100, length 400, minimum 200 and the left edge dragged by 350, the length 50 is raised to
    // 200 and the start becomes 300; the right end stays at 500. The minimum wins over the
    // maximum.
    auto span = [](bool low, bool high, int start, int length, int d, int min, int max, int* newStart) {
        int newLength = length;
        if (low)
            newLength = length - d;
        else if (high)
            newLength = length + d;
        newLength = newLength < min ? min : qMin(newLength, max);
        *newStart = low ? start + length - newLength : start;
        return newLength;
    };
    int y = 0;
    const int height = span(resizeTop, resizeBottom, resizeStartPosition.y(), resizeStartSize.height(), delta.y(),
                            minimum.height(), maximum.height(), &y);
    int x = 0;
    const int width = span(resizeLeft, resizeRight, resizeStartPosition.x(), resizeStartSize.width(), delta.x(),
                           minimum.width(), maximum.width(), &x);

    const QRect device(x, y, width, height);
    // As the window grows its larger part can come to lie on another screen, so the screen is
    // determined afresh for the conversion.
    QScreen* target = screenForGeometry(toLogical(device, s), screen);
    window->setGeometry(toLogical(device, scaleAndOrigin(target ? target : screen)));
    window->windowHandle()->requestUpdate();
}

void BaseFrame::resizeEnd(Action::ContinuousUpdateData data)
{
    if (windowResizing)
        windowResizing->setState(false);
    // Takes the resize cursor away and brings the header state up to date for the place of the
    // release.
    cursorEnd(data);
}

// ------------------------------------------------------------------- cursors

int BaseFrame::getBorderWidthForPos(const QPointF& pos)
{
    // Walks from the innermost widget under the pointer up to this frame. The first scroll bar or
    // resizePadding property decides, so an inner widget overrules those around it; with neither,
    // the frame's general width applies.
    QWidget* child = childAt(QPoint(int(pos.x()), int(pos.y())));
    for (QWidget* widget = child; widget; widget = widget->parentWidget()) {
        // A negative width means no edge at all here, so that a scroll bar at the window's border
        // can still be dragged.
        if (qobject_cast<QScrollBar*>(widget))
            return -1;
        const QVariant padding = widget->property("resizePadding");
        if (padding.isValid())
            return padding.toInt();
        if (widget == this)
            break;
    }
    return resizeBorderWidth;
}

// Sets cursorOverHeader and returns whether the pointer is over the corner widgets, which are part
// of the header but must neither move nor resize the window.
bool BaseFrame::updateOverHeaderState(QPointF globalPos)
{
    bool overHeader = false;
    bool overCorner = false;
    if (header && (frameVisibility & Header) && header->isVisible()) {
        // The outermost pixels of the header are left to resizing, at most 5 of them. A maximised
        // window has no edge to drag, so its header counts right up to the border.
        const int m = window && window->isMaximized() ? 0 : qMin(resizeBorderWidth, 5);
        const QPoint pointer = globalPos.toPoint();
        const QRect area(QPoint(m, m), QPoint(header->width() - 1 - m, header->height() - 1));
        overHeader = area.contains(header->mapFromGlobal(pointer));
        // Enlarged by one pixel all round, so that a press just beside a button does not move the
        // window.
        if (cornerContainer->isVisible())
            overCorner = cornerContainer->rect().adjusted(-1, -1, 1, 1).contains(cornerContainer->mapFromGlobal(pointer));
    }
    if (cursorOverHeader)
        cursorOverHeader->setState(overHeader && !overCorner);
    return overCorner;
}

void BaseFrame::cursorUpdate(Action::ContinuousUpdateData data)
{
    if (!window || !window->screen() || !window->isVisible())
        return;
    const QPointF current = data.currentPos;
    // Comes before the test for resizing, because a window of fixed size can still be moved by its
    // header.
    const bool overCorner = updateOverHeaderState(current);
    if (!windowResizable->compare(true))
        return;

    // Every update starts from no edge, so that flags from an earlier position do not linger.
    resizeLeft = resizeRight = resizeTop = resizeBottom = false;
    const int borderWidth = getBorderWidthForPos(mapFromGlobal(current));
    const QPoint pointer = current.toPoint();
    QScreen* pointerScreen = screenForPos(pointer, window->screen());
    const ScaleAndOrigin p = scaleAndOrigin(pointerScreen ? pointerScreen : window->screen());
    // The border is given in logical pixels, the distances below are in device pixels: a width of
    // 6 at factor 1.5 makes 9.
    const int b = int(borderWidth * p.factor);

    // No edge is looked for over the header or its buttons, when the pointer has left, or where a
    // negative width forbids it. The flags then stay false and the normal cursor returns.
    if (!cursorOverHeader->compare(true) && !overCorner && !data.fromLeave && b >= 0) {
        // Kept in floating point, unlike in toDevice, so the distance is compared with the border
        // without rounding first.
        const Vector2D q((current.x() - p.origin.x()) * p.factor + p.origin.x(),
                         (current.y() - p.origin.y()) * p.factor + p.origin.y());
        const ScaleAndOrigin w = scaleAndOrigin(window->screen());
        const QRect frame = window->frameGeometry();
        const double left = (frame.x() - w.origin.x()) * w.factor + w.origin.x();
        const double top = (frame.y() - w.origin.y()) * w.factor + w.origin.y();
        const double right = left + frame.width() * w.factor;
        const double bottom = top + frame.height() * w.factor;

        const double dL = pointToLineDistance(q, Vector2D(left, top), Vector2D(left, bottom));
        resizeLeft = dL <= b;
        const double dR = pointToLineDistance(q, Vector2D(right, top), Vector2D(right, bottom));
        // In a very narrow window both sides can be within reach. The nearer one wins, and on a
        // tie it stays the left.
        if (dR <= b && dR < dL) {
            resizeRight = true;
            resizeLeft = false;
        }
        // Under a visible header only the outermost pixels resize, so that
        // the header stays easy to grab.
        const int t = b <= 5 ? b : ((frameVisibility & Header) ? 5 : b);
        const double dT = pointToLineDistance(q, Vector2D(left, top), Vector2D(right, top));
        resizeTop = dT <= t;
        const double dB = pointToLineDistance(q, Vector2D(left, bottom), Vector2D(right, bottom));
        // The bottom wins when it is nearer than the top, or when only it is within the full
        // border. With b = 8 and a visible header t is 5: 7 pixels from the top is no edge, but 7
        // from the bottom still is.
        if ((dB <= t && dB < dT) || (dB <= b && dT > b)) {
            resizeBottom = true;
            resizeTop = false;
        }
    }

    Qt::CursorShape shape = Qt::ArrowCursor;
    // The corners are tested before the sides, as each corner also meets a plain left or right
    // test further down.
    if ((resizeLeft && resizeTop) || (resizeRight && resizeBottom))
        shape = Qt::SizeFDiagCursor;
    else if ((resizeLeft && resizeBottom) || (resizeRight && resizeTop))
        shape = Qt::SizeBDiagCursor;
    else if (resizeLeft || resizeRight)
        shape = Qt::SizeHorCursor;
    else if (resizeTop || resizeBottom)
        shape = Qt::SizeVerCursor;

    // This arms or disarms the resize action for the next press.
    cursorAtResizeEdge->setState(resizeLeft || resizeRight || resizeTop || resizeBottom);

    const QCursor* override = QGuiApplication::overrideCursor();
    if (override && override->shape() == shape)
        return;
    if (shape != Qt::ArrowCursor) {
        // An override already present is exchanged rather than covered by another, so a single
        // restore brings the normal cursor back.
        if (override)
            QGuiApplication::changeOverrideCursor(QCursor(shape));
        else
            QGuiApplication::setOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void BaseFrame::cursorEnd(Action::ContinuousUpdateData data)
{
    updateOverHeaderState(data.currentPos);
    QGuiApplication::restoreOverrideCursor();
}
