/*
 * Turns pointer drags on the canvas into strokes of one drawing item, or erases strokes, and owns
 * the bar that picks tool, colour, width and style. The actions built at construction drive it:
 * drawBegin, drawUpdate and drawEnd share points, basePath, lineMode and itemId, and each sample
 * passes through addPoint. A first stroke creates its drawing inside an undo group that drawEnd
 * closes. Two flags describe the tool: penChosen is what the user picked, while erasingState is
 * what is in effect, so a held modifier can erase temporarily. Samples stay in screen coordinates
 * until they are mapped into the item.
 */
#include "drawtoolbar.h"

#include "app/commands/deletecommand.h"
#include "app/commands/drawcommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "app/toolbars/curvefit.h"
#include "app/toolbars/toolbarcanvas.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/actions/keyutils.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/core/trstring.h"
#include "framework/customize/colorselector.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbarbutton.h"

#include <QGraphicsView>
#include <QColor>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

const Error::Code adddrawerr = Error::_registerErrorMessage(
    "adddrawerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed adding drawing.")));

const QString Category = QStringLiteral("Draw");
const QString Group = QStringLiteral("Drawing");
const QString DrawCursor = QStringLiteral(":/cursors/draw.svg");
const QString EraseCursor = QStringLiteral(":/cursors/erase.svg");

// Limits for a stroke's width in item units, applied by startStroke after the pen's screen width
// has been converted.
constexpr double MinStrokeWidth = 0.00001;
constexpr double MaxStrokeWidth = 32768;
// abs(dx) + abs(dy), in screen pixels, before a straight line picks its axis.
constexpr double LineDecisionDistance = 10;

