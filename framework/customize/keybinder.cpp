// The binding model of the key binder: groups of actions with one name, their
// binding rows, and the registry that finds bindings that can fire together.

#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"
#include "framework/actions/actiongroup.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/customize/keybinderfiltermodel.h"
#include "framework/customize/keybinderitemviewdelegate.h"
#include "framework/widgets/treeview.h"

#include <QDebug>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// One condition per action: when the action, its groups and the binding
// itself let the binding act.
QList<ActionCondition> combineConditions(const QList<Action*>& actions, const ActionBinding& binding)
{
    // Starts from the action's condition joined with the binding's, then adds two conditions for
    // each group the action is in. The result has the same length and order as the actions list:
    // two actions give two conditions, and no actions give an empty list.
    QList<ActionCondition> conditions;
    conditions.reserve(actions.size());
    for (Action* action : actions) {
        ActionCondition condition = action->getCondition() && binding.getCondition();
        for (ActionGroup* group : action->getGroups())
            condition = (condition && group->getCondition()) && group->getBindingsCondition();
        conditions.append(condition);
    }
    return conditions;
}

} // namespace

// Defined here and not in the header, because the unique_ptr members need the complete Setting
// type to delete it and the header only declares that type.
KeyBinder::BindingData::~BindingData() = default;

// Equality here means a clash. One conflicting pair of conditions is enough, so a key with two
// conditions against a key with three is settled after at most six comparisons. A key without
// conditions equals nothing, not even itself.
bool KeyBinder::BindingKey::operator==(const BindingKey& other) const
{
    if (binding != other.binding)
        return false;
    for (const ActionCondition& mine : conditions)
        for (const ActionCondition& theirs : other.conditions)
            if (mine.conflicts(theirs))
                return true;
    return false;
}

KeyBinder::KeyBinder(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The four columns are the name, the system global icon, the binding text and the button that
    // adds or removes an alias. createBindingData() fills them in that order, and the column
    // numbers in ensureView() depend on it.
    model = new QStandardItemModel(0, 4, this);

    ActionHandler* handler = ActionHandler::instance;
    // Without a handler the page still works as an empty one: setupActions() finds nothing to add
    // and bindingKeysState stays null.
    if (handler) {
        connect(handler, &ActionHandler::actionCreated, this, &KeyBinder::addAction);
        connect(handler, &ActionHandler::actionRemoved, this, &KeyBinder::removeAction);
        // While a capture field has the keys, no action may take them.
        bindingKeysState = handler->createActionState<ActionState>(QStringLiteral("Binding Keys"), false);
        handler->addConditionToGroup(QStringLiteral("All"), ActionCondition(bindingKeysState, false));
    }
    // Takes in the actions that exist already. Those made later arrive through the actionCreated
    // connection above.
    setupActions();

    // The window makes the rest of its actions after the binder; what is
    // stored for none of them is reported once they all exist.
    QMetaObject::invokeMethod(this, &KeyBinder::reportUnreadSettings, Qt::QueuedConnection);
}

void KeyBinder::ensureView()
{
    // Makes repeated calls free, so the getters in the header can call this each time.
    if (view)
        return;
    view = new TreeView(this, false);
    view->setAttribute(Qt::WA_MouseTracking);
    delegate = new KeyBinderItemViewDelegate(view);
    delegate->setUseFullColumn(2, true);
    delegate->setUseFullColumn(3, true);
    view->setItemDelegate(delegate);
    filterModel = new KeyBinderFilterModel(this);
    filterModel->setSourceModel(model);
    // Keeps a category or a primary row in the tree when just a row below it is accepted by the
    // filter.
    filterModel->setRecursiveFilteringEnabled(true);
    // With dynamic filtering off, a change of an item's data does not filter the rows again by
    // itself. Code that changes what should be visible has to ask for it, as createBindingData()
    // does with scheduleInvalidateModel().
    filterModel->setDynamicSortFilter(false);
    invalidateModel();
    // Must come before the section modes below: the header has no sections until the view has a
    // model, and setting the mode of a section that does not exist is an error in Qt.
    view->setModel(filterModel);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        view->header()->setSectionResizeMode(column, QHeaderView::Fixed);
    view->header()->setStretchLastSection(false);
    view->setColumnWidth(1, 40);
    view->setColumnWidth(2, 150);
    view->setColumnWidth(3, 40);
    // The categories, and the rows with aliases, open as they were added.
    view->expandAll();
    layout()->addWidget(view);
    itemViewStyleChanged();
    bindingColumnStale = true;
    // Qt does not show a child that is added to a parent already on screen, so the tree is shown
    // explicitly. A page that is still hidden shows it along with itself, and the stale flag keeps
    // the column width pending until then.
    if (isVisible()) {
        view->show();
        fitBindingColumn();
    }

    connect(delegate, &ItemViewDelegate::buttonPressed, this, &KeyBinder::buttonPressed);
}

