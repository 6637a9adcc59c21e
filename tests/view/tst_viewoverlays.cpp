/*
 * Drives a canvas view through its public calls, synthetic mouse clicks, commands and signals,
 * then checks the toolbars, dialogs, tooltips, toasts and slideshow state that result. Each test
 * builds its own ViewFixture, so no state passes between tests, and table-driven tests read their
 * rows from a companion function. Selection changes reach the overlays only after the event loop
 * runs, so tests call processEvents between selecting and checking. Camera moves, locking,
 * commands and clicks are checked straight after the call and must take effect at once. QVERIFY
 * and QCOMPARE return from the test on failure, so later steps can rely on earlier checks.
 */
#include "testutil_viewinput.h"

#include "app/commands/deletecommand.h"
#include "app/commands/depthchangecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/toolbars/commentdialog.h"
#include "app/view/transformgizmo.h"
#include "app/toolbars/colorpickerdialog.h"
#include "app/toolbars/coordinatepickerdialog.h"
#include "app/toolbars/drawtoolbar.h"
#include "app/toolbars/grouptoolbar.h"
#include "app/toolbars/multinotetoolbar.h"
#include "app/view/normalizesourcewidgetaction.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/toolbars/playbacktoolbar.h"
#include "app/toolbars/unlocktoolbar.h"
#include "framework/customize/colorselector.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/toolbarbutton.h"
#include "framework/widgets/tooltip.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The overlays the canvas hosts and what follows the selection, clicks on
// locked items, note links, and the command and slideshow hooks.
class TestViewOverlays : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds tests as private slots and runs them in declared order. A slot whose name ends
    // in _data is not a test itself: it fills the table of rows for the slot it is named after,
    // which then runs once per row.
    void createsOverlaysHidden();
    void toolbarButtonsMadeAtFirstShow_data();
    void toolbarButtonsMadeAtFirstShow();
    void groupToolbarFollowsSelection();
    void selectionBurstRefreshesOnce();
    void toolbarForSelection_data();
    void toolbarForSelection();
    void commentDialogFollowsSelection();
    void unlockToolbarOverLockedItems_data();
    void unlockToolbarOverLockedItems();
    void depthChangeKeepsOverlays();
    void slideshowFollowsDeletions();
    void slideshowFollowsReorder();
    void slideshowHookFocusesImage();
    void clearedSceneForgetsSlideshow();
    void sceneLinks_data();
    void sceneLinks();
    void linkTooltip();
    void missingLinkFailureToasts();
    void coordinatePickerHidesItsBand();
    void pickWindowsMadeAtFirstUse_data();
    void pickWindowsMadeAtFirstUse();
    void normalizeSourceButtonsFollowSetting();
};