TrString actionText(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

TrString toolbarText(const char* text)
{
    return TrString(QStringLiteral("DrawToolbar"), QString::fromUtf8(text));
}

// Qt's fuzzy comparison of one coordinate, as QPointF's operator== makes it.
bool fuzzyEqual(double a, double b)
{
    // A relative tolerance shrinks to nothing beside zero, so zero gets an absolute one. Otherwise
    // the slack follows the smaller value: near 1000 two coordinates may differ by about 1e-9.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The pure scale of a transform: the lengths of its two axis vectors.
QTransform scaleOf(const QTransform& t)
{
    // Rotation drops out because only vector lengths are taken, and a mirrored axis still gives a
    // positive scale.
    return QTransform::fromScale(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

} // namespace

DrawToolbar::DrawToolbar(QWidget* parent, ToolbarCanvas& view, GraphicsScene& scene,
                         ConflictingBindingsActionState* drawingState, CommandHandler& commandHandler,
                         SceneSerializer& serializer, ToastHandler& toasts, OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent, nullptr)
    , view(view)
    , scene(scene)
    , drawingState(drawingState)
    , commandHandler(commandHandler)
    , serializer(serializer)
    , toasts(toasts)
    , layoutProvider(layoutProvider)
    , itemId(GraphicsItem::InvalidId)
{
    setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);

    // Colours are stored as alpha-first hex text, here #c82e84aa, and each reader turns the text
    // back into a QColor. The alpha would be lost with the plain name() form.
    lastPenColor = Setting::create(QStringLiteral("LastPenColor"), QColor(46, 132, 170, 200).name(QColor::HexArgb),
                                   Setting::Internal, Setting::NotSensitive, Group);
    lastPenWidth = Setting::create(QStringLiteral("LastPenWidth"), 5.0, Setting::Internal, Setting::NotSensitive,
                                   Group);
    lastPenStyle = Setting::create(QStringLiteral("LastPenStyle"), 0, Setting::Internal, Setting::NotSensitive,
                                   Group);

    recentColors = ColorSelector::createRecentColorsSetting();

    createActions();
    // penAction is still null when createActions found no ActionHandler. The bar then gets no
    // content builder, as createButtons would have only null actions to add.
    if (penAction) {
        setContentBuilder([this] { createButtons(); });
        // The window sets the bar's height aside as drawing starts, before
        // the bar shows: the buttons must be there to be measured.
        if (drawingState) {
            connect(drawingState, &ActionState::stateChanged, this, [this] {
                if (this->drawingState->getState().toBool())
                    ensureContent();
            });
        }
    }
    hide();
}

DrawToolbar::~DrawToolbar() = default;

ColorSelector* DrawToolbar::getColorSelector() const
{
    // Created on demand although the method is const, hence the mutable member and the const_cast.
    // Later calls return the same selector.
    if (colorSelector)
        return colorSelector;
    auto* self = const_cast<DrawToolbar*>(this);
    colorSelector = new ColorSelector(self);
    // While the user is still choosing, a colour only tints the button. Cancelling repaints the
    // button from the stored setting, and only finishing writes the setting that startStroke
    // reads.
    connect(colorSelector, &ColorSelector::selectedColorChanged, self, &DrawToolbar::showPenColor);
    connect(colorSelector, &ColorSelector::canceledSelectingColor, self,
            [self] { self->showPenColor(QColor(self->lastPenColor->get<QString>())); });
    connect(colorSelector, &ColorSelector::finishedSelectingColor, self, [self](const QColor& color) {
        self->lastPenColor->set(color.name(QColor::HexArgb));
        self->showPenColor(color);
    });
    return colorSelector;
}

void DrawToolbar::createActions()
{
    // Without a handler every action pointer and erasingState stay null, which is why show,
    // setErasing and checkOnly test for null.
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;
    const TrString category(Category, Category);
    const TrString none;
    constexpr Action::ActionFlags listed = Action::UserAction;
    constexpr Action::ActionFlags listedEverywhere = Action::UserAction | Action::AllowSystemGlobal;
    auto trigger = [](const QKeySequence& keys) {
        return keys.isEmpty() ? ActionBinding(ActionBinding::Trigger) : ActionBinding(keys, ActionBinding::Trigger);
    };
    // Zero stands for "no key" and becomes an empty sequence, leaving the mouse button alone to
    // start the action.
    auto continuous = [](int keys, Qt::MouseButtons buttons) {
        return ActionBinding(keys ? QKeySequence(keys) : QKeySequence(), buttons,
                             ActionBinding::WidgetWithChildrenShortcut, ActionBinding::Continuous);
    };

    // Has to exist before the conditions further down are built from it.
    erasingState = handler->createActionState<ActionState>(QStringLiteral("Erasing"), false);

    penAction = handler->createAction(
        QStringLiteral("Select pen"), actionText("Pen"), actionText("Select pen tool"), this,
        [this] {
            // Triggering a checkable action toggles it, so choosing the pen while it is already
            // checked would uncheck it. checkOnly puts the check back, and setChecked does not
            // emit triggered, so this handler is not entered again.
            checkOnly(penAction, {penAction, eraserAction});
            penChosen = true;
            setErasing(false);
        },
        trigger(Qt::Key_D), {}, listed, category);
    penAction->setIconPath(QStringLiteral(":/icons/edit.svg"));
    penAction->setCheckable(true);
    penAction->setChecked(true);
    penAction->setDescription(
        TrString(QStringLiteral("DrawToolbar"), QStringLiteral("Hold %0 to draw straight lines."),
                 {KeyUtils::keyboardModifierToString(Qt::SHIFT)}));

    eraserAction = handler->createAction(
        QStringLiteral("Select eraser"), actionText("Eraser"), actionText("Select eraser tool"), this,
        [this] {
            checkOnly(eraserAction, {penAction, eraserAction});
            penChosen = false;
            setErasing(true);
        },
        trigger(Qt::Key_E), {}, listed, category);
    eraserAction->setIconPath(QStringLiteral(":/icons/eraser.svg"));
    eraserAction->setCheckable(true);

    colorAction = handler->createAction(
        QStringLiteral("Change pen color"), actionText("Pen color"), none, this,
        [this] {
            // The same shortcut opens the selector and, while it is showing, accepts the current
            // colour.
            if (colorSelector && colorSelector->isVisible())
                colorSelector->finishSelection();
            else
                getColorSelector()->show(QColor(lastPenColor->get<QString>()), toolbarText("Select pen color"),
                                         parentWidget());
        },
        trigger(QKeySequence(Qt::CTRL | Qt::Key_T)), {}, listed, category);
    colorAction->setIconPath(QStringLiteral(":/icons/text_highlight_color.svg"));

    auto widthAction = [&](const char* name, const char* icon, int width) {
        Action* action = handler->createAction(QString::fromLatin1(name), actionText(name), none, this, trigger(QKeySequence()), {},
                                               listed, category);
        action->setIconPath(QString::fromLatin1(icon));
        action->setCheckable(true);
        // The lambda reads the three member pointers through this when it is triggered, not now,
        // so it does not matter that the later ones are still null while the first action is being
        // made. The new width applies from the next startStroke; a stroke already under way keeps
        // its own.
        connect(action, &QAction::triggered, this, [this, action, width] {
            lastPenWidth->set(width);
            checkOnly(action, {widthLargeAction, widthMediumAction, widthSmallAction});
        });
        return action;
    };
    widthLargeAction = widthAction("Pen width large", ":/icons/stroke_large.svg", 10);
    widthMediumAction = widthAction("Pen width medium", ":/icons/stroke_medium.svg", 5);
    widthSmallAction = widthAction("Pen width small", ":/icons/stroke_small.svg", 1);
    // Any stored width maps to a button: above 5 is large, above 1 up to 5 is medium, the rest
    // small. The default 5.0 checks medium, and a stored 7 checks large without being changed to
    // 10.
    const double width = lastPenWidth->get<double>();
    (width > 5 ? widthLargeAction : width > 1 ? widthMediumAction : widthSmallAction)->setChecked(true);

    auto styleAction = [&](const char* name, const char* display, const char* icon, Qt::Key key, int style) {
        Action* action = handler->createAction(QString::fromLatin1(name), actionText(display), actionText(name), this,
                                               trigger(QKeySequence(key)), {}, listed, category);
        action->setIconPath(QString::fromLatin1(icon));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action, style] {
            lastPenStyle->set(style);
            checkOnly(action, {styleSolidAction, styleDottedAction, styleArrowAction});
        });
        return action;
    };
    styleSolidAction = styleAction("Pen style solid", "Solid", ":/icons/stroke_style_solid.svg", Qt::Key_1, 0);
    styleDottedAction = styleAction("Pen style dotted", "Dotted", ":/icons/stroke_style_dotted.svg", Qt::Key_2, 1);
    styleArrowAction = styleAction("Pen style arrow", "Arrow", ":/icons/stroke_style_arrow.svg", Qt::Key_3, 2);
    // The list order must match the style numbers passed above, because the stored number is used
    // as an index.
    const QList<Action*> styles = {styleSolidAction, styleDottedAction, styleArrowAction};
    const int style = lastPenStyle->get<int>();
    // A stored number outside 0 to 2 leaves all three unchecked instead of indexing past the list.
    if (style >= 0 && style < styles.size())
        styles.at(style)->setChecked(true);

    // Only emits toggleDraw; the bar neither hides itself nor ends drawing mode here.
    cancelAction = handler->createAction(QStringLiteral("Cancel drawing"), actionText("Close"),
                                                 actionText("Cancel drawing"), this, [this] { emit toggleDraw(); },
                                                 trigger(Qt::Key_Escape), {}, listedEverywhere, category);
    cancelAction->setIconPath(QStringLiteral(":/ov/icons/close.svg"));

    // Keeps buttons and cursor in step with the tool in effect, including an eraser held by
    // modifier, and leaves penChosen alone so the pen can come back. While the bar is hidden
    // nothing is touched, so a state change cannot put a drawing cursor on the canvas.
    connect(erasingState, &ActionState::stateChanged, this, [this] {
        if (!isVisible())
            return;
        const bool erasing = erasingState->getState().toBool();
        checkOnly(erasing ? eraserAction : penAction, {penAction, eraserAction});
        updateCursor(erasing);
    });

    // The four continuous actions live on the canvas, where the pointer is.
    const ActionCondition notErasing(erasingState, false);
    // The two opposite conditions let drawAction and eraseAction share the plain left button:
    // erasingState decides which of them may start.
    const ActionCondition erasing(erasingState, true);
    drawAction = handler->createAction(QStringLiteral("Draw update"), actionText("Draw update"), view.canvasWidget(),
                                       continuous(0, Qt::LeftButton), notErasing, {}, category);
    straightAction = handler->createAction(QStringLiteral("Draw straight update"), actionText("Draw straight update"),
                                           view.canvasWidget(), continuous(Qt::SHIFT, Qt::LeftButton), notErasing, {}, category);
    // Both actions run the same handlers. drawBegin asks the handler which one is active to tell a
    // straight line from a freehand run.
    for (Action* action : {drawAction, straightAction}) {
        connect(action, &Action::continuousBegin, this, &DrawToolbar::drawBegin);
        connect(action, &Action::continuousUpdate, this, &DrawToolbar::drawUpdate);
        connect(action, &Action::continuousEnd, this, &DrawToolbar::drawEnd);
    }

    eraseAction = handler->createAction(QStringLiteral("Erase update"), actionText("Erase update"), view.canvasWidget(),
                                        continuous(0, Qt::LeftButton), erasing, {}, category);
    connect(eraseAction, &Action::continuousBegin, this, [this](QPointF pos, Action*) { eraseBegin(pos); });
    connect(eraseAction, &Action::continuousUpdate, this, &DrawToolbar::eraseUpdate);
    // With the control key held, the press arrives as control plus left button, so the eraser
    // needs this second binding besides the plain one.
    eraseAction->addBinding(continuous(Qt::CTRL, Qt::LeftButton));

    // Carries no erasing condition, so it can start while the pen is in effect. Control down sets
    // erasing, which in turn meets eraseAction's condition for the press that follows.
    eraseHoldAction = handler->createAction(QStringLiteral("Erase hold update"), actionText("Erase hold update"),
                                            view.canvasWidget(), continuous(Qt::CTRL, Qt::NoButton), {}, {}, category);
    connect(eraseHoldAction, &Action::continuousBegin, this, [this] { setErasing(true); });
    connect(eraseHoldAction, &Action::continuousEnd, this, [this](const Action::ContinuousUpdateData&, Action* next) {
        // Control down and then a press hands over to eraseAction, so erasing must stay on. If
        // control is released without a press, the pen returns, but only if it was the chosen
        // tool; a chosen eraser stays.
        if (next != eraseAction && penChosen)
            setErasing(false);
    });
    connect(eraseAction, &Action::continuousEnd, this,
            [this](const Action::ContinuousUpdateData& data, Action* next) {
                // Covers the last piece of the drag before the state can change. Releasing the
                // button with control still down hands back to eraseHoldAction and keeps erasing;
                // any other ending returns to a chosen pen.
                eraseUpdate(data);
                if (next != eraseHoldAction && penChosen)
                    setErasing(false);
            });

    // The toolbar's actions work only in drawing mode; while it is on, other
    // actions bound to the same input are held back.
    if (drawingState) {
        // Stays behind all the createAction calls, because the loop reaches only the actions that
        // are in the group at this moment.
        for (Action* action : handler->getActionsByGroup(Category))
            drawingState->addPossibleConflictAction(action);
        handler->addConditionToGroup(Category, ActionCondition(drawingState, true));
    }
}

