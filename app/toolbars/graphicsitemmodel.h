#pragma once

#include "app/scene/bigrational.h"
#include "app/scene/graphicsitem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

class GraphicsScene;

// The scene's item tree as an item model: each item is one row, its children
// its child rows, siblings in ascending order value. The model holds no copy
// of the tree; every question goes to the scene, and the scene's signals are
// turned into the matching row announcements, so that views never need a
// reset for ordinary edits. It never changes the scene itself: a rename or a
// drop becomes a request that the panel carries out as an undoable command.
class GraphicsItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 6, // qint64
        LockedRole,                    // bool
        HasCommentRole,                // bool
        LinkedRole,                    // bool, images only
        DownscaledRole,                // bool, images only
        BlinkRole,                     // double 0 to 1, the row's blink highlight
    };

    // What a row shows that the scene does not hold.
    struct ExtraData
    {
        double blink = 0.0;
    };

    GraphicsItemModel(QObject* parent, GraphicsScene& scene);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    QModelIndex indexFromItem(GraphicsItem* item) const;
    GraphicsItem* itemFromIndex(const QModelIndex& index) const;

signals:
    void nameChangeRequested(GraphicsItem* item, const QString& name);
    // The receiver places the items under parent (null: top level) with
    // order values strictly between begin and end.
    void moveRequested(QList<GraphicsItem*> items, GraphicsItem* parent, const BigRational& begin,
                       const BigRational& end);
    void copyRequested(QList<GraphicsItem*> items, GraphicsItem* parent, const BigRational& begin,
                       const BigRational& end);

private:
    // The item's position among its siblings, -1 when it is not listed.
    int rowOf(const GraphicsItem* item) const;

    void onAboutToClear();
    void onClearedChanged(bool cleared);
    void onItemAboutToBeAdded(int row, GraphicsItem* parent);
    void onItemAdded();
    void onItemAboutToBeRemoved(GraphicsItem* item);
    void onItemRemoved(GraphicsItem* item);
    void onItemAboutToMove(GraphicsItem* item, int newRow, GraphicsItem* newParent);
    void onItemMoved();

    enum MoveState { NoMove = 0, RowMove = 1, ResetMove = 2 };

    GraphicsScene& scene;
    QHash<GraphicsItem*, ExtraData> extraData;
    bool removing = false;
    int moveState = NoMove;
};
