/*
 * Checks the canvas's actions against a hand-written table, then checks how their conditions
 * behave as the application's states change. The table gives each action's maker, flags, input and
 * category; registrationOrder compares the names in sequence, and table turns each row into the
 * expected binding, groups and action flags. The remaining tests look actions up by name and set
 * states, selections or settings, then ask whether a binding holds, an action is enabled or the
 * view has changed. Each test that touches the canvas builds its own ViewFixture, so states set in
 * one do not reach the next.
 */
#include "testutil_view.h"

#include "app/scene/graphicsimageitem.h"
#include "app/commands/normalizescale.h"
#include "framework/actions/actiongroup.h"
#include "framework/actions/conflictingbindingsactionstate.h"

#include <QPushButton>
#include <QWidgetAction>
#include <QtTest>

// The canvas actions: the registered table and the rules its bindings and
// conditions make together.
class TestViewActions : public QObject
{
    Q_OBJECT

private slots:
    // Resources linked in from a static library are not registered by themselves. Without this
    // call the icon paths checked with QFile::exists in descriptionsIconsAndCheckable might not
    // resolve.
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }
    void registrationOrder();
    void table_data();
    void table();
    void descriptionsIconsAndCheckable();
    void editAndSelectionNeverMatchTogether();
    void gizmoAndOtherEditNeverMatchTogether();
    void editActionsNeedSelection();
    void extraConditions();
    void touchNavigationDisablesTriggers();
    void undoOnlyWhileCropping();
    void zoomInThenOutKeepsCentre();
    void zoomOnClearedSceneChangesNothing();
    void normalizeSourceToggle();
};