void DrawToolbar::createButtons()
{
    addButton(penAction);
    addButton(eraserAction);
    colorButton = addButton(colorAction);
    // Earlier calls of showPenColor had no button to tint, so the stored colour is applied as soon
    // as colorButton is set.
    showPenColor(QColor(lastPenColor->get<QString>()));

    // Width and style are one button each, opening their three choices.
    auto multiButton = [this](const QList<Action*>& actions, const char* icon) {
        ToolbarButton* button = addButton(actions, ToolbarButton::PopupWithArrow);
        button->setUpdateFromActiveChild(false);
        button->setIconPath(QString::fromLatin1(icon));
        if (PopupWidget* menu = button->getOverflowMenu()) {
            for (ToolbarButton* child : menu->findChildren<ToolbarButton*>())
                child->setForceSquare(false);
        }
        button->setOverflowDirection(Qt::Vertical);
        return button;
    };
    ToolbarButton* widthButton =
        multiButton({widthLargeAction, widthMediumAction, widthSmallAction}, ":/icons/stroke_size.svg");
    ToolbarButton* styleButton =
        multiButton({styleSolidAction, styleDottedAction, styleArrowAction}, ":/icons/stroke_style.svg");
    // Captures the two buttons by value, since the local pointers are gone by the time the
    // translator runs it. The tooltips are finished strings with markup around the translated
    // text, so they have to be built again rather than translated in place.
    const auto retranslate = [widthButton, styleButton] {
        widthButton->setToolTip(QStringLiteral("<b>%1</b>").arg(toolbarText("Pen width").tr()));
        styleButton->setToolTip(QStringLiteral("<b>%1</b>").arg(toolbarText("Pen style").tr()));
    };
    retranslate();
    new Translator(this, retranslate);

    addButton(cancelAction);
}