namespace {
// Rounds to the nearest whole pixel, so the result can lie up to half a pixel from the scene
// point. The callers aim at the middle of an item, where that shift cannot miss it.
QPoint viewPoint(ViewFixture& f, QPointF scenePoint)
{
    return f.view->mapFromSceneF(scenePoint).toPoint();
}

// Sends both events directly to the viewport, so their handlers have finished when this returns
// and callers can check the result without running the event loop. The release names the left
// button as its cause but lists no button as held, which is how Qt describes the state after the
// last button goes up.
void click(ViewFixture& f, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF global = f.view->viewport()->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(f.view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(f.view->viewport(), &release);
}

// Looks under the container first, because toolbars float there beside the view, and under the
// view second. The result is null when neither holds a T, which tests use to show that a widget
// has not been made yet, so check it before use.
template<typename T>
T* child(ViewFixture& f)
{
    T* found = f.container.findChild<T*>();
    if (!found)
        found = f.view->findChild<T*>();
    return found;
}

GraphicsGroupItem* addGroup(ViewFixture& f, qint64 id, QPointF pos)
{
    return f.addGroup(id, pos);
}
} // namespace

void TestViewOverlays::createsOverlaysHidden()
{
    // No 3D-mouse library here: the view says so once and goes on without.
    QTest::ignoreMessage(QtDebugMsg, "3DConnexion NavLib exists: false");
    // The expected message has to be registered before the fixture builds the view. Qt Test also
    // fails the test if a registered message never arrives, so this checks that the view logs it.
    ViewFixture f;
    QVERIFY(f.view->getDrawToolbar());
    QVERIFY(f.view->getPlaybackToolbar());
    // The toolbars float over the view's container, beside the view.
    QCOMPARE(f.view->getDrawToolbar()->parentWidget(), &f.container);
    const QList<QWidget*> overlays = {f.view->getDrawToolbar(), f.view->getPlaybackToolbar(), child<GroupToolbar>(f),
                                      child<UnlockToolbar>(f), child<NoteEditingToolbar>(f),
                                      child<MultiNoteToolbar>(f)};
    for (QWidget* overlay : overlays) {
        QVERIFY(overlay);
        QVERIFY(!overlay->isVisible());
    }
}

void TestViewOverlays::toolbarButtonsMadeAtFirstShow_data()
{
    // The first column is a key into the table of toolbars in the test. The second is both the
    // name an action is registered under and the object name of the button that triggers it.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("actionName");

    QTest::newRow("selected note") << "multi-note" << "Multi Toggle Bold Text";
    QTest::newRow("selected group") << "group" << "Change Group Lock Mode";
    QTest::newRow("edited note") << "note editing" << "Toggle Bold Text";
    QTest::newRow("drawing") << "draw" << "Select eraser";
}

// The canvas toolbars register their actions with the view but make their
// buttons (and colour dialogs) only when first shown; the buttons made then
// drive the actions registered at the start.
void TestViewOverlays::toolbarButtonsMadeAtFirstShow()
{
    QFETCH(QString, shown);
    QFETCH(QString, actionName);
    ViewFixture f;
    GraphicsTextItem* note = viewtest::addNote(f, 1, QStringLiteral("note"));
    GraphicsGroupItem* group = addGroup(f, 10, QPointF(0, 300));
    // All six toolbars are listed though a row shows only one of them. The others, including
    // playback and unlock which no row shows, must still be unbuilt afterwards, so building them
    // all together would fail.
    const QHash<QString, Toolbar*> toolbars = {{QStringLiteral("multi-note"), child<MultiNoteToolbar>(f)},
                                               {QStringLiteral("group"), child<GroupToolbar>(f)},
                                               {QStringLiteral("note editing"), child<NoteEditingToolbar>(f)},
                                               {QStringLiteral("draw"), f.view->getDrawToolbar()},
                                               {QStringLiteral("playback"), child<PlaybackToolbar>(f)},
                                               {QStringLiteral("unlock"), child<UnlockToolbar>(f)}};
    for (auto it = toolbars.begin(); it != toolbars.end(); ++it) {
        QVERIFY2(!it.value()->isContentBuilt(), qPrintable(it.key()));
        QVERIFY2(it.value()->items().isEmpty(), qPrintable(it.key()));
        // Not even the row's own More button and frame.
        QVERIFY2(it.value()->findChildren<ToolbarButton*>().isEmpty(), qPrintable(it.key()));
        QVERIFY2(!it.value()->frame(), qPrintable(it.key()));
    }
    QVERIFY(f.container.findChildren<ColorSelector*>().isEmpty());
    QVERIFY(!child<NoteEditingToolbar>(f)->getLinkPopup());
    QVERIFY(!child<NoteEditingToolbar>(f)->getFontComboBox());
    QVERIFY(!child<MultiNoteToolbar>(f)->getFontComboBox());
    QVERIFY(!child<PlaybackToolbar>(f)->getFramesPopup());
    // Taken before any toolbar has been shown, so the action exists ahead of its button. Keeping
    // this pointer matters: the spy below watches it, and a button that came with a new action of
    // its own would leave the spy at zero.
    const QList<QAction*> registered = f.actions->getActions(actionName);
    QCOMPARE(registered.size(), 1);

    // Each branch is the user step that brings up one toolbar: selecting, editing or drawing. The
    // last branch serves the "draw" row, so a new row with another key needs a branch of its own.
    if (shown == QStringLiteral("multi-note")) {
        note->setSelected(true);
    } else if (shown == QStringLiteral("group")) {
        group->setSelected(true);
    } else if (shown == QStringLiteral("note editing")) {
        f.view->setEditingText(note);
    } else {
        f.view->toggleDraw(nullptr);
    }
    QCoreApplication::processEvents();

    Toolbar* toolbar = toolbars.value(shown);
    QVERIFY(toolbar->isVisible());
    QVERIFY(toolbar->isContentBuilt());
    QVERIFY(!toolbar->items().isEmpty());
    for (auto it = toolbars.begin(); it != toolbars.end(); ++it) {
        if (it.key() != shown)
            QVERIFY2(!it.value()->isContentBuilt(), qPrintable(it.key()));
    }
    // Showing a toolbar opens no colour dialog, so none is made yet.
    QVERIFY(f.container.findChildren<ColorSelector*>().isEmpty());

    // Buttons are found by object name, which equals the action's name. Exactly one trigger is
    // expected from the click, so a button connected twice to its action fails as surely as one
    // not connected.
    ToolbarButton* button = toolbar->findChild<ToolbarButton*>(actionName);
    QVERIFY(button);
    QSignalSpy triggered(registered.first(), &QAction::triggered);
    button->click();
    QCOMPARE(triggered.size(), 1);

    // Ends the mode the row started before the fixture is destroyed. Editing is asked of the view
    // rather than derived from the row, while drawing needs a second toggle to switch it off
    // again.
    if (f.view->editingTextItem())
        f.view->stopEditingText();
    if (shown == QStringLiteral("draw"))
        f.view->toggleDraw(nullptr);
}

void TestViewOverlays::groupToolbarFollowsSelection()
{
    ViewFixture f;
    GraphicsGroupItem* group = addGroup(f, 10, QPointF(0, 0));
    TestItem* item = f.addItem(20, QRectF(0, 0, 100, 100), QPointF(300, 0));
    auto* toolbar = child<GroupToolbar>(f);

    group->setSelected(true);
    QCoreApplication::processEvents();
    QVERIFY(toolbar->isVisible());
    QCOMPARE(toolbar->getGroups(), QList<GraphicsGroupItem*>{group});
    QCOMPARE(toolbar->getTrackRect(), f.view->mapFromSceneF(group->worldBoundingRect()));

    // The track follows the camera.
    f.view->moveCameraBy(QPointF(30, 0));
    // The expected rectangle is mapped again after the pan, so a track kept from before the move
    // no longer matches. No events are processed in between, which means the pan itself has to
    // update the toolbar.
    QCOMPARE(toolbar->getTrackRect(), f.view->mapFromSceneF(group->worldBoundingRect()));

    // Mixed types: no toolbar; locked canvas: none either.
    item->setSelected(true);
    QCoreApplication::processEvents();
    QVERIFY(!toolbar->isVisible());
    item->setSelected(false);
    QCoreApplication::processEvents();
    QVERIFY(toolbar->isVisible());
    // Unlike a selection change, locking has to hide the toolbar before the call returns, since no
    // events are processed before the check. The group is still selected here, so the lock alone
    // is the cause.
    f.view->lock(true);
    QVERIFY(!toolbar->isVisible());
}

void TestViewOverlays::selectionBurstRefreshesOnce()
{
    ViewFixture f;
    QList<GraphicsGroupItem*> groups;
    for (int i = 0; i < 10; ++i)
        groups.append(addGroup(f, 100 + 10 * i, QPointF(150 * i, 0)));
    auto* toolbar = child<GroupToolbar>(f);
    for (GraphicsGroupItem* group : groups)
        group->setSelected(true);
    // Nothing is refreshed while the burst runs; one refresh sees it all.
    QVERIFY(!toolbar->isVisible());
    // The ten selection changes above share this single pass of the event loop. A refresh made
    // during the loop would already have shown the toolbar, and one that kept only the first
    // change would list fewer than ten groups.
    QCoreApplication::processEvents();
    QVERIFY(toolbar->isVisible());
    QCOMPARE(toolbar->getGroups().size(), 10);
}

void TestViewOverlays::toolbarForSelection_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QString>("shown");