// The model owns the items but not the rows they point to, so the rows are deleted here through
// their groups.
KeyBinder::~KeyBinder()
{
    for (const ActionsWithSameBindings& group : std::as_const(actions))
        qDeleteAll(group.bindingData);
}

// Walks the handler's lists and passes on the entries that are of type Action; plain QAction
// entries are skipped. The model is invalidated once at the end instead of per action.
void KeyBinder::setupActions()
{
    if (ActionHandler::instance) {
        const QMap<QString, QList<QAction*>> all = ActionHandler::instance->getActions();
        for (const QList<QAction*>& list : all)
            for (QAction* entry : list)
                if (auto* action = qobject_cast<Action*>(entry))
                    addAction(action);
    }
    invalidateModel();
}

// Puts an action into the group of its name, making the group and its rows for the first action of
// that name. After that the order matters: the rows must exist before the name is set, before
// their bindings are pushed into the action, and before those bindings are checked for clashes.
void KeyBinder::addAction(Action* action)
{
    if (!action || !(action->getActionFlags() & (Action::UserAction | Action::AllowSystemGlobal)))
        return;
    const QString name = action->getName();
    // Read before applyBindings() below overwrites binding 0 with that of the row; afterwards the
    // action's own default could no longer be told from a stored binding.
    const ActionBinding defaultBinding = action->getBinding(0);

    auto it = actions.find(name);
    if (it != actions.end()) {
        // A differing default is only reported. The rows keep the default of the first action,
        // while the action's own one is still kept in defaultBindings, where applyBindings() takes
        // its context from.
        if (!it->bindingData.isEmpty() && it->bindingData.first()->defaultBinding != defaultBinding)
            qWarning().noquote() << "KeyBinder: Binding '" + name
                                        + "' was already added to the keybinder but with another default "
                                          "binding. Make sure separate actions don't use the same name.";
        it->actions.append(action);
        it->defaultBindings.append(defaultBinding);
        // The new action adds a condition to each row, since a row holds one per action of its
        // group.
        for (BindingData* row : std::as_const(it->bindingData))
            row->conditions = combineConditions(it->actions, row->binding);
    } else {
        const BindingKey key{combineConditions({action}, defaultBinding), defaultBinding};
        // Looks for a clash between two defaults. If the other row merely has this binding because
        // the user chose it, its default differs and no warning is given here;
        // registerBindingsAndCheckConflicts() deals with that case.
        BindingData* other = findRegistered(key);
        if (other && other->defaultBinding == defaultBinding)
            qWarning().noquote() << "KeyBinder: Binding '" + name + "' (" + defaultBinding.toString()
                                        + ") conflicts with '" + other->name
                                        + "'. Make sure no default bindings are conflicting to avoid "
                                          "undefined behavior.";
        // In the map before its rows are made, so that reading their stored
        // values can see the group's actions.
        it = actions.insert(name, ActionsWithSameBindings{name, {action}, {defaultBinding}, {}});
        loadBindings(*it);
    }

    connect(action, &Action::metadataChanged, this, [this, action] { updateNameItem(action); });
    updateNameItem(action);
    // Limited to the new action, since the other actions of the group received these bindings when
    // they were added.
    applyBindings(*it, action);
    registerBindingsAndCheckConflicts(*it);
}

