/*
 * Drives a whole MainWindow through the placement of newly arrived items: which parent they get,
 * which order value, whether they are packed and selected, and how many undo steps come of it.
 * init() builds a new window ahead of a test function or data row, and cleanup() takes it down, so
 * nothing carries over between rows. Several tests put items into the scene themselves and hand
 * them to insertGeneratedImages() as a finished job would; the others start a real load and wait
 * for the window to fall idle. The results are read from the scene and from the command group just
 * behind the undo cursor.
 */
#include "testutil_mainwindow.h"

#include "app/commands/addcommand.h"
#include "app/commands/aligncommand.h"
#include "app/loaders/loadsource.h"
#include "app/scene/bigrational.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"
#include "tests/scene/testutil_items.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// An item with a file behind it, so that packing by name and by path have
// something to sort.
class SourceItem : public TestItem
{
public:
    SourceItem(qint64 id, QRectF rect, const QString& source)
        : TestItem(id, rect)
        , source(source)
    {
    }
    QString getSource() const override { return source; }

    QString source;
};

using Fraction = QPair<int, int>;

// The tables hold plain int pairs and the division is done in BigRational, so {5, 4} becomes
// exactly five quarters where an int division would give 1. The second number must not be zero.
BigRational fraction(const Fraction& value)
{
    return BigRational(value.first) / BigRational(value.second);
}

// The commands of the undo step the cursor stands after.
QList<BaseCommand*> lastStep(CommandHandler* handler)
{
    // The cursor index counts the steps done so far, so the last one sits at index - 1. At least
    // one step must have been done before this is called; with the cursor at 0 it would ask for
    // group -1.
    return handler->groupAt(handler->cursorIndex() - 1).commandList();
}

template<typename T>
int countOf(const QList<BaseCommand*>& commands)
{
    // The dynamic_cast also counts classes derived from T. A result of 0 means that the step holds
    // no such command, which selectNewOff() relies on.
    int n = 0;
    for (BaseCommand* command : commands)
        n += dynamic_cast<T*>(command) ? 1 : 0;
    return n;
}

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void positionedInsertOrderValues_data();
    void positionedInsertOrderValues();
    void loadedImagesAreOneUndoStep();
    void jobWithoutItemsAddsNoStep();
    void selectNewOff();
    void notesGoUnderTheSelection_data();
    void notesGoUnderTheSelection();
    void noteAfterLoadedPictures_data();
    void noteAfterLoadedPictures();
    void packMethod_data();
    void packMethod();

private:
    // Three items of different sizes, names and files, added to the scene
    // as a job hands them over; ids from `firstId`.
    QList<GraphicsItem*> addSortableItems(qint64 firstId);

    // Holds everything a test runs on. The window and scene pointers below are taken from what it
    // starts and are valid only until it is reset.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    GraphicsScene* scene = nullptr;
};

void TestPlacement::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // When this fails, init() returns early and Qt Test does not run the test function, so no test
    // meets a null window or scene.
    QVERIFY(window);
    scene = window->getScene();
}

void TestPlacement::cleanup()
{
    fixture.reset();
    window = nullptr;
    scene = nullptr;
}