    // n: a note, m: another note, g: a group, i: a plain item.
    QTest::newRow("nothing") << "" << false << false << "";
    QTest::newRow("one note") << "n" << false << false << "multi-note";
    QTest::newRow("two notes") << "nm" << false << false << "multi-note";
    QTest::newRow("only groups") << "g" << false << false << "group";
    QTest::newRow("group and note") << "gn" << false << false << "";
    QTest::newRow("note and item") << "ni" << false << false << "";
    QTest::newRow("the edited note") << "n" << true << false << "note editing";
    QTest::newRow("notes on a locked canvas") << "nm" << false << true << "";
    // Locking the canvas ends note editing, and with it its toolbar.
    QTest::newRow("locking while a note is edited") << "n" << true << true << "";
}

void TestViewOverlays::toolbarForSelection()
{
    QFETCH(QString, selection);
    QFETCH(bool, edit);
    QFETCH(bool, lock);
    QFETCH(QString, shown);

    ViewFixture f;
    GraphicsTextItem* note = viewtest::addNote(f, 1, QStringLiteral("note"));
    // All four items are on the canvas in every row, and the row's letters decide which are
    // selected. "gn" selects the group and the first note, while the empty string selects nothing.
    QHash<QChar, GraphicsItem*> items = {{QLatin1Char('n'), note},
                                         {QLatin1Char('m'), viewtest::addNote(f, 2, QStringLiteral("note"), QPointF(300, 0))},
                                         {QLatin1Char('g'), addGroup(f, 10, QPointF(0, 300))},
                                         {QLatin1Char('i'), f.addItem(20, QRectF(0, 0, 50, 50), QPointF(300, 300))}};
    for (QChar c : selection)
        items.value(c)->setSelected(true);
    QCoreApplication::processEvents();
    // Editing starts after the selection has settled, and locking comes last so that the row with
    // both covers a lock that interrupts an edit. Events are not processed again, so both calls
    // must update the toolbars directly.
    if (edit)
        f.view->setEditingText(note);
    if (lock)
        f.view->lock(true);

    const QHash<QString, QWidget*> toolbars = {{QStringLiteral("multi-note"), child<MultiNoteToolbar>(f)},
                                               {QStringLiteral("group"), child<GroupToolbar>(f)},
                                               {QStringLiteral("note editing"), child<NoteEditingToolbar>(f)},
                                               {QStringLiteral("playback"), child<PlaybackToolbar>(f)}};
    // Exactly the toolbar named by the row may be visible. An empty name equals none of the keys,
    // so for such a row all four have to be hidden.
    for (auto it = toolbars.begin(); it != toolbars.end(); ++it)
        QVERIFY2(it.value()->isVisible() == (it.key() == shown), qPrintable(it.key()));
    if (shown == QStringLiteral("multi-note")) {
        // The selection string has one letter per item, so its length is the number of notes
        // expected: 2 for "nm". The toolbar tracks the bounds of the whole selection, not those of
        // one note.
        QCOMPARE(child<MultiNoteToolbar>(f)->getNotes().size(), selection.size());
        QCOMPARE(child<MultiNoteToolbar>(f)->getTrackRect(),
                 f.view->mapFromSceneF(f.scene->selectionBounds()));
    }
    // The gizmo frames the selection, except on a locked canvas.
    QCOMPARE(f.view->getTransformGizmo()->isVisible(), !selection.isEmpty() && !lock);
    if (f.view->editingTextItem())
        f.view->stopEditingText();
}