namespace {
// Selects the branch of table() that checks a row, and with it the meaning of the row's flags.
// Edit rows expect a Continuous binding, Trigger and Navigation rows a Trigger one; Direct rows
// are Continuous apart from Undo.
enum Maker
{
    Direct,
    Trigger,
    Navigation,
    Edit,
};

struct Row
{
    const char* name;
    Maker maker;
    // Read according to the maker. Trigger: 1 is the group Selected Items Actions, 2 Items
    // Actions, 4 Scene Actions, 8 Edit, and 0x10 selects context 3. Navigation: 1 selects context
    // 3 and 2 expects the Empty Scene state. Edit: 1 drops the hovering condition and 2 expects
    // action flags of 0. So 12 on Optimize means the groups Edit and Scene Actions.
    int flags;
    // Zero stands for no keys. A modifier alone, such as Qt::ALT for Pan, is a valid entry and
    // goes together with the mouse button in the next field.
    int keys;
    Qt::MouseButtons buttons;
    // True expects the category Controls, false the general category Actions.
    bool controls;
};

const int noKeys = 0;
constexpr Qt::MouseButtons left = Qt::LeftButton;
constexpr Qt::MouseButtons noButtons = Qt::NoButton;

// In registration order; keys as Qt key combinations.
const Row rows[] = {
    {"Undo", Direct, 0, Qt::CTRL | Qt::Key_Z, noButtons, false},
    {"Pan (While Maximized)", Direct, 0, noKeys, Qt::RightButton, true},
    {"Pan (While Locked)", Direct, 0, noKeys, left, true},
    {"Pan", Direct, 0, Qt::ALT, left, true},
    {"Zoom", Direct, 0, Qt::Key_Z, left, true},
    {"Show Color Code", Direct, 0, Qt::Key_S, left, true},
    {"Show Image Coordinate", Direct, 0, Qt::Key_D, left, true},
    {"Select Items", Direct, 0, noKeys, left, true},
    {"Continuous Select", Direct, 0, Qt::SHIFT, left, true},
    {"Move Item", Edit, 0, noKeys, left, true},
    {"Axis Snapped Move Item", Edit, 0, Qt::SHIFT, left, true},
    {"Neighbour Snapped Move Item", Edit, 0, Qt::SHIFT | Qt::Key_Space, left, true},
    {"Rotate", Edit, 0, Qt::CTRL, left, true},
    {"Snapped Rotate", Edit, 0, Qt::CTRL | Qt::SHIFT, left, true},
    {"Scale", Edit, 0, Qt::CTRL | Qt::ALT, left, true},
    {"Flip", Edit, 0, Qt::SHIFT | Qt::ALT, left, true},
    {"Transform Gizmo", Edit, 7, noKeys, left, true},
    {"Snapped Transform Gizmo", Edit, 7, Qt::SHIFT, left, true},
    {"Center Transform Gizmo", Edit, 7, Qt::ALT, left, true},
    {"Individual Transform Gizmo", Edit, 7, Qt::SHIFT | Qt::ALT, left, true},
    {"Change Opacity", Edit, 0, Qt::CTRL | Qt::SHIFT | Qt::ALT, left, true},
    {"Crop Selection", Edit, 1, Qt::Key_C, left, true},
    {"Pan Cropping", Edit, 0, Qt::Key_V, left, true},
    {"Zoom Cropping", Edit, 0, Qt::SHIFT | Qt::Key_V, left, true},
    {"Transform Gizmo Move", Direct, 0, noKeys, left, true},
    {"Focus Image", Navigation, 2, Qt::Key_Space, noButtons, true},
    {"Focus Canvas", Navigation, 2, Qt::CTRL | Qt::Key_Space, noButtons, true},
    {"Focus Next Image", Navigation, 3, Qt::Key_Right, noButtons, true},
    {"Focus Previous Image", Navigation, 3, Qt::Key_Left, noButtons, true},
    {"Reset Camera", Navigation, 0, noKeys, noButtons, true},
    {"Reset Camera Zoom", Navigation, 0, Qt::CTRL | Qt::Key_0, noButtons, true},
    {"Grayscale", Navigation, 0, Qt::CTRL | Qt::ALT | Qt::Key_G, noButtons, true},
    {"Zoom in", Navigation, 0, Qt::CTRL | Qt::Key_Plus, noButtons, true},
    {"Zoom out", Navigation, 0, Qt::CTRL | Qt::Key_Minus, noButtons, true},
    {"Note", Trigger, 8, Qt::CTRL | Qt::Key_N, noButtons, false},
    {"Draw", Trigger, 8, Qt::CTRL | Qt::Key_D, noButtons, false},
    {"Gizmo crop", Trigger, 9, Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_C, noButtons, false},
    {"Group", Trigger, 9, Qt::CTRL | Qt::Key_G, noButtons, false},
    {"Ungroup", Trigger, 9, Qt::CTRL | Qt::SHIFT | Qt::Key_G, noButtons, false},
    {"Optimize", Trigger, 12, Qt::CTRL | Qt::Key_O, noButtons, false},
    {"Clear Selection", Trigger, 9, Qt::Key_Escape, noButtons, false},
    {"Optimal", Trigger, 10, Qt::CTRL | Qt::Key_P, noButtons, false},
    {"By Name", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_N, noButtons, false},
    {"By Path", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_D, noButtons, false},
    {"By Order", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_O, noButtons, false},
    {"By Addition", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_A, noButtons, false},
    {"Pack All And Optimize", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_P, noButtons, false},
    {"Flip Image Horizontally", Trigger, 9, Qt::SHIFT | Qt::ALT | Qt::Key_H, noButtons, true},
    {"Flip Image Vertically", Trigger, 9, Qt::SHIFT | Qt::ALT | Qt::Key_V, noButtons, true},
    {"Reset Cropping", Trigger, 9, Qt::CTRL | Qt::SHIFT | Qt::Key_C, noButtons, false},
    {"Reset Transform", Trigger, 9, Qt::CTRL | Qt::SHIFT | Qt::Key_T, noButtons, false},
    {"Toggle Bilinear Sampling", Trigger, 9, Qt::ALT | Qt::Key_T, noButtons, false},
    {"Toggle Grayscale", Trigger, 9, Qt::ALT | Qt::Key_G, noButtons, false},
    {"Toggle Locked", Trigger, 9, Qt::ALT | Qt::Key_L, noButtons, false},
    {"Comment", Trigger, 9, Qt::ALT | Qt::Key_C, noButtons, false},
    {"Send To Back", Trigger, 0x19, Qt::Key_Down, noButtons, true},
    {"Send To Front", Trigger, 0x19, Qt::Key_Up, noButtons, true},
    {"Delete", Trigger, 9, Qt::Key_Delete, noButtons, true},
    {"Left", Trigger, 10, Qt::CTRL | Qt::Key_Left, noButtons, false},
    {"Right", Trigger, 10, Qt::CTRL | Qt::Key_Right, noButtons, false},
    {"Top", Trigger, 10, Qt::CTRL | Qt::Key_Up, noButtons, false},
    {"Bottom", Trigger, 10, Qt::CTRL | Qt::Key_Down, noButtons, false},
    {"Stack", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_S, noButtons, false},
    {"Distribute Horizontal", Trigger, 10, Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Up, noButtons, false},
    {"Distribute Vertical", Trigger, 10, Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Down, noButtons, false},
    {"Height", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_Left, noButtons, false},
    {"Width", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_Right, noButtons, false},
    {"Size", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_Up, noButtons, false},
    {"Normalize Scale", Trigger, 10, Qt::CTRL | Qt::ALT | Qt::Key_Down, noButtons, false},
    {"Select All", Trigger, 2, Qt::CTRL | Qt::Key_A, noButtons, true},
    {"Open Source", Trigger, 1, Qt::CTRL | Qt::SHIFT | Qt::Key_O, noButtons, false},
    {"Slideshow", Trigger, 2, Qt::ALT | Qt::Key_S, noButtons, true},
};

Action* viewAction(ViewFixture& f, const QString& name)
{
    // The lookup is limited to actions whose parent is the canvas. The result is null when the
    // name is unknown or the object found is not an Action; table() verifies this, while other
    // callers use the pointer directly and rely on the name being in the table.
    const QList<QAction*> list = f.actions->getActionsForParent(name, f.view);
    return list.isEmpty() ? nullptr : qobject_cast<Action*>(list.first());
}

QStringList groupNames(Action* action)
{
    QStringList names;
    for (ActionGroup* group : action->getGroups()) {
        // Every action also sits in the group of its category and in "All".
        if (group->getName() != action->getCategory().sourceText() && group->getName() != QLatin1String("All"))
            names.append(group->getName());
    }
    // Sorted because the order in which an action joined its groups does not matter here; table()
    // sorts its expected list the same way before comparing.
    names.sort();
    return names;
}

// Whether the binding may act for its action with the states as they are.
bool bindingHolds(Action* action)
{
    // Looking at the first binding is enough, since table() verifies that each listed action has
    // exactly one.
    const ActionBinding binding = action->getBinding(0);
    return binding.enabled(action);
}

QList<Action*> editActionsOf(ViewFixture& f)
{
    return f.view->getEditActions();
}

// Every combination of the states the edit and selection bindings read.
template <typename Check>
void forEveryStateCombination(ViewFixture& f, Check check)
{
    const QStringList names = {QStringLiteral("Selecting Items Conflict"), QStringLiteral("Using Gizmo Conflict"),
                               QStringLiteral("Hovering Selected Item Conflict"), QStringLiteral("Has Selection")};
    // Bit i of the mask gives the value of names[i], so four names make 16 combinations. Mask 9,
    // binary 1001, sets Selecting Items Conflict and Has Selection and clears the two between
    // them. The states are written directly, without a real selection or pointer, and all four are
    // left true after the last round.
    for (int mask = 0; mask < (1 << names.size()); ++mask) {
        for (int i = 0; i < names.size(); ++i)
            f.state(names[i])->setState(bool(mask & (1 << i)));
        // Runs once the four states are set, so a check never sees a half-applied combination. A
        // failing QVERIFY inside a lambda leaves that lambda alone; the loop goes on with the next
        // mask.
        check(mask);
    }
}
} // namespace

