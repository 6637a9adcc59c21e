/*
 * Controls the animation of a set of images and shows the frames of the first one in a popup
 * strip. show() binds the bar to the images and hide() releases them; they are kept as plain
 * pointers, so hide() must run before one is deleted. The actions write to the images, while the
 * first image's signals bring its state back to the icon, the speed marks and the strip. Selection
 * in the strip runs both ways: playbackSelecting tells a row set by playback from one the user
 * chose. The widgets are made late, through ensureContent().
 */
#include "app/toolbars/playbacktoolbar.h"

#include "app/scene/graphicsimageitem.h"
#include "app/toolbars/framesmodel.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/colorutils.h"
#include "framework/core/trstring.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/spinbox.h"
#include "framework/widgets/toolbarbutton.h"
#include "framework/widgets/widgetfader.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QEasingCurve>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include <cmath>

namespace {

const QString Category = QStringLiteral("Playback");

TrString playbackText(const QString& text, QList<QVariant> arguments = {})
{
    return TrString(Category, text, std::move(arguments));
}

int roundHalfAway(double value)
{
    // std::round takes halves away from zero: 10.5 gives 11 and -10.5 gives -11.
    return int(std::round(value));
}

} // namespace

// Must stay in ascending order, since updateSpeedChecks marks the first entry that is not below
// the wanted speed. speedActions is filled from this list and shares its indexes.
const QList<double> PlaybackToolbar::Speeds = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

// ---- Frames popup ----------------------------------------------------------------

FramesPopupWidget::FramesPopupWidget(QWidget* parent, PlaybackToolbar* toolbar)
    : PopupWidget(parent, toolbar)
    , toolbar(toolbar)
{
}

void FramesPopupWidget::showEvent(QShowEvent* event)
{
    // The bar must not fade away under its open strip. hideEvent returns to OnIdle, the mode set
    // in the toolbar's constructor.
    toolbar->setFadeMode(Toolbar::None);
    PopupWidget::showEvent(event);
}

void FramesPopupWidget::hideEvent(QHideEvent* event)
{
    toolbar->setFadeMode(Toolbar::OnIdle);
    PopupWidget::hideEvent(event);
}

// ---- Frames strip --------------------------------------------------------------

FramesListView::FramesListView(QWidget* parent)
    : QListView(parent)
{
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    // Icon mode by itself would allow free movement and wrap the items; the explicit settings
    // around it keep one fixed row.
    setViewMode(QListView::IconMode);
    setWrapping(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragDropMode(QAbstractItemView::DragOnly);
    // The drag starts from mouseMoveEvent, only out of the selected frame;
    // Qt's own start would fight the kinetic scroll.
    setDragEnabled(false);

    // A drag with the left button scrolls the strip, so pressing, selecting and dragging a frame
    // out all have to share that button with the scroller.
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    scroller = QScroller::scroller(viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::AxisLockThreshold, 0.66);
    properties.setScrollMetric(QScrollerProperties::ScrollingCurve, QEasingCurve(QEasingCurve::OutExpo));
    properties.setScrollMetric(QScrollerProperties::DecelerationFactor, 0.05);
    properties.setScrollMetric(QScrollerProperties::MaximumVelocity, 0.635);
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.1);
    properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.1);
    // Without a delay the press reaches the view at once, so mousePressEvent can arm a drag and
    // stop the scroller before a scroll begins.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    properties.setScrollMetric(QScrollerProperties::MaximumClickThroughVelocity, 0);
    scroller->setScrollerProperties(properties);
}

QSize FramesListView::viewportSizeHint() const
{
    // Row 0 stands for all rows, as the frames share one size: five frames of 80 x 60 give 400 x
    // 60. Without rows there is nothing to measure.
    if (!model() || model()->rowCount() == 0)
        return QSize(0, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QSize row = itemDelegate()->sizeHint(option, model()->index(0, 0));
    return QSize(row.width() * model()->rowCount(), row.height());
}

QSize FramesListView::sizeHint() const
{
    QSize size = viewportSizeHint();
    // The scroll bar needs its own height only when the row does not fit: a view 300 wide with a
    // row of 400 asks for the row's height plus the bar's. The hint therefore depends on the
    // current width.
    if (width() < size.width())
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size;
}

QSize FramesListView::minimumSizeHint() const
{
    // The strip may shrink to the width of one frame but not in height, since it scrolls sideways
    // only.
    int rowWidth = 0;
    if (model() && model()->rowCount() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        rowWidth = itemDelegate()->sizeHint(option, model()->index(0, 0)).width();
    }
    return QSize(rowWidth, sizeHint().height());
}

void FramesListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a press on the frame already selected can become a drag; elsewhere the press is left to
    // the scroller. The scroller is stopped so that it does not move the strip under the armed
    // frame, and the position is kept for the drag's hot spot.
    if (index.isValid() && selectionModel()->isSelected(index)) {
        dragArmed = true;
        dragCancelled = false;
        pressPos = event->position().toPoint();
        scroller->stop();
    }
    QListView::mousePressEvent(event);
}