void DrawToolbar::show(GraphicsDrawItem* item)
{
    // On a hidden bar the erasingState listener returns early, so the button checks and the cursor
    // are set by hand below.
    setErasing(false);
    if (eraserAction)
        checkOnly(penAction, {penAction, eraserAction});
    penChosen = true;
    view.setSvgCursor(DrawCursor, QTransform(), QPoint(6, 26));
    // A null item leaves itemId as it was. After hide() that is InvalidId, so the first press
    // creates a new drawing.
    if (item)
        itemId = item->getId();
    QWidget::show();
}

void DrawToolbar::hide()
{
    view.setSvgCursor(QString(), QTransform(), QPoint(0, 0));
    // Forgetting the drawing here is what makes the next show(nullptr) start a fresh one.
    itemId = GraphicsItem::InvalidId;
    if (colorSelector)
        colorSelector->close();
    QWidget::hide();
}

QRect DrawToolbar::parentBounds() const
{
    return layoutProvider ? layoutProvider->availableBottomBarRect(0) : Toolbar::parentBounds();
}

QRect DrawToolbar::trackBounds() const
{
    return parentBounds();
}

GraphicsDrawItem* DrawToolbar::getItemPtr() const
{
    // The item is looked up by id on every call, so no pointer to it is kept between events. The
    // cast turns an id that names another kind of item into null.
    if (itemId == GraphicsItem::InvalidId)
        return nullptr;
    return qobject_cast<GraphicsDrawItem*>(scene.getById(itemId));
}

