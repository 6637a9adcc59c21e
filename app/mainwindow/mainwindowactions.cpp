// The window's side of the action system: the conditions of the action
// groups, and every command the window offers under its name with its
// default chord, its condition and the slot it runs.

#include "mainwindow.h"

#include "app/loaders/imageexporter.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/applicationutils.h"
#include "app/view/graphicsview.h"
#include "app/view/scenestatusicon.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/frames/commandpalette.h"
#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorpreset.h"
#include "framework/frames/frame.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/progresswidget.h"

#include <QCursor>
#include <QFrame>

namespace {

// The flags given to every createAction call below. The recent files entry is the exception: it is
// a plain QAction and carries none of them.
constexpr Action::ActionFlags UserFlags = Action::UserAction | Action::AllowSystemGlobal;

// Builds a translatable text under the "Action" context with the English wording as its source.
// The result stays a TrString, so it can be resolved again with tr() later, as the recent files
// entry does. Use it for text the user reads, not for the names that identify actions and groups.
TrString actionText(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

// Wraps a key sequence as a binding of type Trigger. Most commands keep the window-wide default
// context. The palette and the help pass ApplicationShortcut, while copy and paste pass
// WidgetWithChildrenShortcut and are parented to the view and its container.
ActionBinding chord(const QKeySequence& keys, ActionBinding::ShortcutContext context = ActionBinding::WindowShortcut)
{
    return ActionBinding(keys, context, ActionBinding::Trigger);
}

// The window's states are registered with the action registry by name.
ActionState* findState(const QString& name)
{
    // Returns null when there is no registry or no state carries the name, so a state has to be a
    // direct child of the registry before setupActions() asks for it.
    if (!ActionHandler::instance)
        return nullptr;
    // The search filters by type and direct parentage only; the name is compared in the loop
    // through getName(), which need not equal the QObject object name.
    const QList<ActionState*> states = ActionHandler::instance->findChildren<ActionState*>(QString(),
                                                                                          Qt::FindDirectChildrenOnly);
    // Children are listed in the order they were added, so walking backwards picks the newest
    // state of that name. With two states both called "Missing Images", the one registered last is
    // returned.
    for (auto it = states.crbegin(); it != states.crend(); ++it)
        if ((*it)->getName() == name)
            return *it;
    return nullptr;
}

} // namespace

// Sets the group conditions, creates the commands, extends the actions the frame already owns and
// files actions into groups at the end. The states, the view, the progress widget and the frame
// are used directly here, so they must exist before the call. The lambdas reach the save handler,
// the exporter, the scene and the scene name through this, so those are read only when a command
// fires.
void MainWindow::setupActions()
{
    ActionHandler* handler = ActionHandler::instance;
    // Without a registry nothing is created: the action members and recentFilesMenu keep the
    // values they had before the call.
    if (!handler)
        return;

    // Group conditions: no edit and no scene-wide command while a load runs,
    // no command on items without items, none on the scene without a scene.
    handler->addConditionToGroup(QStringLiteral("Edit"), ActionCondition(loadingState, false));
    handler->addConditionToGroup(QStringLiteral("Scene Edit"), ActionCondition(loadingState, false));
    // A condition pairs a state with the value it must have. Here emptyState has to be false, so
    // the group is available only while the view holds items.
    handler->addConditionToGroup(QStringLiteral("Items Actions"), ActionCondition(view->emptyState(), false));
    handler->addConditionToGroup(QStringLiteral("Scene Actions"), ActionCondition(view->clearedState(), false));

    // Palette, dialogs, editing.
    Action* palette = handler->createAction(QStringLiteral("Command Palette"), actionText("Command palette"), this,
                                            chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                                  ActionBinding::ApplicationShortcut),
                                            {}, UserFlags);
    palette->setDescription(
        actionText("Show the command palette where you can search for and run all available commands."));
    // The palette is fetched when the command fires, not during setup, so this line does not need
    // it to exist yet.
    connect(palette, &QAction::triggered, this, [this] { getCommandPalette()->show(QString()); });

