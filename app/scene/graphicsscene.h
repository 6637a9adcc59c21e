#pragma once

#include "app/scene/bigrational.h"
#include "app/scene/orderedpointerset.h"

#include <QColor>
#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>

class CommandHandler;
class GraphicsImageItem;
class GraphicsItem;
class QPainter;
class SceneCommands;

// The document in memory: every scene item registered under its store id,
// the children of each parent kept sorted by their exact order values,
// z-values handed out on entry, the selection in the order it was made, and
// the colours and border settings items paint with.
class GraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    enum BorderMode
    {
        Off = 0,
        SelectedOnly = 1,
        All = 2,
    };

    struct SceneColors
    {
        QColor canvasColor;
        QColor itemBorderColor;
        QColor itemBackgroundColor;
        QColor itemSelectionColor;
        QColor itemPlaceholderColor;
        QColor itemPlaceholderTextColor;
    };

    // The scene's own undoable edits come from commands, which outlive it.
    GraphicsScene(QObject* parent, CommandHandler& handler, SceneCommands& commands);
    ~GraphicsScene() override;

    // Registration; called from GraphicsItem::itemChange only.
    void initOrderValues(GraphicsItem* item);
    void registerItem(GraphicsItem* item);
    void unregisterItem(GraphicsItem* item);
    void registerSelected(GraphicsItem* item, bool selected);
    // False (with an assertion) when another registered item holds the id.
    bool canRegister(const GraphicsItem* item) const;
    // The same for an item and all its descendants, which enter together.
    bool canRegisterSubtree(const GraphicsItem* item) const;

    // With asCommand the add runs as one undoable command.
    void addItem(GraphicsItem* item, bool asCommand);
    void addItems(const QList<GraphicsItem*>& items, bool asCommand);
    // The edits the scene's helpers start, such as grouping.
    SceneCommands& getSceneCommands() const { return sceneCommands; }
    // Moves a registered item among the children of newParent (null for top
    // level), keeping its world transform.
    void move(GraphicsItem* item, const BigRational& orderValue, GraphicsItem* newParent);
    void clear();
    // The items (with their descendants, which follow them) are about to
    // change their bounds or leave the scene all at once. Qt's index takes
    // each such item out of every leaf it lists by a scan of that leaf, and
    // where large items share their leaves with most others that costs a
    // scan of the whole scene per item; when that adds up to more than
    // building the index anew, the index is dropped here and rebuilt once at
    // the next look-up.
    void prepareBulkChange(const QList<GraphicsItem*>& items);
    // How many times prepareBulkChange dropped the index.
    int droppedIndexCount() const { return droppedIndexes; }

    GraphicsItem* getById(qint64 id) const;
    QList<GraphicsItem*> itemsFromIds(const QList<qint64>& ids) const;
    const QList<GraphicsItem*>& items() const { return itemList.list(); }
    QList<GraphicsItem*> items(const QRectF& rect) const;
    const QList<GraphicsItem*>& topLevelItems() const;
    QList<GraphicsItem*> childItems(const GraphicsItem* parent) const;
    const QList<GraphicsItem*>& selectedItems() const { return selection.list(); }
    // Cheap while items leave the selection one by one, unlike selectedItems().
    int selectedCount() const { return int(selection.size()); }
    GraphicsItem* firstSelected() const { return selection.first(); }
    const QList<GraphicsItem*>& selectedItemsOrAll() const;
    const QList<GraphicsItem*>& selectedItemsOrAllTopLevel() const;
    QRectF selectionBounds() const;
    // The union of every item's scene bounding rectangle, as
    // QGraphicsScene's, which it hides.
    QRectF itemsBoundingRect() const;
    bool isEmpty() const { return itemList.isEmpty(); }

    double getHighestZValue() const { return highestZValue; }
    void setHighestZValue(double value) { highestZValue = value; }
    double getLowestZValue() const { return lowestZValue; }
    void setLowestZValue(double value) { lowestZValue = value; }

    void updateSceneRect();
    void setSceneRect(const QRectF& rect);
    QPointF optimizeCanvas();
    bool isCleared() const { return cleared; }
    void setCleared(bool value);

    void setBorderMode(BorderMode mode) { borderMode = mode; }
    BorderMode getBorderMode() const { return borderMode; }
    void setRenderSelection(bool value) { renderSelection = value; }
    bool getRenderSelection() const { return renderSelection; }
    void setAllowTransparency(bool value) { allowTransparency = value; }
    bool getAllowTransparency() const { return allowTransparency; }
    void setSceneColors(const SceneColors& colors) { sceneColors = colors; }
    SceneColors getSceneColors() const { return sceneColors; }
    QColor getCanvasColor() const { return sceneColors.canvasColor; }
    QColor getItemBorderColor() const { return sceneColors.itemBorderColor; }
    QColor getItemBackgroundColor() const { return sceneColors.itemBackgroundColor; }
    QColor getItemSelectionColor() const { return sceneColors.itemSelectionColor; }
    QColor getItemPlaceholderColor() const { return sceneColors.itemPlaceholderColor; }
    QColor getItemPlaceholderTextColor() const { return sceneColors.itemPlaceholderTextColor; }
    void setRelinkText(const QList<QString>& lines);
    QList<QString> getRelinkText() const { return relinkText; }

    // Images that may hold more than their smallest level or play a movie:
    // those that entered, painted or asked for a level since the list was
    // last taken. Whoever frees the pixels of images out of view looks at
    // these, not at every item of the scene. An entry may have been deleted
    // (null) or have moved to another scene since.
    void markImageInUse(GraphicsImageItem* image);
    QList<QPointer<GraphicsImageItem>> takeImagesInUse();

    // What the images of one frame tell of how they lie: each one painted
    // gives its rectangle on the canvas, each one hidden under an opaque item
    // says so. An image painted mostly over the one painted before it, or
    // hidden, counts as stacked: a frame with many of them is worth looking
    // for hidden images before it is painted. Taking the count starts the
    // next frame's.
    void notePaintedImage(const QRectF& deviceRect);
    void noteHiddenImage() { ++stackedImages; }
    int takeStackedImages();

    // Looks at the image, at the next turn of the event loop, to give up
    // its larger level if it is out of the first view then. Every image
    // that asks before that turn is looked at in one queued call: a call
    // queued per image left 100,000 events behind a large load, and each
    // image deleted before its call ran searched all of them.
    void queueOutOfViewCheck(GraphicsImageItem* image);

    // Paints one item outside any view (image export).
    void renderItem(QPainter* painter, GraphicsItem* item, const QRectF& exposedRect);

    // Shows the items and their ancestors and hides every other item; an
    // empty list shows everything.
    void isolateItems(const QList<GraphicsItem*>& items);