// Takes the action out of its group and drops the group with its rows once the last action has
// left. An action that was never added is ignored.
void KeyBinder::removeAction(Action* action)
{
    if (!action)
        return;
    auto it = actions.find(action->getName());
    if (it == actions.end())
        return;
    const int index = int(it->actions.indexOf(action));
    if (index < 0)
        return;
    // Both lists are indexed alike, and applyBindings() relies on that, so an entry leaves both at
    // the same index.
    it->actions.removeAt(index);
    it->defaultBindings.removeAt(index);
    // Ends the metadataChanged connection too, because its lambda was connected with this object
    // as context. Otherwise it could still be called with an action that has left the group.
    disconnect(action, nullptr, this, nullptr);
    if (!it->actions.isEmpty())
        return;

    // The stored values stay, so the rows come back with the action.
    const QList<BindingData*> rows = it->bindingData;
    // Goes backwards so that aliases are deleted before their primary: removing an alias still
    // changes the alias list of its primary. The group has no actions left by now, so no action
    // loses a binding here.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        removeBindingData(*row, false);
    actions.remove(action->getName());
}

// Writes to the primary row, which is the one that carries the group's name. Where several actions
// share the name, the last one to be added or changed decides the text and the tooltip.
void KeyBinder::updateNameItem(Action* action)
{
    const auto it = actions.constFind(action->getName());
    if (it == actions.constEnd() || it->bindingData.isEmpty())
        return;
    QStandardItem* item = it->bindingData.first()->nameItem;
    const QString text = action->getLongDisplayName().tr();
    item->setText(text);
    const QString description = action->getDescription().tr();
    // Both values go into one arg() call, so a "%1" inside the display name is not taken for a
    // place marker. An empty description clears the tooltip by storing an invalid QVariant.
    item->setData(description.isEmpty() ? QVariant()
                                        : QVariant(QStringLiteral("<b>%0</b><p>%1</p>").arg(text, description)),
                  Qt::ToolTipRole);
}

// Makes the row, its settings and its four cells, puts them in the model and then loads the stored
// binding. The first row of a group becomes the primary and later ones become its aliases. The row
// is appended to the group at the very end, so the group does not list it while it is being
// loaded.
KeyBinder::BindingData* KeyBinder::createBindingData(ActionsWithSameBindings& group, const ActionBinding& binding,
                                                     bool isDefault)
{
    auto* row = new BindingData;
    row->conditions = combineConditions(group.actions, binding);
    row->name = group.name;
    row->binding = binding;
    if (isDefault)
        row->defaultBinding = binding;
    // A row exists already, so this one is an alias and is linked to the first row in both
    // directions. removeBindingData() undoes the link.
    if (!group.bindingData.isEmpty()) {
        row->primary = group.bindingData.first();
        row->primary->aliases.append(row);
    }
    createBindingSettings(row);

    row->nameItem = new QStandardItem;
    row->globalItem = new QStandardItem;
    row->bindingItem = new QStandardItem(binding.toString());
    row->aliasItem = new QStandardItem;
    row->globalItem->setData(QStringLiteral(":/ov/icons/global.svg"), ItemViewDelegate::IconPathRole);
    row->globalItem->setData(true, ItemViewDelegate::HiddenRole);
    if (row->primary) {
        row->aliasItem->setData(QStringLiteral(":/ov/icons/minus.svg"), ItemViewDelegate::IconPathRole);
        row->aliasItem->setToolTip(tr("Remove alias"));
    } else {
        row->aliasItem->setData(QStringLiteral(":/ov/icons/plus.svg"), ItemViewDelegate::IconPathRole);
        row->aliasItem->setToolTip(tr("Add alias"));
    }
    const QList<QStandardItem*> cells{row->nameItem, row->globalItem, row->bindingItem, row->aliasItem};
    for (QStandardItem* cell : cells) {
        // Lets a click on whichever cell lead back to the row. The items hold a plain pointer, so
        // they must leave the model before the row is deleted.
        cell->setData(QVariant::fromValue(row), BindingDataRole);
        cell->setFlags(Qt::ItemIsEnabled);
    }

    if (row->primary) {
        // An alias is placed below its primary's name cell, while a primary is placed below its
        // category. From here on the model owns the cells, and the row's item pointers are
        // borrowed.
        row->primary->nameItem->appendRow(cells);
        if (view)
            view->expand(filterModel->mapFromSource(row->primary->nameItem->index()));
    } else {
        // Categories are keyed by source text, so the lookup does not depend on the language in
        // use. The first action of the group decides the category. addCategory() has to enter it
        // in the map, as the result is used below without a check.
        const TrString category = group.actions.isEmpty() ? TrString() : group.actions.first()->getCategory();
        if (!categories.contains(category.sourceText()))
            addCategory(category);
        categories.value(category.sourceText())->appendRow(cells);
    }

    // Has to wait until the settings and the cells exist. It can change row->binding, which is why
    // the test for an empty alias comes after it.
    loadBinding(row);
    if (row->primary && row->binding.isEmpty()) {
        row->nameItem->setData(true, EmptyAliasRole);
        scheduleInvalidateModel();
    }
    group.bindingData.append(row);
    return row;
}

