#pragma once

#include "framework/frames/toolwindow.h"
#include "framework/widgets/itemviewstyle.h"

#include <QColor>
#include <QModelIndex>
#include <QString>

class CommandPaletteModel;
class ItemViewDelegate;
class LineEdit;
class QStandardItemModel;
class TreeView;

// A small window that lists the user's actions with their shortcuts, ranks
// them against the typed text with the fuzzy matcher, and runs the chosen
// one. Rows are rebuilt from the action registry every time it opens, so
// actions made or changed since the last time are listed as they are now.
class CommandPalette : public ToolWindow, public ItemViewStyleProperties
{
    Q_OBJECT
    // The list's look, handed on to its delegate each time the palette opens.
    ITEM_VIEW_STYLE_PROPERTIES
    // Both cells of a row whose action cannot run now.
    Q_PROPERTY(QColor disabledColor MEMBER disabledColor)

public:
    // Roles of the first cell beyond the delegate's own.
    enum Role : int {
        HighlightRole = Qt::UserRole + 4, // std::vector<int>: the matched characters, ascending
        DisabledRole = Qt::UserRole + 5,  // bool: greyed, cannot run
        ScoreRole = Qt::UserRole + 6,     // int: the match score of the last filter pass
        ActionRole = Qt::UserRole + 7,    // Action*: what the row runs
    };

    explicit CommandPalette(QWidget* parent);
    ~CommandPalette() override;

    // Fills and opens the palette. A non-empty text becomes the filter text;
    // an empty one keeps the previous filter, selected, and the previous row.
    void show(const QString& text = QString());

    void populateActions();
    void filter(const QString& text);
    // Runs the row's action unless the row is disabled, and hides the palette.
    void trigger(const QModelIndex& index);
    void selectTopRow();
    // The shortcut of the selected row is read on the selection colour: it
    // takes the selected text colour there and the muted one elsewhere.
    void markSelectedShortcut(const QModelIndex& current, const QModelIndex& previous);

    void setVisible(bool visible) override;

    LineEdit* filterEdit() const { return edit; }
    TreeView* listView() const { return list; }
    QStandardItemModel* sourceModel() const { return model; }
    CommandPaletteModel* proxyModel() const { return proxy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();

    QColor disabledColor;

    LineEdit* edit = nullptr;
    TreeView* list = nullptr;
    QStandardItemModel* model = nullptr;
    CommandPaletteModel* proxy = nullptr;
    ItemViewDelegate* delegate = nullptr;
};