void TestViewOverlays::commentDialogFollowsSelection()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* b = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    // Made on the first comment, once.
    QVERIFY(!child<CommentDialog>(f));
    // The first call makes the dialog and later calls return the same one. The lookup through
    // child() also shows that it is parented under the container or the view.
    auto* dialog = f.view->getCommentDialog();
    QVERIFY(dialog);
    QCOMPARE(f.view->getCommentDialog(), dialog);
    QCOMPARE(child<CommentDialog>(f), dialog);
    a->setSelected(true);
    QCoreApplication::processEvents();
    dialog->show(a);
    QVERIFY(dialog->isVisible());

    // One other item selected: the dialog follows it.
    a->setSelected(false);
    // Deselecting a and selecting b both happen before events are processed, so a deferred refresh
    // finds only b selected and not the empty selection in between.
    b->setSelected(true);
    QCoreApplication::processEvents();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->getItemId(), qint64(2));

    // Two selected: it closes.
    a->setSelected(true);
    QCoreApplication::processEvents();
    QVERIFY(!dialog->isVisible());
}

void TestViewOverlays::unlockToolbarOverLockedItems_data()
{
    // The limit is exclusive: 60 by 60 gives 3600 and shows the toolbar, 50 by 50 gives exactly
    // 2500 and does not, and 20 by 20 gives 400. The last row repeats the large size to show that
    // being selected is enough to keep the toolbar away.
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("shown");
    QTest::newRow("large") << QSizeF(60, 60) << false << true;
    QTest::newRow("area 2500 exactly") << QSizeF(50, 50) << false << false;
    QTest::newRow("small") << QSizeF(20, 20) << false << false;
    QTest::newRow("selected") << QSizeF(60, 60) << true << false;
}

