#pragma once

#include <QColor>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStyledItemDelegate>

// Draws the recovery dialog's table: a label, a state icon and a Restore
// button per row, and the spinner over the button of a row whose autosave is
// being restored by another instance. A click on an enabled, idle button (or
// Enter, Return or Space on it) is reported through buttonPressed.
class AutoSaveSelectTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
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

public:
    // The column that holds the Restore button.
    static constexpr int ButtonColumn = 2;

    // With an item view as parent, also takes the keys that press a button.
    explicit AutoSaveSelectTableDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Insets a cell: the first column by the row padding, the others by the
    // column spacing, and the last one also by the row padding on the right.
    void adjustOptionRect(QStyleOptionViewItem& option, const QModelIndex& index) const;

signals:
    void buttonPressed(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSpinner(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    static bool pressable(const QModelIndex& index);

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

    QPersistentModelIndex pressedIndex;
};
