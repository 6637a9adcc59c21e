#include "framework/customize/colorpickerbutton.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/colorpicking.h"
#include "framework/core/colorutils.h"
#include "framework/core/platformutils.h"
#include "framework/core/translator.h"
#include "framework/customize/colorpickportal.h"

#include <QCursor>
#include <QGuiApplication>
#include <QToolTip>
#include <QTransform>

namespace {

const QString cursorPath = QStringLiteral(":/ov/cursors/color_pick.svg");
// The eyedropper's tip, where the colour is read.
constexpr int hotSpotX = 4;
constexpr int hotSpotY = 27;

} // namespace

ColorPickerButton::ColorPickerButton(QWidget* parent)
    : IconButton(QStringLiteral(":/ov/icons/color_pick.svg"), parent)
{
    setCheckable(true);

    // Every dialog's button makes its own state and action under the same
    // names; the binding's context keeps each action to its own button.
    if (ActionHandler* handler = ActionHandler::instance) {
        visible = handler->createActionState<ActionState>(QStringLiteral("Color Picker Visible"), false);
        action = handler->createAction(
            QStringLiteral("Pick color update"), TrString(QStringLiteral("Action"), QStringLiteral("Pick color update")),
            this,
            ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                          ActionBinding::Continuous),
            ActionCondition(visible, true), Action::ActionFlags(),
            TrString(QStringLiteral("Action"), QStringLiteral("System")));
        connect(action, &Action::continuousBegin, this, [this](QPointF, Action*) { pickBegin(); });
        connect(action, &Action::continuousUpdate, this,
                [this](Action::ContinuousUpdateData data) { pickUpdate(data.currentPos); });
        connect(action, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData data, Action*) { pickEnd(data.currentPos); });
    }

    retranslate();
    new Translator(this, [this] { retranslate(); });
}

void ColorPickerButton::retranslate()
{
    setToolTip(tr("Click and hold down on the color picker button and drag to pick a color off the screen."));
}

void ColorPickerButton::showEvent(QShowEvent* event)
{
    if (visible)
        visible->setState(true);
    IconButton::showEvent(event);
}

void ColorPickerButton::hideEvent(QHideEvent* event)
{
    if (visible)
        visible->setState(false);
    // A drag in progress ends here: the registry sees that the condition of
    // the running action no longer holds.
    if (ActionHandler::instance)
        ActionHandler::instance->updateActiveContinuousAction();
    IconButton::hideEvent(event);
}

void ColorPickerButton::pickThroughDesktop()
{
    // The desktop's pick, where it offers one, reaches what this program
    // cannot: the person clicks the pixel once more, in the desktop's way.
    if (!portal) {
        portal = new ColorPickPortal(this);
        connect(portal, &ColorPickPortal::picked, this, [this](const QColor& color) {
            emit colorPicked(color);
            emit colorCommitted(color);
        });
        connect(portal, &ColorPickPortal::unavailable, this, &ColorPickerButton::showUnavailable);
    }
    portal->pick();
}

void ColorPickerButton::showUnavailable()
{
    // Said where the person looks, at the button they let go of.
    const QString text = tr("Picking a color outside Mirabo's windows is not available here: the desktop does not "
                            "let programs read the screen.");
    // Qt's own tip: it opens as a popup of this window, which a Wayland
    // compositor places beside it.
    QToolTip::showText(mapToGlobal(rect().bottomLeft()), text, this, QRect(), 8000);
    emit pickUnavailable(text);
}

void ColorPickerButton::pickBegin()
{
    picking = true;
    const QPixmap image = renderCursor(this, cursorPath, QTransform());
    QGuiApplication::setOverrideCursor(QCursor(image, hotSpotX, hotSpotY));
    setChecked(true);
    setFocus(Qt::TabFocusReason);
}

void ColorPickerButton::pickUpdate(QPointF pointer)
{
    // Read where the pointer is now where the window system says, not where
    // the action saw it last: the pointer may have moved on since. Where
    // nothing can be read the colour shown stays as it is.
    const QColor color = ColorPicking::colorAt(ColorPicking::pointerPosition(pointer), this);
    if (!color.isValid())
        return;
    emit colorPicked(color);
}

void ColorPickerButton::pickEnd(QPointF pointer)
{
    // Released where nothing can be read, the pick takes nothing there: the
    // colour shown stays what the drag last read, and the person learns why.
    const QColor color = ColorPicking::colorAt(ColorPicking::pointerPosition(pointer), this);
    if (color.isValid()) {
        emit colorPicked(color);
        emit colorCommitted(color);
    } else if (PlatformUtils::isWaylandSession()) {
        pickThroughDesktop();
    } else {
        showUnavailable();
    }
    if (picking) {
        picking = false;
        QGuiApplication::restoreOverrideCursor();
    }
    setChecked(false);
    clearFocus();
}
