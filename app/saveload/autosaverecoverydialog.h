#pragma once

#include "framework/frames/baseframe.h"
#include "framework/frames/dialog.h"
#include "framework/widgets/itemviewdelegate.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QSize>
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
class AutoSaveRecoveryDialog : public Dialog
{
    Q_OBJECT
    Q_PROPERTY(QColor buttonColor READ getbuttonColor WRITE setbuttonColor)
    Q_PROPERTY(QColor buttonHoverColor READ getbuttonHoverColor WRITE setbuttonHoverColor)
    Q_PROPERTY(QColor buttonHoverBackgroundColor READ getbuttonHoverBackgroundColor
                   WRITE setbuttonHoverBackgroundColor)
    Q_PROPERTY(QColor hoverColor READ gethoverColor WRITE sethoverColor)
    Q_PROPERTY(QColor textHoverColor READ gettextHoverColor WRITE settextHoverColor)
    Q_PROPERTY(QColor textSelectedColor READ gettextSelectedColor WRITE settextSelectedColor)
    Q_PROPERTY(int buttonBorderRadius READ getbuttonBorderRadius WRITE setbuttonBorderRadius)
    Q_PROPERTY(QSize buttonPadding READ getbuttonPadding WRITE setbuttonPadding)
    Q_PROPERTY(int rowPadding READ getrowPadding WRITE setrowPadding)
    Q_PROPERTY(int rowMinHeight READ getrowMinHeight WRITE setrowMinHeight)
    Q_PROPERTY(int columnSpacing READ getcolumnSpacing WRITE setcolumnSpacing)
    Q_PROPERTY(int iconPadding READ geticonPadding WRITE seticonPadding)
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

    QColor getbuttonColor() const { return buttonColor; }
    QColor getbuttonHoverColor() const { return buttonHoverColor; }
    QColor getbuttonHoverBackgroundColor() const { return buttonHoverBackgroundColor; }
    QColor gethoverColor() const { return hoverColor; }
    QColor gettextHoverColor() const { return textHoverColor; }
    QColor gettextSelectedColor() const { return textSelectedColor; }
    int getbuttonBorderRadius() const { return buttonBorderRadius; }
    QSize getbuttonPadding() const { return buttonPadding; }
    int getrowPadding() const { return rowPadding; }
    int getrowMinHeight() const { return rowMinHeight; }
    int getcolumnSpacing() const { return columnSpacing; }
    int geticonPadding() const { return iconPadding; }

    void setbuttonColor(const QColor& value);
    void setbuttonHoverColor(const QColor& value);
    void setbuttonHoverBackgroundColor(const QColor& value);
    void sethoverColor(const QColor& value);
    void settextHoverColor(const QColor& value);
    void settextSelectedColor(const QColor& value);
    void setbuttonBorderRadius(int value);
    void setbuttonPadding(const QSize& value);
    void setrowPadding(int value);
    void setrowMinHeight(int value);
    void setcolumnSpacing(int value);
    void seticonPadding(int value);

signals:
    void recoverRequested(AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry);
    void recoverInstantRequested(AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scan();
    AutoSaveRestoreEntry* createEntry(const QString& path);
    void setupUi();
    void fillTable();
    void handleRestore(const QModelIndex& index);
    void poll(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index, const QStringList& keysAtRequest);
    void handleReply(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index, quint64 cycle,
                     const QByteArray& reply);
    void endCycle(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index);
    void handleButtonRow(int result);
    void discardEntries();
    void applyStyle();
    bool ownerRunning(const QString& key) const;

    QColor buttonColor;
    QColor buttonHoverColor;
    QColor buttonHoverBackgroundColor;
    QColor hoverColor;
    QColor textHoverColor;
    QColor textSelectedColor;
    int buttonBorderRadius = 0;
    QSize buttonPadding = QSize(8, 4);
    int rowPadding = 20;
    int rowMinHeight = 30;
    int columnSpacing = 5;
    int iconPadding = 6;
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
