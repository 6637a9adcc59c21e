#pragma once

#include "framework/frames/toolwindow.h"

#include <QColor>
#include <QModelIndex>
#include <QSize>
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
class CommandPalette : public ToolWindow
{
    Q_OBJECT
    // The list's look, handed on to its delegate, which the style sheet
    // cannot reach.
    Q_PROPERTY(QColor buttonColor MEMBER buttonColor)
    Q_PROPERTY(QColor buttonHoverColor MEMBER buttonHoverColor)
    Q_PROPERTY(QColor buttonHoverBackgroundColor MEMBER buttonHoverBackgroundColor)
    Q_PROPERTY(QColor hoverColor MEMBER hoverColor)
    Q_PROPERTY(QColor textHoverColor MEMBER textHoverColor)
    Q_PROPERTY(QColor textSelectedColor MEMBER textSelectedColor)
    Q_PROPERTY(int buttonBorderRadius MEMBER buttonBorderRadius)
    Q_PROPERTY(QSize buttonPadding MEMBER buttonPadding)
    Q_PROPERTY(int rowPadding MEMBER rowPadding)
    Q_PROPERTY(int rowMinHeight MEMBER rowMinHeight)
    Q_PROPERTY(int columnSpacing MEMBER columnSpacing)
    Q_PROPERTY(int iconPadding MEMBER iconPadding)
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
    QColor disabledColor;

    LineEdit* edit = nullptr;
    TreeView* list = nullptr;
    QStandardItemModel* model = nullptr;
    CommandPaletteModel* proxy = nullptr;
    ItemViewDelegate* delegate = nullptr;
};
