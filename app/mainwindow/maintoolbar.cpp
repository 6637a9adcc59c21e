/*
 * Builds the tablet-mode button bar and keeps it in the slot the window layout reserves for it.
 * The set-up creates the bar first, then its actions and popups in the order the buttons are
 * added. Popups take their entries by action name, so the actions made here exist before the popup
 * that lists them. For placement, the layout handler's signal runs updatePosition, while
 * parentBounds supplies the slot in the coordinates of the bar's parent.
 */
#include "app/mainwindow/maintoolbar.h"

#include "app/commands/opacitydiscretecommand.h"
#include "app/mainwindow/mainwindow.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/applicationutils.h"
#include "app/view/graphicsview.h"
#include "app/toolbars/organizemenu.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/widgets/menuutils.h"
#include "framework/widgets/popupmenu.h"

#include <climits>

MainToolbar::MainToolbar(QWidget* parent, OverlayLayoutHandler* handler)
    : Toolbar(parent)
    , layoutHandler(handler)
{
    // The handler is optional: without one nothing is connected, and parentBounds answers with the
    // base class's bounds.
    if (layoutHandler)
        connect(layoutHandler, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);
}

QRect MainToolbar::parentBounds() const
{
    // The guarded pointer turns null when the handler is destroyed, so a bar that outlives it
    // falls back here instead of reading a dead object.
    if (!layoutHandler)
        return Toolbar::parentBounds();
    // The slot is measured in the canvas frame, which sits right of the
    // hierarchy panel when that is open; the bar lives beside the frame.
    const QPoint canvasPos = layoutHandler->currentLayout().canvasPos;
    // With canvasPos at (200, 0), a slot starting at x 100 in the canvas frame starts at x 300 for
    // the bar.
    return layoutHandler->availableBottomBarRect(OverlayLayoutHandler::MainToolbarIndex).translated(canvasPos);
}

namespace {

// Arguments stay apart from the text, so one source text such as "%0%" serves every percentage.
TrString actionText(const QString& text, QList<QVariant> arguments = {})
{
    return TrString(QStringLiteral("Action"), text, std::move(arguments));
}

} // namespace

void MainWindow::setupMainToolbar(ActionHandler* handler)
{
    // Tablet mode is fixed for the run: outside it, none of the toolbar's
    // actions or popups exist, so no list or palette offers them.
    if (!isTabletMode() || !handler)
        return;

    // The parent is the content widget rather than the canvas, which is why parentBounds has to
    // shift the slot by canvasPos.
    mainToolbar = new MainToolbar(frame.contentWidget, overlayLayoutHandler);
    mainToolbar->setName(QStringLiteral("mainToolbar"));
    mainToolbar->setAlignment(Qt::AlignBottom);
    mainToolbar->setFadeMode(Toolbar::OnIdle);

    // Returns the action that opens the popup, so that a caller can also put it in a group, as the
    // opacity button does.
    const auto addPopupButton = [this, handler](const char* title, const QList<QString>& names,
                                                const QString& icon) {
        Action* action = MenuUtils::createPopupMenu(this, *handler, actionText(QString::fromUtf8(title)), names).second;
        action->setIconPath(icon);
        mainToolbar->addButton(action);
        return action;
    };

    // A point outside every view: the paste falls back to the canvas centre
    // wherever the pointer is.
    Action* pasteCenter = handler->createAction(QStringLiteral("Paste Center"), actionText(QStringLiteral("Paste")),
                                                this, ActionBinding(ActionBinding::Trigger));
    connect(pasteCenter, &QAction::triggered, this, [this] { paste(QPointF(INT_MAX, INT_MAX)); });
    handler->addActionToGroup(QStringLiteral("Edit"), pasteCenter);
    addPopupButton("Show add popup menu",
                   {QStringLiteral("Load Images"), QStringLiteral("New Scene"), QStringLiteral("Paste Center")},
                   QStringLiteral(":/ov/icons/plus.svg"));

    Action* addNote = handler->createAction(QStringLiteral("Add Note"), actionText(QStringLiteral("Add note")), this,
                                            ActionBinding(ActionBinding::Trigger));
    // The view is looked up when the action fires, not captured now; it must exist by then, as
    // nothing here checks it.
    connect(addNote, &QAction::triggered, this, [this] { view->addNote(true); });
    addNote->setIconPath(QStringLiteral(":/icons/textfields.svg"));
    handler->addActionToGroup(QStringLiteral("Edit"), addNote);
    mainToolbar->addButton(addNote);

    const QString opacityIcon = QStringLiteral(":/icons/opacity.svg");
    QList<QString> opacityNames;
    for (const double value : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // The 'g' format drops trailing zeros: 0.25 gives "25" and 1.0 gives "100", which become
        // part of the action names.
        const QString percent = QString::number(value * 100, 'g', 17);
        // The name is completed at once through %1, giving "Set Opacity 25%", while both displayed
        // texts keep %0 for the TrString argument.
        Action* action = handler->createAction(QStringLiteral("Set Opacity %1%").arg(percent),
                                               actionText(QStringLiteral("%0%"), {percent}),
                                               actionText(QStringLiteral("Set opacity %0%"), {percent}), this,
                                               ActionBinding(ActionBinding::Trigger));
        // The value is captured by copy because the loop variable ends with each pass. The
        // selection is read on triggering, so the command gets the items selected at that moment.
        connect(action, &QAction::triggered, this, [this, value] {
            commandHandler->execute(commandHandler->create<OpacityDiscreteCommand>(scene->selectedItems(), value));
        });
        action->setIconPath(opacityIcon);
        handler->addActionToGroup(QStringLiteral("Edit"), action);
        handler->addActionToGroup(QStringLiteral("Selected Items Actions"), action);
        opacityNames.append(action->getName());
    }
    // This has to follow the loop, which fills the name list from 0 to 100 percent.
    Action* showOpacity = addPopupButton("Show opacity popup menu", opacityNames, opacityIcon);
    handler->addActionToGroup(QStringLiteral("Edit"), showOpacity);

    // The button finds the popup to open through the action's parent.
    auto* organizeMenu = new OrganizeMenu(this);
    Action* showOrganize = handler->createAction(QStringLiteral("Show organize menu"),
                                                 actionText(QStringLiteral("Show organize menu")), organizeMenu,
                                                 ActionBinding(ActionBinding::Trigger));
    showOrganize->setIconPath(QStringLiteral(":/icons/align_left.svg"));
    handler->addActionToGroup(QStringLiteral("Edit"), showOrganize);
    mainToolbar->addButton(showOrganize);

    // Unlike the opacity entries, these names belong to actions this function does not create, so
    // renaming one of them means changing it here too.
    addPopupButton("Show misc popup menu",
                   {QStringLiteral("Show Color Code"), QStringLiteral("Show Image Coordinate"),
                    QStringLiteral("Slideshow")},
                   QStringLiteral(":/ov/icons/arrow_up.svg"));
    addPopupButton("Show lock popup menu", {QStringLiteral("Lock Canvas"), QStringLiteral("Lock Window")},
                   QStringLiteral(":/icons/padlock.svg"));
}