    // The mirror image of the "Edit" condition: this command requires loadingState to be true, so
    // Escape cancels only while a load runs. The action belongs to the progress widget, which also
    // receives the signal.
    Action* cancel = handler->createAction(QStringLiteral("Cancel Progress"), actionText("Cancel progress"),
                                           progressWidget, chord(QKeySequence(Qt::Key_Escape)),
                                           ActionCondition(loadingState, true), UserFlags);
    connect(cancel, &QAction::triggered, progressWidget, &ProgressWidget::cancel);

    // By default Qt swaps two modifiers on macOS: Qt::CTRL is the Command key and Qt::META the
    // Control key. This chord is therefore Control+H there, while the Qt::CTRL chords in this
    // function become Command chords.
    Action* help = handler->createAction(QStringLiteral("Help"), actionText("Help"), this, &MainWindow::showHelp,
                                         chord(QKeySequence(Qt::META | Qt::Key_H), ActionBinding::ApplicationShortcut),
                                         {}, UserFlags);
    help->setDescription(actionText("Open the help dialog."));

    // The binding has a type but no keys, so the command starts without a chord and is reached by
    // name or from a menu.
    Action* about = handler->createAction(QStringLiteral("About"), actionText("About"), this, &MainWindow::showAbout,
                                          ActionBinding(ActionBinding::Trigger), {}, UserFlags);
    // On macOS, Qt moves an action with this role into the application menu.
    about->setMenuRole(QAction::AboutRole);

    Action* hierarchy = handler->createAction(QStringLiteral("Hierarchy"), actionText("Hierarchy"), this,
                                              &MainWindow::toggleHierarchyFocused,
                                              chord(QKeySequence(Qt::CTRL | Qt::Key_J)), {}, UserFlags);
    hierarchy->setDescription(actionText("Show all items in the scene in a tree view."));