void TestViewOverlays::unlockToolbarOverLockedItems()
{
    QFETCH(QSizeF, size);
    QFETCH(bool, selected);
    QFETCH(bool, shown);
    ViewFixture f;
    TestItem* item = f.addItem(7, QRectF(QPointF(0, 0), size));
    item->setLocked(true);
    item->setSelected(selected);
    // Lets any refresh pending from the selection run before the click. A refresh hides this
    // toolbar, as the pan at the end shows, so one arriving after the click could hide what the
    // click had just opened.
    QCoreApplication::processEvents();
    auto* toolbar = child<UnlockToolbar>(f);
    QSignalSpy unpickable(f.view, &GraphicsView::unpickableItemClicked);

    click(f, viewPoint(f, QPointF(size.width() / 2, size.height() / 2)));
    QCOMPARE(toolbar->isVisible(), shown);
    if (shown) {
        QCOMPARE(toolbar->getItemId(), qint64(7));
        QCOMPARE(toolbar->getTrackRect(), f.view->mapFromSceneF(item->worldBoundingRect()));
        // A locked, unselected item cannot be picked on the canvas.
        QCOMPARE(unpickable.count(), 1);
        // Any refresh of the overlays, a pan among them, takes it away.
        f.view->moveCameraBy(QPointF(5, 5));
        QVERIFY(!toolbar->isVisible());
    }
}

void TestViewOverlays::depthChangeKeepsOverlays()
{
    ViewFixture f;
    TestItem* locked = f.addItem(1, QRectF(0, 0, 100, 100));
    locked->setLocked(true);
    TestItem* other = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    auto* toolbar = child<UnlockToolbar>(f);
    // The click lands in the middle of the locked item. The commands below act on the other item,
    // so when the toolbar goes away it is because of a refresh and not because its own item was
    // removed.
    click(f, viewPoint(f, QPointF(50, 50)));
    QVERIFY(toolbar->isVisible());

    // A change of depth must leave the open toolbar alone, whereas the deletion after it must hide
    // it. Both are checked right after execute(), with no events processed in between.
    f.commands.execute(f.commands.create<DepthChangeCommand>(f.scene, QList<GraphicsItem*>{other},
                                                             DepthChangeCommand::BringToFront));
    QVERIFY(toolbar->isVisible());
    f.commands.execute(f.commands.create<DeleteCommand>(f.scene, static_cast<GraphicsItem*>(other)));
    QVERIFY(!toolbar->isVisible());
}

void TestViewOverlays::slideshowFollowsDeletions()
{
    ViewFixture f;
    QList<TestItem*> items;
    for (int i = 0; i < 3; ++i)
        items.append(f.addItem(i + 1, QRectF(0, 0, 100, 100), QPointF(200 * i, 0)));
    f.view->setSlideshowImages({1, 2, 3});
    // Progress counts from zero, so 1 of 3 stands on id 2, which is items[1]. Once that image is
    // deleted, index 1 of the list {1, 3} is id 3: the number stays the same while the image and
    // the count change.
    f.slideshow->setProgress(1, 3);

    // Deleting the image shown moves on to the one after it.
    f.commands.execute(f.commands.create<DeleteCommand>(f.scene, static_cast<GraphicsItem*>(items[1])));
    QCOMPARE(f.view->getSlideshowIds(), (QList<qint64>{1, 3}));
    QCOMPARE(f.view->getSlideshowCurrentId(), qint64(3));
    QCOMPARE(f.slideshow->getProgress(), 1);
    QCOMPARE(f.slideshow->getCount(), 2);

    // Undoing keeps the list; one image left stops the slideshow.
    f.commands.undo();
    // Undo puts item 2 back in the scene but not in the slideshow. The next deletion therefore
    // takes the list from {1, 3} to {3}, and a single image is too few, so the list is emptied.
    QCOMPARE(f.view->getSlideshowIds(), (QList<qint64>{1, 3}));
    f.commands.execute(f.commands.create<DeleteCommand>(f.scene, static_cast<GraphicsItem*>(items[0])));
    QVERIFY(f.view->getSlideshowIds().isEmpty());
}