void FramesListView::mouseReleaseEvent(QMouseEvent* event)
{
    dragArmed = false;
    dragCancelled = false;
    QListView::mouseReleaseEvent(event);
}

void FramesListView::mouseMoveEvent(QMouseEvent* event)
{
    // The drag begins when the pointer leaves the view, so movement inside it can still change the
    // selection. dragCancelled is set when playback selects another row during the press:
    // startDrag takes the current index, which would no longer be the pressed frame.
    if (dragArmed && !dragCancelled && !rect().contains(event->position().toPoint()))
        startDrag(Qt::CopyAction);
    QListView::mouseMoveEvent(event);
}

void FramesListView::wheelEvent(QWheelEvent* event)
{
    QListView::wheelEvent(event);
    // Never on to the canvas, which would zoom.
    event->accept();
}

bool FramesListView::viewportEvent(QEvent* event)
{
    // ScrollPrepare goes straight to the scroll area, past the item view's own handling, which
    // would tie the selection to the scroller's state. Here the selection is left to
    // selectionCommand and selectFrameRow.
    if (event->type() == QEvent::ScrollPrepare)
        return QAbstractScrollArea::viewportEvent(event);
    return QAbstractItemView::viewportEvent(event);
}

QItemSelectionModel::SelectionFlags FramesListView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const
{
    // Leaving a selected frame alone lets a press and release on it pass without a new selection.
    // Calls that hand their flags to the selection model directly, as selectFrameRow does, do not
    // come through here.
    if (!index.isValid() || !event || selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    // A release or a key selects the frame. A move does so only while a press that began on the
    // selected frame is held, so the choice then follows the pointer along the strip.
    const QEvent::Type type = event->type();
    // A press alone selects nothing, so that it can start a kinetic scroll.
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress
        || (type == QEvent::MouseMove && dragArmed))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return QItemSelectionModel::NoUpdate;
}

void FramesListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The user's own navigation, and any scrolling while a drag is armed, keep the standard
    // behaviour.
    if (!playbackSelecting || dragArmed) {
        QListView::scrollTo(index, hint);
        return;
    }
    // Following playback: the current frame becomes the first visible one.
    if (!index.isValid() || index.parent().isValid() || index.column() != 0)
        return;
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    // A frame in full view needs no scrolling, only a repaint, so the strip stays still until
    // playback reaches a frame that is cut off or out of sight.
    if (hint == EnsureVisible && viewport()->rect().contains(rect)) {
        viewport()->update(rect);
        return;
    }
    // In a viewport 300 wide, a frame at left 320 moves the bar on by 320 and then starts at the
    // left edge. A frame 80 wide at left -50 has its right at 29, so the bar goes back by min(-50,
    // -271) = -271 and the frame ends at the right edge. The bar clamps to its range, so a jump
    // back to frame 0 stops at the start.
    QScrollBar* bar = horizontalScrollBar();
    if (rect.left() < 0)
        bar->setValue(bar->value() + qMin(rect.left(), rect.right() - viewport()->width()));
    else
        bar->setValue(bar->value() + rect.left());
}

