#pragma once

#include "app/scene/bigrational.h"
#include "app/scene/graphicsitem.h"
#include "framework/widgets/iconimage.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/treeview.h"

#include <QColor>
#include <QPersistentModelIndex>
#include <QSize>
#include <QVariantAnimation>

class CommandHandler;
class GraphicsItemModel;
class GraphicsScene;
class ToolbarCanvas;
class ItemRecordCodec;
class SceneSerializer;
class ToastHandler;

// Draws a row of the hierarchy: the item's icon and name, the lock, comment,
// link and downscaled marks at the right end, and the blink outline.
class GraphicsItemTreeViewDelegate : public ItemViewDelegate
{
    Q_OBJECT

public:
    static constexpr int MaxNameLength = 200;

    explicit GraphicsItemTreeViewDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

    // Where each mark of a row goes, in the order locked, comment, linked,
    // downscaled; the label keeps what is left left of them.
    struct MarkLayout
    {
        QList<QRect> marks;
        QRect label;
    };
    static MarkLayout layoutMarks(const QRect& row, int markCount);

protected:
    void drawLabel(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   Qt::Alignment alignment) const override;

private:
    IconImage lockIcon;
    IconImage commentIcon;
    IconImage linkIcon;
    IconImage downscaledIcon;
};

// Lights one row up twice within a second; a new request moves the running
// blink to another row instead of starting over.
class BlinkAnimator : public QVariantAnimation
{
    Q_OBJECT

public:
    BlinkAnimator(QAbstractItemView* view, GraphicsItemModel* model);

    void blink(const QModelIndex& index);
    QModelIndex blinkingIndex() const { return index; }

protected:
    void updateCurrentValue(const QVariant& value) override;

private:
    void writeBlink(const QModelIndex& target, double value);

    QAbstractItemView* view;
    GraphicsItemModel* model;
    QPersistentModelIndex index;
};

// The hierarchy panel beside the canvas: every scene item as a row of a
// tree. Its selection and the scene's follow each other; rows are renamed in
// place, dragged to re-order or re-parent items, or copy-dragged to
// duplicate them, each as one undo step. Activating a row focuses its item
// on the canvas; a click on a locked item there makes its row blink.
class GraphicsItemTreeView : public TreeView
{
    Q_OBJECT
    Q_PROPERTY(QColor buttonColor READ getbuttonColor WRITE setbuttonColor)
    Q_PROPERTY(QColor buttonHoverColor READ getbuttonHoverColor WRITE setbuttonHoverColor)
    Q_PROPERTY(QColor buttonHoverBackgroundColor READ getbuttonHoverBackgroundColor WRITE
                   setbuttonHoverBackgroundColor)
    Q_PROPERTY(QColor hoverColor READ gethoverColor WRITE sethoverColor)
    Q_PROPERTY(QColor textHoverColor READ gettextHoverColor WRITE settextHoverColor)
    Q_PROPERTY(QColor textSelectedColor READ gettextSelectedColor WRITE settextSelectedColor)
    Q_PROPERTY(int buttonBorderRadius READ getbuttonBorderRadius WRITE setbuttonBorderRadius)
    Q_PROPERTY(QSize buttonPadding READ getbuttonPadding WRITE setbuttonPadding)
    Q_PROPERTY(int rowPadding READ getrowPadding WRITE setrowPadding)
    Q_PROPERTY(int rowMinHeight READ getrowMinHeight WRITE setrowMinHeight)
    Q_PROPERTY(int columnSpacing READ getcolumnSpacing WRITE setcolumnSpacing)
    Q_PROPERTY(int iconPadding READ geticonPadding WRITE seticonPadding)

public:
    GraphicsItemTreeView(QWidget* parent, ToolbarCanvas& view, GraphicsScene& scene, CommandHandler& commandHandler,
                         ItemRecordCodec& recordCodec, SceneSerializer& serializer, ToastHandler& toastHandler);

    QSize sizeHint() const override;

    GraphicsItemModel* itemModel() const { return model; }
    GraphicsItemTreeViewDelegate* itemDelegate() const { return delegate; }
    BlinkAnimator* blinkAnimator() const { return blink; }

    // The paste step of the panel's Paste action.
    void paste();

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
    void copyRequested();
    void pasteRequested();
    // Pasted items go under `parent` with order values between `begin` and
    // `end`; end is -1 when they have no upper neighbour.
    void positionedPasteRequested(GraphicsItem* parent, const BigRational& begin, const BigRational& end);

public slots:
    void scheduleSelectionUpdate();
    void updateSelected();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    template<typename T>
    void setStyleValue(T& member, const T& value);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void moveItems(const QList<GraphicsItem*>& items, GraphicsItem* parent, const BigRational& begin,
                   const BigRational& end);
    void copyItems(const QList<GraphicsItem*>& items, GraphicsItem* parent, const BigRational& begin,
                   const BigRational& end);
    void blinkItem(GraphicsItem* item);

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

    ToolbarCanvas& view;
    GraphicsScene& scene;
    CommandHandler& commandHandler;
    ItemRecordCodec& recordCodec;
    SceneSerializer& serializer;
    ToastHandler& toastHandler;
    GraphicsItemModel* model = nullptr;
    GraphicsItemTreeViewDelegate* delegate = nullptr;
    BlinkAnimator* blink = nullptr;
    bool updatingSelection = false;
};
