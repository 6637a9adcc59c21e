// The last stretch of the window's set-up: the frame's filter, the default
// binding aliases, the hints for blocked input, the window mode chosen for
// start-up and the two lock settings.

#include "mainwindow.h"

#include "app/view/graphicsview.h"
#include "app/view/viewsettings.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/customize/keybinder.h"

void MainWindow::setupLastStates()
{
    connectOverlayRelayout();

    // While the window is resized by an edge, the canvas keeps the part of
    // the scene that was visible when the resize began.
    if (Action* resize = frame.resizeAction()) {
        connect(resize, &Action::continuousBegin, this, [this] {
            const QRectF viewport(0, 0, view->viewport()->width(), view->viewport()->height());
            view->setPreResizeSceneRect(view->mapToSceneF(viewport));
        });
        connect(resize, &Action::continuousEnd, this, [this] { view->setPreResizeSceneRect(QRectF()); });
    }

    frame.installEventFilter(this);

    numOfRecentFilesSetting = Setting::create(
        QStringLiteral("NumOfRecentFiles"), 5, Setting::UserOption, Setting::NotSensitive, frame.getSettingsGroup(),
        {{QStringLiteral("label"), QVariant::fromValue(TrString(QStringLiteral("Setting"),
                                                                QStringLiteral("Number of recent opened files")))},
         {QStringLiteral("description"),
          QVariant::fromValue(TrString(QStringLiteral("Setting"),
                                       QStringLiteral("Set the number of recently opened files under Open > Open "
                                                      "recent... in the right click menu.")))},
         {QStringLiteral("min"), 1},
         {QStringLiteral("max"), 20}});
    updateNumOfRecentLoadedFiles();
    createSettingsUi();

    // A holder of bindings only: the user rebinds it in the key binder, and
    // the first recent file answers what it holds.
    if (ActionHandler* handler = ActionHandler::instance) {
        loadMostRecentAction.reset(handler->createAction(
            QStringLiteral("Load Most Recent"), TrString(QStringLiteral("Action"), QStringLiteral("Open most recent")),
            nullptr,
            ActionBinding(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), ActionBinding::WindowShortcut,
                          ActionBinding::NoType),
            ActionCondition(), Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal)));
        loadMostRecentAction->setDescription(
            TrString(QStringLiteral("Action"), QStringLiteral("Open the most recently opened Mirabo file.")));
        connect(loadMostRecentAction.get(), &Action::bindingsChanged, this, &MainWindow::setLoadMostRecentShortcut);
        handler->addActionToGroup(QStringLiteral("Edit"), loadMostRecentAction.get());
        setLoadMostRecentShortcut();
    }

    // Further default chords the key binder lists beside the actions' own.
    if (keyBinder) {
        if (Action* pan = view->getPanAction()) {
            ActionBinding middleButton = pan->getBinding(0);
            middleButton.sequence = QKeySequence();
            middleButton.buttons = Qt::MiddleButton;
            keyBinder->addDefaultAlias(pan, middleButton);
        }
        // Plus needs Shift on most layouts; Equal is the key under it.
        if (Action* increase = findWindowAction(QStringLiteral("Increase Master Opacity")))
            keyBinder->addDefaultAlias(increase, ActionBinding(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal),
                                                               ActionBinding::WindowShortcut, ActionBinding::Trigger));
    }

    // Input the window lock alone holds back says why; in overlay mode the
    // window is locked by the mode, and a second reason would mislead.
    connect(frame.lockedState(), &ActionState::blockedAction, this, [this](const QList<ActionState*>& reasons) {
        if (reasons.size() != 1 || (overlayedState && overlayedState->compare(true)))
            return;
        frame.showPopupLabel(QStringLiteral("Window"), tr("Window locked"),
                             lockWindowAction ? lockWindowAction->getShortcutString() : QString(),
                             QStringLiteral(":/ov/icons/lock.svg"), 2000);
    });
    connect(view->lockedState(), &ActionState::blockedAction, this, [this] { allowSceneEdits(); });

    // The window mode chosen for start-up; overlay mode waits for the show.
    if (defaultWindowMode && !defaultWindowMode->isDefault()) {
        int mode = defaultWindowMode->get().toInt();
        if (mode == LastMode) {
            bool ok = false;
            mode = lastWindowMode ? lastWindowMode->get().toInt(&ok) : Normal;
            if (!ok)
                mode = Normal;
        }
        if (mode == MouseTransparent || mode == MouseTransparentOverlay)
            setMouseTransparent(true, true);
        if (mode == Overlay || mode == MouseTransparentOverlay)
            setOverlay(true, true);
    }

    // The two locks, kept between runs. Their handlers are connected before
    // the stored values are read, so that a stored lock applies now.
    windowLockedSetting = std::make_unique<Setting>();
    connect(windowLockedSetting.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { applyWindowLocked(value.toBool()); });
    windowLockedSetting->init(QStringLiteral("WindowLocked"), false, Setting::UserOption, Setting::NotSensitive,
                              frame.getSettingsGroup());

    canvasLockedOwner = std::make_unique<Setting>();
    canvasLockedSetting = canvasLockedOwner.get();
    connect(canvasLockedSetting, &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { applyCanvasLocked(value.toBool()); });
    ViewSettings::canvasLocked().init(*canvasLockedSetting);

    updateSceneLockState();
}
