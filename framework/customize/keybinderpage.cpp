// The key binder as a page: categories and rows in the tree, the search,
// the guard that keeps actions from firing while keys are captured, clicks
// on the cells, and the deferred re-sort and reload.

#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/translator.h"
#include "framework/customize/keybinderfiltermodel.h"
#include "framework/customize/keybinderitemviewdelegate.h"
#include "framework/customize/mousebuttonedit.h"
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QSet>
#include <QStandardItemModel>

#include <algorithm>
#include <vector>

void KeyBinder::addCategory(const TrString& category)
{
    auto* item = new QStandardItem(category.tr());
    item->setFlags(Qt::ItemIsEnabled);
    model->appendRow(item);
    categories.insert(category.sourceText(), item);
    if (view)
        view->expand(filterModel->mapFromSource(item->index()));
    new Translator(this, [item, category] { item->setText(category.tr()); });
}

void KeyBinder::updateBindingButtonText(BindingData* row)
{
    const bool unboundPrimary = row->binding.isEmpty() && !row->primary;
    const QString text = unboundPrimary ? QStringLiteral("...") : row->binding.toString();
    row->bindingItem->setText(text);
    // Measured when the page is next looked at: at start every row passes
    // here, long before anyone sees the page.
    bindingColumnStale = true;
    if (isVisible())
        fitBindingColumn();
    const bool global = row->binding.context == ActionBinding::SystemGlobalShortcut;
    row->globalItem->setData(!global, ItemViewDelegate::HiddenRole);
    row->globalItem->setToolTip(global ? tr("System global shortcut.") : QString());
}

void KeyBinder::fitBindingColumn() const
{
    if (!bindingColumnStale || !view)
        return;
    bindingColumnStale = false;
    // The binding buttons fill a column of fixed width; a long binding ("Left
    // MB + Ctrl+Alt+Shift+F9") widens it rather than losing both its ends.
    // The button is inset from its cell by its padding and keeps as much
    // room around its text.
    const QFontMetrics metrics = view->fontMetrics();
    int widest = view->columnWidth(2);
    for (const ActionsWithSameBindings& group : actions)
        for (const BindingData* row : group.bindingData)
            widest = std::max(widest, metrics.horizontalAdvance(row->bindingItem->text())
                                          + 4 * getButtonPadding().width() + getColumnSpacing());
    if (widest > view->columnWidth(2))
        view->setColumnWidth(2, widest);
}

void KeyBinder::showEvent(QShowEvent* event)
{
    ensureView();
    fitBindingColumn();
    QWidget::showEvent(event);
}

QString KeyBinder::getDisplayName(const QString& name) const
{
    const auto group = actions.constFind(name);
    if (group == actions.constEnd() || group->actions.isEmpty())
        return name;
    return group->actions.first()->getLongDisplayName().tr();
}

bool KeyBinder::filter(const QString& text, CustomizeWindowTab::FilterOptions options)
{
    ensureView();
    filterText = text;
    filterOptions = options;
    for (auto category = categories.cbegin(); category != categories.cend(); ++category) {
        QStandardItem* categoryItem = category.value();
        bool categoryMatches = false;
        for (int index = 0; index < categoryItem->rowCount(); ++index) {
            QStandardItem* nameItem = categoryItem->child(index, 0);
            QVariant highlight;
            bool matches = true;
            if (!text.isEmpty()) {
                // Overlapping hits count, so "aa" in "aaa" marks 0, 1, 1, 2.
                const QString name = nameItem->text();
                std::vector<int> positions;
                for (qsizetype at = name.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
                     at = name.indexOf(text, at + 1, Qt::CaseInsensitive))
                    for (qsizetype offset = 0; offset < text.size(); ++offset)
                        positions.push_back(int(at + offset));
                matches = !positions.empty();
                if (matches || !options.testFlag(TabNameMatches))
                    highlight = QVariant::fromValue(positions);
            }
            if (auto* row = nameItem->data(BindingDataRole).value<BindingData*>()) {
                row->nameItem->setData(highlight, ItemViewDelegate::HighlightRole);
                for (BindingData* alias : std::as_const(row->aliases))
                    alias->nameItem->setData(highlight, ItemViewDelegate::HighlightRole);
            }
            categoryMatches = categoryMatches || matches;
        }
        categoryItem->setData(!categoryMatches && !options.testFlag(TabNameMatches), CategoryHiddenRole);
    }
    invalidateModel();
    for (QStandardItem* categoryItem : std::as_const(categories))
        view->expandRecursive({filterModel->mapFromSource(categoryItem->index())});
    return filterModel->rowCount() > 0;
}

