/*
 * Runs the GraphicsItemTreeView panel with a real view, scene, command handler and store, and
 * checks that the user's actions on rows arrive in the scene. Selection passes both ways: from
 * panel to scene at once, from scene to panel bundled on the next turn of the event loop. Drops
 * and renames start in the panel's model or delegate and must end as one undoable step, which the
 * tests read from the command handler's group count. init() and cleanup() build and dismantle the
 * whole setup around each test.
 */
#include "app/files/savefileloader.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/toolbars/graphicsitemmodel.h"
#include "app/toolbars/graphicsitemtreeview.h"
#include "tests/view/testutil_view.h"

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// A store that refuses the items named "refused".
class RefusingSerializer : public MemorySceneSerializer
{
public:
    // The refusal comes before the call to the base class, so nothing of a refused item is stored.
    // Naming one source item "refused" is enough to make its copy fail while others succeed.
    Result<long long> storeItem(GraphicsItem* item, long long id) override
    {
        if (item->getName() == QLatin1String("refused"))
            return Result<long long>(Error(failureCode()));
        return MemorySceneSerializer::storeItem(item, id);
    }
};

// Divides as BigRational, because 10 / 3 on plain integers would already be cut to 3. The
// denominator must not be zero.
BigRational fraction(int numerator, int denominator)
{
    return BigRational(numerator) / BigRational(denominator);
}

} // namespace

// The scene: drawings 1 to 3 at the top level (orders 1 to 3), a group 10
// (order 4) holding drawings 11 (order 3) and 12 (order 4), and a group 20
// (order 5) holding drawing 21 (order 5).
class TestHierarchyPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sceneSelectionReachesThePanelOncePerTurn();
    void panelSelectionReachesTheSceneWithoutEcho();
    void moveDropIntoAnotherGroupIsOneStep();
    void copyDrop_data();
    void copyDrop();
    void copyDropOfAGroupTakesItsSubtree();
    void copyDropThatTheStoreRefusesInPart();
    void paste_data();
    void paste();
    void blinkMovesToTheSecondRow();
    void renameIsOneStepAndLimited();
    void marks_data();
    void marks();
    void foreignDropIsRefused();

private:
    GraphicsDrawItem* drawing(qint64 id, GraphicsItem* parent, int order);
    GraphicsGroupItem* group(qint64 id, int order);
    // An unknown id yields a null item and so an invalid index, which the model takes as the top
    // level. A wrong id in a test therefore targets the root and raises no error.
    QModelIndex indexOf(qint64 id) const { return panel->itemModel()->indexFromItem(items.value(id)); }
    std::unique_ptr<QMimeData> dragOf(const QList<qint64>& ids) const;

    // The panel is given references into this fixture and to the loader and the store, so these
    // have to outlive it.
    std::unique_ptr<ViewFixture> f;
    std::unique_ptr<RefusingSerializer> store;
    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<SaveFileLoader> loader;
    GraphicsItemTreeView* panel = nullptr;
    QHash<qint64, GraphicsItem*> items;
};

// Drawings are 50 wide and stand 100 apart by id, number 1 at x 100 and number 2 at x 200, so each
// has its own position to compare after a drop.
GraphicsDrawItem* TestHierarchyPanel::drawing(qint64 id, GraphicsItem* parent, int order)
{
    auto* item = new GraphicsDrawItem();
    item->setId(id);
    item->setOrderValue(BigRational(order));
    item->setBoundingRect(QRectF(0, 0, 50, 50));
    item->setPos(QPointF(100 * id, 0));
    if (parent)
        item->setParentItem(parent);
    else
        f->scene->addItem(item, false);
    items.insert(id, item);
    return item;
}

// Groups are made at the top level only; children come in through drawing(), which needs the group
// to be in the scene already.
GraphicsGroupItem* TestHierarchyPanel::group(qint64 id, int order)
{
    auto* item = new GraphicsGroupItem();
    item->setId(id);
    item->setOrderValue(BigRational(order));
    f->scene->addItem(item, false);
    items.insert(id, item);
    return item;
}

// Takes the data from the panel's own model, so a test can drop exactly what a drag of these rows
// would carry. The caller owns the result.
std::unique_ptr<QMimeData> TestHierarchyPanel::dragOf(const QList<qint64>& ids) const
{
    QModelIndexList indexes;
    for (qint64 id : ids)
        indexes.append(indexOf(id));
    return std::unique_ptr<QMimeData>(panel->itemModel()->mimeData(indexes));
}

