// The scene files most recently saved or opened, newest first, as a fixed
// number of slots under "Open recent". Each slot is an action of its own; the
// first also answers the bindings of "Load Most Recent". The slots are kept in
// the settings, one key per slot, so that the list outlives the run.

#include "mainwindow.h"

#include "app/saveload/saveloadhandler.h"
#include "app/services/analyticshandler.h"
#include "app/services/confirmerrordialog.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "framework/frames/confirmbutton.h"
#include "framework/widgets/contextmenu.h"

#include <QDir>
#include <QFileInfo>

namespace mainwindowerrors {
extern const Error::Code missingloaderr;
} // namespace mainwindowerrors

namespace {

// Beyond this the list is no longer a list: every save would rewrite as
// many keys, and the menu would not fit on a screen.
constexpr int MaxRecentFiles = 20;

// The key of one slot, made for each read or write: the slots are not
// options of their own, and their number changes while the program runs.
std::unique_ptr<Setting> recentFileSetting(int index, const QString& group)
{
    return Setting::create(QStringLiteral("RecentFiles%0").arg(index), QVariant(QString()), Setting::Internal,
                           Setting::Sensitive, group);
}

} // namespace

void MainWindow::updateNumOfRecentLoadedFiles()
{
    // A hand-edited file can hold any number; a negative one would shrink an
    // empty list.
    const int wanted = numOfRecentFilesSetting ? numOfRecentFilesSetting->get().toInt() : 5;
    const int count = qBound(1, wanted, MaxRecentFiles);
    const QString group = frame.getSettingsGroup();

    while (recentFiles.size() > count) {
        recentFiles.removeLast();
        recentFileActions.takeLast()->deleteLater();
        recentFileSetting(int(recentFiles.size()), group)->remove();
    }

    ActionHandler* handler = ActionHandler::instance;
    for (int i = int(recentFiles.size()); i < count && handler; ++i) {
        const std::unique_ptr<Setting> slot = recentFileSetting(i, group);
        const QString path = slot->get().toString();
        recentFiles.append(path);

        if (recentFileStates.size() <= i)
            recentFileStates.append(
                handler->createActionState<ActionState>(QStringLiteral("Load Recent %0").arg(i), true));
        ActionState* state = recentFileStates.at(i);

        Action* action = handler->createAction(
            path, TrString(QString(), path), TrString(), this,
            ActionBinding(QKeySequence(), ActionBinding::WindowShortcut, ActionBinding::Trigger),
            ActionCondition(state, true, ActionCondition::Hide, ActionCondition::Equal), Action::ActionFlags());
        connect(action, &QAction::triggered, this, [this, i] { loadRecentFile(i); });
        handler->addActionToGroup(QStringLiteral("Scene Edit"), action);
        state->setState(!slot->isDefault());
        if (recentFilesMenu)
            recentFilesMenu->addAction(action);
        recentFileActions.append(action);
    }

    if (recentFilesMenu) {
        const bool anyPath = std::any_of(recentFiles.cbegin(), recentFiles.cend(),
                                         [](const QString& path) { return !path.isEmpty(); });
        recentFilesMenu->menuAction()->setEnabled(anyPath);
    }
}

void MainWindow::adjustRecentFiles(const QString& givenPath)
{
    // A path as typed on the command line ("../F/board.mrb") names the file
    // only from the folder it was typed in: kept as given, the entry would
    // stand beside the absolute one of the same file and, opened from
    // elsewhere, report the file missing.
    const QString path = givenPath.isEmpty() ? givenPath : QDir::cleanPath(QFileInfo(givenPath).absoluteFilePath());
    // The path's own entry goes first; only a new path takes a free slot, so
    // a hand-edited list with a gap before the path cannot show it twice.
    qsizetype removeAt = recentFiles.indexOf(path);
    if (removeAt < 0)
        removeAt = recentFiles.indexOf(QString());
    if (removeAt >= 0)
        recentFiles.removeAt(removeAt);
    recentFiles.prepend(path);
    // The list stays as long as the slots that show it.
    while (recentFiles.size() > recentFileActions.size())
        recentFiles.removeLast();
    updateRecentFileActions();
}

void MainWindow::removeRecentFile(const QString& path)
{
    if (!recentFiles.removeOne(path))
        return;
    recentFiles.append(QString());
    updateRecentFileActions();
}

void MainWindow::updateRecentFileActions()
{
    const QString group = frame.getSettingsGroup();
    for (int i = 0; i < recentFileActions.size(); ++i) {
        const QString path = recentFiles.value(i);
        Action* action = recentFileActions.at(i);
        action->setDisplayName(TrString(QString(), path));
        recentFileStates.at(i)->setState(!path.isEmpty());
        // The action is named after a path, which the statistics must not see.
        if (analyticsHandler)
            analyticsHandler->registerBlacklistedAction(action);
        recentFileSetting(i, group)->set(path);
    }
    setLoadMostRecentShortcut();
    if (recentFilesMenu)
        recentFilesMenu->menuAction()->setEnabled(!recentFiles.isEmpty());
}

void MainWindow::loadRecentFile(int recentIndex)
{
    const QString path = recentFiles.value(recentIndex);
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        saveLoadHandler->load(path);
        return;
    }

    ConfirmErrorDialog dialog(
        this, TrString(QStringLiteral("RemoveRecentDialog"), QStringLiteral("Could not open file")),
        {ConfirmButton(TrString(QStringLiteral("MainWindow"), QStringLiteral("Remove from list")), QDialog::Accepted,
                       ConfirmButton::Primary),
         ConfirmButton(TrString(QStringLiteral("MainWindow"), QStringLiteral("Keep")), QDialog::Rejected,
                       ConfirmButton::Normal)});
    const int result = dialog.execError(tr("Do you want to remove it from the list of recent files?"),
                                        Error(mainwindowerrors::missingloaderr, {path}),
                                        missingRecentFileWarning.get());
    if (result == QDialog::Accepted)
        removeRecentFile(path);
}

void MainWindow::loadMostRecentFile()
{
    if (!recentFiles.isEmpty())
        loadRecentFile(0);
}

void MainWindow::setLoadMostRecentShortcut()
{
    if (recentFileActions.isEmpty())
        return;
    for (Action* action : std::as_const(recentFileActions)) {
        action->setBinding(ActionBinding(ActionBinding::Trigger), 0);
        while (action->bindingCount() > 1)
            action->removeBinding(action->bindingCount() - 1);
    }
    if (!loadMostRecentAction)
        return;

    // The holder's own bindings fire nothing; the copies on the first slot
    // trigger it.
    Action* first = recentFileActions.first();
    const QList<ActionBinding> bindings = loadMostRecentAction->getBindings();
    for (int k = 0; k < bindings.size(); ++k) {
        ActionBinding binding = bindings.at(k);
        binding.type = ActionBinding::Trigger;
        if (k == first->bindingCount())
            first->addBinding(binding);
        else
            first->setBinding(binding, k);
    }
}
