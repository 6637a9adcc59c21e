#pragma once

#include "app/scene/bigrational.h"
#include "app/scene/graphicsitem.h"
#include "framework/widgets/iconimage.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/treeview.h"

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
class GraphicsItemTreeView : public TreeView, public ItemViewStyleProperties
{
    Q_OBJECT
    ITEM_VIEW_STYLE_PROPERTIES

public:
    GraphicsItemTreeView(QWidget* parent, ToolbarCanvas& view, GraphicsScene& scene, CommandHandler& commandHandler,
                         ItemRecordCodec& recordCodec, SceneSerializer& serializer, ToastHandler& toastHandler);

    QSize sizeHint() const override;

    GraphicsItemModel* itemModel() const { return model; }
    GraphicsItemTreeViewDelegate* itemDelegate() const { return delegate; }
    BlinkAnimator* blinkAnimator() const { return blink; }

    // The paste step of the panel's Paste action.
    void paste();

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
    void itemViewStyleChanged() override;

private:
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void moveItems(const QList<GraphicsItem*>& items, GraphicsItem* parent, const BigRational& begin,
                   const BigRational& end);
    void copyItems(const QList<GraphicsItem*>& items, GraphicsItem* parent, const BigRational& begin,
                   const BigRational& end);
    void blinkItem(GraphicsItem* item);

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