void TestHierarchyPanel::init()
{
    f = std::make_unique<ViewFixture>();
    store = std::make_unique<RefusingSerializer>();
    pool = std::make_unique<QThreadPool>();
    loader = std::make_unique<SaveFileLoader>(*pool, *store);
    items.clear();
    // The scene is filled before the panel exists, so the panel has to pick up items that are
    // already there.
    drawing(1, nullptr, 1);
    drawing(2, nullptr, 2);
    drawing(3, nullptr, 3);
    GraphicsGroupItem* g = group(10, 4);
    drawing(11, g, 3);
    drawing(12, g, 4);
    GraphicsGroupItem* h = group(20, 5);
    drawing(21, h, 5);
    panel = new GraphicsItemTreeView(&f->container, *f->view, *f->scene, f->commands, *loader, *store, *f->toasts);
    panel->resize(250, 500);
    panel->show();
    // Child rows need to be expanded to have a visible rectangle, which the foreign drop test aims
    // at.
    panel->expandAll();
    // Works off what showing the panel has queued, so that it does not show up in the spies of a
    // test.
    QCoreApplication::processEvents();
}

// The panel goes first because it was given references to the rest. The loader then goes before
// the pool and the store it was built on.
void TestHierarchyPanel::cleanup()
{
    delete panel;
    panel = nullptr;
    loader.reset();
    pool.reset();
    f.reset();
    store.reset();
}

void TestHierarchyPanel::sceneSelectionReachesThePanelOncePerTurn()
{
    QSignalSpy panelChanges(panel->selectionModel(), &QItemSelectionModel::selectionChanged);
    items.value(12)->setSelected(true);
    items.value(2)->setSelected(true);
    items.value(1)->setSelected(true);
    // Nothing until the next turn of the event loop, then one update.
    QCOMPARE(panelChanges.size(), 0);
    // Spins the event loop until the one update arrives. The extra turn after it would bring out a
    // second one.
    QTRY_COMPARE(panelChanges.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(panelChanges.size(), 1);

    QModelIndexList selected = panel->selectionModel()->selectedRows();
    // selectedRows() promises no order, so the rows are sorted by item id before the comparison.
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return panel->itemModel()->itemFromIndex(a)->getId() < panel->itemModel()->itemFromIndex(b)->getId();
    });
    QCOMPARE(selected, (QModelIndexList{indexOf(1), indexOf(2), indexOf(12)}));
    // The row selected last on the canvas becomes current.
    QCOMPARE(panel->currentIndex(), indexOf(1));
    // The push to the scene did not come back: the scene kept its order.
    QCOMPARE(f->scene->selectedItems(), (QList<GraphicsItem*>{items.value(12), items.value(2), items.value(1)}));

    // Inserting an item re-applies the selection once as well.
    panelChanges.clear();
    // The item is inserted and selected within the same turn, so both changes have to share one
    // update.
    drawing(4, nullptr, 6)->setSelected(true);
    QTRY_COMPARE(panelChanges.size(), 1);
    QVERIFY(panel->selectionModel()->isSelected(indexOf(4)));
}

// Changes the panel's selection and reads the scene right after, with no event loop in between, so
// this direction must work directly.
void TestHierarchyPanel::panelSelectionReachesTheSceneWithoutEcho()
{
    QSignalSpy sceneChanges(f->scene, &GraphicsScene::itemSelected);
    QSignalSpy panelChanges(panel->selectionModel(), &QItemSelectionModel::selectionChanged);
    panel->selectionModel()->select(indexOf(3), QItemSelectionModel::ClearAndSelect);
    panel->selectionModel()->select(indexOf(21), QItemSelectionModel::Select);
    QCOMPARE(f->scene->selectedItems(), (QList<GraphicsItem*>{items.value(3), items.value(21)}));
    panel->selectionModel()->select(indexOf(3), QItemSelectionModel::Deselect);
    QCOMPARE(f->scene->selectedItems(), QList<GraphicsItem*>{items.value(21)});
    // One report for each of the three calls: select 3, add 21, deselect 3.
    QCOMPARE(sceneChanges.size(), 3);
    // The scene's reports of those changes schedule no update back.
    QCoreApplication::processEvents();
    // A second turn catches an update that the first one might only have scheduled.
    QCoreApplication::processEvents();
    // These three are the test's own calls; an echo from the scene would add to them.
    QCOMPARE(panelChanges.size(), 3);
}