bool KeyBinder::eventFilter(QObject* watched, QEvent* event)
{
    if (!bindingKeysState)
        return false;
    const bool mouseField = qobject_cast<MouseButtonEdit*>(watched) != nullptr;
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || (mouseField && type == QEvent::Enter))
        bindingKeysState->setState(true);

    // Clicking into the mouse field takes the focus from the key field but
    // keeps capturing, because the pointer is over the mouse field.
    QWidget* underCursor = QApplication::widgetAt(QCursor::pos());
    if (type == QEvent::FocusOut) {
        if (!qobject_cast<MouseButtonEdit*>(underCursor))
            bindingKeysState->setState(false);
    } else if (mouseField) {
        if (type == QEvent::Leave || type == QEvent::Hide)
            bindingKeysState->setState(false);
    } else if (type == QEvent::Hide) {
        bindingKeysState->setState(false);
    }
    return false;
}

void KeyBinder::scheduleInvalidateModel()
{
    if (invalidateScheduled)
        return;
    invalidateScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            invalidateModel();
            invalidateScheduled = false;
        },
        Qt::QueuedConnection);
}

void KeyBinder::invalidateModel()
{
    // Without a tree there is nothing to sort: the filter sorts when made.
    if (!filterModel)
        return;
    filterModel->invalidate();
    filterModel->sort(0, Qt::AscendingOrder);
}

void KeyBinder::scheduleReload()
{
    if (reloadScheduled)
        return;
    reloadScheduled = true;
    QMetaObject::invokeMethod(this, &KeyBinder::reload, Qt::QueuedConnection);
}

void KeyBinder::reload()
{
    // Nothing is written meanwhile: reloadScheduled is still set.
    restoreDefaults();

    QHash<Action*, QList<ActionBinding>> defaultAliases;
    QList<Action*> order;
    QSet<QString> remembered;
    if (ActionHandler::instance) {
        const QMap<QString, QList<QAction*>> all = ActionHandler::instance->getActions();
        for (const QList<QAction*>& list : all) {
            for (QAction* entry : list) {
                auto* action = qobject_cast<Action*>(entry);
                if (!action)
                    continue;
                // Once per name: the rows belong to all actions of the name,
                // and adding them for each would double them.
                if (!remembered.contains(action->getName())) {
                    remembered.insert(action->getName());
                    for (const BindingData* row : rowsOf(action->getName())) {
                        if (row->primary && row->defaultBinding.isValid()) {
                            if (!defaultAliases.contains(action))
                                order.append(action);
                            defaultAliases[action].append(row->defaultBinding);
                        }
                    }
                }
                removeAction(action);
            }
        }
    }
    setupActions();
    for (Action* action : std::as_const(order))
        for (const ActionBinding& binding : defaultAliases.value(action))
            addDefaultAlias(action, binding);
    // A page never searched has nothing to filter again.
    if (view)
        filter(filterText, filterOptions);
    reloadScheduled = false;
}

void KeyBinder::buttonPressed(const QModelIndex& index)
{
    auto* row = index.data(BindingDataRole).value<BindingData*>();
    if (!row)
        return;
    if (index.column() == 3) {
        if (row->primary)
            removeAlias(row);
        else
            showSetDialog(row, this, true);
    } else if (index.column() == 2) {
        showSetDialog(row, this, false);
    }
}

void KeyBinder::itemViewStyleChanged()
{
    // The tree takes the style when it is made.
    if (delegate)
        delegate->setItemViewStyle(itemViewStyle());
    update();
}
