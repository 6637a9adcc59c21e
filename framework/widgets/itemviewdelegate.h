#pragma once

#include "framework/widgets/iconimage.h"
#include "framework/widgets/itemviewstyle.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStyledItemDelegate>

#include <vector>

// Paints the rows of the framework's lists and trees. Each column is a label
// (left or right aligned, with highlighted characters and an optional
// recoloured icon) or a rounded button that reports clicks and Return, Enter
// or Space. The model steers each cell through the roles below. The delegate
// is no widget, so the widget that shows it declares the same style
// properties (ITEM_VIEW_STYLE_PROPERTIES) and hands them on.
class ItemViewDelegate : public QStyledItemDelegate, public ItemViewStyleProperties
{
    Q_OBJECT
    ITEM_VIEW_STYLE_PROPERTIES

public:
    enum ColumnType {
        EmptyColumn = 0,      // the background only; a subclass draws the rest
        LabelColumn = 1,      // a left-aligned label
        RightLabelColumn = 2, // a right-aligned label
        ButtonColumn = 3,     // a button
    };

    enum Role {
        ButtonEmptyRole = Qt::UserRole, // a button shows its background only and cannot be pressed
        HiddenRole,                     // nothing of the cell is drawn and a button cannot be pressed
        IconPathRole,                   // an IconImage path, empty for none
        IconCenteredRole,               // a label's icon centred instead of at its left
        HighlightRole,                  // std::vector<int>: ascending character positions drawn emphasised
        DisabledRole,                   // a disabled row keeps its colour when selected or hovered
    };

    // With an item view as parent, Return and Enter on a button reach the
    // delegate too (the view keeps them for itself otherwise).
    ItemViewDelegate(QObject* parent, QList<ColumnType> columns);

    // A text button in that column fills its cell like an icon button.
    void setUseFullColumn(int column, bool full);

    virtual QString toolTip(const QModelIndex& index);

    // The label colour for the row's state; the model's foreground wins.
    QColor getForegroundColor(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Insets a cell: the first column by the row padding, the others by the
    // column spacing, and the model's last one also by the row padding on the right.
    void adjustOptionRect(QStyleOptionViewItem& option, const QModelIndex& index) const;

    ColumnType columnType(int column) const;

    // One run of a label's text as drawn: plain or emphasised, elided to
    // the room left, at its place in the cell.
    struct LabelFragment
    {
        QString text;
        QRect rect;
        bool emphasised = false;
    };
    // Lays out text with the emphasised positions (ascending) into rect, left
    // to right; a right-aligned label ends at the rectangle's right edge as a
    // whole.
    static QList<LabelFragment> labelFragments(const QString& text, const std::vector<int>& positions,
                                               const QRect& rect, const QFont& font, const QFont& emphasisFont,
                                               Qt::Alignment alignment);
    // The button's rectangle in a cell whose rectangle is already adjusted.
    QRect buttonRect(const QRect& cell, const QModelIndex& index, const QFontMetrics& metrics) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void buttonPressed(const QModelIndex& index);

protected:
    virtual void drawButton(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    virtual void drawLabel(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                           Qt::Alignment alignment) const;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    const IconImage& cachedIcon(const QString& path) const;
    // The model's font for the cell, else the view's.
    static QFont labelFont(const QStyleOptionViewItem& option, const QModelIndex& index);

private:
    void pressButton(const QModelIndex& index);
    // The button of the index's row when the row has exactly one.
    QModelIndex rowButton(const QModelIndex& index) const;
    // Whether the cell is the button that Return presses in the focused view.
    bool keyTarget(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QList<bool> fullColumn;
    QPersistentModelIndex pressedIndex;
    QList<ColumnType> columns;
    mutable QHash<QString, IconImage> iconCache;
};