void TestHierarchyPanel::moveDropIntoAnotherGroupIsOneStep()
{
    const int steps = f->commands.groupCount();
    // Changing the parent must not shift the item on the canvas, so its world transform is kept
    // for comparison.
    const QTransform world = items.value(2)->worldTransform();
    // Between 11 and 12 in group 10.
    std::unique_ptr<QMimeData> data = dragOf({2});
    QVERIFY(panel->itemModel()->dropMimeData(data.get(), Qt::MoveAction, 1, 0, indexOf(10)));
    GraphicsItem* two = items.value(2);
    QCOMPARE(two->parentItem(), items.value(10));
    QCOMPARE(indexOf(2).row(), 1);
    // The neighbours 11 and 12 have orders 3 and 4. Any value strictly between them gives the
    // right row, so the test does not ask for a particular one.
    QVERIFY(two->orderValue() > BigRational(3) && two->orderValue() < BigRational(4));
    // Compared with a tolerance, as recomputing the transform for a new parent may round.
    QVERIFY(fuzzyEqual(two->worldTransform(), world));
    // New parent, new order and adjusted transform have to share one step, so that the single undo
    // below restores them together.
    QCOMPARE(f->commands.groupCount(), steps + 1);

    f->commands.undo();
    QCOMPARE(two->parentItem(), nullptr);
    QCOMPARE(indexOf(2), panel->itemModel()->index(1, 0));
}

// n copies split the range into n + 1 equal parts. Between 3 and 4, two copies land at 3 + 1/3 =
// 10/3 and 3 + 2/3 = 11/3. After a last sibling of order 5 the range is 5 to 7, so they land at 5
// + 2/3 = 17/3 and 5 + 4/3 = 19/3.
void TestHierarchyPanel::copyDrop_data()
{
    QTest::addColumn<qint64>("parentId");
    QTest::addColumn<int>("row");
    QTest::addColumn<BigRational>("first");
    QTest::addColumn<BigRational>("second");

    // Group 10 holds 11 (order 3) and 12 (order 4); group 20 holds 21 (5).
    QTest::newRow("between 3 and 4") << qint64(10) << 1 << fraction(10, 3) << fraction(11, 3);
    QTest::newRow("after a last sibling 5") << qint64(20) << 1 << fraction(17, 3) << fraction(19, 3);
}

void TestHierarchyPanel::copyDrop()
{
    QFETCH(qint64, parentId);
    QFETCH(int, row);
    QFETCH(BigRational, first);
    QFETCH(BigRational, second);

    const int steps = f->commands.groupCount();
    const int before = int(f->scene->items().size());
    std::unique_ptr<QMimeData> data = dragOf({1, 2});
    QVERIFY(panel->itemModel()->dropMimeData(data.get(), Qt::CopyAction, row, 0, indexOf(parentId)));

    GraphicsItem* parent = items.value(parentId);
    const QList<GraphicsItem*> children = f->scene->childItems(parent);
    QCOMPARE(int(f->scene->items().size()), before + 2);
    QCOMPARE(f->commands.groupCount(), steps + 1);
    QList<GraphicsItem*> copies;
    for (GraphicsItem* child : children) {
        // The fixture's ids end at 21, so an id of 1000 or more marks an item that the drop has
        // created.
        if (child->getId() >= 1000)
            copies.append(child);
    }
    QCOMPARE(copies.size(), 2);
    // Checks the sequence too: the copy of 1 has to come before the copy of 2.
    QVERIFY(copies.at(0)->orderValue() == first);
    QVERIFY(copies.at(1)->orderValue() == second);
    // Moved by 20 and 20 from their sources, selected, and the sources stay.
    QCOMPARE(copies.at(0)->worldTransform().map(QPointF()), items.value(1)->worldTransform().map(QPointF()) + QPointF(20, 20));
    QCOMPARE(copies.at(1)->worldTransform().map(QPointF()), items.value(2)->worldTransform().map(QPointF()) + QPointF(20, 20));
    QCOMPARE(f->scene->selectedItems().size(), 2);
    QVERIFY(copies.at(0)->isSelected() && copies.at(1)->isSelected());
    QCOMPARE(items.value(1)->parentItem(), nullptr);

    // One undo has to take back both copies.
    f->commands.undo();
    QCOMPARE(int(f->scene->items().size()), before);
}