void TestViewActions::registrationOrder()
{
    ViewFixture f;
    QStringList registered;
    // A QObject keeps its children in the order they were added, so the direct children come out
    // in registration order. Searching deeper would bring in actions that belong to child widgets.
    for (Action* action : f.view->findChildren<Action*>(Qt::FindDirectChildrenOnly)) {
        // The draw toolbar puts its four pointer actions on the canvas too;
        // they are its own, tested with it.
        if (action->getCategory().sourceText() != QLatin1String("Draw"))
            registered.append(action->getName());
    }
    QStringList expected;
    for (const Row& row : rows)
        expected.append(QString::fromLatin1(row.name));
    // The fixed count catches a row removed from the table together with its action, which the
    // comparison of the two lists would let pass.
    QCOMPARE(expected.size(), 72);
    QCOMPARE(registered, expected);
}

void TestViewActions::table_data()
{
    // Passing an index instead of a Row avoids having to make Row known to Qt's meta-type system.
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(rows)); ++i)
        QTest::newRow(rows[i].name) << i;
}

// The binding's input and the category are compared straight from the row. The switch then checks
// what is particular to the maker and collects the expected groups and action flags, which are
// compared together at the end.
void TestViewActions::table()
{
    QFETCH(int, index);
    const Row& row = rows[index];
    ViewFixture f;
    Action* action = viewAction(f, QString::fromLatin1(row.name));
    QVERIFY(action);
    // The other tests read only binding 0, so a second binding would go unnoticed there.
    QCOMPARE(action->bindingCount(), 1);
    const ActionBinding binding = action->getBinding(0);
    QCOMPARE(binding.sequence, row.keys ? QKeySequence(row.keys) : QKeySequence());
    QCOMPARE(binding.buttons, row.buttons);
    // Actions without a category are filed under the action system's
    // general one.
    QCOMPARE(action->getCategory().sourceText(), row.controls ? QStringLiteral("Controls") : QStringLiteral("Actions"));

    QStringList groups;
    // The expectation for Trigger and Navigation rows and for Undo; the Edit branch and the other
    // Direct rows replace it.
    int actionFlags = 3;
    switch (row.maker) {
    case Trigger: {
        QCOMPARE(binding.type, ActionBinding::Trigger);
        // Send To Back has 0x19, that is 0x10 + 8 + 1: context 3, and the groups Edit and Selected
        // Items Actions. Note has just 8, so it expects context 1 and the Edit group.
        QCOMPARE(int(binding.context), row.flags & 0x10 ? 3 : 1);
        if (row.flags & 8)
            groups << QStringLiteral("Edit");
        if (row.flags & 1)
            groups << QStringLiteral("Selected Items Actions");
        if (row.flags & 4)
            groups << QStringLiteral("Scene Actions");
        if (row.flags & 2)
            groups << QStringLiteral("Items Actions");
        // Only the touch state: everything else comes from groups and the
        // extra terms checked elsewhere.
        QVERIFY(action->getCondition().getStates().contains(f.state(QStringLiteral("Touch Navigating"))));
        break;
    }
    case Navigation: {
        QCOMPARE(binding.type, ActionBinding::Trigger);
        // Bit 1 means the context here, not a group as it does for Trigger rows. Focus Next Image
        // with 3 expects context 3 and the Empty Scene state; Focus Image with 2 expects context 1
        // and the same state.
        QCOMPARE(int(binding.context), row.flags & 1 ? 3 : 1);
        groups << QStringLiteral("Scene Actions");
        const QSet<ActionState*> states = action->getCondition().getStates();
        QVERIFY(states.contains(f.state(QStringLiteral("Navigating"))));
        // Compared as equality so that it works both ways: the state must be absent when the bit
        // is not set, as for Reset Camera.
        QCOMPARE(states.contains(f.state(QStringLiteral("Empty Scene"))), bool(row.flags & 2));
        break;
    }
    case Edit: {
        QCOMPARE(binding.type, ActionBinding::Continuous);
        QCOMPARE(int(binding.context), 3);
        groups << QStringLiteral("Edit");
        actionFlags = row.flags & 2 ? 0 : 1;
        // For edit actions the states are read from the binding's condition, not from the action's
        // as in the two branches above. This is also the condition that the tests on state
        // combinations exercise.
        const QSet<ActionState*> states = binding.getCondition().getStates();
        // Inverted: a set bit means the binding does not look at hovering. Crop Selection and the
        // four gizmo actions have it set.
        QCOMPARE(states.contains(f.state(QStringLiteral("Hovering Selected Item Conflict"))), !(row.flags & 1));
        QVERIFY(states.contains(f.state(QStringLiteral("Has Selection"))));
        QVERIFY(f.view->getEditActions().contains(action));
        break;
    }
    case Direct:
        if (action->getName() == QLatin1String("Undo")) {
            QCOMPARE(binding.type, ActionBinding::Trigger);
            QCOMPARE(int(binding.context), 1);
        } else {
            QCOMPARE(binding.type, ActionBinding::Continuous);
            QCOMPARE(int(binding.context), 3);
            actionFlags = action->getName() == QLatin1String("Transform Gizmo Move") ? 0 : 1;
        }
        // Among the Direct rows this matches Select Items and Continuous Select, the two that
        // belong to the Edit group without having the Edit maker.
        if (action->getName().contains(QLatin1String("Select")))
            groups << QStringLiteral("Edit");
        break;
    }
    groups.sort();
    // Printing the actual groups on failure shows which one is missing or extra, which a plain
    // comparison of booleans would not.
    QVERIFY2(groupNames(action) == groups, qPrintable(groupNames(action).join(QLatin1Char(','))));
    QCOMPARE(int(action->getActionFlags()), actionFlags);
}