QPixmap FramesListView::renderToPixmap(const QModelIndex& index, QRect* rect) const
{
    // The part of the frame inside the viewport, in viewport coordinates. It is also handed to the
    // caller, who needs its corner to place the hot spot; when it is empty the result is a null
    // pixmap.
    QRect area;
    const QRect row = visualRect(index);
    if (row.intersects(viewport()->rect()))
        area = row;
    area &= viewport()->rect();
    if (rect)
        *rect = area;
    if (area.isEmpty())
        return QPixmap();
    const qreal ratio = window() ? window()->devicePixelRatioF() : 1.0;
    // The pixmap is sized in device pixels: an area 80 wide at a ratio of 1.5 needs 120. With the
    // ratio set on it, painting goes on in view coordinates.
    QPixmap pixmap(std::lround(area.width() * ratio), std::lround(area.height() * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Moves the visible corner to the pixmap's origin. A frame at left 100 is painted at 0; one at
    // left -20 has its visible part start at 0, so it is painted at -20 and its hidden strip falls
    // outside.
    option.rect = row.translated(-area.topLeft());
    option.state |= QStyle::State_Selected;
    itemDelegateForIndex(index)->paint(&painter, option, index);
    return pixmap;
}

void FramesListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    auto* image = index.data(Qt::UserRole).value<GraphicsImageItem*>();
    if (!image)
        return;
    auto* data = new QMimeData;
    // The drag carries the image's current frame in full, not the thumbnail shown in the strip. It
    // matches the dragged row because choosing a row also makes it the image's current frame.
    data->setImageData(image->getCurrentFrameImage());
    QRect area;
    const QPixmap pixmap = renderToPixmap(index, &area);
    auto* drag = new QDrag(this);
    drag->setPixmap(pixmap);
    drag->setMimeData(data);
    // Keeps the pointer on the spot it pressed: a press at (130, 40) on an area starting at (100,
    // 0) gives (30, 40).
    drag->setHotSpot(pressPos - area.topLeft());
    // The view's default action wins if the drag supports it; otherwise copy is used.
    // mouseMoveEvent offers copy only.
    Qt::DropAction action = Qt::IgnoreAction;
    if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        action = defaultDropAction();
    else if ((supportedActions & Qt::CopyAction) && dragDropMode() != QAbstractItemView::InternalMove)
        action = Qt::CopyAction;
    drag->exec(supportedActions, action);
}

// ---- Frame painting --------------------------------------------------------------

FramesDelegate::FramesDelegate(QObject* parent, PlaybackToolbar* toolbar)
    : QStyledItemDelegate(parent)
    , toolbar(toolbar)
{
}

QSize FramesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QImage thumbnail = index.data(Qt::DecorationRole).value<QImage>();
    const int padding = toolbar->getFramePadding();
    // Padding counts on both sides: a 100 x 60 thumbnail with a padding of 4 takes 108 x 68.
    // paint() takes the same padding off again, so the image is drawn unscaled.
    return thumbnail.size() + QSize(2 * padding, 2 * padding);
}

void FramesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Kept before any change to the painter: the number is written in this colour, on a half
    // transparent label of its inverse, so that it stays readable over any frame.
    const QPen startPen = painter->pen();
    painter->save();

    const int padding = toolbar->getFramePadding();
    const QRectF r = QRectF(option.rect).adjusted(padding, padding, -padding, -padding);
    const double radius = toolbar->getFrameCornerRadius();

    QPainterPath rounded;
    rounded.addRoundedRect(r, radius, radius);
    painter->setClipPath(rounded);
    painter->drawImage(r.topLeft(), index.data(Qt::DecorationRole).value<QImage>());
    // Replaces the rounded clip. The outline below is centred on the rounded edge, and the old
    // clip would cut off its outer half.
    painter->setClipRect(option.rect);

    const QString number = index.data(Qt::DisplayRole).toString();
    // The bounding rectangle is relative to the text's baseline, so only its size matters here; it
    // grows by 3 on each side and is then moved into the frame's lower right corner.
    QRectF label = QRectF(option.fontMetrics.tightBoundingRect(number)).adjusted(-3, -3, 3, 3);
    label.moveBottomRight(r.bottomRight());
    QColor fill = invertColor(startPen.color());
    fill.setAlphaF(0.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(label, radius / 2, radius / 2);
    QFont font = painter->font();
    font.setPointSize(7);
    font.setWeight(QFont::Weight(700));
    painter->setFont(font);
    painter->setPen(startPen);
    painter->drawText(label, Qt::AlignCenter, number);

    QColor outline;
    double width = 0;
    // Selection outranks hovering, so a selected frame keeps its outline under the pointer. A
    // width of 0 means no outline.
    if (option.state & QStyle::State_Selected) {
        outline = toolbar->getFrameSelectedColor();
        width = 3;
    } else if (option.state & QStyle::State_MouseOver) {
        outline = toolbar->getFrameHoverColor();
        width = 2;
    }
    if (width > 0) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline, width));
        painter->drawRoundedRect(r, radius, radius);
    }
    painter->restore();
}