void TestHierarchyPanel::copyDropOfAGroupTakesItsSubtree()
{
    const int before = int(f->scene->items().size());
    std::unique_ptr<QMimeData> data = dragOf({10});
    // To the top level, after the last row (group 20, order 5).
    QVERIFY(panel->itemModel()->dropMimeData(data.get(), Qt::CopyAction, 5, 0, QModelIndex()));
    // Three more items: the group and the copies of 11 and 12.
    QCOMPARE(int(f->scene->items().size()), before + 3);
    const QList<GraphicsItem*> top = f->scene->childItems(nullptr);
    GraphicsItem* copy = top.last();
    QVERIFY(dynamic_cast<GraphicsGroupItem*>(copy));
    // The group alone takes the one slot of the range (5, 6).
    QVERIFY(copy->orderValue() == fraction(11, 2));
    QCOMPARE(f->scene->childItems(copy).size(), 2);
    // The copied children must stay unselected, as only the dragged item itself is selected in its
    // copy.
    QCOMPARE(f->scene->selectedItems(), QList<GraphicsItem*>{copy});
}

void TestHierarchyPanel::copyDropThatTheStoreRefusesInPart()
{
    items.value(2)->setName(QStringLiteral("refused"));
    QSignalSpy toasts(f->toasts.get(), &ToastHandler::errorQueued);
    const int before = int(f->scene->items().size());
    std::unique_ptr<QMimeData> data = dragOf({1, 2, 3});
    // The drop still counts as accepted, because a refused item must not hold back the others.
    QVERIFY(panel->itemModel()->dropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    QCOMPARE(int(f->scene->items().size()), before + 2);
    // The failures are gathered into one message with one sub-error for each refused item, here
    // just the one for item 2.
    QCOMPARE(toasts.size(), 1);
    const Error error = toasts.at(0).at(0).value<Error>();
    QVERIFY(error.message().contains(QStringLiteral("Failed copying some items.")));
    QCOMPARE(error.subErrors().size(), 1);
}

// The position is the gap after a selected item. For 3 and 11 that is below 11, from its order 3
// to order 4 of item 12. Below a last row the end is -1, since no sibling limits it. With group 10
// and its child 12 selected, the child does not count, so the gap lies between the groups' orders
// 4 and 5.
void TestHierarchyPanel::paste_data()
{
    QTest::addColumn<QList<qint64>>("selected");
    QTest::addColumn<bool>("positioned");
    QTest::addColumn<qint64>("parentId");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");

    QTest::newRow("nothing selected") << QList<qint64>{} << false << qint64(0) << 0 << 0;
    QTest::newRow("between siblings") << QList<qint64>{3, 11} << true << qint64(10) << 3 << 4;
    QTest::newRow("last row") << QList<qint64>{12} << true << qint64(10) << 4 << -1;
    QTest::newRow("child of a selected group") << QList<qint64>{10, 12} << true << qint64(0) << 4 << 5;
}

void TestHierarchyPanel::paste()
{
    QFETCH(QList<qint64>, selected);
    QFETCH(bool, positioned);
    QFETCH(qint64, parentId);
    QFETCH(int, begin);
    QFETCH(int, end);

    // The selection is made in the scene and paste() follows in the same turn, before the usual
    // update of the panel's rows.
    for (qint64 id : selected)
        items.value(id)->setSelected(true);
    QSignalSpy plain(panel, &GraphicsItemTreeView::pasteRequested);
    QSignalSpy placed(panel, &GraphicsItemTreeView::positionedPasteRequested);
    panel->paste();
    QCOMPARE(plain.size(), positioned ? 0 : 1);
    QCOMPARE(placed.size(), positioned ? 1 : 0);
    // Without a position the remaining columns are mere fillers.
    if (!positioned)
        return;
    // Id 0 is not in the table, so the lookup gives null, the parent expected for the top level.
    QCOMPARE(placed.at(0).at(0).value<GraphicsItem*>(), items.value(parentId));
    QVERIFY(placed.at(0).at(1).value<BigRational>() == BigRational(begin));
    QVERIFY(placed.at(0).at(2).value<BigRational>() == BigRational(end));
}

void TestHierarchyPanel::blinkMovesToTheSecondRow()
{
    GraphicsItemModel* model = panel->itemModel();
    // The view's signal is emitted directly, which spares the test a real click on the canvas.
    emit f->view->unpickableItemClicked(items.value(1));
    // Waits until the animation has lit the first row. Otherwise the check that it goes dark would
    // prove nothing.
    QTRY_VERIFY(model->data(indexOf(1), GraphicsItemModel::BlinkRole).toDouble() > 0.0);
    emit f->view->unpickableItemClicked(items.value(3));
    // The first row goes dark at once, the running blink moves over.
    QCOMPARE(model->data(indexOf(1), GraphicsItemModel::BlinkRole).toDouble(), 0.0);
    QCOMPARE(panel->blinkAnimator()->blinkingIndex(), indexOf(3));
    QCOMPARE(panel->blinkAnimator()->state(), QAbstractAnimation::Running);
    // The animation runs in real time, so it gets ten seconds, more than the five that
    // QTRY_COMPARE allows by default.
    QTRY_COMPARE_WITH_TIMEOUT(panel->blinkAnimator()->state(), QAbstractAnimation::Stopped, 10000);
    QCOMPARE(model->data(indexOf(3), GraphicsItemModel::BlinkRole).toDouble(), 0.0);
    QCOMPARE(model->data(indexOf(1), GraphicsItemModel::BlinkRole).toDouble(), 0.0);
}

void TestHierarchyPanel::renameIsOneStepAndLimited()
{
    const QModelIndex index = indexOf(2);
    // The unique_ptr deletes the editor before the panel; Qt then takes it off the viewport's list
    // of children, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(panel->itemDelegate()->createEditor(panel->viewport(), QStyleOptionViewItem(), index));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    QVERIFY(line);
    panel->itemDelegate()->setEditorData(line, index);
    QCOMPARE(line->text(), QStringLiteral("Drawing"));
    QCOMPARE(line->maxLength(), 200);
    // QLineEdit cuts text set from code to its maximum length as well, so 250 characters become
    // 200.
    line->setText(QString(250, QLatin1Char('a')));
    QCOMPARE(line->text().size(), 200);

    const int steps = f->commands.groupCount();
    line->setText(QStringLiteral("Horizon"));
    // Runs the whole path from the delegate through the model's request to the command, and the
    // new name must be there on return.
    panel->itemDelegate()->setModelData(line, panel->itemModel(), index);
    QCOMPARE(items.value(2)->getDisplayName(), QStringLiteral("Horizon"));
    QCOMPARE(f->commands.groupCount(), steps + 1);
    // The unchanged text is no step.
    panel->itemDelegate()->setModelData(line, panel->itemModel(), index);
    QCOMPARE(f->commands.groupCount(), steps + 1);
}

// A mark is 11 wide, so the rightmost column covers x 189 to 199, and the next one starts 15
// further left at 174. Two stacked marks with a gap of 2 take 24 of the 30 pixels, which leaves 3
// above and below. A single mark is centred at (30 - 11) / 2 = 9, rounded down. The label ends 4
// before the leftmost column, at 185 or 170.
void TestHierarchyPanel::marks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QRect>>("marks");
    QTest::addColumn<int>("labelRight");

    // A row from x 0 to 199 and y 0 to 29.
    QTest::newRow("two: one column") << 2 << QList<QRect>{QRect(189, 3, 11, 11), QRect(189, 16, 11, 11)} << 185;
    // The list order counts: in the full column the lower mark comes before the upper one here,
    // unlike with two or four marks.
    QTest::newRow("three: the first alone and centred")
        << 3 << QList<QRect>{QRect(174, 9, 11, 11), QRect(189, 16, 11, 11), QRect(189, 3, 11, 11)} << 170;
    QTest::newRow("four: two columns")
        << 4 << QList<QRect>{QRect(174, 3, 11, 11), QRect(174, 16, 11, 11), QRect(189, 3, 11, 11), QRect(189, 16, 11, 11)}
        << 170;
}