void TestViewOverlays::slideshowFollowsReorder()
{
    ViewFixture f;
    QList<GraphicsItem*> items;
    for (int i = 0; i < 3; ++i)
        items.append(f.addItem(i + 1, QRectF(0, 0, 100, 100), QPointF(200 * i, 0)));
    f.view->setSlideshowImages({1, 2, 3});
    items[2]->setSelected(true);
    QCoreApplication::processEvents();

    // Image 3 moves below the others: the images the reorder does not name
    // stay, and the progress follows the current image to its new place.
    f.commands.execute(f.commands.create<OrderChangeCommand>(f.scene, QList<GraphicsItem*>{items[2]}, nullptr,
                                                             BigRational(-10), BigRational(-1)));
    // Index 0 of {3, 1, 2} is image 3, the one selected before the command. Had the slideshow
    // still stood on image 1, its new place would be index 1. The count stays 3 because a reorder
    // adds and removes nothing.
    QCOMPARE(f.view->getSlideshowIds(), (QList<qint64>{3, 1, 2}));
    QCOMPARE(f.slideshow->getProgress(), 0);
    QCOMPARE(f.slideshow->getCount(), 3);
}

void TestViewOverlays::slideshowHookFocusesImage()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* far = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(2000, 1000));
    f.view->setSlideshowImages({1, 2});
    // The request carries an index counted from zero, so 1 means the second entry, id 2. Emitting
    // the slideshow's signal by hand stands in for its controls and tests the view's end of the
    // connection.
    emit f.slideshow->imageRequested(1);
    QCOMPARE(f.view->getSlideshowCurrentId(), qint64(2));
    QVERIFY(f.view->visibleSceneRect().contains(far->worldBoundingRect().center()));
    // Past the end: the next image after the current one, wrapping around.
    emit f.slideshow->imageRequested(5);
    // Index 5 does not exist in a list of two. The current image is id 2, the last, so the next
    // one wraps around to id 1; limiting the index to the last entry would have stayed on 2.
    QCOMPARE(f.view->getSlideshowCurrentId(), qint64(1));
}

void TestViewOverlays::clearedSceneForgetsSlideshow()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(200, 0));
    f.view->setSlideshowImages({1, 2});
    // Clearing the scene removes the items without a delete command, so this covers a different
    // path from the deletion test. Both the id list and the current id have to be reset.
    f.scene->clear();
    QVERIFY(f.view->getSlideshowIds().isEmpty());
    QCOMPARE(f.view->getSlideshowCurrentId(), GraphicsItem::InvalidId);
}

void TestViewOverlays::sceneLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("newWindow");
    // The explicit Qt::KeyboardModifiers is needed because Qt Test requires each value to have
    // exactly its column's type, and a lone Qt::ControlModifier is a plain enum value. Two
    // modifiers joined with | already have the flags type.
    QTest::newRow("relative") << "sub/next.mrb" << Qt::KeyboardModifiers(Qt::ControlModifier) << "sub/next.mrb"
                              << false;
    QTest::newRow("relative, new window") << "next.mrb" << (Qt::ControlModifier | Qt::AltModifier) << "next.mrb"
                                          << true;
    QTest::newRow("missing") << "gone.mrb" << Qt::KeyboardModifiers(Qt::ControlModifier) << "gone.mrb" << false;
}