// Removes a row from the actions, the registry, the model and its primary, then deletes it, so
// pointers to it held by a caller are invalid afterwards. The row must still be listed in its
// group if that group exists. With persist false the stored values stay for a later load.
void KeyBinder::removeBindingData(BindingData* row, bool persist)
{
    auto it = actions.find(row->name);
    int index = -1;
    if (it != actions.end()) {
        index = int(it->bindingData.indexOf(row));
        // Only actions whose bindings mirror the rows lose one.
        for (Action* action : std::as_const(it->actions)) {
            if (action->bindingCount() != it->bindingData.size())
                break;
            action->removeBinding(index);
        }
        it->bindingData.removeAt(index);
    }
    if (persist)
        removeBindingSettings(row);
    // The registry holds plain row pointers, and findRegistered() follows them, so the entries
    // must go before the row does.
    unregisterRow(row);
    if (row->primary)
        row->primary->aliases.removeOne(row);
    QStandardItem* parent = row->nameItem->parent() ? row->nameItem->parent() : model->invisibleRootItem();
    // Deletes the row's four cells, and for a primary also the alias rows below it in the model.
    parent->removeRow(row->nameItem->row());
    delete row;

    // Closes the gap in the numbering of the stored aliases. With a primary and three aliases,
    // removing index 1 moves the other two from 2 and 3 to 1 and 2, so renumbering starts at 1.
    // Without persist the stored numbers must stay as they are.
    if (persist && it != actions.end() && index >= 0)
        renumberAliases(*it, index);
}

// Copies row j of the group into binding j of its actions, or of one action if "only" is given.
// Bindings the action does not have yet are appended, which keeps the indexes of rows and bindings
// equal.
void KeyBinder::applyBindings(ActionsWithSameBindings& group, Action* only)
{
    for (int k = 0; k < group.actions.size(); ++k) {
        Action* action = group.actions.at(k);
        if (only && action != only)
            continue;
        for (int j = 0; j < group.bindingData.size(); ++j) {
            const BindingData* row = group.bindingData.at(j);
            // Each binding starts from the action's binding 0, which already holds row 0 when row
            // 1 is handled. If row 0 is system global and row 1 is not, the context has to be
            // reset from the action's default below, or row 1 could inherit the system-wide one.
            ActionBinding binding = action->getBinding(0);
            binding.setTriggersFromOther(row->binding);
            // Only a system-wide binding carries its context over; otherwise
            // each action keeps its own.
            if (row->binding.context != ActionBinding::SystemGlobalShortcut)
                binding.context = group.defaultBindings.at(k).context;
            if (j < action->bindingCount())
                action->setBinding(binding, j);
            else
                action->addBinding(binding);
        }
    }
}