void TestHierarchyPanel::marks()
{
    QFETCH(int, count);
    QFETCH(QList<QRect>, marks);
    QFETCH(int, labelRight);

    const auto layout = GraphicsItemTreeViewDelegate::layoutMarks(QRect(0, 0, 200, 30), count);
    QCOMPARE(layout.marks, marks);
    // QRect::right() is left + width - 1, the last pixel inside, so a label ending at 185 is 186
    // wide.
    QCOMPARE(layout.label.right(), labelRight);
    QCOMPARE(layout.label.left(), 0);
}

// The data comes from this panel's own model and would pass there. The refusal must therefore come
// from the view, which has no drag of its own running.
void TestHierarchyPanel::foreignDropIsRefused()
{
    QSignalSpy moves(panel->itemModel(), &GraphicsItemModel::moveRequested);
    QSignalSpy copies(panel->itemModel(), &GraphicsItemModel::copyRequested);
    std::unique_ptr<QMimeData> data = dragOf({1});
    const QPoint target = panel->visualRect(indexOf(11)).center();
    // A drop that no drag of this panel started, as from another instance.
    QDragEnterEvent enter(target, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    // The drop is sent although the enter event was refused, so the drop handler has to refuse by
    // itself.
    QDropEvent drop(target, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(moves.size() + copies.size(), 0);
    QCOMPARE(items.value(1)->parentItem(), nullptr);
}

QTEST_MAIN(TestHierarchyPanel)
#include "tst_hierarchypanel.moc"