QList<GraphicsItem*> TestPlacement::addSortableItems(qint64 firstId)
{
    // The three orders have to differ, or packMethod() could not tell the methods apart. By name
    // (b, c, a) the items come as third, first, second; by path (3, 1, 2) as second, third, first;
    // by addition as they stand here.
    QList<GraphicsItem*> items{
        new SourceItem(firstId, QRectF(0, 0, 100, 100), QStringLiteral("/pictures/3.png")),
        new SourceItem(firstId + 1, QRectF(0, 0, 60, 60), QStringLiteral("/pictures/1.png")),
        new SourceItem(firstId + 2, QRectF(0, 0, 80, 40), QStringLiteral("/pictures/2.png")),
    };
    const QList<QString> names{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
    const QList<QPointF> positions{QPointF(0, 0), QPointF(400, 30), QPointF(50, 250)};
    for (int i = 0; i < items.size(); ++i) {
        items.at(i)->setName(names.at(i));
        items.at(i)->setPos(positions.at(i));
        // Added in list order with rising ids, which is what makes this list the addition order.
        scene->addItem(items.at(i), false);
    }
    return items;
}

void TestPlacement::positionedInsertOrderValues_data()
{
    QTest::addColumn<QList<int>>("siblings");
    QTest::addColumn<int>("begin");
    // An end of -1 stands for a position with no sibling above it.
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<Fraction>>("expected");

    // The gap is divided into one part more than there are items: 1 / (3 + 1) = 1/4, which gives 1
    // + 1/4, 1 + 2/4 and 1 + 3/4. Neither bound is used, so no two siblings share an order value.
    QTest::newRow("three between 1 and 2") << QList<int>{1, 2} << 1 << 2 << 3
                                           << QList<Fraction>{{5, 4}, {3, 2}, {7, 4}};
    // No upper neighbour: the bound becomes 5 + 1 + 1, one step of 1.
    QTest::newRow("one after 5, no upper bound") << QList<int>{5} << 5 << -1 << 1 << QList<Fraction>{{6, 1}};
    // The bound grows with the number of items: 5 + 2 + 1 = 8, and three steps across a gap of 3
    // are again 1 each.
    QTest::newRow("two after 5, no upper bound") << QList<int>{5} << 5 << -1 << 2
                                                 << QList<Fraction>{{6, 1}, {7, 1}};
}

void TestPlacement::positionedInsertOrderValues()
{
    QFETCH(QList<int>, siblings);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(int, count);
    QFETCH(QList<Fraction>, expected);

    auto* parent = new TestItem(10, QRectF(0, 0, 500, 500));
    // Far from the origin on purpose. If scene and parent coordinates were mixed up in the
    // placement, the positions compared below would be off by 1000.
    parent->setPos(QPointF(1000, 1000));
    scene->addItem(parent, false);
    for (int i = 0; i < siblings.size(); ++i) {
        auto* sibling = new TestItem(11 + i, QRectF(0, 0, 10, 10));
        scene->addItem(sibling, false);
        // The move puts the sibling under the parent and gives it the order value that the row's
        // bounds refer to.
        sibling->move(BigRational(siblings.at(i)), parent);
    }

    // The paste itself is refused while another load runs; the position
    // still waits for the next placement.
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    // The paste must come only after the job counts as running, so the event loop is given time
    // until it does.
    QTRY_COMPARE(loader->jobCount(), 1);
    window->positionedPaste(parent, BigRational(begin), BigRational(end));

    QList<GraphicsItem*> items;
    QList<QPointF> before;
    for (int i = 0; i < count; ++i) {
        auto* item = new TestItem(20 + i, QRectF(0, 0, 30, 30));
        item->setPos(QPointF(100.0 * i, 7));
        scene->addItem(item, false);
        items.append(item);
        // Taken while the items are still at the top level, before the placement gives them a
        // parent.
        before.append(item->scenePos());
    }
    window->insertGeneratedImages(false, items, {});

    for (int i = 0; i < count; ++i) {
        GraphicsItem* item = items.at(i);
        QCOMPARE(item->parentItem(), parent);
        QVERIFY2(item->orderValue() == fraction(expected.at(i)), qPrintable(item->orderValue().toString()));
        // Compared in scene coordinates, as the new parent changes what pos() means. Item 1 goes
        // from (100, 7) to (120, 27) on the canvas, although its position within the parent is
        // then (-880, -973).
        QCOMPARE(item->scenePos(), before.at(i) + QPointF(20, 20));
    }

    // Used once: the next placement goes to the top level.
    auto* later = new TestItem(40, QRectF(0, 0, 30, 30));
    scene->addItem(later, false);
    window->insertGeneratedImages(false, {later}, {});
    QVERIFY(!later->parentItem());

    // Ends the job opened above, so that no load is left running when cleanup() destroys the
    // window.
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
}

void TestPlacement::loadedImagesAreOneUndoStep()
{
    // Must live until the load is over, since its destructor deletes the folder with the pictures
    // in it.
    QTemporaryDir dir;
    QList<QUrl> files;
    const QList<QSize> sizes{QSize(40, 20), QSize(16, 30), QSize(25, 25)};
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("image%1.png").arg(i));
        QVERIFY(writePng(path, sizes.at(i), Qt::red));
        files.append(QUrl::fromLocalFile(path));
    }
    CommandHandler* commands = window->getCommandHandler();
    // Steps are counted from here, so the test does not depend on what starting the window may
    // have put on the stack.
    const int stepsBefore = commands->cursorIndex();

    window->handleOpenFileRequest(files);
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(scene->items().size(), 3);

    QCOMPARE(commands->cursorIndex(), stepsBefore + 1);
    const QList<BaseCommand*> step = lastStep(commands);
    // One AddCommand for all three pictures, not one each, and the packing in the same group. If
    // the packing were a step of its own, the first undo would only move the pictures back.
    QCOMPARE(countOf<AddCommand>(step), 1);
    QCOMPARE(countOf<AlignCommand>(step), 1);
    QCOMPARE(scene->selectedItems().size(), 3);
    for (GraphicsItem* item : scene->items()) {
        QVERIFY(dynamic_cast<GraphicsImageItem*>(item));
        QVERIFY(item->getId() != GraphicsItem::InvalidId);
    }

    commands->undo();
    QVERIFY(scene->items().isEmpty());
    // The cursor has to return to where it began: a single undo takes back both the adding and the
    // packing.
    QCOMPARE(commands->cursorIndex(), stepsBefore);
    commands->redo();
    QCOMPARE(scene->items().size(), 3);
}

