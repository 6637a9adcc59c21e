/*
 * Checks the tree view's additions to Qt's: type-ahead search, recursive expanding, limits on
 * editing and dragging, drops at a chosen depth and walking the rows in order. Most tests load the
 * small tree from makeModel(), look rows up by text with find(), send mouse or key events and
 * compare the selection or the expanded state. Two subclasses open up what cannot be seen from
 * outside: ProbeTree counts layout passes and drag starts, DropTree exposes the drag event
 * handlers. Mouse positions come from visualRect(), so a row must be laid out and its ancestors
 * expanded before it is clicked.
 */
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Alpha > Beta > Gamma deep, Alpha > Delta; Banana; Cherry > Cress.
QStandardItemModel* makeModel(QObject* parent)
{
    // The parent owns the model, and the model owns the items appended to it. The row order
    // matters: several tests expect the first match or the neighbour of a row.
    auto* model = new QStandardItemModel(parent);
    auto* alpha = new QStandardItem(QStringLiteral("Alpha"));
    auto* beta = new QStandardItem(QStringLiteral("Beta"));
    beta->appendRow(new QStandardItem(QStringLiteral("Gamma deep")));
    alpha->appendRow(beta);
    alpha->appendRow(new QStandardItem(QStringLiteral("Delta")));
    model->appendRow(alpha);
    model->appendRow(new QStandardItem(QStringLiteral("Banana")));
    auto* cherry = new QStandardItem(QStringLiteral("Cherry"));
    cherry->appendRow(new QStandardItem(QStringLiteral("Cress")));
    model->appendRow(cherry);
    return model;
}

// Returns the first row at any depth whose text is exactly the given one. If there is none,
// value(0) on the empty list yields an invalid index instead of failing.
QModelIndex find(QAbstractItemModel* model, const QString& text)
{
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// Gives the text of the selected row if there is exactly one, otherwise the number of selected
// rows as text. No selection thus reads as 0, which a typeAhead row expects.
QString selectedText(TreeView& view)
{
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    return selected.size() == 1 ? selected.first().data().toString() : QString::number(selected.size());
}

// Counts the layout passes that really run, and records drags instead of
// running them (a drag would block in its own event loop).
class ProbeTree : public TreeView
{
public:
    using TreeView::TreeView;
    int layoutPasses = 0;
    int drags = 0;

protected:
    void updateGeometries() override
    {
        // Asked before the base call, so the answer is the state in which this pass was requested.
        if (!areGeometryUpdatesBlocked())
            ++layoutPasses;
        TreeView::updateGeometries();
    }
    void startDrag(Qt::DropActions) override { ++drags; }
};

// Takes drag events straight from the test; the application would hand them
// only to the target of a running drag.
class DropTree : public TreeView
{
public:
    using TreeView::TreeView;
    using TreeView::dragMoveEvent;
    using TreeView::dropEvent;
};

} // namespace