// ---- Toolbar -------------------------------------------------------------------

PlaybackToolbar::PlaybackToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider,
                                 const ActionCondition& playbackCondition, const ActionCondition& framesCondition)
    : Toolbar(parent, nullptr)
    , layoutProvider(layoutProvider)
{
    // Without an action handler the action pointers stay null and the speed list stays empty,
    // which is why the code that uses them tests for that first.
    if (ActionHandler* actions = ActionHandler::instance) {
        const TrString category = playbackText(QStringLiteral("Playback"));
        const Action::ActionFlags flags(Action::UserAction | Action::AllowSystemGlobal);
        const ActionBinding none(ActionBinding::Trigger);
        playPauseAction = actions->createAction(QStringLiteral("Toggle Playback"),
                                                playbackText(QStringLiteral("Play / Pause")), TrString(), this,
                                                none, ActionCondition(), flags, category);
        connect(playPauseAction, &QAction::triggered, this, &PlaybackToolbar::togglePlayback);
        stepForwardAction = actions->createAction(QStringLiteral("Step Playback Forward"),
                                                  playbackText(QStringLiteral("Next frame")), TrString(), this,
                                                  none, ActionCondition(), flags, category);
        stepForwardAction->setIconPath(QStringLiteral(":/icons/playback_next.svg"));
        connect(stepForwardAction, &QAction::triggered, this, [this] { stepPlayback(true); });
        stepBackAction = actions->createAction(QStringLiteral("Step Playback Backwards"),
                                               playbackText(QStringLiteral("Previous frame")), TrString(), this,
                                               none, ActionCondition(), flags, category);
        stepBackAction->setIconPath(QStringLiteral(":/icons/playback_prev.svg"));
        connect(stepBackAction, &QAction::triggered, this, [this] { stepPlayback(false); });
        for (double speed : Speeds) {
            // The 'g' format drops trailing zeros, so 1.0 becomes "1" and 0.25 stays "0.25", both
            // in the action's name and in its label.
            const QString text = QString::number(speed, 'g', 6);
            Action* action = actions->createAction(QStringLiteral("Playback Speed ") + text,
                                                   playbackText(QStringLiteral("x%0"), {text}), TrString(), this,
                                                   none, ActionCondition(), Action::ActionFlags(), category);
            action->setCheckable(true);
            action->setLongDisplayName(playbackText(QStringLiteral("Playback speed x%0"), {text}));
            action->setToolTip(playbackText(QStringLiteral("Playback speed x%0"), {text}));
            connect(action, &QAction::triggered, this, [this, speed] { setSpeed(speed); });
            speedActions.append(action);
        }
        framesAction = actions->createAction(QStringLiteral("Playback Frames"),
                                             playbackText(QStringLiteral("Show all frames")), TrString(), this, none,
                                             framesCondition, flags, category);
        framesAction->setIconPath(QStringLiteral(":/icons/playback_frames.svg"));
        connect(framesAction, &QAction::triggered, this, &PlaybackToolbar::toggleFrames);
        // The frame strip holds the action once it is made (createFramesStrip).
        copyAction = actions->createAction(
            QStringLiteral("Copy"), TrString(QStringLiteral("Action"), QStringLiteral("Copy")), TrString(), this,
            ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_C), ActionBinding::WidgetWithChildrenShortcut,
                          ActionBinding::Trigger),
            ActionCondition(), flags, category);
        connect(copyAction, &QAction::triggered, this, &PlaybackToolbar::copyFrame);
        actions->addConditionToGroup(Category, playbackCondition);
    }

    // Construction, after the actions.
    setFadeMode(Toolbar::OnIdle);
    // The fader runs only while the bar is shown for images: show() turns it on and hide() off
    // again.
    fader()->setEnabled(false);
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);

    updateIcon();
    // Only stored here; the strip and the buttons are made when show() or toggleFrames() asks for
    // the content.
    setContentBuilder([this] {
        createFramesStrip();
        createButtons();
    });
    // The strip does not exist at this first call, hence the tests for framesPopup and framesModel
    // in hide().
    hide();
}