void DrawToolbar::setErasing(bool erasing)
{
    if (erasingState)
        erasingState->setState(erasing);
}

void DrawToolbar::updateCursor(bool erasing)
{
    // The pen's nib and the eraser's edge sit at different places of their
    // pictures.
    if (erasing)
        view.setSvgCursor(EraseCursor, QTransform(), QPoint(8, 22));
    else
        view.setSvgCursor(DrawCursor, QTransform(), QPoint(5, 26));
}

void DrawToolbar::checkOnly(Action* checked, std::initializer_list<Action*> group)
{
    for (Action* action : group) {
        if (action)
            action->setChecked(action == checked);
    }
}

void DrawToolbar::showPenColor(const QColor& color)
{
    if (colorButton)
        colorButton->setIconPartColor(0, color);
}

QPointF DrawToolbar::mapToItem(GraphicsDrawItem* item, const QPointF& globalPos) const
{
    // Goes from global to canvas widget, then scene, then item. The floating-point mappings keep
    // fractions of a pixel, and mapFromItem walks the same chain backwards.
    return item->mapFromScene(view.mapToSceneF(view.canvasWidget()->mapFromGlobal(globalPos)));
}

QPointF DrawToolbar::mapFromItem(GraphicsDrawItem* item, const QPointF& itemPos) const
{
    return view.canvasWidget()->mapToGlobal(view.mapFromSceneF(item->mapToScene(itemPos)));
}

// ---------------------------------------------------------------- strokes

void DrawToolbar::drawBegin(QPointF globalPos, Action* previous)
{
    // Accepts a colour still being chosen before the press is handled, so that the new stroke can
    // read it from lastPenColor.
    if (colorSelector && colorSelector->isVisible())
        colorSelector->finishSelection();

    ActionHandler* handler = ActionHandler::instance;
    // The last test keeps a null active action from matching a null straightAction.
    lineMode = handler && handler->getActiveContinuousAction() == straightAction && straightAction ? LineStart : Free;

    const bool handOver = previous && (previous == drawAction || previous == straightAction);
    // On a hand-over the undo group and the item carry on from the previous action. Since basePath
    // then already has elements, addPoint does not call startStroke again, and the colour, width
    // and style stay as they were.
    if (handOver) {
        // Shift pressed or released mid-drag: the same stroke goes on from
        // where it got to.
        if (GraphicsDrawItem* item = getItemPtr())
            basePath = item->getCurrentStroke().path;
    } else {
        // Opened before the drawing is created, so that adding the drawing and its first stroke
        // fall into one undo step. If creation fails the group is open all the same, and drawEnd
        // closes it.
        commandHandler.beginGroup();
        groupOpen = true;
        if (!getItemPtr())
            createDrawing(globalPos);
    }
    addPoint(globalPos);
}