// Enters the group's non-empty bindings in the registry and settles clashes on the way. It works
// on copies of the name and the row list, and a row pointer is looked up in the group before it is
// followed, because an earlier pass may have deleted that row.
void KeyBinder::registerBindingsAndCheckConflicts(ActionsWithSameBindings& group)
{
    const QString name = group.name;
    const QList<BindingData*> rows = group.bindingData;
    for (BindingData* row : rows) {
        // Unbinding below may remove rows of this group.
        const auto it = actions.constFind(name);
        if (it == actions.constEnd() || !it->bindingData.contains(row))
            continue;
        const BindingKey key{groupConditions(name, row->binding), row->binding};
        BindingData* other = findRegistered(key);
        // Finding the row itself just means that it was registered before; it is then registered
        // again below.
        if (other && other != row) {
            // Two defaults that clash are the application's own doing (its
            // warning came when the action was added); taking one away and
            // storing that would lose it for good. Both keep their defaults.
            if (row->binding == row->defaultBinding && other->binding == other->defaultBinding
                && other != row->primary)
                continue;
            // An alias may not repeat its primary's binding. The alias loses it, and unlike in the
            // clash with another group below, the change is saved.
            if (other == row->primary) {
                qWarning().noquote() << "KeyBinder: The default binding '" + row->binding.toString() + "' of '"
                                            + row->name + "' gives way to the binding of '" + other->name + "'.";
                unbind(row, true);
                continue;
            }
            // The editor never stores a clash: it unbinds the other action
            // first. A clash in the file was written by hand, and is read as
            // any other bad value is: the row that has the binding by default
            // keeps it, the stored one is not used, and the file is left as
            // it is.
            BindingData* stored = row->binding == row->defaultBinding ? other : row;
            // Say A has Ctrl+D by default, and B has Ctrl+E by default but Ctrl+D stored. If B is
            // added second, B is the row and falls back to Ctrl+E. If A is added second, B is the
            // other row, falls back just the same, and A is then registered. If neither is on its
            // default, the row at hand gives way.
            const BindingData* keeper = stored == row ? other : row;
            // Logged before the fallback, which overwrites the binding that the message quotes.
            qWarning().noquote() << "KeyBinder: The stored binding '" + stored->binding.toString() + "' of '"
                                        + stored->name + "' is already the binding of '" + keeper->name
                                        + "'; the default is kept.";
            fallBackToDefault(stored);
            // fallBackToDefault() has already registered the row under its new binding, so
            // registering the old key would be wrong.
            if (stored == row)
                continue;
        }
        if (!row->binding.isEmpty())
            registerBinding(key, row);
    }
}

void KeyBinder::fallBackToDefault(BindingData* row)
{
    // Comes first so that the search below cannot find the row's own entry and take its default
    // for occupied.
    unregisterRow(row);
    ActionBinding fallback = row->defaultBinding;
    if (!fallback.isValid() || findRegistered(BindingKey{row->conditions, fallback})) {
        // Its default is taken too (or it has none, as an alias): unbound
        // for this run.
        fallback = ActionBinding(QKeySequence(), row->binding.context, row->binding.type);
        // Only the keys and buttons are lost; context, type and blocking are carried over from the
        // binding that was given up.
        fallback.blocking = row->binding.isBlocking();
    }
    row->binding = fallback;
    if (!row->binding.isEmpty())
        registerBinding(BindingKey{row->conditions, row->binding}, row);
    else if (row->primary)
        setAliasHidden(row, true);
    updateBindingButtonText(row);
    auto group = actions.find(row->name);
    // Pushes the new binding into the actions, which were still using the rejected one.
    if (group != actions.end())
        applyBindings(*group);
}

// Returns the first registered row whose binding clashes with the key, or null. The text picks the
// bucket, and the full comparison then decides, because equal text does not make two bindings
// clash. An empty binding clashes with nothing.
KeyBinder::BindingData* KeyBinder::findRegistered(const BindingKey& key) const
{
    if (key.binding.isEmpty())
        return nullptr;
    const auto bucket = registeredBindings.constFind(key.binding.toString());
    if (bucket == registeredBindings.constEnd())
        return nullptr;
    // Groups gain conditions after their actions were added (the window's
    // "Loading" state comes after the canvas's actions): each row is
    // compared with its groups' conditions as they are now.
    for (const RegisteredBinding& entry : *bucket)
        if (BindingKey{groupConditions(entry.row->name, entry.key.binding), entry.key.binding} == key)
            return entry.row;
    return nullptr;
}