void PlaybackToolbar::createFramesStrip()
{
    // The popup is a child of the bar's parent, not of the bar, so the destructor has to delete
    // it.
    framesPopup = new FramesPopupWidget(parentWidget(), this);
    framesView = new FramesListView(framesPopup);
    framesPopup->setCloseOnFocusOut(false);
    framesPopup->setObjectName(QStringLiteral("toolbarOverflow"));
    fader()->addNoFadeHoverWidget(framesPopup);
    // The common parent may delete the popup before the bar; the cleared pointer then keeps the
    // destructor and the visibility tests from touching it.
    connect(framesPopup, &QObject::destroyed, this, [this] { framesPopup = nullptr; });

    framesView->setMouseTracking(true);
    framesModel = new FramesModel(framesView);
    // Rows count from 0 but the text from 1. The delay arrives in milliseconds and delayText turns
    // it into seconds, which the "s" in the text stands for.
    framesModel->setToolTipText([](int frame, int delay) {
        return QStringLiteral("<b>%1:</b> %2<br><b>%3:</b> %4s")
            .arg(tr("Frame"), QString::number(frame + 1), tr("Delay"), delayText(delay));
    });
    // Frames of one animation share their size: the strip lays out any
    // number of rows without asking each for its thumbnail.
    framesView->setUniformItemSizes(true);
    framesView->setModel(framesModel);
    framesView->setItemDelegate(new FramesDelegate(framesView, this));
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would listen to the old one.
    connect(framesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { chooseFrame(selected); });
    framesPopup->setContentWidget(framesView);

    // Ctrl+C copies the frame while the strip has the focus.
    if (copyAction)
        copyAction->setParent(framesView);
}

void PlaybackToolbar::createButtons()
{
    // The order of the addButton calls is the order along the bar. An action that was not made
    // simply leaves its button out.
    ToolbarButton* speedButton = nullptr;
    if (!speedActions.isEmpty())
        speedButton = addButton(speedActions, ToolbarButton::Popup);
    if (stepBackAction) {
        ToolbarButton* back = addButton(stepBackAction);
        // Holding the button down keeps stepping once the delay of 500 ms has passed.
        back->setAutoRepeat(true);
        back->setAutoRepeatDelay(500);
    }
    ToolbarButton* playButton = nullptr;
    if (playPauseAction)
        playButton = addButton(playPauseAction);
    if (stepForwardAction) {
        ToolbarButton* forward = addButton(stepForwardAction);
        forward->setAutoRepeat(true);
        forward->setAutoRepeatDelay(500);
    }
    if (framesAction)
        framesButton = addButton(framesAction);
    // The speeds have no icon: their button and the buttons of its popup
    // show the speed as text, twice as wide as their icon neighbours (an
    // icon button sizes itself by its icon and would vanish).
    if (speedButton && playButton) {
        const QSize icon = playButton->sizeHint();
        QList<ToolbarButton*> speedButtons{speedButton};
        if (PopupWidget* speeds = speedButton->getOverflowMenu())
            speedButtons += speeds->findChildren<ToolbarButton*>();
        for (ToolbarButton* button : std::as_const(speedButtons)) {
            button->setForceSquare(false);
            // An icon button of 32 x 32 gives the speed buttons at least 64 x 32. They must stop
            // being square first, or the wider minimum would not fit their shape.
            button->setMinimumSize(QSize(2 * icon.width(), icon.height()));
        }
    }
}

PlaybackToolbar::~PlaybackToolbar()
{
    // Done while the bar is still whole, because the popup's hideEvent and the frame delegate call
    // back into it. Deleting a null pointer does nothing.
    delete framesPopup.data();
}

QMetaObject::Connection PlaybackToolbar::connectPlaybackUpdated(QObject* context,
                                                                std::function<void(QList<GraphicsImageItem*>)> handler)
{
    // Qt drops the connection when the context object or the bar is destroyed, so a handler may
    // use its context without disconnecting by hand.
    return connect(this, &PlaybackToolbar::playbackUpdated, context, std::move(handler));
}

QString PlaybackToolbar::delayText(int milliseconds)
{
    return SpinBox::formatValue(milliseconds / 1000.0, 4);
}