void DrawToolbar::createDrawing(const QPointF& globalPos)
{
    GraphicsItem* parent = view.getSelectedParent();
    auto* item = new GraphicsDrawItem();
    // The origin is the press point, the axes follow the screen and one item
    // unit is one screen pixel at the current zoom.
    const QTransform inverse = view.canvasWidget()->transform().inverted();
    const QPointF origin = view.mapToSceneF(view.canvasWidget()->mapFromGlobal(globalPos));
    // Only the linear part comes from the inverse view transform; the translation is replaced by
    // the press point. At zoom 2 the inverse has m11 = 0.5, so one item unit spans half a scene
    // unit, which the view draws as one pixel.
    item->setTransform(QTransform(inverse.m11(), inverse.m12(), inverse.m13(), inverse.m21(), inverse.m22(),
                                  inverse.m23(), origin.x(), origin.y(), inverse.m33()));

    Result<long long> stored = serializer.storeItem(item, GraphicsItem::InvalidId);
    // On failure the scene has not received the item yet, so it is deleted here. itemId stays
    // invalid, and addPoint then ignores the rest of the drag.
    if (stored.isError()) {
        delete item;
        Error error = stored.error();
        error.specify(adddrawerr);
        ToastHandler::ToastOptions options;
        options.closable = true;
        options.closeOnDetails = true;
        options.idleTimeout = 5000;
        toasts.queueToast(error, options);
        return;
    }
    // The id comes from storage and must be set before itemId copies it below, as getItemPtr finds
    // the drawing by that id.
    item->setId(stored.value());
    if (parent)
        item->move(item->orderValue(), parent);
    scene.addItem(item, true);
    itemId = item->getId();
    scene.updateSceneRect();
}

void DrawToolbar::drawUpdate(const Action::ContinuousUpdateData& data)
{
    addPoint(data.currentPos);
}

void DrawToolbar::addPoint(const QPointF& globalPos)
{
    // Null when creation failed or the drawing is no longer in the scene; the sample is then
    // dropped.
    GraphicsDrawItem* item = getItemPtr();
    if (!item)
        return;
    GraphicsDrawItem::Stroke& stroke = item->getCurrentStroke();
    QPointF q;

    // Straight lines never touch points, so the size test further down sees an empty run and does
    // no fitting.
    if (lineMode != Free) {
        q = mapToItem(item, globalPos);
        // The first sample only marks the start. For a new stroke it goes on to startStroke below;
        // after a hand-over the existing path is already the start.
        if (lineMode == LineStart) {
            lineMode = LineUndecided;
        } else {
            // The segment is anchored at the end of basePath, which does not move while the line
            // is being dragged.
            const QPointF last = basePath.elementCount() > 0
                                     ? QPointF(basePath.elementAt(basePath.elementCount() - 1))
                                     : stroke.point;
            if (lineMode == LineUndecided) {
                const QPointF d = globalPos - mapFromItem(item, last);
                // The distance is measured on screen, so zoom does not alter it. A move of (6, 4)
                // adds up to 10 and still waits; (7, 4) makes 11 and picks horizontal. A tie such
                // as (6, 6) goes to vertical. Once picked, the axis holds until this action ends.
                if (std::abs(d.x()) + std::abs(d.y()) <= LineDecisionDistance)
                    return;
                lineMode = std::abs(d.x()) > std::abs(d.y()) ? LineHorizontal : LineVertical;
            }
            // Starting again from basePath makes each move replace the segment instead of adding
            // another one behind it.
            stroke.path = basePath;
            if (lineMode == LineHorizontal)
                q.setY(last.y());
            else
                q.setX(last.x());
            // With both handles on the end point the cubic is a straight line, so the path is
            // extended by the same kind of element as in fitRun.
            stroke.path.cubicTo(q, q, q);
        }
    } else {
        // A repeated sample changes neither run nor path, so fitting and repainting are skipped.
        if (!appendSmoothedPoint(points, globalPos))
            return;
        // Takes the stored, smoothed sample rather than the raw pointer position, so the bounds
        // follow what is drawn.
        q = mapToItem(item, QPointF(points[points.size() - 2], points[points.size() - 1]));
    }

    // The vector holds two numbers per sample, so up to 4 means at most two samples; fitting
    // begins with the third.
    if (points.size() <= 4) {
        // An empty basePath marks a new stroke. Storing its first point makes the path non-empty,
        // so this branch runs once per stroke.
        if (basePath.elementCount() == 0) {
            startStroke(item, q);
            basePath = QPainterPath(q);
        }
    } else {
        fitRun(item);
    }

    growBounds(item, q);
    // A null rectangle repaints the whole item, as refitting may shift any part of the run.
    item->update(QRectF());
}