void TestPlacement::jobWithoutItemsAddsNoStep()
{
    CommandHandler* commands = window->getCommandHandler();
    const int stepsBefore = commands->cursorIndex();
    // A job that brings nothing must not leave a group behind, or the user would meet an undo step
    // that changes nothing.
    window->handleOpenFileRequest({});
    QVERIFY(fixture->waitIdle());
    QCOMPARE(commands->cursorIndex(), stepsBefore);
    QVERIFY(scene->items().isEmpty());
}

void TestPlacement::selectNewOff()
{
    // Has to be set before the insertion, which runs in the same window.
    setGeneralSetting(QStringLiteral("SelectNew"), false);
    auto* earlier = new TestItem(1, QRectF(0, 0, 10, 10));
    scene->addItem(earlier, false);
    // Selected in the scene and also passed on as the earlier selection, so both routes by which
    // it could stay selected are covered.
    earlier->setSelected(true);

    const QList<GraphicsItem*> items = addSortableItems(100);
    QList<QPointF> before;
    for (GraphicsItem* item : items)
        before.append(item->pos());
    CommandHandler* commands = window->getCommandHandler();
    const int stepsBefore = commands->cursorIndex();

    // Passes true just as packMethod() does, where the items are selected and packed. Here the
    // setting alone has to prevent both.
    window->insertGeneratedImages(true, items, {earlier});

    // Whatever was selected is deselected even so; nothing new is selected
    // and nothing moves.
    QVERIFY(scene->selectedItems().isEmpty());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items.at(i)->pos(), before.at(i));
    // Adding the items is still a step that can be undone; only the packing is missing from it.
    QCOMPARE(commands->cursorIndex(), stepsBefore + 1);
    QCOMPARE(countOf<AlignCommand>(lastStep(commands)), 0);
}

void TestPlacement::notesGoUnderTheSelection_data()
{
    QTest::addColumn<QString>("selected");
    // Both names are keys into the tree built by the test; an empty one means nothing selected, or
    // the top level.
    QTest::addColumn<QString>("expectedParent");
    QTest::addColumn<bool>("withImage");
    // The tree: image 1 (children: note 2 (child: image 3)), image 4.
    QTest::newRow("a selected note takes them") << "note" << "note" << false;
    QTest::newRow("an image inside a note: the note") << "inner" << "note" << false;
    QTest::newRow("a top-level image takes them") << "top" << "top" << false;
    QTest::newRow("nothing selected: top level") << "" << "" << false;
    // The same selection as in the first row, so the extra image alone is what sends the notes to
    // the top level.
    QTest::newRow("not only notes: top level") << "note" << "" << true;
}