class TestTreeView : public QObject
{
    Q_OBJECT

private slots:
    void constructionSwitchesEditing()
    {
        // The second constructor argument switches selection, edit triggers, drag and drop
        // together. The viewport is checked too, because it is the widget that receives the drops.
        TreeView editable(nullptr, true);
        QCOMPARE(editable.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(editable.editTriggers(), QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        QCOMPARE(editable.dragDropMode(), QAbstractItemView::DragDrop);
        QVERIFY(editable.viewport()->acceptDrops());
        TreeView readOnly(nullptr, false);
        QCOMPARE(readOnly.selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(readOnly.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(readOnly.dragDropMode(), QAbstractItemView::NoDragDrop);
        QVERIFY(!readOnly.viewport()->acceptDrops());
        QVERIFY(readOnly.isHeaderHidden());
        QCOMPARE(readOnly.indentation(), 10);
        // Set by name, the way a style sheet reaches it. The indentation changes only if the class
        // declares such a property; an undeclared name would merely be stored.
        readOnly.setProperty("indent", 20);
        QCOMPARE(readOnly.indentation(), 20);
    }

    void typeAhead_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expanded");
        // The search compares the start of the text, goes into closed branches and opens the
        // parent of the row it finds.
        QTest::newRow("a row at depth three") << "ga" << "Gamma deep" << "Beta";
        QTest::newRow("any case") << "GAM" << "Gamma deep" << "Beta";
        QTest::newRow("top level") << "ban" << "Banana" << "";
        QTest::newRow("no match keeps nothing") << "zz" << "0" << "";
    }

    void typeAhead()
    {
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(QString, expanded);
        TreeView view(nullptr, true);
        view.setModel(makeModel(&view));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Kept to show that typing changes the selection but leaves the current index where it
        // was.
        const QModelIndex current = view.currentIndex();
        QTest::keyClicks(&view, typed);
        QCOMPARE(selectedText(view), selected);
        QCOMPARE(view.currentIndex(), current);
        if (!expanded.isEmpty())
            QVERIFY(view.isExpanded(find(view.model(), expanded)));
    }

    void typeAheadPauseAndSameRow()
    {
        TreeView view(nullptr, true);
        view.setModel(makeModel(&view));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Takes the first timer found below the view. The interval check makes sure that it is the
        // one that ends a search after one second.
        auto* timer = view.findChild<QTimer*>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);

        QTest::keyClicks(&view, QStringLiteral("c"));
        QCOMPARE(selectedText(view), QStringLiteral("Cherry"));
        // The user picks another row; a further letter that still leads to
        // Cherry leaves that choice alone.
        view.selectionModel()->select(find(view.model(), QStringLiteral("Banana")),
                                      QItemSelectionModel::ClearAndSelect);
        // The search text is now ch, which finds Cherry again. As this is the row found before,
        // the selection is not touched and Banana stays.
        QTest::keyClicks(&view, QStringLiteral("h"));
        QCOMPARE(selectedText(view), QStringLiteral("Banana"));

        // After the pause a letter starts a new search on its own.
        QSignalSpy pause(timer, &QTimer::timeout);
        // The timer fires about a second after the last key; the 5 seconds are only an upper
        // limit.
        QVERIFY(pause.wait(5000));
        // Appended to the old letters this would be chd, which matches nothing. Selecting Delta
        // proves that the search started afresh.
        QTest::keyClicks(&view, QStringLiteral("d"));
        QCOMPARE(selectedText(view), QStringLiteral("Delta"));

        view.setNavigateByTyping(false);
        // With the earlier letters dropped, b alone would match a row such as Banana. That Delta
        // stays selected therefore shows that typing is switched off, not that db found nothing.
        view.resetKeyboardNavigation();
        QTest::keyClicks(&view, QStringLiteral("b"));
        QCOMPARE(selectedText(view), QStringLiteral("Delta"));
    }

    void recursiveExpandInOneLayoutPass()
    {
        ProbeTree view(nullptr, true);
        auto* model = makeModel(&view);
        view.setModel(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex alpha = find(model, QStringLiteral("Alpha"));
        const QModelIndex beta = find(model, QStringLiteral("Beta"));
        // The asterisk key expands the current row with all its descendants, so Alpha must be
        // current first.
        view.setCurrentIndex(alpha);
        // Setting up and showing the view runs passes of its own, so counting starts right before
        // the key.
        view.layoutPasses = 0;
        QTest::keyClick(&view, Qt::Key_Asterisk);
        QVERIFY(view.isExpanded(alpha));
        QVERIFY(view.isExpanded(beta));
        // Two rows were opened, Alpha and Beta, but the layout may run just once for both.
        QCOMPARE(view.layoutPasses, 1);

        // Shift-click on the expander closes the row and every descendant.
        QApplication::processEvents();
        const QRect rect = view.visualRect(alpha);
        // The expander sits in the indentation to the left of the row's rectangle, so half an
        // indentation back is its middle: with 10 px, 5 px before the row.
        const QPoint expander(rect.left() - view.indentation() / 2, rect.center().y());
        // Makes sure the point really hits the expander; otherwise a miss would look like a failed
        // collapse.
        QCOMPARE(view.itemDecorationAt(expander), alpha);
        view.layoutPasses = 0;
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, expander);
        QVERIFY(!view.isExpanded(alpha));
        QVERIFY(!view.isExpanded(beta));
        QCOMPARE(view.layoutPasses, 1);
        // A plain click opens one level only.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, expander);
        QVERIFY(view.isExpanded(alpha));
        // Had the Shift-click closed Alpha alone, Beta would come back expanded here.
        QVERIFY(!view.isExpanded(beta));
    }

    void noEditorOnRefocusOrMultipleSelection_data()
    {
        QTest::addColumn<bool>("refocus");
        QTest::newRow("the click that brings the focus back") << true;
        QTest::newRow("a click into a multiple selection") << false;
    }

    void noEditorOnRefocusOrMultipleSelection()
    {
        QFETCH(bool, refocus);
        // Qt delays an edit by click for this long, to see whether a double click follows. With 20
        // ms the edit is due well within the 200 ms wait below. The setting is application-wide
        // and stays in force for later tests.
        QApplication::setDoubleClickInterval(20);
        QWidget window;
        auto* view = new TreeView(&window, true);
        auto* other = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        layout->addWidget(other);
        auto* model = makeModel(view);
        view->setModel(model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QModelIndex banana = find(model, QStringLiteral("Banana"));
        const QPoint point = view->visualRect(banana).center();

        // Selects Banana. Without this the click under test would hit an unselected row, which
        // never edits under SelectedClicked.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        if (refocus) {
            other->setFocus();
            QTRY_VERIFY(other->hasFocus());
        } else {
            // The Control key adds Cherry to the selection, so that Banana is one of two selected
            // rows at the next click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              view->visualRect(find(model, QStringLiteral("Cherry"))).center());
            QCOMPARE(view->selectionModel()->selectedIndexes().size(), 2);
        }
        // The click under test. After a multiple selection it also leaves Banana as the single
        // selected row, which the last step needs.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        // Edit triggers come back after the click...
        QCOMPARE(view->editTriggers(), QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        // ...but that click opened nothing, even once the delayed edit is due.
        QTest::qWait(200);
        // indexWidget() also returns an open editor, so null means that no editing has started.
        QVERIFY(!view->indexWidget(banana));
        // A further click on the now single selected row edits as usual.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTRY_VERIFY(view->indexWidget(banana));
    }

    void dragStartsOnlyFromTheRow_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("inIndentation");
        QTest::addColumn<bool>("drags");
        QTest::newRow("left button on the row") << int(Qt::LeftButton) << false << true;
        QTest::newRow("left button in the indentation") << int(Qt::LeftButton) << true << false;
        QTest::newRow("right button on the row") << int(Qt::RightButton) << false << false;
    }

    void dragStartsOnlyFromTheRow()
    {
        QFETCH(int, button);
        QFETCH(bool, inIndentation);
        QFETCH(bool, drags);
        ProbeTree view(nullptr, true);
        auto* model = makeModel(&view);
        view.setModel(model);
        // Beta must be on screen, or its rectangle would be empty and the press would miss it.
        view.expandAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex beta = find(model, QStringLiteral("Beta"));
        view.selectionModel()->select(beta, QItemSelectionModel::ClearAndSelect);
        const QRect rect = view.visualRect(beta);
        // 3 px left of the row's rectangle is still on Beta's line, but in the indentation.
        const QPoint start = inIndentation ? QPoint(rect.left() - 3, rect.center().y()) : rect.center();
        QTest::mousePress(view.viewport(), Qt::MouseButton(button), Qt::NoModifier, start);
        // One move is not enough: the item view first enters its dragging state and starts the
        // drag on a later move beyond the start distance. With a distance of 10 px the steps are
        // 20, 40 and 60 px.
        for (int step = 1; step <= 3; ++step)
            QTest::mouseMove(view.viewport(), start + QPoint(0, step * 2 * QApplication::startDragDistance()));
        QTest::mouseRelease(view.viewport(), Qt::MouseButton(button), Qt::NoModifier, start);
        // The moves may start more than one drag, so the test asks whether there was any.
        QCOMPARE(view.drags > 0, drags);
    }

    void dropDepthChoosesTheParent_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("into the top-level ancestor") << "Banana" << true;
        // Within the view rows only move.
        QTest::newRow("a move onto a selected row") << "Alpha" << false;
    }

    void dropDepthChoosesTheParent()
    {
        QFETCH(QString, selected);
        QFETCH(bool, accepted);
        DropTree view(nullptr, true);
        auto* model = makeModel(&view);
        view.setModel(model);
        // Makes the horizontal position easy to convert: each 20 px from the left stand for one
        // level.
        view.setIndent(20);
        if (!accepted)
            view.setDragDropMode(QAbstractItemView::InternalMove);
        view.expandAll();
        view.resize(300, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex alpha = find(model, QStringLiteral("Alpha"));
        const QModelIndex gamma = find(model, QStringLiteral("Gamma deep"));
        // Top-level rows have depth 1, so Alpha is 1, Beta 2 and Gamma deep 3.
        QCOMPARE(TreeView::depthOf(gamma), 3);
        view.selectionModel()->select(find(model, selected),
                                      QItemSelectionModel::ClearAndSelect);
        // The caller owns the data that mimeData() returns. The events keep a plain pointer to it,
        // so it has to outlive both.
        std::unique_ptr<QMimeData> data(model->mimeData({find(model, QStringLiteral("Banana"))}));
        // Between one and two indentations from the left of a row at depth 3.
        const QPoint pos(30, view.visualRect(gamma).center().y());
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // The refused case needs a move: a row cannot be moved into itself, while a copy would be
        // possible.
        move.setDropAction(accepted ? Qt::CopyAction : Qt::MoveAction);
        view.dragMoveEvent(&move);
        // x = 30 at 20 px per level lies in the second step, which gives depth 1. The depth is
        // reported even when the drop is refused.
        QCOMPARE(view.getDropDepth(), 1);
        QCOMPARE(move.isAccepted(), accepted);
        // Depth 1 above Gamma deep leads to Alpha. In the refused case Alpha is itself the
        // selected row, so there is no valid parent.
        QCOMPARE(view.getDropParent(), accepted ? QModelIndex(alpha) : QModelIndex());
        if (!accepted)
            return;
        QDropEvent drop(pos, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::CopyAction);
        view.dropEvent(&drop);
        QVERIFY(drop.isAccepted());
        // Right after the depth-2 ancestor, inside the chosen parent.
        QCOMPARE(model->rowCount(alpha), 3);
        // Alpha held Beta and Delta. Dropped below Gamma deep, the copy lands after Beta, the
        // ancestor one level deeper than the parent, and Delta moves from row 1 to row 2.
        QCOMPARE(model->index(1, 0, alpha).data().toString(), QStringLiteral("Banana"));
        // The drop ends the operation, so the depth goes back to -1, meaning none.
        QCOMPARE(view.getDropDepth(), -1);
    }

    void findParentByDepth()
    {
        TreeView view(nullptr, false);
        auto* model = makeModel(&view);
        view.setModel(model);
        const QModelIndex gamma = find(model, QStringLiteral("Gamma deep"));
        // Depth 0 stands for the invisible root, hence the invalid index. A depth beyond that of
        // the row itself, such as 5 for a row at 3, returns the row unchanged.
        QCOMPARE(view.findParentByDepth(gamma, 0), QModelIndex());
        QCOMPARE(view.findParentByDepth(gamma, 1), find(model, QStringLiteral("Alpha")));
        QCOMPARE(view.findParentByDepth(gamma, 2), find(model, QStringLiteral("Beta")));
        QCOMPARE(view.findParentByDepth(gamma, 5), gamma);
    }

    void adjacentIndex_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("expected");
        const int back = TreeView::Backward;
        const int wrap = TreeView::Wrap;
        // The full order is Alpha, Beta, Gamma deep, Delta, Banana, Cherry, Cress. The view in
        // this test is never expanded, so the walk follows the model and not the visible rows.
        QTest::newRow("first child") << "Alpha" << 0 << "Beta";
        QTest::newRow("next sibling") << "Delta" << 0 << "Banana";
        // Gamma deep has neither children nor a next sibling, so the walk climbs to Beta and takes
        // its next sibling.
        QTest::newRow("up and on") << "Gamma deep" << 0 << "Delta";
        QTest::newRow("last row") << "Cress" << 0 << "";
        QTest::newRow("last row wrapping") << "Cress" << wrap << "Alpha";
        QTest::newRow("back to the parent") << "Beta" << back << "Alpha";
        QTest::newRow("back into the deepest last") << "Banana" << back << "Delta";
        // Backwards, the previous sibling is not the answer if it has children: from Delta the
        // walk goes to Beta and on down to its last descendant.
        QTest::newRow("back into a branch") << "Delta" << back << "Gamma deep";
        QTest::newRow("first row backwards") << "Alpha" << back << "";
        QTest::newRow("first row backwards wrapping") << "Alpha" << (back | wrap) << "Cress";
    }

    void adjacentIndex()
    {
        QFETCH(QString, from);
        QFETCH(int, options);
        QFETCH(QString, expected);
        TreeView view(nullptr, false);
        auto* model = makeModel(&view);
        view.setModel(model);
        const QModelIndex result =
            view.getAdjacentIndex(find(model, from), TreeView::AdjacentIndexOptions(options));
        QCOMPARE(result.data().toString(), expected);
        // An invalid index also reads as empty text, so the end of the walk is checked separately.
        QCOMPARE(result.isValid(), !expected.isEmpty());
    }
};

QTEST_MAIN(TestTreeView)
#include "tst_treeview.moc"