void DrawToolbar::startStroke(GraphicsDrawItem* item, const QPointF& itemPos)
{
    GraphicsDrawItem::Stroke& stroke = item->getCurrentStroke();
    // Item units per screen pixel, whatever the zoom and the item's scale.
    const QTransform t = scaleOf(item->sceneTransform()).inverted() * scaleOf(view.canvasWidget()->transform()).inverted();
    const double factor = std::hypot(t.m11(), t.m12());
    // With a pen of 5, an item scale of 0.5 and zoom 2, the factor is 2 * 0.5 = 1 and the width is
    // 5 units. At zoom 4 the factor is 0.5 and the width 2.5 units, which again shows as 5 pixels.
    // Width, colour and style are copied into the stroke, so later setting changes affect only
    // later strokes.
    stroke.width = std::min(MaxStrokeWidth, std::max(MinStrokeWidth, lastPenWidth->get<double>() * factor));
    stroke.color = QColor(lastPenColor->get<QString>());
    stroke.style = lastPenStyle->get<int>();
    stroke.point = itemPos;
    stroke.started = true;
}

void DrawToolbar::fitRun(GraphicsDrawItem* item)
{
    // The whole run is fitted anew, in screen pixels like the tolerance; the count passed is
    // samples, not numbers.
    const std::vector<CurveFit::Knot> knots = CurveFit::fitCubicCurve(points.data(), points.size() / 2, fitTolerance);
    // Screen to item coordinates in one affine map, taken from the same
    // conversions mapToItem makes and at this moment's view state.
    const QPointF o = mapToItem(item, QPointF(0, 0));
    const QPointF x = mapToItem(item, QPointF(1, 0)) - o;
    const QPointF y = mapToItem(item, QPointF(0, 1)) - o;
    // The images of the two unit vectors become the rows and the image of the origin the offset.
    // With o = (10, 20), x = (0.5, 0) and y = (0, 0.5), the screen point (4, 2) maps to (12, 21).
    const QTransform toItem(x.x(), x.y(), y.x(), y.y(), o.x(), o.y());

    // The new fit replaces the previous one because it is added to basePath, not to the current
    // path. The first knot gives only its outgoing handle: the curve starts where basePath ends.
    // Fewer than two knots leave basePath unchanged.
    QPainterPath path = basePath;
    for (std::size_t k = 1; k < knots.size(); ++k)
        path.cubicTo(toItem.map(knots[k - 1].outHandle), toItem.map(knots[k].inHandle), toItem.map(knots[k].point));
    item->getCurrentStroke().path = path;
}

void DrawToolbar::growBounds(GraphicsDrawItem* item, const QPointF& itemPos)
{
    const GraphicsDrawItem::Stroke& stroke = item->getCurrentStroke();
    const double w = stroke.width;
    // Reserves a full stroke width on each side of the sample: width 5 at (10, 10) covers 5 to 15
    // both ways. Uniting with the present rectangle means the bounds only grow during a stroke.
    QRectF r = item->boundingRect().united(QRectF(itemPos.x() - w, itemPos.y() - w, 2 * w, 2 * w));
    r = r.united(GraphicsDrawItem::strokeStyleExtraBounds(stroke));
    // Set only when it differs, so a sample inside the known bounds causes no geometry change.
    if (r != item->boundingRect())
        item->setBoundingRect(r);
}

bool DrawToolbar::appendSmoothedPoint(std::vector<double>& samples, const QPointF& globalPos) const
{
    samples.push_back(globalPos.x());
    samples.push_back(globalPos.y());
    const std::size_t n = samples.size();
    // The first sample has nothing to blend with and is kept exactly, so the stroke starts at the
    // press point.
    if (n == 2)
        return true;
    // The previous entry is the blended one, not the raw position the pointer had.
    const double px = samples[n - 4];
    const double py = samples[n - 3];
    if (fuzzyEqual(globalPos.x(), px) && fuzzyEqual(globalPos.y(), py)) {
        // Takes back the two numbers pushed above, leaving the run as it was before the call.
        samples.resize(n - 2);
        return false;
    }
    if (smoothing) {
        // Moves a fifth of the way at the default factor: from 100 with the pointer at 110 the
        // sample becomes 102, and another event at 110 gives 103.6. The line trails the pointer
        // and small jitter is damped.
        samples[n - 2] = smoothingFactor * globalPos.x() + (1 - smoothingFactor) * px;
        samples[n - 1] = smoothingFactor * globalPos.y() + (1 - smoothingFactor) * py;
    }
    return true;
}