void PlaybackToolbar::show(const QList<GraphicsImageItem*>& images)
{
    // The content must exist before framesModel is used below. Unbinding next keeps a second call
    // from connecting twice; with an empty list the bar ends up bound to nothing.
    ensureContent();
    unbind();
    if (images.isEmpty())
        return;
    playbackItems = images;
    GraphicsImageItem* first = images.first();
    if (playPauseAction) {
        // Queued, so the icon is worked out after the code that changed the state has finished.
        // togglePlayback sets the images one after another, and a direct call would see only some
        // of them changed.
        bindings.append(connect(first, &GraphicsImageItem::playbackStateChanged, playPauseAction,
                                [this] { updateIcon(); }, Qt::QueuedConnection));
    }
    bindings.append(connect(first, &GraphicsImageItem::playbackSpeedChanged, this,
                            [this] { updateSpeedChecks(); }, Qt::QueuedConnection));
    // Direct, unlike the two above, so that the strip's row changes together with the frame.
    bindings.append(connect(first, &GraphicsImageItem::currentFrameChanged, this, &PlaybackToolbar::followFrame));
    updateIcon();
    updateSpeedChecks();
    // The rows belong to the images shown before; toggleFrames fills the model again when it finds
    // it empty.
    framesModel->clear();
    fader()->setEnabled(true);
    QWidget::show();
    updatePosition();
}

void PlaybackToolbar::hide()
{
    // Comes first, so that selection changes caused by clearing the model find no images and end
    // in chooseFrame's guard.
    unbind();
    // The strip's rows point at the images; once unbound nothing may reach
    // them, since an image may be deleted right after.
    if (framesPopup && framesPopup->isVisible())
        framesPopup->hide();
    if (framesModel)
        framesModel->clear();
    fader()->setEnabled(false);
    QWidget::hide();
}

void PlaybackToolbar::unbind()
{
    // Only the connections to the bound images are listed, so the bar's lasting connections, such
    // as those of its actions, stay in place.
    for (const QMetaObject::Connection& connection : std::as_const(bindings))
        disconnect(connection);
    bindings.clear();
    playbackItems.clear();
}

void PlaybackToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

QRect PlaybackToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}

QRect PlaybackToolbar::parentBounds() const
{
    return layoutProvider ? layoutProvider->availableOverlayRect() : Toolbar::parentBounds();
}

QRect PlaybackToolbar::reposition(const QRect& rect)
{
    const QRectF& t = trackRect;
    const int contentWidth = contentSize().width();
    const int m = getDropShadow();
    const int y0 = property("yOffset").toInt();

    // Below the images, else above them; when both overlap, below.
    const int x = roundHalfAway(t.x() + t.width() / 2 - contentWidth / 2.0);
    const QRect belowWanted(QPoint(x, roundHalfAway(t.y() + t.height() + y0 + 2 * m)), rect.size());
    const QRect below = Toolbar::reposition(belowWanted);
    if (!QRectF(below).intersects(t))
        return below;
    const QRect aboveWanted(QPoint(x, roundHalfAway(t.y() - (rect.height() + y0))), rect.size());
    const QRect above = Toolbar::reposition(aboveWanted);
    if (QRectF(above).intersects(t))
        return Toolbar::reposition(belowWanted);
    return above;
}

void PlaybackToolbar::togglePlayback()
{
    // One playing image is enough to pause them all, so a mixed set first comes to rest together;
    // only when none plays do all of them start.
    bool anyPlaying = false;
    for (GraphicsImageItem* image : std::as_const(playbackItems))
        anyPlaying = anyPlaying || image->getPlaybackState() == GraphicsImageItem::Playing;
    for (GraphicsImageItem* image : std::as_const(playbackItems))
        image->setPlaybackState(anyPlaying ? GraphicsImageItem::Paused : GraphicsImageItem::Playing);
    // An image whose animation is not loaded yet reports nothing: the icon
    // follows the toggle itself as well.
    updateIcon();
    emit playbackUpdated(playbackItems);
}

void PlaybackToolbar::stepPlayback(bool forward)
{
    for (GraphicsImageItem* image : std::as_const(playbackItems)) {
        // Paused before the step, so that a running animation does not move on from the frame
        // stepped to.
        image->setPlaybackState(GraphicsImageItem::Paused);
        image->stepFrame(forward);
    }
    emit playbackUpdated(playbackItems);
}

void PlaybackToolbar::setSpeed(double speed)
{
    for (GraphicsImageItem* image : std::as_const(playbackItems))
        image->setPlaybackSpeed(float(speed));
    // Also re-marks the action the trigger toggled off.
    updateSpeedChecks();
    emit playbackUpdated(playbackItems);
}

