#pragma once

#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/core/trstring.h"
#include "framework/customize/customizewindowtab.h"
#include "framework/widgets/itemviewstyle.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class Action;
class ConfirmButton;
class ActionState;
class KeyBinderFilterModel;
class KeyBinderItemViewDelegate;
class QStandardItem;
class QStandardItemModel;
class Setting;
class TreeView;

// The settings page on which the user sees every action that can be bound,
// by category, with its binding and its aliases (further bindings of the
// same actions), and changes them.
//
// Actions that share a name form one group with one set of binding rows:
// row 0 is the primary binding, the others are aliases. The rows are pushed
// into the actions, so the actions react to exactly what the page shows. A
// registry of the non-empty bindings finds bindings that could fire at the
// same time.
//
// Each row keeps what differs from its default under "Key_Bindings" in the
// settings file (Context, Shortcut and Buttons per row). A change of those
// values from elsewhere (an import, a restore) rebuilds the page once.
// Stored values that do not read cleanly (hand edits, foreign files) are
// logged and left in the file; the row keeps its default for that field.
//
// The rows live in the model from the start, since they apply the stored
// bindings to the actions; the tree that shows them, its filter and its
// delegate are made when the page is first shown, searched or asked for.
class KeyBinder : public QWidget, public CustomizeWindowTab, public ItemViewStyleProperties
{
    Q_OBJECT
    ITEM_VIEW_STYLE_PROPERTIES

public:
    enum Role {
        BindingDataRole = Qt::UserRole + 6,    // the row's BindingData*, on every cell of a binding row
        CategoryHiddenRole = Qt::UserRole + 7, // a category with no match for the search
        EmptyAliasRole = Qt::UserRole + 8,     // an alias without a binding: never shown
    };

    // Most aliases read from the settings per action; more would only be a
    // damaged or hostile file, and each costs three settings.
    static constexpr int MaxStoredAliases = 32;

    // One binding row: the primary binding of a group or one of its aliases.
    struct BindingData
    {
        BindingData() = default;
        ~BindingData();
        BindingData(const BindingData&) = delete;
        BindingData& operator=(const BindingData&) = delete;

        QList<ActionCondition> conditions; // one per action of the group
        BindingData* primary = nullptr;    // null for the primary row itself
        QList<BindingData*> aliases;       // on the primary row: its aliases, by number
        QString name;
        ActionBinding binding;
        // Invalid for an alias the user added.
        ActionBinding defaultBinding;
        std::unique_ptr<Setting> contextSetting;
        std::unique_ptr<Setting> shortcutSetting;
        std::unique_ptr<Setting> buttonsSetting;
        QStandardItem* nameItem = nullptr;
        QStandardItem* globalItem = nullptr;
        QStandardItem* bindingItem = nullptr;
        QStandardItem* aliasItem = nullptr;
    };

    // What the conflict registry compares: equal bindings whose conditions
    // can hold at the same time. Not transitive, so the registry scans
    // buckets of equal binding text instead of hashing keys.
    struct BindingKey
    {
        QList<ActionCondition> conditions;
        ActionBinding binding;

        bool operator==(const BindingKey& other) const;
        bool operator!=(const BindingKey& other) const { return !(*this == other); }
    };

    // All actions of one name, sharing one set of rows.
    struct ActionsWithSameBindings
    {
        QString name;
        QList<Action*> actions;
        QList<ActionBinding> defaultBindings; // each action's first binding when added
        QList<BindingData*> bindingData;      // the primary first, then the aliases
    };

    explicit KeyBinder(QWidget* parent = nullptr);
    ~KeyBinder() override;

    // The model.
    void addAction(Action* action);
    void removeAction(Action* action);
    void setupActions();
    BindingData* createBindingData(ActionsWithSameBindings& group, const ActionBinding& binding, bool isDefault);
    void removeBindingData(BindingData* row, bool persist);
    void applyBindings(ActionsWithSameBindings& group, Action* only = nullptr);
    void registerBindingsAndCheckConflicts(ActionsWithSameBindings& group);
    // Puts a row whose stored binding cannot be used back on its default,
    // in memory only; unbound when that is taken too.
    void fallBackToDefault(BindingData* row);
    QStringList checkBinding(const BindingKey& key, const ActionBinding& binding) const;
    QStringList checkBinding(Action* action, const ActionBinding& binding) const;
    // With silent set, questions are logged and declined instead of shown.
    void setSilent(bool newSilent) { silent = newSilent; }
    bool isSilent() const { return silent; }