void TestPlacement::notesGoUnderTheSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, expectedParent);
    QFETCH(bool, withImage);

    QHash<QString, GraphicsItem*> tree;
    tree.insert(QStringLiteral("top"), new TestItem(1, QRectF(0, 0, 100, 100)));
    tree.insert(QStringLiteral("note"), new GraphicsTextItem(QPointF(10, 10)));
    tree.insert(QStringLiteral("inner"), new TestItem(3, QRectF(0, 0, 10, 10)));
    tree.insert(QStringLiteral("other"), new TestItem(4, QRectF(0, 0, 10, 10)));
    // The text item's constructor takes only a position, so its id is given here, before it enters
    // the scene.
    tree.value(QStringLiteral("note"))->setId(2);
    for (const QString& name : {"top", "note", "inner", "other"})
        scene->addItem(tree.value(name), false);
    // The tree is made by moving items that are already in the scene. Both moves can use order
    // value 1 because the two items go under different parents.
    tree.value(QStringLiteral("note"))->move(BigRational(1), tree.value(QStringLiteral("top")));
    tree.value(QStringLiteral("inner"))->move(BigRational(1), tree.value(QStringLiteral("note")));

    // Two notes arrive, maybe with an image, as a paste hands them over.
    QList<GraphicsItem*> items{new GraphicsTextItem(QPointF(300, 300)), new GraphicsTextItem(QPointF(400, 300))};
    if (withImage)
        items.append(new TestItem(7, QRectF(0, 0, 10, 10)));
    for (int i = 0; i < items.size(); ++i) {
        items.at(i)->setId(10 + i);
        scene->addItem(items.at(i), false);
    }
    const QPointF firstAt = items.first()->scenePos();
    // The selection reaches the placement as an argument; nothing is selected in the scene itself.
    QList<GraphicsItem*> previous;
    if (!selected.isEmpty())
        previous.append(tree.value(selected));

    window->insertGeneratedImages(false, items, previous);

    GraphicsItem* parent = expectedParent.isEmpty() ? nullptr : tree.value(expectedParent);
    // Read after the placement, so the new notes are in it. Under "note" the list is inner and the
    // two notes: size 3, so the indexes 1 and 2 pass the check against 3 - 2 = 1, while a missing
    // item gives -1 and fails.
    const QList<GraphicsItem*> children = scene->childItems(parent);
    for (GraphicsItem* item : std::as_const(items)) {
        QCOMPARE(item->parentItem(), withImage ? nullptr : parent);
        // After every child the target had.
        if (parent)
            QCOMPARE(children.indexOf(item) >= children.size() - 2, true);
    }
    // The canvas shows them where they arrived.
    QCOMPARE(items.first()->scenePos(), firstAt);
    // One undo step takes them all out.
    window->getCommandHandler()->undo();
    // The items are still looked at after the undo, which relies on the undone step keeping them
    // alive for a redo.
    for (GraphicsItem* item : std::as_const(items))
        QVERIFY(!item->scene());
}

void TestPlacement::noteAfterLoadedPictures_data()
{
    QTest::addColumn<bool>("pickedByHand");
    QTest::newRow("the load's own selection: on top of the pictures") << false;
    QTest::newRow("a picture chosen by hand: it annotates it") << true;
}