void KeyBinder::registerBinding(const BindingKey& key, BindingData* row)
{
    // Creates the bucket if this text is new. An entry with an equal key is handed to the given
    // row instead of being doubled, so registering a row again does not add a second entry.
    // Clashes with other rows must be settled before this call.
    QList<RegisteredBinding>& bucket = registeredBindings[key.binding.toString()];
    for (RegisteredBinding& entry : bucket) {
        if (entry.key == key) {
            entry.row = row;
            return;
        }
    }
    bucket.append({key, row});
}

// Searches the whole registry instead of the bucket for row->binding, so it works even if the
// row's binding changed after it was registered. Buckets left empty are erased.
void KeyBinder::unregisterRow(BindingData* row)
{
    for (auto bucket = registeredBindings.begin(); bucket != registeredBindings.end();) {
        bucket->removeIf([row](const RegisteredBinding& entry) { return entry.row == row; });
        if (bucket->isEmpty())
            bucket = registeredBindings.erase(bucket);
        else
            ++bucket;
    }
}

// Collects the names of the registered rows that clash with the key, sorted so that the order does
// not depend on when they were added. The asking group's own name can be among them, so a caller
// that wants only the others must take it out.
QStringList KeyBinder::checkBinding(const BindingKey& key, const ActionBinding& binding) const
{
    QStringList names;
    if (binding.isEmpty())
        return names;
    const auto bucket = registeredBindings.constFind(binding.toString());
    if (bucket != registeredBindings.constEnd())
        for (const RegisteredBinding& entry : *bucket)
            if (entry.key == key)
                names.append(entry.row->name);
    names.sort(Qt::CaseSensitive);
    return names;
}

// Asks for this action alone: the key has its one condition and not those of other actions with
// the same name.
QStringList KeyBinder::checkBinding(Action* action, const ActionBinding& binding) const
{
    return checkBinding(BindingKey{combineConditions({action}, binding), binding}, binding);
}

// An unknown name gives an empty list, and a key built from that clashes with nothing.
QList<ActionCondition> KeyBinder::groupConditions(const QString& name, const ActionBinding& binding) const
{
    return combineConditions(actions.value(name).actions, binding);
}

QString KeyBinder::keybindingsToJson() const
{
    // The source model, not the filtered view: a search on the page must
    // not shorten the dump.
    QJsonObject root;
    for (QStandardItem* categoryItem : categories) {
        QJsonObject category;
        // Visits just the primary rows. Aliases lie below the name cell of their primary and reach
        // the dump through the action's bindings further down.
        for (int row = 0; row < categoryItem->rowCount(); ++row) {
            const QStandardItem* item = categoryItem->child(row, 0);
            const auto* data = item ? item->data(BindingDataRole).value<BindingData*>() : nullptr;
            if (!data)
                continue;
            const ActionsWithSameBindings group = actions.value(data->name);
            if (group.actions.isEmpty())
                continue;

            TrString name;
            TrString description;
            QMap<QString, QString> menuPaths;
            for (const Action* action : group.actions) {
                // The first action that has a name or a description supplies it; the two may come
                // from different actions.
                if (name.isEmpty())
                    name = action->getLongDisplayName();
                if (description.isEmpty())
                    description = action->getDescription();
                // Merges the map into the others; for a key that occurs twice, the later action's
                // value wins.
                menuPaths.insert(action->getMenuPaths());
            }
            QJsonObject paths;
            for (auto it = menuPaths.cbegin(); it != menuPaths.cend(); ++it)
                paths.insert(it.key(), it.value());
            QJsonArray bindings;
            // The first action can speak for the group, since applyBindings() gives the actions
            // the same rows.
            for (const ActionBinding& binding : group.actions.first()->getBindings())
                bindings.append(binding.toString());

            QJsonObject entry;
            entry.insert(QStringLiteral("name"), name.isEmpty() ? QString() : name.tr());
            entry.insert(QStringLiteral("description"), description.isEmpty() ? QString() : description.tr());
            entry.insert(QStringLiteral("menuPaths"), paths);
            entry.insert(QStringLiteral("bindings"), bindings);
            // The key is the action's internal name, which stays the same in every language, while
            // the category above it is keyed by its displayed text.
            category.insert(group.actions.first()->getName(), entry);
        }
        root.insert(categoryItem->text(), category);
    }
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}