void TestViewOverlays::sceneLinks()
{
    QFETCH(QString, link);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);
    QFETCH(bool, newWindow);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    // Opening a file for writing is enough to create it, and QFile closes it at the end of each
    // pass. No gone.mrb is made, so the "missing" row shows that a scene link is passed on without
    // its file existing.
    for (const char* name : {"sub/next.mrb", "next.mrb"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ViewFixture f;
    // The window passes the folder that holds the scene file.
    f.view->setCurrentScenePath(dir.path());
    QSignalSpy opened(f.view, &GraphicsView::mrbLinkClicked);
    QVERIFY(f.view->handleLinkClick(link, modifiers, QPoint(10, 10)));
    QCOMPARE(opened.count(), 1);
    // A relative link is resolved against the folder given to setCurrentScenePath and not the
    // process's working directory, so the signal carries an absolute path. Its second argument
    // tells whether a new window was asked for, which the rows do by adding Alt to Ctrl.
    QCOMPARE(opened.at(0).at(0).toString(), QDir(dir.path()).absoluteFilePath(expected));
    QCOMPARE(opened.at(0).at(1).toBool(), newWindow);
    // Shift asks for the location instead of the scene.
    QVERIFY(!f.view->handleLinkClick(link, modifiers | Qt::ShiftModifier, QPoint(10, 10)));
    // The count is still that of the first click: with Shift held the call returns false and the
    // signal for opening a scene is not emitted again.
    QCOMPARE(opened.count(), 1);
}

void TestViewOverlays::linkTooltip()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("picture.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ViewFixture f;
    // The window passes the folder that holds the scene file.
    f.view->setCurrentScenePath(dir.path());

    // With no modifier held, a click on a link shows a hint instead of following it. The text is
    // read from the tip now on display, and is an empty string when there is none.
    auto tipText = [&f](const QString& link) {
        f.view->handleLinkClick(link, Qt::NoModifier, QPoint(10, 10));
        return f.tips.currentTip() ? f.tips.currentTip()->getText() : QString();
    };
    const QString existing = tipText(QStringLiteral("picture.png"));
    QVERIFY(existing.startsWith(QStringLiteral("picture.png<br>")));
    QVERIFY(existing.contains(QStringLiteral("Click to open location")));
    QVERIFY(!existing.contains(QStringLiteral("new window")));
    // The link text contains markup to show that the tip, which is rich text, escapes it: "<b>"
    // has to appear as "&lt;b&gt;". Only the line break after the name is real markup. The .mrb
    // ending also selects the scene wording over the one for ordinary files.
    const QString scene = tipText(QStringLiteral("<b>x</b>.mrb"));
    QVERIFY(scene.startsWith(QStringLiteral("&lt;b&gt;x&lt;/b&gt;.mrb<br>")));
    QVERIFY(!scene.contains(QStringLiteral("open location")));
    QVERIFY(scene.contains(QStringLiteral("Click to open scene in a new window")));
    // Folders are opened, never revealed.
    const QString folder = tipText(dir.path());
    QVERIFY(!folder.contains(QStringLiteral("open location")));
}

void TestViewOverlays::missingLinkFailureToasts()
{
    ViewFixture f;
    QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);
    // The path is not a scene and neither the file nor its folder exists, so following it with
    // Ctrl fails. The user gets one toast with a general message, and the particular cause is
    // attached as its single sub-error.
    f.view->handleLinkClick(QStringLiteral("/nonexistent/folder/file.png"), Qt::ControlModifier, QPoint());
    QCOMPARE(toasts.count(), 1);
    const Error error = toasts.at(0).at(0).value<Error>();
    QCOMPARE(error.message(), QStringLiteral("Could not open link."));
    QCOMPARE(error.subErrors().size(), 1);
}

void TestViewOverlays::pickWindowsMadeAtFirstUse_data()
{
    QTest::addColumn<bool>("colorFirst");

    QTest::newRow("colour pick first") << true;
    QTest::newRow("coordinate pick first") << false;
}