void DrawToolbar::drawEnd(const Action::ContinuousUpdateData& data, Action* next)
{
    // The release position is added while lineMode is still valid, so the end of a straight line
    // keeps its axis.
    addPoint(data.currentPos);
    lineMode = Free;
    // The next run starts with an empty vector. On a hand-over the function returns with basePath
    // and the undo group intact, and drawBegin of the next action picks up the stroke.
    points.clear();
    if (next && (next == drawAction || next == straightAction))
        return;

    if (GraphicsDrawItem* item = getItemPtr()) {
        // The command is created while the item is unchanged and executed after endStroke;
        // eraseUpdate keeps the same order around eraseStroke.
        auto* command = commandHandler.create<DrawCommand>(item);
        item->endStroke();
        commandHandler.execute(command);
    }
    // Left filled, it would make the next press look like a continuation, and startStroke would be
    // skipped.
    basePath = QPainterPath();
    // The flag keeps begin and end paired: an end without a press of this toolbar closes no group.
    if (groupOpen) {
        groupOpen = false;
        commandHandler.endGroup();
    }
}

// ---------------------------------------------------------------- eraser

void DrawToolbar::eraseBegin(QPointF globalPos)
{
    if (colorSelector && colorSelector->isVisible())
        colorSelector->finishSelection();
    Action::ContinuousUpdateData data;
    // All three positions are equal, so a click without movement erases through a segment of zero
    // length.
    data.beginPos = data.previousPos = data.currentPos = globalPos;
    eraseUpdate(data);
}

void DrawToolbar::eraseUpdate(const Action::ContinuousUpdateData& data)
{
    const QPointF a = view.canvasWidget()->mapFromGlobal(data.previousPos);
    const QPointF b = view.canvasWidget()->mapFromGlobal(data.currentPos);
    auto round = [](double v) { return int(std::round(v)); };
    // QRect counts both corner pixels, so (10, 10) to (14, 10) is 5 wide and 1 high. Normalizing
    // handles drags to the left or upwards. A step of one pixel to the left gives width 0, which
    // is not negative and so may stay unswapped; the minimum of 1 keeps the query from being
    // empty.
    QRect r = QRect(QPoint(round(a.x()), round(a.y())), QPoint(round(b.x()), round(b.y()))).normalized();
    r.setWidth(std::max(1, r.width()));
    r.setHeight(std::max(1, r.height()));

    QList<GraphicsDrawItem*> drawings;
    // A coarse pass: the rectangle around a slanted segment also catches drawings the segment
    // misses, which the exact test below sorts out.
    for (GraphicsItem* item : view.items(r, Qt::IntersectsItemShape)) {
        if (auto* drawing = qobject_cast<GraphicsDrawItem*>(item))
            drawings.append(drawing);
    }
    // Leaves before a group is opened, so moving over empty canvas records nothing.
    if (drawings.isEmpty())
        return;

    commandHandler.beginGroup();
    const QPointF sceneA = view.mapToSceneF(a);
    const QPointF sceneB = view.mapToSceneF(b);
    for (GraphicsDrawItem* drawing : std::as_const(drawings)) {
        // The segment is mapped into each drawing's own coordinates, since every drawing has its
        // own transform. A negative index means that no stroke was crossed.
        const int index = drawing->strokeIntersectingLine(drawing->mapFromScene(sceneA), drawing->mapFromScene(sceneB));
        if (index < 0)
            continue;
        auto* command = commandHandler.create<DrawCommand>(drawing);
        drawing->eraseStroke(index);
        commandHandler.execute(command);
        // A drawing that lost its last stroke is deleted within the same group, so undoing brings
        // back both the item and the stroke.
        if (drawing->isEmpty())
            commandHandler.execute(commandHandler.create<DeleteCommand>(&scene, drawing));
    }
    commandHandler.endGroup();
}
