#pragma once

#include "framework/frames/baseframe.h"
#include "framework/frames/dialog.h"
#include "framework/widgets/itemviewdelegate.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

class AutoSaveSelectTableDelegate;
class DialogButton;
class LocalServer;
class QLabel;
class QStandardItemModel;
class QSvgRenderer;
class QTimer;
class SceneSerializer;
class TreeView;

// Offers the autosaves that earlier runs left behind. The constructor finds
// the autosaves whose instance is gone, drops those that hold nothing worth
// keeping and classifies the rest; exec lets the user restore each one (here
// when it is the only one, else in a new instance that has to confirm it),
// discard them all, or decide later.
//
// An autosave is only ever deleted when it is provably stale (empty or
// already saved) or when the user discards it; an instance that still holds
// its lock file counts as running even when it does not answer, so that a
// busy instance never loses its autosave to another one's start-up.
class AutoSaveRecoveryDialog : public Dialog, public ItemViewStyleProperties
{
    Q_OBJECT
    ITEM_VIEW_STYLE_PROPERTIES
    Q_PROPERTY(QColor spinnerColor MEMBER spinnerColor)
    Q_PROPERTY(QColor spinnerBackgroundColor MEMBER spinnerBackgroundColor)
    Q_PROPERTY(QColor warningColor MEMBER warningColor)
    Q_PROPERTY(QColor errorColor MEMBER errorColor)

public:
    // One offered autosave. It lives as long as the dialog, also after its
    // row was removed, because the window may still hold it from a signal.
    struct AutoSaveRestoreEntry
    {
        enum State { None = 0, OlderThanSaveFile = 1, Corrupt = 2, Locked = 3 };

        AutoSaveRestoreEntry() = default;
        AutoSaveRestoreEntry(const AutoSaveRestoreEntry&) = delete;
        AutoSaveRestoreEntry& operator=(const AutoSaveRestoreEntry&) = delete;
        ~AutoSaveRestoreEntry();

        QString path;        // the autosave file
        QString title;       // the row's text
        QString description; // the row's tooltip, HTML
        QString modified;
        QString size;
        QTimer* retryTimer = nullptr; // owned; polls the instance that restores it
        bool restored = false;
        int attempts = 0;       // polling cycles since the restore request
        int pendingReplies = 0; // answers still expected in this cycle
        bool restoring = false;
        bool restorable = true;
        State state = None;
        QSvgRenderer* spinner = nullptr; // owned
    };

    // Roles of the table model beyond Qt's own.
    enum Role : int {
        BusyRole = ItemViewDelegate::ButtonEmptyRole, // the button draws nothing and ignores clicks
        DisabledRole = ItemViewDelegate::HiddenRole,  // the cell draws nothing and ignores clicks
        IconPathRole = ItemViewDelegate::IconPathRole, // an SVG drawn in the foreground colour
        IconCenteredRole = ItemViewDelegate::IconCenteredRole,
        EntryRole = 262,      // the row's AutoSaveRestoreEntry*
    };

    // Polling cycles after which a restore that no instance confirmed is
    // given up and the row offered again.
    static constexpr int MaxRestoreAttempts = 10;

    // Scans the temporary root; blocks up to five seconds per autosave whose
    // owner has to be asked whether it still runs.
    AutoSaveRecoveryDialog(LocalServer& localServer, SceneSerializer& serializer, QWidget* parent = nullptr);
    ~AutoSaveRecoveryDialog() override;

    // 0: go on normally; 1: restored in another instance, or the program is
    // quitting with the question unanswered: end this one;
    // 10: the single autosave is restored here, skip the command line's files.
    int exec() override;

    void updateText();

    const QList<AutoSaveRestoreEntry*>& getEntries() const { return entries; }
    QStandardItemModel* getModel() const { return model; }
    TreeView* getTable() const { return table; }
    QLabel* getHeaderLabel() const { return headerLabel; }
    DialogButton* getDiscardButton() const { return discardButton; }
    BaseFrame& getFrame() { return frame; }

    // The time between two questions to the instances that may be restoring
    // an autosave; 1000 ms unless changed (tests shorten it).
    void setRetryInterval(int milliseconds) { retryInterval = milliseconds; }

signals:
    void recoverRequested(AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry);
    void recoverInstantRequested(AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry);

protected:
    void showEvent(QShowEvent* event) override;
    void itemViewStyleChanged() override;

private:
    void scan();
    AutoSaveRestoreEntry* createEntry(const QString& path);
    void setupUi();
    void fillTable();
    void fitTableToRows();
    void handleRestore(const QModelIndex& index);
    void poll(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index, const QStringList& keysAtRequest);
    void handleReply(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index, quint64 cycle,
                     const QByteArray& reply);
    void endCycle(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index);
    void handleButtonRow(int result);
    void discardEntries();
    bool ownerRunning(const QString& key) const;

    QColor spinnerColor;
    QColor spinnerBackgroundColor;
    QColor warningColor;
    QColor errorColor;

    QList<AutoSaveRestoreEntry*> entries; // owned, in the order found
    BaseFrame frame;
    LocalServer& localServer;
    SceneSerializer& serializer;
    QLabel* headerLabel = nullptr;
    DialogButton* discardButton = nullptr;
    bool restoredElsewhere = false;
    QStandardItemModel* model = nullptr;
    TreeView* table = nullptr;
    AutoSaveSelectTableDelegate* delegate = nullptr;

    int retryInterval = 1000;
    // The polling cycle each restoring entry is in: an answer that arrives
    // after its cycle ended must not count against the next one.
    QHash<AutoSaveRestoreEntry*, quint64> currentCycle;
    quint64 cycleCounter = 0;
};

Q_DECLARE_METATYPE(AutoSaveRecoveryDialog::AutoSaveRestoreEntry*)