// The pick windows wait for their first pick; each is made once, whichever
// pick comes first.
void TestViewOverlays::pickWindowsMadeAtFirstUse()
{
    QFETCH(bool, colorFirst);
    ViewFixture f;
    QVERIFY(!f.container.findChild<ColorPickerDialog*>());
    QVERIFY(!f.container.findChild<CoordinatePickerDialog*>());

    // The picks take a position in global coordinates, so a point 10 pixels inside the view's
    // corner is mapped before either begins.
    const QPointF pos = f.view->mapToGlobal(QPointF(10, 10));
    if (colorFirst) {
        f.view->colorPickBegin(pos);
        f.view->colorPickEnd();
        f.view->coordinatePickBegin(pos);
        f.view->coordinatePickEnd();
    } else {
        f.view->coordinatePickBegin(pos);
        f.view->coordinatePickEnd();
        f.view->colorPickBegin(pos);
        f.view->colorPickEnd();
    }
    auto* color = f.container.findChild<ColorPickerDialog*>();
    auto* coordinates = f.container.findChild<CoordinatePickerDialog*>();
    QVERIFY(color && coordinates);
    // The accessors have to return the windows the picks made. The counts are taken after these
    // calls, so an accessor that made a second window would be caught as well.
    QCOMPARE(f.view->colorPickerDialog(), color);
    QCOMPARE(f.view->coordinatePickerDialog(), coordinates);
    QCOMPARE(f.container.findChildren<ColorPickerDialog*>().size(), 1);
    QCOMPARE(f.container.findChildren<CoordinatePickerDialog*>().size(), 1);
    // Windows of their own, over the canvas.
    QVERIFY(color->isWindow() && coordinates->isWindow());
    color->hide();
    coordinates->hide();
}

void TestViewOverlays::coordinatePickerHidesItsBand()
{
    ViewFixture f;
    auto* picker = f.view->coordinatePickerDialog();
    QVERIFY(picker);
    // The band is found by object name under the view and shown by hand, since no pick runs here.
    // The picker is shown before it is hidden so that hide() is a real change of state that can
    // take the band with it.
    auto* band = f.view->findChild<QRubberBand*>(QStringLiteral("coordBand"));
    band->show();
    picker->show();
    picker->hide();
    QVERIFY(!band->isVisible());

    // Over empty canvas the area is reported in scene units, untouched.
    QRectF rect(10, 10, 0, 5);
    // A null item means that the pointer is over bare canvas. The rectangle has no width, which Qt
    // counts as empty, yet it must be kept as it is and reported as "0 x 5 px" rather than
    // dropped.
    picker->setCoordinate(nullptr, QPointF(10, 10), rect);
    QCOMPARE(rect, QRectF(10, 10, 0, 5));
    QCOMPARE(picker->getAreaSizeLabel()->text(), QStringLiteral("0 x 5 px"));
}

void TestViewOverlays::normalizeSourceButtonsFollowSetting()
{
    ViewFixture f;
    // One action is shared by both menus. A QWidgetAction can make a separate widget for each menu
    // it is added to, which gives two rows of buttons that have to stay in step.
    auto* action = f.view->findChild<NormalizeSourceWidgetAction*>();
    QVERIFY(action);
    QMenu first;
    QMenu second;
    first.addAction(action);
    second.addAction(action);
    first.show();
    second.show();
    // The active choice is marked by its button's object name, so the name has to move from button
    // to button as the setting changes. An empty result means that no button in the menu carries
    // it.
    auto activeText = [](QMenu& menu) {
        for (QPushButton* button : menu.findChildren<QPushButton*>()) {
            if (button->objectName() == QLatin1String("normalizeActive"))
                return button->text();
        }
        return QString();
    };
    QCOMPARE(activeText(first), QStringLiteral("Average"));
    // A click sets the setting, and every row follows it.
    for (QPushButton* button : first.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("From first"))
            button->click();
    }
    // "From first" is stored as the integer 1. The second menu was not clicked, so its change of
    // active button can only have come through the shared setting or action.
    QCOMPARE(f.setting(QStringLiteral("General Settings"), QStringLiteral("NormalizeSizeSource"))->get<int>(), 1);
    QCOMPARE(activeText(first), QStringLiteral("From first"));
    QCOMPARE(activeText(second), QStringLiteral("From first"));
    // Clicking the chosen source again leaves it chosen.
    for (QPushButton* button : second.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("From first")) {
            button->click();
            // A checkable button normally flips when clicked, so a second click on the chosen
            // source could leave none checked. The row must always keep one source chosen.
            QVERIFY(button->isChecked());
        }
    }
    QCOMPARE(activeText(first), QStringLiteral("From first"));
}

// Supplies a main() that creates the application object and runs the tests. The class is declared
// in a source file and not a header, so the moc output has to be included after it, or the members
// that Q_OBJECT declares would have no definitions.
QTEST_MAIN(TestViewOverlays)
#include "tst_viewoverlays.moc"
