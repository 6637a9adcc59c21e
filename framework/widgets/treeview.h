#pragma once

#include <QColor>
#include <QEvent>
#include <QFlags>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QTreeView>

#include <functional>

class QTimer;

// The tree behind every list of the program. Over the standard view it adds
// one switch for the whole editing behaviour, type-ahead search that finds
// rows at any depth, recursive expanding (the asterisk key, Shift-click on an
// expander), a mouse protocol that keeps expander clicks, editing and
// dragging apart, and drops whose parent the user picks by the pointer's
// position in the indentation, with a highlight of the chosen level.
class TreeView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(int indent READ getIndent WRITE setIndent)
    Q_PROPERTY(int expanderIconPadding READ getExpanderIconPadding WRITE setExpanderIconPadding)
    Q_PROPERTY(QColor branchColor READ getBranchColor WRITE setBranchColor)

public:
    enum AdjacentIndexOption {
        Backward = 1, // towards the previous row
        Wrap = 2,     // continue at the other end when the walk runs out
    };
    Q_DECLARE_FLAGS(AdjacentIndexOptions, AdjacentIndexOption)

    enum RecursionOrder { ParentsFirst = 0, ChildrenFirst = 1 };

    // Holds geometry updates off for its lifetime, so that many expands or
    // inserts cost one layout pass.
    class ScopeBlockGeometryUpdates
    {
    public:
        explicit ScopeBlockGeometryUpdates(TreeView& view);
        ~ScopeBlockGeometryUpdates();
        ScopeBlockGeometryUpdates(const ScopeBlockGeometryUpdates&) = delete;
        ScopeBlockGeometryUpdates& operator=(const ScopeBlockGeometryUpdates&) = delete;

    private:
        TreeView& view;
    };

    // Editable: extended selection, editing on a click into the selection or
    // the edit key, and drag and drop of rows. Otherwise read-only.
    TreeView(QWidget* parent, bool editable);

    int getIndent() const { return indent; }
    void setIndent(int value);
    int getExpanderIconPadding() const { return expanderIconPadding; }
    void setExpanderIconPadding(int value);
    QColor getBranchColor() const { return branchColor; }
    void setBranchColor(const QColor& value);

    void setNavigateByTyping(bool enabled) { navigateByTyping = enabled; }
    void resetKeyboardNavigation();

    // The next (or previous) row over the whole model, expanded or not.
    QModelIndex getAdjacentIndex(const QModelIndex& index, AdjacentIndexOptions options) const;

    // Calls visit for each index and its descendants; false from visit ends
    // the walk below that list entry. One geometry update at the end.
    void forEachItemRecursive(const QList<QModelIndex>& indexes, const std::function<bool(const QModelIndex&)>& visit,
                              RecursionOrder order);
    void expandRecursive(const QList<QModelIndex>& indexes);
    void collapseRecursive(const QList<QModelIndex>& indexes);
    void expandSelectionRecursive();
    void collapseSelectionRecursive();

    void blockGeometryUpdates(bool block);
    bool areGeometryUpdatesBlocked() const { return geometryBlockCount > 0; }

    // The rows of the drag this view started last, until a drop on it.
    QList<QModelIndex> getDraggedIndexes() const { return draggedIndexes; }

    // The ancestor of index at depth (1 is a top-level row, 0 the root).
    QModelIndex findParentByDepth(const QModelIndex& index, int depth) const;
    static int depthOf(const QModelIndex& index);

    // The row whose expander lies under the point, else invalid.
    QModelIndex itemDecorationAt(const QPoint& pos) const;
    // Toggles the expander under the point; whether the press counts as handled.
    bool expandOrCollapseItemAtPos(const QPoint& pos);
    QList<QModelIndex> selectedDraggableIndexes() const;
    // A move of the selection into itself or one of its own descendants.
    bool droppingOnItself(QDropEvent* event, const QModelIndex& index) const;
    void updateIndent();

    int getDropDepth() const { return dropDepth; }
    QModelIndex getDropParent() const { return dropParent; }

    void keyboardSearch(const QString& search) override;

signals:
    void itemHovered(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void updateGeometries() override;
    void startDrag(Qt::DropActions supportedActions) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    bool expandSelectsOn(QEvent::Type type) const;
    void restoreEditTriggers();
    bool pointInIndentation(const QPoint& pos, const QModelIndex& index) const;

    int indent = 10;
    int expanderIconPadding = 0;
    QColor branchColor;
    QString searchText;
    QTimer* searchTimer = nullptr;
    QModelIndex lastMatch;
    QModelIndex hoveredIndex;
    bool navigateByTyping = true;
    Qt::MouseButton pressedButton = Qt::NoButton;
    bool refocus = false;
    bool pressHandledByExpander = false;
    bool editTriggersSaved = false;
    EditTriggers savedEditTriggers = NoEditTriggers;
    int geometryBlockCount = 0;
    int dropDepth = -1;
    QModelIndex dropParent;
    QList<QModelIndex> draggedIndexes;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TreeView::AdjacentIndexOptions)