    // Undo and redo each follow their own state, and both are also filed under "Edit" and "Scene
    // Actions" at the end. Undo therefore depends on three things: canUndoState true, loadingState
    // false and clearedState false.
    Action* undoAction = handler->createAction(QStringLiteral("Undo"), actionText("Undo"), this, &MainWindow::undo,
                                               chord(QKeySequence(Qt::CTRL | Qt::Key_Z)),
                                               ActionCondition(canUndoState, true), UserFlags);
    Action* redoAction = handler->createAction(QStringLiteral("Redo"), actionText("Redo"), this, &MainWindow::redo,
                                               chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)),
                                               ActionCondition(canRedoState, true), UserFlags);

    // Bound to the view and its children rather than the whole window, which leaves Ctrl+C to
    // other widgets, such as a text field, while they have the focus.
    Action* copyAction = handler->createAction(QStringLiteral("Copy"), actionText("Copy"), view,
                                               chord(QKeySequence(Qt::CTRL | Qt::Key_C),
                                                     ActionBinding::WidgetWithChildrenShortcut),
                                               {}, UserFlags);
    copyAction->setDescription(actionText("Copy the current selection."));
    // triggered carries a checked flag. The lambda takes no parameter, so the flag is dropped and
    // cannot end up as an argument of copy().
    connect(copyAction, &QAction::triggered, view, [this] { copy(); });

    Action* cutAction = handler->createAction(QStringLiteral("Cut"), actionText("Cut"), this, &MainWindow::cut,
                                              chord(QKeySequence(Qt::CTRL | Qt::Key_X)), {}, UserFlags);
    cutAction->setDescription(actionText("Cut out the current selection."));

    pasteAction = handler->createAction(QStringLiteral("Paste"), actionText("Paste"), frame.viewContainer,
                                        chord(QKeySequence(Qt::CTRL | Qt::Key_V),
                                              ActionBinding::WidgetWithChildrenShortcut),
                                        {}, UserFlags);
    // Action::Other is the source that stands for a menu here. With any other source the position
    // comes from QCursor::pos(), which is in screen coordinates.
    connect(pasteAction, &QAction::triggered, frame.viewContainer, [this] {
        // From a menu the items go where the menu was opened; from a chord,
        // under the cursor.
        const QPointF position = pasteAction->getTriggerSource() == Action::Other ? lastCanvasMousePos
                                                                                  : QPointF(QCursor::pos());
        paste(position);
    });

    // Window modes and locks.
    mouseTransparentAction = handler->createAction(QStringLiteral("Transparent To Mouse"),
                                                   actionText("Transparent to mouse"), this,
                                                   chord(QKeySequence(Qt::CTRL | Qt::Key_T)), {}, UserFlags);
    mouseTransparentAction->setCheckable(true);
    mouseTransparentAction->setDescription(actionText(
        "Click through Mirabo, for tracing or matching pixel perfect designs. To exit this mode, make sure Mirabo "
        "has focus by clicking on it in the taskbar/dock before using the shortcut."));
    // Connected to triggered, not toggled: Qt emits triggered when the user activates the action,
    // but not when code calls setChecked(). The check mark can thus be brought in line with the
    // real mode without running the slot again. The same holds for the overlay action below.
    connect(mouseTransparentAction, &QAction::triggered, this, [this](bool checked) { setMouseTransparent(checked); });

    overlayAction = handler->createAction(QStringLiteral("Overlay Selection"), actionText("Overlay selection"), this,
                                          chord(QKeySequence(Qt::CTRL | Qt::Key_Y)), {}, UserFlags);
    overlayAction->setCheckable(true);
    overlayAction->setDescription(
        actionText("Every image will get an individual window and can be moved around separately. The background "
                   "will be gone and the images will float on their own."));
    connect(overlayAction, &QAction::triggered, this, [this](bool checked) { setOverlay(checked); });

    // A locked window must keep its size, so this needs the frame's lockedState to be false. Its
    // place in "Items Actions" adds the need for at least one item to fit.
    Action* resize = handler->createAction(QStringLiteral("Resize To Selection"), actionText("Resize to selection"),
                                           this, &MainWindow::resizeToSelection,
                                           chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)),
                                           ActionCondition(frame.lockedState(), false), UserFlags);
    resize->setDescription(
        actionText("Resize the Mirabo window to fit selected images. If nothing is selected, resizes the Mirabo "
                   "window to fit all images in the scene."));

    // Not available in overlay mode, where the images float in windows of their own.
    lockWindowAction = handler->createAction(QStringLiteral("Lock Window"), actionText("Lock window"), this,
                                             &MainWindow::setWindowLocked, chord(QKeySequence(Qt::CTRL | Qt::Key_W)),
                                             ActionCondition(overlayedState, false), UserFlags);
    lockWindowAction->setCheckable(true);
    lockWindowAction->setDescription(actionText("Lock the Mirabo window in place so it cannot be accidentally moved."));
    lockWindowAction->setIconPath(QStringLiteral(":/icons/lock_window.svg"));

    Action* newWindow = handler->createAction(QStringLiteral("New Window"), actionText("New window"), this,
                                              chord(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N)), {},
                                              UserFlags);
    newWindow->setDescription(actionText("Open a new Mirabo window."));
    connect(newWindow, &QAction::triggered, this, [this] { startNewInstance(getApplicationFilePath(), {}, false); });

    // Has no condition and is filed in none of the groups below, so the canvas can be locked or
    // unlocked during a load or on an empty scene.
    lockCanvasAction = handler->createAction(QStringLiteral("Lock Canvas"), actionText("Lock canvas"), this,
                                             &MainWindow::setCanvasLocked, chord(QKeySequence(Qt::CTRL | Qt::Key_R)),
                                             {}, UserFlags);
    lockCanvasAction->setCheckable(true);
    lockCanvasAction->setDescription(
        actionText("Lock everything on the canvas so items cannot be interacted with. Great when you don't want to "
                   "accidentally move things around."));
    lockCanvasAction->setIconPath(QStringLiteral(":/ov/icons/lock.svg"));

    // Files and scenes.
    relinkAction = handler->createAction(
        QStringLiteral("Relink Missing Images"), actionText("Relink missing images"), this,
        &MainWindow::relinkMissingImages, chord(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_R)),
        ActionCondition(findState(QStringLiteral("Missing Images")), true)
            && ActionCondition(findState(QStringLiteral("Images Loading")), false),
        UserFlags);
    // Both halves of the condition above must hold: images are missing and none are still loading,
    // since an image on its way is not yet known to be lost. The two states are looked up by name,
    // so renaming either one where it is registered breaks the match here.
    relinkAction->setDescription(actionText(
        "If Embed local images is disabled and images cannot be found on disk, a question mark will be displayed "
        "instead of the images. If images are moved or renamed, they can be relinked. Use this shortcut or "
        "double-click on an image to choose the new sources."));

    Action* save = handler->createAction(QStringLiteral("Save"), actionText("Save"), this,
                                         chord(QKeySequence(Qt::CTRL | Qt::Key_S)), {}, UserFlags);
    save->setDescription(actionText(
        "Save the changes in your current file. Opens the Save as dialog if your scene isn't saved yet."));
    connect(save, &QAction::triggered, this, [this] { saveLoadHandler->save(); });

    Action* saveAs = handler->createAction(QStringLiteral("Save As"), actionText("Save as"), this,
                                           chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)), {}, UserFlags);
    saveAs->setDescription(actionText("Save your scene as a .mrb file."));
    connect(saveAs, &QAction::triggered, this, [this] { saveLoadHandler->saveAs(); });

    // The export commands carry a second, longer text, because "Scene" or "All images" alone does
    // not tell the user that something is exported.
    Action* exportScene = handler->createAction(QStringLiteral("Scene"), actionText("Scene"), actionText("Export scene"),
                                                this, chord(QKeySequence(Qt::CTRL | Qt::Key_E)), {}, UserFlags);
    exportScene->setDescription(actionText("Export the canvas area as a single image to the chosen location."));
    // The empty item list asks for the whole scene. The scene name is read at the moment of the
    // export, so a name changed after setup is picked up.
    connect(exportScene, &QAction::triggered, this, [this] {
        imageExporter->exportSceneWithDialog({}, sceneName,
                                             TrString(QStringLiteral("MainWindow"), QStringLiteral("Export scene")));
    });

    Action* exportSelected = handler->createAction(
        QStringLiteral("Selected as Scene"), actionText("Selected as scene"), actionText("Export selected as scene"),
        this, chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)), {}, UserFlags);
    exportSelected->setDescription(
        actionText("Export the selected images as a single image to the chosen location."));
    // The selection is passed as it is, without adding the contents of groups. Since an empty list
    // is how the command above asks for the whole scene, this one relies on something being
    // selected.
    connect(exportSelected, &QAction::triggered, this, [this] {
        imageExporter->exportSceneWithDialog(
            scene->selectedItems(), sceneName,
            TrString(QStringLiteral("MainWindow"), QStringLiteral("Export selected as scene")));
    });

    Action* exportAll = handler->createAction(QStringLiteral("All Images"), actionText("All images"),
                                              actionText("Export all images"), this,
                                              chord(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)), {}, UserFlags);
    exportAll->setDescription(actionText("Export all images as separate images to the chosen location."));
    connect(exportAll, &QAction::triggered, this,
            [this] { imageExporter->exportImagesWithDialog(scene->items(), sceneName); });

    Action* exportImages = handler->createAction(
        QStringLiteral("Selected Images"), actionText("Selected images"), actionText("Export selected images"), this,
        chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)), {}, UserFlags);
    exportImages->setDescription(actionText("Export selected images as separate images to the chosen location."));
    // Goes through selectedImagesForExport(), because separate files need the single images inside
    // a selected group and not just the group.
    connect(exportImages, &QAction::triggered, this,
            [this] { imageExporter->exportImagesWithDialog(selectedImagesForExport(), sceneName); });

    // The registry name is "Load" while the user reads "Open". Lookups go by the name, so the
    // wording can change without touching them.
    Action* load = handler->createAction(QStringLiteral("Load"), actionText("Open"), this,
                                         chord(QKeySequence(Qt::CTRL | Qt::Key_L)), {}, UserFlags);
    load->setDescription(
        actionText("Browse the computer and navigate to a previously saved Mirabo file to open it."));
    connect(load, &QAction::triggered, this, [this] { saveLoadHandler->load(); });

    // The recent files fill this menu once there are any.
    recentFilesMenu = new ContextMenu(this);
    QAction* recentAction = recentFilesMenu->menuAction();
    recentAction->setEnabled(false);
    const TrString recentText = actionText("Open recent");
    recentAction->setText(recentText.tr());
    // This action comes from the menu and not from createAction(), so it is registered under a
    // name only, with no chord or condition. Its enabled flag has to be managed by hand, starting
    // with the line above that turns it off.
    handler->registerUnhandledAction(QStringLiteral("Load Recent"), recentAction);
    // A plain QAction stores a finished string, so its text must be set again when the language
    // changes. The lambda copies recentText because the local is gone by the time it runs.
    new Translator(recentAction, [recentAction, recentText] { recentAction->setText(recentText.tr()); });

    loadImagesAction = handler->createAction(QStringLiteral("Load Images"), actionText("Open images"), this,
                                             &MainWindow::loadImages, chord(QKeySequence(Qt::CTRL | Qt::Key_I)), {},
                                             UserFlags);
    loadImagesAction->setDescription(actionText("Browse to import images from your computer."));
    // Filed here rather than in the lists at the end; the effect is the same, and images cannot be
    // opened while a load runs.
    handler->addActionToGroup(QStringLiteral("Edit"), loadImagesAction);

    Action* newScene = handler->createAction(QStringLiteral("New Scene"), actionText("New scene"), this,
                                             &MainWindow::clearScene, chord(QKeySequence(Qt::CTRL | Qt::Key_K)),
                                             ActionCondition(loadedSceneState, true), UserFlags);
    newScene->setDescription(actionText("Reset the Mirabo canvas and clear any images. If there are images in the "
                                        "scene, an unsaved scene warning will pop up."));

    // One action per colour preset, on Alt and the digits from 1.
    if (ColorCustomizer* colors = frame.getColorCustomizer()) {
        // Stops at nine because the chord is computed as Key_1 + i: index 0 gives Alt+1 and index
        // 8 gives Alt+9, while index 9 would run past the digits to the colon key. With twelve
        // presets, the last three get no action. The count is read once, during setup.
        for (int i = 0; i < colors->presetCount() && i < 9; ++i) {
            const TrString presetName = colors->getPreset(i)->getName();
            // The name is built from the untranslated source text, so it stays the same in every
            // language: a preset "Dark" is registered as "Preset Dark". The visible text takes the
            // preset name as a TrString argument instead, so that both parts can be translated.
            Action* preset = handler->createAction(
                QStringLiteral("Preset %0").arg(presetName.sourceText()),
                TrString(QStringLiteral("Action"), QStringLiteral("Preset %0"), {QVariant::fromValue(presetName)}),
                this, chord(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i))), {}, UserFlags);
            preset->setDescription(TrString(QStringLiteral("Action"),
                                            QStringLiteral("Activate the color preset '%0' on the color settings page."),
                                            {QVariant::fromValue(presetName)}));
            // Captures the index by value, since the loop variable is gone when the action fires.
            connect(preset, &QAction::triggered, this, [this, i] { applyColorPreset(i); });
        }
    }

    Action* increaseOpacity = handler->createAction(
        QStringLiteral("Increase Master Opacity"), actionText("Increase application opacity"), this,
        &MainWindow::increaseMasterOpacity, chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)), {}, UserFlags);
    increaseOpacity->setDescription(actionText("Increase the transparency of the whole Mirabo application."));
    Action* decreaseOpacity = handler->createAction(
        QStringLiteral("Decrease Master Opacity"), actionText("Decrease application opacity"), this,
        &MainWindow::decreaseMasterOpacity, chord(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus)), {}, UserFlags);
    decreaseOpacity->setDescription(actionText("Decrease the transparency of the whole Mirabo application."));

    // The frame's own actions: no full screen while the images float.
    if (Action* maximize = frame.maximizeAction())
        maximize->setCondition(maximize->getCondition() && ActionCondition(overlayedState, false));
    // The frame has created these actions already, so only descriptions are added. Just above, the
    // full screen action gets its old condition joined with the overlay one; setting the new
    // condition alone would discard what the frame requires. An accessor may return null, and such
    // entries are skipped in the loop.
    const QList<QPair<Action*, const char*>> frameDescriptions = {
        {frame.maximizeAction(),
         "Mirabo will go fullscreen. Toggle off or move the window to go back to windowed mode."},
        {frame.minimizeAction(),
         "Minimize window to taskbar/dock. Click the icon in the taskbar/dock to restore the Mirabo window."},
        {frame.alwaysOnTopAction(),
         "When enabled, the Mirabo window will always stay on top of all other windows. Great for saving screen "
         "space!"},
        {frame.alwaysOnTopOfAction(), "Enable to make Mirabo show on top of a single application of your choice."},
        {frame.alwaysOnBottomAction(), "When enabled, the Mirabo window will stay below every other window."},
        {frame.closeAction(), "Exit the Mirabo application."},
        {frame.contextMenuAction(), "Press the shortcut buttons to open the menu containing all the tools."},
        {frame.moveAction(), "Move the Mirabo window by pressing the shortcut buttons while moving the cursor."},
        {frame.resizeAction(), "Grab a corner or side of the Mirabo window to resize the Mirabo window."},
    };
    for (const auto& [action, description] : frameDescriptions)
        if (action)
            action->setDescription(actionText(description));

    // Group memberships.
    const auto file = [handler](const char* group, std::initializer_list<Action*> actions) {
        // The group is an identifier and must match the names given to addConditionToGroup()
        // exactly, which is why it does not go through actionText(). One action may be filed under
        // several groups.
        for (Action* action : actions)
            handler->addActionToGroup(QString::fromUtf8(group), action);
    };
    // The memberships come last because the lists need the finished action pointers. A new command
    // that changes the scene belongs in "Edit" or "Scene Edit", otherwise it stays available
    // during a load.
    file("Edit", {undoAction, redoAction, copyAction, cutAction, pasteAction, relinkAction});
    file("Scene Edit", {save, saveAs, exportScene, exportSelected, exportAll, exportImages, load, newScene});
    // Unlike the other four groups, this one is given no condition in this function.
    file("Selected Items Actions", {copyAction, cutAction, exportSelected, exportImages});
    file("Items Actions", {exportAll, relinkAction, resize});
    file("Scene Actions", {hierarchy, undoAction, redoAction, exportScene});
}

// Returns the selected items followed by the contents of selected groups. With image A and group G
// selected, where G holds B and C and neither is picked, the result is A, G, B, C. If B is picked
// too, nothing is appended and C is left out. The group itself stays in the list, and an empty
// selection gives an empty list.
QList<GraphicsItem*> MainWindow::selectedImagesForExport() const
{
    QList<GraphicsItem*> items = scene->selectedItems();
    // The loop runs over a second list because appending to the one being iterated could
    // invalidate its iterators. QList shares its data until one side changes, so the copy costs
    // little when no group is selected.
    const QList<GraphicsItem*> selected = items;
    for (GraphicsItem* item : selected) {
        // A group stands for its whole content unless the user picked
        // particular children of it.
        if (qobject_cast<GraphicsGroupItem*>(item) && !item->childSelected())
            items.append(item->childItems(true));
    }
    return items;
}