void PlaybackToolbar::updateIcon()
{
    if (!playPauseAction)
        return;
    // Uses the same test as togglePlayback, so the icon shows what the next press will do. With no
    // images it is the play icon.
    bool anyPlaying = false;
    for (GraphicsImageItem* image : std::as_const(playbackItems))
        anyPlaying = anyPlaying || image->getPlaybackState() == GraphicsImageItem::Playing;
    playPauseAction->setIconPath(anyPlaying ? QStringLiteral(":/icons/playback_pause.svg")
                                            : QStringLiteral(":/icons/playback_play.svg"));
}

void PlaybackToolbar::updateSpeedChecks()
{
    double common = -1.0;
    if (!playbackItems.isEmpty()) {
        // Images that disagree count as speed 1: with 0.5 and 2 the x1 entry is marked. Once set
        // to 1.0 the value stays there, whatever the remaining images have.
        common = playbackItems.first()->getPlaybackSpeed();
        for (GraphicsImageItem* image : std::as_const(playbackItems)) {
            if (image->getPlaybackSpeed() != float(common))
                common = 1.0;
        }
    }
    bool checked = false;
    for (int i = 0; i < speedActions.size(); ++i) {
        // Marks the first speed not below the wanted one, and no other: 1.1 marks x1.25, and
        // anything above 2 marks none. The listed speeds are multiples of 0.25, which a float
        // holds exactly, so each finds its own entry.
        const bool check = !checked && Speeds.at(i) >= common;
        speedActions.at(i)->setChecked(check);
        checked = checked || check;
    }
}

void PlaybackToolbar::selectFrameRow(int row)
{
    // setCurrentIndex reports the selection and scrolls the view before it returns, so the flag
    // has to enclose it. It makes chooseFrame ignore the change, without which every frame played
    // would pause the animation, and it makes scrollTo follow playback.
    framesView->playbackSelecting = true;
    framesView->dragCancelled = true;
    framesView->selectionModel()->setCurrentIndex(framesModel->index(row, 0), QItemSelectionModel::ClearAndSelect);
    framesView->playbackSelecting = false;
}

void PlaybackToolbar::followFrame(int frame)
{
    // Runs at every frame change of the first image. A hidden strip may have no rows and needs no
    // updates, since toggleFrames selects the current frame when it opens.
    if (!framesPopup || !framesPopup->isVisible())
        return;
    selectFrameRow(frame);
}

void PlaybackToolbar::chooseFrame(const QItemSelection& selected)
{
    // Besides changes made by playback, this skips those that only remove a selection, as happens
    // when the model is cleared.
    if (framesView->playbackSelecting || selected.indexes().isEmpty() || playbackItems.isEmpty())
        return;
    GraphicsImageItem* first = playbackItems.first();
    // The strip shows the first image alone, so only that image jumps to the frame and pauses,
    // while the signal still carries the whole set.
    first->setCurrentFrame(selected.indexes().first().row());
    first->setPlaybackState(GraphicsImageItem::Paused);
    emit playbackUpdated(playbackItems);
}

void PlaybackToolbar::toggleFrames()
{
    // The action can be triggered before the bar was ever shown, when the strip is not made yet.
    ensureContent();
    if (!framesPopup)
        return;
    if (framesPopup->isVisible()) {
        framesPopup->close();
        return;
    }
    if (playbackItems.isEmpty())
        return;
    GraphicsImageItem* first = playbackItems.first();
    // The rows are loaded at the first opening and kept until show() or hide() clears them. An
    // image that yields no rows opens no popup.
    if (framesModel->rowCount() == 0) {
        framesModel->setImage(first);
        if (framesModel->rowCount() == 0)
            return;
    }
    // Beside the bar, clear of its frame, not only of its row of buttons.
    framesPopup->popup(framesButton, this, PopupWidget::Down);
    framesView->setFocus();
    // Catches up with the frames that followFrame skipped while the strip was hidden.
    selectFrameRow(first->getCurrentFrame());
    // playbackSelecting is off again here, so scrollTo takes the standard route and centres the
    // frame.
    framesView->scrollTo(framesModel->index(first->getCurrentFrame(), 0), QAbstractItemView::PositionAtCenter);
}

void PlaybackToolbar::copyFrame()
{
    if (playbackItems.isEmpty())
        return;
    // Takes the full frame from the first image, so copying needs neither a selected row nor a
    // filled strip.
    QApplication::clipboard()->setImage(playbackItems.first()->getCurrentFrameImage(), QClipboard::Clipboard);
}
