/*
 * Checks a GraphicsItemModel against a live GraphicsScene: rows, roles and change signals must
 * follow the scene's tree, while drops and renames on the model must come out as request signals.
 * QtTest calls init() before each test function and each data row, so a test starts from the same
 * eight items, and cleanup() tears them down again. Tests either change the scene and read the
 * model back, or pass mime data to dropMimeData() and inspect what the signal spies recorded. A
 * QAbstractItemModelTester stays attached meanwhile and fails the test when the model breaks Qt's
 * rules for models.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/toolbars/graphicsitemmodel.h"
#include "framework/actions/commandhandler.h"
#include "tests/scene/testutil_items.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Reads the order range from a recorded move request, whose arguments are the items, the new
// parent, the range's begin and its end. BigRational compares exactly, so no tolerance is needed.
// The list must hold at least four arguments, since at() does not check for the caller.
bool hasRange(const QList<QVariant>& arguments, int begin, int end)
{
    return arguments.at(2).value<BigRational>() == BigRational(begin)
           && arguments.at(3).value<BigRational>() == BigRational(end);
}

// Row data as another program could offer it: rows with arbitrary ids.
QMimeData* rowData(const QList<QPair<int, qint64>>& rowsAndIds)
{
    QByteArray bytes;
    // Mirrors the stream layout of Qt's stock item model encoding: row, column and a map from role
    // to value, repeated for each entry without a leading count.
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const auto& entry : rowsAndIds) {
        QMap<int, QVariant> map;
        map.insert(GraphicsItemModel::ItemIdRole, entry.second);
        stream << entry.first << 0 << map;
    }
    // The caller owns the result; the tests put it in a unique_ptr at once.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), bytes);
    return data;
}

} // namespace

// The tree:
//   1 (order 1)
//   2 group (order 2)
//     3 (order 1)
//     4 group (order 2)
//       5 (order 1)
//       6 (order 2)
//     7 (order 3)
//   8 empty group (order 3)
class TestHierarchyModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsTheScenesTree();
    void rolesPerKind_data();
    void rolesPerKind();
    void followsStructuralChanges();
    void clearForgetsBlinks();
    void dropRanges_data();
    void dropRanges();
    void moveBesideItselfIsRefusedButCopyIsNot_data();
    void moveBesideItselfIsRefusedButCopyIsNot();
    void unknownIdsAreSkipped();
    void wrongDataOrActionIsRefused();
    void dropUnderAnItemThatIsNoGroup_data();
    void dropUnderAnItemThatIsNoGroup();
    void rename_data();
    void rename();

private:
    TestItem* add(qint64 id, GraphicsItem* parent, int order);
    GraphicsGroupItem* addGroup(qint64 id, GraphicsItem* parent, int order);

    // The scene is built on references to the two command objects, so both have to exist before
    // it.
    std::unique_ptr<CommandHandler> commands;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    std::unique_ptr<GraphicsScene> scene;
    // Nothing here deletes the model. It works on the scene, so the pointer must not be used once
    // cleanup() has reset the scene.
    GraphicsItemModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Finds the test items by id without owning them. Entries of deleted items dangle until init()
    // clears the table.
    QHash<qint64, GraphicsItem*> items;
};

// Creates an item and puts it into the tree. Id and order are set first because the order decides
// the row at which the item shows up among its siblings. A child enters the scene through its
// parent, so only top-level items go through addItem().
TestItem* TestHierarchyModel::add(qint64 id, GraphicsItem* parent, int order)
{
    auto* item = new TestItem(id);
    item->setOrderValue(BigRational(order));
    if (parent)
        item->setParentItem(parent);
    else
        scene->addItem(item, false);
    items.insert(id, item);
    return item;
}

// The same steps as add(), but a group gets its id from a setter. The group must be in the scene
// before children are added to it, or they would not reach the model.
GraphicsGroupItem* TestHierarchyModel::addGroup(qint64 id, GraphicsItem* parent, int order)
{
    auto* group = new GraphicsGroupItem();
    group->setId(id);
    group->setOrderValue(BigRational(order));
    if (parent)
        group->setParentItem(parent);
    else
        scene->addItem(group, false);
    items.insert(id, group);
    return group;
}

void TestHierarchyModel::init()
{
    // Lets the signal spies record BigRational arguments, which hasRange() later converts back.
    qRegisterMetaType<BigRational>();
    commands = std::make_unique<CommandHandler>();
    sceneCommands = std::make_unique<SceneCommandFactory>(*commands);
    scene = std::make_unique<GraphicsScene>(nullptr, *commands, *sceneCommands);
    // Model and tester are attached while the scene is still empty, so building the tree below
    // already runs through the model's insertion path under the tester's checks.
    model = new GraphicsItemModel(scene.get(), *scene);
    tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    items.clear();
    // Orders count anew within each parent: items 1, 3 and 5 all have order 1 and are each the
    // first row under their own parent.
    add(1, nullptr, 1);
    GraphicsGroupItem* outer = addGroup(2, nullptr, 2);
    add(3, outer, 1);
    GraphicsGroupItem* inner = addGroup(4, outer, 2);
    add(5, inner, 1);
    add(6, inner, 2);
    add(7, outer, 3);
    addGroup(8, nullptr, 3);
}

// The tester goes first, while the model it watches still exists, and the scene goes before the
// command handler it was built with.
void TestHierarchyModel::cleanup()
{
    tester.reset();
    scene.reset();
    commands.reset();
}

// Walks the untouched tree in both directions: from row to item, from child to parent and from
// item to index. Expected rows follow from the orders, so item 6 is row 1 of group 4, which is row
// 1 of group 2.
void TestHierarchyModel::followsTheScenesTree()
{
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 1);
    const QModelIndex outer = model->index(1, 0);
    QCOMPARE(model->itemFromIndex(outer), items.value(2));
    QCOMPARE(model->rowCount(outer), 3);
    const QModelIndex inner = model->index(1, 0, outer);
    QCOMPARE(model->itemFromIndex(inner), items.value(4));
    QCOMPARE(model->itemFromIndex(model->index(1, 0, inner)), items.value(6));
    QCOMPARE(model->parent(model->index(1, 0, inner)), inner);
    QCOMPARE(model->parent(inner), outer);
    QCOMPARE(model->parent(outer), QModelIndex());
    QCOMPARE(model->indexFromItem(items.value(7)), model->index(2, 0, outer));
    // Row 2 is the empty group 8.
    QCOMPARE(model->rowCount(model->index(2, 0)), 0);
    // The top level has rows 0 to 2, so row 3 is the first one out of range.
    QVERIFY(!model->index(3, 0).isValid());
    QVERIFY(!model->indexFromItem(nullptr).isValid());

    // 0x2F is 1 + 2 + 4 + 8 + 32: selectable, editable, drag enabled, drop enabled and enabled.
    // The bit for user checkable, 16, is absent.
    QCOMPARE(model->flags(outer), Qt::ItemFlags(0x2F));
    // The invalid index stands for the root. It must keep the drop flag, or nothing could be
    // dropped between top-level rows.
    QCOMPARE(model->flags(QModelIndex()), Qt::ItemFlags(0x08));
    QCOMPARE(model->supportedDropActions(), Qt::CopyAction | Qt::MoveAction);
    // Qt's stock row encoding writes out itemData(), so keeping it to the id means a drag names
    // its items by id instead of carrying texts or icons.
    const QMap<int, QVariant> data = model->itemData(inner);
    QCOMPARE(data.keys(), QList<int>{GraphicsItemModel::ItemIdRole});
    QCOMPARE(data.value(GraphicsItemModel::ItemIdRole).toLongLong(), 4);
}

// The image column tells whether the linked and downscaled roles should hold a value; the comment
// only counts as empty or not empty.
void TestHierarchyModel::rolesPerKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("image");

    QTest::newRow("plain item, locked") << "item" << true << "" << false;
    QTest::newRow("group with a comment") << "group" << false << "<b>note</b>" << false;
    QTest::newRow("image") << "image" << false << "" << true;
}

// Adds one item of the given kind and compares each role with the item's own getters, so the
// expected texts are not repeated here.
void TestHierarchyModel::rolesPerKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, locked);
    QFETCH(QString, comment);
    QFETCH(bool, image);

    GraphicsItem* item = nullptr;
    if (kind == "image") {
        auto* picture = new GraphicsImageItem(QStringLiteral("Kitten"));
        picture->setId(20);
        item = picture;
    } else if (kind == "group") {
        item = new GraphicsGroupItem();
        item->setId(20);
    } else {
        item = new TestItem(20);
    }
    // Set before the item enters the scene, so the first read has to get these from the item
    // without any change signal.
    item->setLocked(locked);
    item->setComment(comment);
    scene->addItem(item, false);

    const QModelIndex index = model->indexFromItem(item);
    // Items 1, 2 and 8 fill rows 0 to 2, which makes the new item the fourth row.
    QCOMPARE(index.row(), 3);
    QCOMPARE(model->data(index, Qt::DisplayRole).toString(), item->getDisplayName());
    QCOMPARE(model->data(index, Qt::EditRole).toString(), item->getDisplayName());
    QCOMPARE(model->data(index, Qt::ToolTipRole).toString(), item->getToolTip());
    // The icon path is asked for by number and not by an enum name, so moving it to another role
    // number fails here.
    QCOMPARE(model->data(index, Qt::UserRole + 2).toString(), item->getIconPath());
    QCOMPARE(model->data(index, GraphicsItemModel::ItemIdRole).toLongLong(), 20);
    QCOMPARE(model->data(index, GraphicsItemModel::LockedRole).toBool(), locked);
    QCOMPARE(model->data(index, GraphicsItemModel::HasCommentRole).toBool(), !comment.isEmpty());
    // An invalid value means that the role does not apply to this kind of item, which differs from
    // a valid false. The block below checks that an image does answer false.
    QCOMPARE(model->data(index, GraphicsItemModel::LinkedRole).isValid(), image);
    QCOMPARE(model->data(index, GraphicsItemModel::DownscaledRole).isValid(), image);
    if (image) {
        QCOMPARE(model->data(index, GraphicsItemModel::LinkedRole).toBool(), false);
        QCOMPARE(model->data(index, GraphicsItemModel::DownscaledRole).toBool(), false);
    }
    QCOMPARE(model->data(index, GraphicsItemModel::BlinkRole).toDouble(), 0.0);
    QVERIFY(!model->data(index, Qt::DecorationRole).isValid());
    QVERIFY(!model->data(QModelIndex(), Qt::DisplayRole).isValid());
}

// Runs one change after another on the same tree and counts the signals. The expected totals
// therefore add up from step to step, and reordering the steps changes them.
void TestHierarchyModel::followsStructuralChanges()
{
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // A plain index, usable only while the top level stays as it is. Once item 5 moves up to row
    // 1, the outer group slides to row 2, so later steps look their indexes up again.
    const QModelIndex outer = model->indexFromItem(items.value(2));

    // Insert between two children of the outer group.
    auto* between = new TestItem(30);
    // 3/2 lies between order 1 of item 3 and order 2 of item 4, so the new row is 1.
    between->setOrderValue(BigRational(3) / BigRational(2));
    between->setParentItem(items.value(2));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), outer);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(model->itemFromIndex(model->index(1, 0, outer)), between);

    // Move within a parent: the first child of the inner group goes last.
    GraphicsItem* five = items.value(5);
    // Order 5 exceeds order 2 of item 6, so item 5 goes from row 0 to row 1. It has to be
    // announced as a move, because a removal plus an insertion would cost views their persistent
    // indexes.
    scene->move(five, BigRational(5), items.value(4));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(model->indexFromItem(five).row(), 1);

    // Move between parents: to the top level, between 1 and the outer group.
    scene->move(five, BigRational(3) / BigRational(2), nullptr);
    QCOMPARE(moved.size(), 2);
    QCOMPARE(model->indexFromItem(five), model->index(1, 0));
    QCOMPARE(model->rowCount(model->indexFromItem(items.value(4))), 1);

    // Into the empty group.
    scene->move(items.value(1), BigRational(1), items.value(8));
    QCOMPARE(moved.size(), 3);
    QCOMPARE(model->rowCount(model->indexFromItem(items.value(8))), 1);

    // Removing the outer group takes its subtree with one announcement.
    scene->removeItem(items.value(2));
    QCOMPARE(removed.size(), 1);
    // By now the top level held 5, 2 and 8, with item 1 inside group 8, so two rows remain.
    QCOMPARE(model->rowCount(), 2);
    // The removed group no longer belongs to the scene, so the test deletes it.
    delete items.value(2);
    // A reset would make views drop their expansion and selection, so the changes above must do
    // without one.
    QCOMPARE(reset.size(), 0);
}

// The blink value is written through setData() and kept by the model, so clearing the scene has to
// drop it along with the rows.
void TestHierarchyModel::clearForgetsBlinks()
{
    const QModelIndex index = model->indexFromItem(items.value(1));
    QVERIFY(model->setData(index, 0.5, GraphicsItemModel::BlinkRole));
    QCOMPARE(model->data(index, GraphicsItemModel::BlinkRole).toDouble(), 0.5);

    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    scene->clear();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model->rowCount(), 0);

    // Takes id 1 again on purpose: a blink value remembered by id would light up this new row.
    auto* again = new TestItem(1);
    scene->addItem(again, false);
    QCOMPARE(model->data(model->indexFromItem(again), GraphicsItemModel::BlinkRole).toDouble(), 0.0);
}

// The range begins at the order of the sibling above the drop, or at 0 without one. It ends at the
// order of the sibling below, or, without one, at the begin plus the number of dragged items. Two
// items after the last child of order 3 thus get 3 to 5, and two items in an empty group get 0 to
// 2.
void TestHierarchyModel::dropRanges_data()
{
    QTest::addColumn<QList<qint64>>("dragged");
    QTest::addColumn<qint64>("parentId"); // 0: the root
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");

    // Dragging 1 into the outer group (children ordered 1, 2, 3).
    QTest::newRow("row 0") << QList<qint64>{1} << qint64(2) << 0 << 0 << 1;
    QTest::newRow("between siblings") << QList<qint64>{1} << qint64(2) << 1 << 1 << 2;
    QTest::newRow("after the last child, two items") << QList<qint64>{1, 8} << qint64(2) << 3 << 3 << 5;
    QTest::newRow("past the end counts as the end") << QList<qint64>{1} << qint64(2) << 9 << 3 << 4;
    QTest::newRow("onto an item appends") << QList<qint64>{1} << qint64(4) << -1 << 2 << 3;
    QTest::newRow("into an empty parent") << QList<qint64>{1, 3} << qint64(8) << -1 << 0 << 2;
    QTest::newRow("top level, after the last") << QList<qint64>{5} << qint64(0) << 3 << 3 << 4;
}

// Encodes the dragged rows with the model's own mimeData(), drops them and reads the one resulting
// request.
void TestHierarchyModel::dropRanges()
{
    QFETCH(QList<qint64>, dragged);
    QFETCH(qint64, parentId);
    QFETCH(int, row);
    QFETCH(int, begin);
    QFETCH(int, end);

    QModelIndexList indexes;
    QList<GraphicsItem*> expected;
    for (qint64 id : dragged) {
        indexes.append(model->indexFromItem(items.value(id)));
        expected.append(items.value(id));
    }
    std::unique_ptr<QMimeData> data(model->mimeData(indexes));
    // Id 0 becomes the invalid index, and the request then has to carry a null parent.
    const QModelIndex parent = parentId ? model->indexFromItem(items.value(parentId)) : QModelIndex();

    QSignalSpy moves(model, &GraphicsItemModel::moveRequested);
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, row, -1, parent));
    QCOMPARE(moves.size(), 1);
    // The items must arrive in the order in which they were dragged.
    QCOMPARE(moves.at(0).at(0).value<QList<GraphicsItem*>>(), expected);
    QCOMPARE(moves.at(0).at(1).value<GraphicsItem*>(), parentId ? items.value(parentId) : nullptr);
    QVERIFY(hasRange(moves.at(0), begin, end));
}

// Row r is the gap between rows r - 1 and r. Dropping 4 at row 1 gives the range 1 to 2, whose end
// is the order of 4 itself, and at row 2 its order is the begin. In the last case only 7 touches
// the gap, and that is enough to refuse the whole move.
void TestHierarchyModel::moveBesideItselfIsRefusedButCopyIsNot_data()
{
    QTest::addColumn<QList<qint64>>("dragged");
    QTest::addColumn<int>("row");

    // 3, 4 and 7 are rows 0 to 2 of the outer group.
    QTest::newRow("right above itself") << QList<qint64>{4} << 1;
    QTest::newRow("right below itself") << QList<qint64>{4} << 2;
    QTest::newRow("one of several beside itself") << QList<qint64>{1, 7} << 3;
}

void TestHierarchyModel::moveBesideItselfIsRefusedButCopyIsNot()
{
    QFETCH(QList<qint64>, dragged);
    QFETCH(int, row);

    QModelIndexList indexes;
    for (qint64 id : dragged)
        indexes.append(model->indexFromItem(items.value(id)));
    std::unique_ptr<QMimeData> data(model->mimeData(indexes));
    const QModelIndex outer = model->indexFromItem(items.value(2));

    QSignalSpy moves(model, &GraphicsItemModel::moveRequested);
    QSignalSpy copies(model, &GraphicsItemModel::copyRequested);
    // A refusal has to return false and also stay silent, so both are checked.
    QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, row, 0, outer));
    QCOMPARE(moves.size(), 0);
    // The same data and the same gap work for a copy, since the sources stay where they are and
    // new items fill the range.
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, row, 0, outer));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.at(0).at(0).value<QList<GraphicsItem*>>().size(), dragged.size());
}

void TestHierarchyModel::unknownIdsAreSkipped()
{
    QSignalSpy moves(model, &GraphicsItemModel::moveRequested);
    // Ids 99 and 98 do not exist, and the row numbers repeat and run past the end. Only the id
    // finds an item, so just item 1 is left of three entries.
    std::unique_ptr<QMimeData> data(rowData({{0, 99}, {0, 1}, {5, 98}}));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, model->indexFromItem(items.value(8))));
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves.at(0).at(0).value<QList<GraphicsItem*>>(), QList<GraphicsItem*>{items.value(1)});
    // The range still counts every entry read.
    QVERIFY(hasRange(moves.at(0), 0, 3));

    std::unique_ptr<QMimeData> none(rowData({{0, 99}}));
    // Even with no known id the drop counts as accepted and a request goes out, so receivers have
    // to cope with an empty list.
    QVERIFY(model->dropMimeData(none.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(moves.size(), 2);
    QVERIFY(moves.at(1).at(0).value<QList<GraphicsItem*>>().isEmpty());
}

// Link and ignore are refused even with readable rows, while plain text and null data are refused
// even for a move.
void TestHierarchyModel::wrongDataOrActionIsRefused()
{
    QSignalSpy moves(model, &GraphicsItemModel::moveRequested);
    QSignalSpy copies(model, &GraphicsItemModel::copyRequested);
    std::unique_ptr<QMimeData> rows(rowData({{0, 1}}));
    QVERIFY(!model->dropMimeData(rows.get(), Qt::LinkAction, 0, 0, QModelIndex()));
    QVERIFY(!model->dropMimeData(rows.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
    QMimeData text;
    text.setText(QStringLiteral("1"));
    QVERIFY(!model->dropMimeData(&text, Qt::MoveAction, 0, 0, QModelIndex()));
    QVERIFY(!model->dropMimeData(nullptr, Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(moves.size() + copies.size(), 0);
}

void TestHierarchyModel::dropUnderAnItemThatIsNoGroup_data()
{
    QTest::addColumn<QString>("parentKind");
    QTest::addColumn<QString>("droppedKind");
    QTest::addColumn<bool>("taken");
    // Notes and drawings sit on images and notes; nothing else does.
    QTest::newRow("group onto an image") << "image" << "group" << false;
    QTest::newRow("image onto an image") << "image" << "image" << false;
    QTest::newRow("group onto a note") << "note" << "group" << false;
    QTest::newRow("note onto an image") << "image" << "note" << true;
    QTest::newRow("drawing onto an image") << "image" << "drawing" << true;
    QTest::newRow("note onto a note") << "note" << "note" << true;
    QTest::newRow("image into a group") << "group" << "image" << true;
}

// Tries the same pair as a move onto the parent and as a copy at its row 0, since the kinds alone
// must decide the answer.
void TestHierarchyModel::dropUnderAnItemThatIsNoGroup()
{
    QFETCH(QString, parentKind);
    QFETCH(QString, droppedKind);
    QFETCH(bool, taken);
    // Any kind not named in the conditions becomes a group, so a misspelt kind in the data would
    // go unnoticed. The order equals the id, which puts target 20 and dropped item 21 behind the
    // fixture's items.
    auto make = [this](const QString& kind, qint64 id) {
        GraphicsItem* item = nullptr;
        if (kind == QLatin1String("image"))
            item = new GraphicsImageItem(QStringLiteral("image"), QPointF());
        else if (kind == QLatin1String("note"))
            item = new GraphicsTextItem(QPointF());
        else if (kind == QLatin1String("drawing"))
            item = new GraphicsDrawItem();
        else
            item = new GraphicsGroupItem();
        item->setId(id);
        item->setOrderValue(BigRational(int(id)));
        scene->addItem(item, false);
        items.insert(id, item);
        return item;
    };
    GraphicsItem* target = make(parentKind, 20);
    GraphicsItem* dropped = make(droppedKind, 21);

    QSignalSpy moves(model, &GraphicsItemModel::moveRequested);
    QSignalSpy copies(model, &GraphicsItemModel::copyRequested);
    std::unique_ptr<QMimeData> data(model->mimeData({model->indexFromItem(dropped)}));
    const QModelIndex parent = model->indexFromItem(target);
    QCOMPARE(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, parent), taken);
    // Nothing in this test is connected to the request signals, so the accepted move above has not
    // changed the parent's children.
    QCOMPARE(model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, parent), taken);
    QCOMPARE(moves.size(), taken ? 1 : 0);
    QCOMPARE(copies.size(), taken ? 1 : 0);
}

// The comparison with the current name is case sensitive, and an empty text counts as a change
// like any other.
void TestHierarchyModel::rename_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("requested");

    QTest::newRow("same text") << "Group" << false;
    QTest::newRow("other case") << "group" << true;
    QTest::newRow("new name") << "Sky studies" << true;
    QTest::newRow("empty") << "" << true;
}

void TestHierarchyModel::rename()
{
    QFETCH(QString, text);
    QFETCH(bool, requested);

    GraphicsItem* group = items.value(8);
    // Pins the default name that the data rows for the same text and the other case rely on.
    QCOMPARE(group->getDisplayName(), QStringLiteral("Group"));
    QSignalSpy names(model, &GraphicsItemModel::nameChangeRequested);
    const QModelIndex index = model->indexFromItem(group);
    // The return value has to agree with the signal: true exactly when a rename was requested.
    QCOMPARE(model->setData(index, text, Qt::EditRole), requested);
    QCOMPARE(names.size(), requested ? 1 : 0);
    if (requested) {
        QCOMPARE(names.at(0).at(0).value<GraphicsItem*>(), group);
        QCOMPARE(names.at(0).at(1).toString(), text);
    }
    // The model never renames by itself.
    QCOMPARE(group->getDisplayName(), QStringLiteral("Group"));
    // Text is taken for the edit role on a valid index only.
    QVERIFY(!model->setData(index, text, Qt::DisplayRole));
    QVERIFY(!model->setData(QModelIndex(), text, Qt::EditRole));
}

// The class is declared in this source file, so the code that moc generates for it has to be
// included below.
QTEST_MAIN(TestHierarchyModel)
#include "tst_hierarchymodel.moc"