// An address or text pasted right after pictures loaded, while the load still
// selects them, becomes a note where it was pasted, above the pictures, not
// a child of the first of them drawn under the others. A picture the user
// selected still takes the note.
void TestPlacement::noteAfterLoadedPictures()
{
    QFETCH(bool, pickedByHand);
    QTemporaryDir dir;
    LoadSource pictures = writePngs(dir.path(), 2, QSize(1200, 800));
    QVERIFY(!pictures.urls.isEmpty());
    window->loadImage(pictures);
    QVERIFY(fixture->waitIdle());
    // A load leaves its own pictures selected, and that is the state the second load starts from.
    const QList<GraphicsItem*> loaded = scene->selectedItems();
    QCOMPARE(loaded.size(), 2);
    GraphicsItem* first = scene->childItems(nullptr).first();
    // The first picture is selected in both rows. What differs is whether that selection was left
    // by the load or made afterwards.
    if (pickedByHand) {
        scene->clearSelection();
        first->setSelected(true);
    }

    LoadSource address;
    // Text, as an address that could not be fetched is kept: a note.
    address.text = QStringLiteral("Where these two were found");
    // The middle of the first picture, so the note surely overlaps it and the stacking order can
    // be checked there.
    address.position = first->worldBoundingRect().center();
    window->loadImage(address);
    QVERIFY(fixture->waitIdle());
    GraphicsTextItem* note = nullptr;
    for (GraphicsItem* item : scene->items()) {
        if (auto* text = qobject_cast<GraphicsTextItem*>(item))
            note = text;
    }
    QVERIFY(note);
    if (pickedByHand) {
        QCOMPARE(note->parentItem(), first);
        // A note that annotates the picture is its child, so the check against the top of the
        // stack is left to the other row.
        return;
    }
    QCOMPARE(note->parentItem(), nullptr);
    // Nothing is drawn over it where it was pasted.
    const QList<QGraphicsItem*> stack = scene->QGraphicsScene::items(
        note->sceneBoundingRect().center(), Qt::IntersectsItemShape, Qt::DescendingOrder);
    // Descending order lists the topmost item first, so first() is what the user sees at that
    // point. The check for an empty list has to come before it, since first() needs an element.
    QVERIFY(!stack.isEmpty());
    QCOMPARE(stack.first(), note);
}

void TestPlacement::packMethod_data()
{
    // The number as it stands in the settings. The rows with 5 and -1 expect the optimal packing
    // instead of an error.
    QTest::addColumn<int>("stored");
    QTest::addColumn<AlignCommand::ItemAlign>("expected");
    QTest::newRow("0 Optimal") << 0 << AlignCommand::ItemAlign::Optimal;
    QTest::newRow("1 Name") << 1 << AlignCommand::ItemAlign::SortName;
    QTest::newRow("2 Addition") << 2 << AlignCommand::ItemAlign::SortAddition;
    QTest::newRow("3 Path") << 3 << AlignCommand::ItemAlign::SortPath;
    QTest::newRow("5 out of range") << 5 << AlignCommand::ItemAlign::Optimal;
    QTest::newRow("-1 out of range") << -1 << AlignCommand::ItemAlign::Optimal;
}

void TestPlacement::packMethod()
{
    QFETCH(int, stored);
    QFETCH(AlignCommand::ItemAlign, expected);
    setGeneralSetting(QStringLiteral("SelectNewPackMethod"), stored);

    const QList<GraphicsItem*> placed = addSortableItems(100);
    window->insertGeneratedImages(true, placed, {});
    // Packing goes along with selecting the new items, so both are expected from the one call.
    QCOMPARE(scene->selectedItems().size(), 3);

    // The same items packed by the expected method directly, and by another
    // one, which must give a different layout for the comparison to mean
    // anything.
    const QList<GraphicsItem*> reference = addSortableItems(200);
    // The second set has the same sizes, names, files and starting positions, and its ids are only
    // shifted by 100. The same method must therefore end in the same layout.
    window->getView()->pack(reference, expected, Qt::AscendingOrder);
    const QList<GraphicsItem*> other = addSortableItems(300);
    // These three items in the order they were added happen to pack as the
    // optimal packing places them, so that one is told apart by name.
    const auto otherMethod = expected == AlignCommand::ItemAlign::Optimal
                                     || expected == AlignCommand::ItemAlign::SortAddition
                                 ? AlignCommand::ItemAlign::SortName
                                 : AlignCommand::ItemAlign::Optimal;
    window->getView()->pack(other, otherMethod, Qt::AscendingOrder);

    // One item in a different place is enough, since two methods may agree on some of the three.
    bool differsFromOther = false;
    for (int i = 0; i < placed.size(); ++i) {
        QCOMPARE(placed.at(i)->pos(), reference.at(i)->pos());
        differsFromOther |= placed.at(i)->pos() != other.at(i)->pos();
    }
    QVERIFY(differsFromOther);
}

// The moc output is included below because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