void TestViewActions::descriptionsIconsAndCheckable()
{
    ViewFixture f;
    const QStringList undescribed = {
        QStringLiteral("Undo"),
        QStringLiteral("Transform Gizmo"),
        QStringLiteral("Snapped Transform Gizmo"),
        QStringLiteral("Center Transform Gizmo"),
        QStringLiteral("Individual Transform Gizmo"),
        QStringLiteral("Transform Gizmo Move"),
    };
    const QHash<QString, QString> icons = {
        {QStringLiteral("Send To Back"), QStringLiteral(":/icons/send_to_back.svg")},
        {QStringLiteral("Send To Front"), QStringLiteral(":/icons/send_to_front.svg")},
        {QStringLiteral("Left"), QStringLiteral(":/icons/align_left.svg")},
        {QStringLiteral("Right"), QStringLiteral(":/icons/align_right.svg")},
        {QStringLiteral("Top"), QStringLiteral(":/icons/align_top.svg")},
        {QStringLiteral("Bottom"), QStringLiteral(":/icons/align_bottom.svg")},
        {QStringLiteral("Stack"), QStringLiteral(":/icons/stack.svg")},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        Action* action = viewAction(f, name);
        // An equality between two booleans, so it fails both for a missing description and for one
        // that appears on an action listed as having none.
        QVERIFY2(action->getDescription().isEmpty() == undescribed.contains(name), row.name);
        QCOMPARE(action->getDescription().context(), undescribed.contains(name) ? QString() : QStringLiteral("Action"));
        // A name missing from the hash yields an empty string, so this also requires that the
        // other actions have no icon.
        QCOMPARE(action->getIconPath(), icons.value(name));
        // A matching path alone would not notice an icon file left out of the resources.
        if (!icons.value(name).isEmpty())
            QVERIFY2(QFile::exists(icons.value(name)), row.name);
        const bool checkable = name == QLatin1String("Grayscale") || name == QLatin1String("Slideshow");
        QCOMPARE(action->isCheckable(), checkable);
    }
    // The source text is compared, so the result does not depend on a translation being loaded.
    QCOMPARE(viewAction(f, QStringLiteral("Select Items"))->getDescription().sourceText(),
             QStringLiteral("Deselect all items other than the item under the mouse cursor or the items inside a "
                            "dragged out rectangle."));
    QCOMPARE(viewAction(f, QStringLiteral("Zoom in"))->getDescription().sourceText(),
             QStringLiteral("Zoom into the canvas by 10%."));
}