    // Changing rows.
    bool rebind(BindingData*& row, const ActionBinding& binding, bool save);
    bool rebind(Action* action, const ActionBinding& binding);
    void unbind(BindingData* row, bool save);
    void unbind(Action* action, const ActionBinding& binding);
    void addAlias(Action* action, const ActionBinding& binding);
    void removeAlias(BindingData* row);
    void removeAlias(Action* action, const ActionBinding& binding);
    void addDefaultAlias(Action* action, const ActionBinding& binding);
    void restoreDefaults();

    // Storage under "Key_Bindings".
    void createBindingSettings(BindingData* row);
    void removeBindingSettings(BindingData* row);
    void saveBinding(BindingData* row);
    void saveBindingContext(BindingData* row);
    void loadBinding(BindingData* row);
    void loadBindings(ActionsWithSameBindings& group);
    // The key sequence as stored: portable text without a modifier chord's
    // trailing "+".
    static QString sequenceToStoredText(const QKeySequence& sequence);
    // Logs once per action name the stored keys that no row reads.
    void reportUnreadSettings();

    // The page.
    void addCategory(const TrString& category);
    void updateBindingButtonText(BindingData* row);
    QString getDisplayName(const QString& name) const;
    bool filter(const QString& text, CustomizeWindowTab::FilterOptions options) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scheduleInvalidateModel();
    void scheduleReload();
    // The editor of one row; in add-alias mode it adds an alias to the row's
    // group. parent null: the page.
    void showSetDialog(BindingData* row, QWidget* parent, bool addAlias);

    const QMap<QString, ActionsWithSameBindings>& getActions() const { return actions; }
    // The group of an action name, or null.
    ActionsWithSameBindings* findGroup(const QString& name)
    {
        const auto it = actions.find(name);
        return it == actions.end() ? nullptr : &*it;
    }
    // The rows of the action's name, primary first; empty when none.
    QList<BindingData*> rowsOf(const QString& name) const { return actions.value(name).bindingData; }
    BindingData* findRegistered(const BindingKey& key) const;
    // The conditions of the named group's actions for a binding.
    QList<ActionCondition> groupConditions(const QString& name, const ActionBinding& binding) const;
    // The page's tree, its binding column wide enough for every row. The
    // getters of the tree, its filter and its delegate make them.
    TreeView* getView()
    {
        ensureView();
        fitBindingColumn();
        return view;
    }
    QStandardItemModel* getModel() const { return model; }
    KeyBinderFilterModel* getFilterModel()
    {
        ensureView();
        return filterModel;
    }
    KeyBinderItemViewDelegate* getDelegate()
    {
        ensureView();
        return delegate;
    }
    // Makes the tree unless it exists. The settings window makes it with
    // its tab.
    void ensureView();
    bool hasView() const { return view != nullptr; }
    ActionState* getBindingKeysState() const { return bindingKeysState; }
    bool isReloadScheduled() const { return reloadScheduled; }

    QString keybindingsToJson() const;

protected:
    void showEvent(QShowEvent* event) override;
    void itemViewStyleChanged() override;

private:
    struct RegisteredBinding
    {
        BindingKey key;
        BindingData* row = nullptr;
    };

    void registerBinding(const BindingKey& key, BindingData* row);
    // Drops the registry entries of this row.
    void unregisterRow(BindingData* row);
    void updateNameItem(Action* action);
    void setAliasHidden(BindingData* row, bool hidden);
    void renumberAliases(ActionsWithSameBindings& group, int from);
    bool confirm(const TrString& title, const QString& text, const QList<ConfirmButton>& buttons);
    void buttonPressed(const QModelIndex& index);
    void invalidateModel();
    void reload();
    // Widens the binding column to the widest binding text, once after the
    // texts changed.
    void fitBindingColumn() const;
    bool readStoredShortcut(BindingData* row, QKeySequence& sequence) const;

    QMap<QString, ActionsWithSameBindings> actions;
    // Bucketed by the binding's display text.
    QHash<QString, QList<RegisteredBinding>> registeredBindings;
    bool writingSettings = false;
    bool restoring = false;
    bool silent = false;
    bool invalidateScheduled = false;
    bool reloadScheduled = false;
    mutable bool bindingColumnStale = false;

    TreeView* view = nullptr;
    KeyBinderItemViewDelegate* delegate = nullptr;
    QStandardItemModel* model = nullptr;
    KeyBinderFilterModel* filterModel = nullptr;
    QMap<QString, QStandardItem*> categories;
    ActionState* bindingKeysState = nullptr;
    QStringList editingNames;
    QString filterText;
    CustomizeWindowTab::FilterOptions filterOptions;
};

Q_DECLARE_METATYPE(KeyBinder::BindingData*)