signals:
    void aboutToClear();
    void clearedChanged(bool isCleared);
    void itemCountChanged(int count);
    void itemAboutToBeAdded(int newIndex, GraphicsItem* parent);
    void itemAdded(GraphicsItem* item);
    void itemAboutToBeRemoved(GraphicsItem* item);
    void itemRemoved(GraphicsItem* item);
    void itemAboutToMove(GraphicsItem* item, int newIndex, GraphicsItem* newParent);
    void itemMoved(GraphicsItem* item, int oldIndex, GraphicsItem* oldParent);
    void itemSelected(GraphicsItem* item, bool selected);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    using ChildList = QList<GraphicsItem*>;

    // What updateSceneRect would do, measuring only the items that entered
    // when nothing else changed since the last measure.
    void growSceneRectForPaint();
    // Takes the measured rectangle and starts the next measure afresh.
    void applyGrownSceneRect(const QRectF& grown);
    // Everything changed: the next repaint measures every item.
    void forgetEnteredItems();
    // Gives Qt's spatial index the depth for the items now.
    void fitIndexDepth();

    // First position whose order value is not less than value.
    static int lowerBound(const ChildList& list, const BigRational& value);
    // Position of item in list, found by its order value; -1 when missing.
    static int indexOf(const ChildList& list, const GraphicsItem* item);

    OrderedPointerSet<GraphicsItem> itemList;
    OrderedPointerSet<GraphicsItem> selection;
    QHash<const GraphicsItem*, ChildList> childLists;
    QHash<qint64, GraphicsItem*> itemsById;
    double highestZValue = 0.0;
    double lowestZValue = -1.0;
    QList<QString> relinkText;
    QList<QPointer<GraphicsImageItem>> imagesInUse;
    QList<QPointer<GraphicsImageItem>> outOfViewChecks;
    int stackedImages = 0;
    QRectF lastPaintedImage;
    bool outOfViewCheckQueued = false;
    bool cleared = true;
    bool sceneRectDirty = true;
    // Items that entered since the rectangle was last measured, while no
    // item left and no command ran: a repaint then grows the rectangle by
    // these alone. A load adds items one by one between repaints, and
    // measuring every item on each repaint made it quadratic.
    QList<GraphicsItem*> enteredSinceMeasure;
    bool onlyEnteredSinceMeasure = true;
    // The next update fits the rectangle to the items instead of growing it.
    bool sceneRectRefit = false;
    // Items left the scene since the last command ran.
    bool itemsLeft = false;
    // The item count at which the index depth is looked at next.
    static constexpr qsizetype FirstIndexDepthCheck = 64;
    qsizetype nextIndexDepthCheck = FirstIndexDepthCheck;
    // The area of the scene's rectangle when the index depth was last fitted.
    double indexFittedArea = 0.0;
    // The leaf entries of the items at the fitted depth, and their count then.
    double indexFittedListed = 0.0;
    qsizetype indexFittedCount = 0;
    int droppedIndexes = 0;
    BorderMode borderMode = All;
    bool renderSelection = true;
    bool allowTransparency = true;
    SceneColors sceneColors;
    CommandHandler& commandHandler;
    SceneCommands& sceneCommands;
};