void TestViewActions::editAndSelectionNeverMatchTogether()
{
    ViewFixture f;
    const QList<Action*> selectionActions = {f.view->getSelectItemsAction(), f.view->getContinuousSelectAction()};
    // Counts the comparisons really made. Without it, a change of bindings that left no shared
    // input would let the test pass without checking anything.
    int pairs = 0;
    forEveryStateCombination(f, [&](int mask) {
        for (Action* edit : editActionsOf(f)) {
            for (Action* select : selectionActions) {
                // Only bindings on the same input can match at one moment.
                if (edit->getBinding(0) != select->getBinding(0))
                    continue;
                ++pairs;
                // The mask in the message tells which states were set when both bindings held; its
                // bits follow the name list in forEveryStateCombination.
                QVERIFY2(!(bindingHolds(edit) && bindingHolds(select)),
                         qPrintable(edit->getName() + QLatin1Char('/') + select->getName() + QString::number(mask)));
            }
        }
    });
    // Move Item and Transform Gizmo share Left, Axis Snapped Move and
    // Snapped Transform Gizmo share Shift with Left.
    QCOMPARE(pairs, 16 * 4);
}

void TestViewActions::gizmoAndOtherEditNeverMatchTogether()
{
    ViewFixture f;
    QList<Action*> gizmo;
    QList<Action*> others;
    // The conditional picks one of the two lists itself, not a copy, so append changes the right
    // one. Transform Gizmo Move would match the name as well, but it is no edit action, and the
    // count of four below confirms that.
    for (Action* action : editActionsOf(f))
        (action->getName().contains(QLatin1String("Transform Gizmo")) ? gizmo : others).append(action);
    QCOMPARE(gizmo.size(), 4);
    QCOMPARE(others.size(), 11);
    forEveryStateCombination(f, [&](int) {
        for (Action* g : gizmo) {
            for (Action* o : others) {
                // By the table, three inputs are shared: Left by Move Item and Transform Gizmo,
                // Shift with Left by the axis-snapped move and the snapped gizmo, and Shift+Alt
                // with Left by Flip and the individual gizmo.
                if (g->getBinding(0) == o->getBinding(0))
                    QVERIFY2(!(bindingHolds(g) && bindingHolds(o)), qPrintable(g->getName() + o->getName()));
            }
        }
    });
}

void TestViewActions::editActionsNeedSelection()
{
    ViewFixture f;
    forEveryStateCombination(f, [&](int) {
        // Returning leaves just this round, so the 8 of 16 combinations without a selection are
        // the ones checked.
        if (f.state(QStringLiteral("Has Selection"))->compare(true))
            return;
        for (Action* edit : editActionsOf(f))
            QVERIFY2(!bindingHolds(edit), qPrintable(edit->getName()));
    });
    // Crop Selection alone does not need the pointer over a selected item;
    // a plain move on the selection's button does.
    f.state(QStringLiteral("Has Selection"))->setState(true);
    // The loop above ended with all four states true, so each one is set again here instead of
    // being assumed.
    f.state(QStringLiteral("Selecting Items Conflict"))->setState(false);
    f.state(QStringLiteral("Using Gizmo Conflict"))->setState(false);
    f.state(QStringLiteral("Hovering Selected Item Conflict"))->setState(false);
    QVERIFY(bindingHolds(viewAction(f, QStringLiteral("Crop Selection"))));
    QVERIFY(!bindingHolds(viewAction(f, QStringLiteral("Move Item"))));
    QVERIFY(!bindingHolds(viewAction(f, QStringLiteral("Axis Snapped Move Item"))));
    // Hovering is the one state changed since the refusals above, so it alone accounts for Move
    // Item's binding holding now.
    f.state(QStringLiteral("Hovering Selected Item Conflict"))->setState(true);
    QVERIFY(bindingHolds(viewAction(f, QStringLiteral("Move Item"))));
}

void TestViewActions::extraConditions()
{
    ViewFixture f;
    Action* gizmoCrop = viewAction(f, QStringLiteral("Gizmo crop"));
    Action* comment = viewAction(f, QStringLiteral("Comment"));
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* b = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(200, 0));
    a->setSelected(true);
    // Comment wants exactly one selected item: it is enabled for one, and disabled again for two
    // and for none.
    QVERIFY(comment->isEnabled());
    QVERIFY(!gizmoCrop->isEnabled()); // an item, not an image
    b->setSelected(true);
    QVERIFY(!comment->isEnabled());
    f.scene->clearSelection();
    QVERIFY(!comment->isEnabled());

    auto* image = new GraphicsImageItem();
    image->setId(3);
    f.scene->addItem(image, false);
    // The selection was cleared before, so the image is the single selected item. That satisfies
    // Comment again, and, being an image, it satisfies Gizmo crop too.
    image->setSelected(true);
    QVERIFY(gizmoCrop->isEnabled());
    QVERIFY(comment->isEnabled());
}

void TestViewActions::touchNavigationDisablesTriggers()
{
    ViewFixture f;
    // With an item present and selected, actions that need one have what they want, so the touch
    // state is what must disable them.
    f.addItem(1, QRectF(0, 0, 100, 100))->setSelected(true);
    f.state(QStringLiteral("Touch Navigating"))->setState(true);
    for (const Row& row : rows) {
        // Direct and Edit rows are left out; undoOnlyWhileCropping shows a Direct action that
        // stays enabled during touch navigation.
        if (row.maker != Trigger && row.maker != Navigation)
            continue;
        QVERIFY2(!viewAction(f, QString::fromLatin1(row.name))->isEnabled(), row.name);
    }
    f.state(QStringLiteral("Touch Navigating"))->setState(false);
    // One Trigger action and one Navigation action show that the effect ends with the state.
    QVERIFY(viewAction(f, QStringLiteral("Delete"))->isEnabled());
    QVERIFY(viewAction(f, QStringLiteral("Reset Camera"))->isEnabled());
}

void TestViewActions::undoOnlyWhileCropping()
{
    ViewFixture f;
    Action* undo = viewAction(f, QStringLiteral("Undo"));
    QVERIFY(!undo->isEnabled());
    f.state(QStringLiteral("Editing Cropping"))->setState(true);
    QVERIFY(undo->isEnabled());
    // Undo depends on the cropping state and, unlike the Trigger rows, is not held back by touch
    // navigation.
    f.state(QStringLiteral("Touch Navigating"))->setState(true);
    QVERIFY(undo->isEnabled());
}

void TestViewActions::zoomInThenOutKeepsCentre()
{
    ViewFixture f;
    // The scene needs an item, because zooming does nothing while it is cleared, as
    // zoomOnClearedSceneChangesNothing shows.
    f.addItem(1, QRectF(0, 0, 100, 100), QPointF(300, 200));
    // Lets work queued by adding the item finish, so that it cannot move the view between the two
    // measurements of the centre.
    QCoreApplication::processEvents();
    const QPointF centre = f.view->mapToSceneF(QPointF(f.view->rect().center()));
    viewAction(f, QStringLiteral("Zoom in"))->trigger();
    // The expected value is 1 plus 0.1 held as a float, which widens to 0.10000000149011612. An
    // exact 1.1 would be off by about 1.5e-9 and fail the 1e-12 limit.
    QVERIFY(qAbs(f.view->transform().m11() - 1.1000000014901161) < 1e-12);
    QVERIFY((f.view->mapToSceneF(QPointF(f.view->rect().center())) - centre).manhattanLength() < 1.0);
    viewAction(f, QStringLiteral("Zoom out"))->trigger();
    // Zooming out must undo the step by dividing by the same factor. Taking off 10% instead would
    // give about 0.99.
    QVERIFY(qAbs(f.view->transform().m11() - 1.0) < 1e-12);
    QVERIFY((f.view->mapToSceneF(QPointF(f.view->rect().center())) - centre).manhattanLength() < 1.0);
}

void TestViewActions::zoomOnClearedSceneChangesNothing()
{
    ViewFixture f;
    // Confirms the starting point: without it, an unchanged transform could not be put down to the
    // scene being cleared.
    QVERIFY(f.scene->isCleared());
    viewAction(f, QStringLiteral("Zoom in"))->trigger();
    viewAction(f, QStringLiteral("Zoom out"))->trigger();
    QCOMPARE(f.view->transform(), QTransform());
}

void TestViewActions::normalizeSourceToggle()
{
    ViewFixture f;
    // Looked up by name across all parents, so a second registration elsewhere would show in the
    // count as well.
    const QList<QAction*> registered = f.actions->getActions(QStringLiteral("Normalize Source Toggle"));
    QCOMPARE(registered.size(), 1);
    auto* widgetAction = qobject_cast<QWidgetAction*>(registered.first());
    QVERIFY(widgetAction);
    QCOMPARE(widgetAction->parent(), f.view);
    QWidget host;
    // The row is created as a child of host, so host has to outlive its use here and then deletes
    // it.
    QWidget* row = widgetAction->requestWidget(&host);
    QVERIFY(row);
    // Searches again on each call because the object name marks whichever button is active at the
    // moment. If none carries it, the empty string makes the comparison fail.
    auto activeText = [row] {
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            if (button->objectName() == QLatin1String("normalizeActive"))
                return button->text();
        }
        return QString();
    };
    QCOMPARE(activeText(), QStringLiteral("Average"));
    // A change made anywhere reaches the buttons.
    f.setting(QStringLiteral("General Settings"), QStringLiteral("NormalizeSizeSource"))
        ->set(QVariant::fromValue(NormalizeScale::SizeSource::First));
    QCOMPARE(activeText(), QStringLiteral("From first"));
}

QTEST_MAIN(TestViewActions)
#include "tst_viewactions.moc"
