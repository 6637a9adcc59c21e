/*
 * Sends pictures, files and addresses into a main window by drop, paste, file hand-over and photo
 * requests, and checks where they land, what is refused and which notice explains it. Loads finish
 * later than the call that asks for them, so the tests wait for the window to go idle, often
 * through loadedItem(), before they look at the scene. A ControlledLoader keeps the window busy
 * for as long as a test needs. The clipboard outlives each window and is therefore cleared in
 * init(), and the analytics counts tell which kind of load was really scheduled.
 */
#include "testutil_mainwindow.h"

#include "app/commands/aligncommand.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/services/analyticshandler.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/frames/baseframe.h"
#include "framework/widgets/popuplabel.h"
#include "tests/scene/testutil_items.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// A copy of the notice's fields, which stays valid when the label moves on to its next entry.
struct Popup
{
    QString id;
    QString text;
    QString shortcut;
    // Filled only for a notice still in the queue. One already on screen gives an empty string,
    // and the test then skips the comparison.
    QString icon;
};

// The notice the frame was last asked to show, whether it is on screen or
// still waits in the queue.
Popup lastPopup(MainWindow* window)
{
    PopupLabel* label = window->getFrame()->popupLabel;
    // Without a label the result has empty fields, which fails a comparison with any expected
    // text.
    if (!label)
        return {};
    // The newest request is at the end of the queue; the content on screen is older whenever
    // something still waits.
    if (!label->queue().isEmpty()) {
        const PopupLabel::QueuedPopupData& data = label->queue().last();
        return {data.id, data.text, data.shortcut, data.iconPath};
    }
    return {label->content()->id, label->content()->text, label->content()->shortcut, QString()};
}

QImage colourImage(QSize size, QColor colour)
{
    // A new QImage of a given size holds undefined pixels until it is filled.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestEntryPoints : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dropLandsOnTheRoundedPixel();
    void refusedWhileLocked_data();
    void refusedWhileLocked();
    void openRequestWhileBusy_data();
    void openRequestWhileBusy();
    void twoQuickPastesPasteOnce();
    void pasteRightAfterCopy_data();
    void pasteRightAfterCopy();
    void canvasHasTheFocusOnceShown();
    void pasteTarget_data();
    void pasteTarget();
    void ownFormatPasteIsSelectedNotPacked();
    void ownFormatWithoutItemsLoadsTheClipboard();
    void cutWithoutSelectionKeepsEverything();
    void pastedAddressOutOfReachStaysAsALink();

private:
    // Load sources count as interface triggers.
    int count(const QString& name) const
    {
        // Reads the running total of this window's handler. The fixture is new for each test, so
        // tests compare it with absolute numbers.
        return window->getAnalyticsHandler()->getActionTriggerData(name).interface;
    }
    // The one item a load added since `before` items were there.
    GraphicsItem* loadedItem(int before);

    std::unique_ptr<MainWindowFixture> fixture;
    // Plain pointers into what the fixture runs. They are valid from init() to cleanup(), which
    // sets them to null.
    MainWindow* window = nullptr;
    GraphicsScene* scene = nullptr;
};

void TestEntryPoints::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
    // count() goes through this handler without a check, so a window that lacks one has to fail
    // here.
    QVERIFY(window->getAnalyticsHandler());
    scene = window->getScene();
    // Content left by an earlier test, or by the desktop, would otherwise be pasted.
    QGuiApplication::clipboard()->clear();
}

void TestEntryPoints::cleanup()
{
    fixture.reset();
    window = nullptr;
    scene = nullptr;
}

// Waits for the loads to end, then returns null unless exactly one item was added, so callers have
// to check the result. All of them pass 0, which makes last() the only item there is.
GraphicsItem* TestEntryPoints::loadedItem(int before)
{
    if (!fixture->waitIdle() || scene->items().size() != before + 1)
        return nullptr;
    return scene->items().last();
}

void TestEntryPoints::dropLandsOnTheRoundedPixel()
{
    GraphicsView* view = window->getView();
    // A zoomed view, so that a pixel is more than a scene unit.
    view->setTransform(QTransform::fromScale(4, 4), false);

    // Mapped now: the view scrolls once the scene grows.
    const QPointF target = view->mapToScene(QPoint(11, 20));
    // If both pixels showed the same scene point, a wrongly rounded drop would go unnoticed.
    QVERIFY(target != view->mapToScene(QPoint(10, 20)));

    LoadSource dropped;
    dropped.images = {colourImage(QSize(8, 8), Qt::green)};
    // Rounds to the pixel (11, 20): 10.5 goes up and 20.4 goes down. Cutting the fractions off
    // would give (10, 20), which the check above tells apart.
    dropped.position = QPointF(10.5, 20.4);
    window->handleDrop(dropped);
    GraphicsItem* fromDrop = loadedItem(0);
    QVERIFY(fromDrop);
    QCOMPARE(count(QStringLiteral("LoadSource/Dropped")), 1);
    const QRectF dropRect = fromDrop->sceneBoundingRect();
    // Gone again, so that the next picture has the place to itself: a new
    // picture goes where it covers none.
    view->deleteSelection();
    // The deletion works on the selection, so this also shows that the loaded picture was
    // selected.
    QVERIFY(scene->items().isEmpty());

    // The same image loaded where the pixel (11, 20) showed lands on the
    // same spot.
    LoadSource reference;
    reference.images = dropped.images;
    // Here the position is a scene point, while handleDrop() was given a pixel of the view.
    reference.position = target;
    window->loadImage(reference);
    GraphicsItem* fromReference = loadedItem(0);
    QVERIFY(fromReference);
    QCOMPARE(dropRect, fromReference->sceneBoundingRect());
}

void TestEntryPoints::refusedWhileLocked_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");

    const QString locked = QStringLiteral("Canvas locked");
    const QString loading = QStringLiteral("Please wait, still loading...");
    const QString lockIcon = QStringLiteral(":/ov/icons/lock.svg");
    const QString warningIcon = QStringLiteral(":/icons/warning.svg");
    // Makes eleven rows: three each for drop, photos and camera, and two for open.
    for (const char* entry : {"drop", "photos", "camera", "open"}) {
        QTest::addRow("%s, locked", entry) << entry << "locked" << locked << lockIcon;
        QTest::addRow("%s, locked with a binding", entry) << entry << "bound" << locked << lockIcon;
        // Files handed over wait for the load instead (openRequestWhileBusy).
        if (QLatin1String(entry) != QLatin1String("open"))
            QTest::addRow("%s, loading", entry) << entry << "loading" << loading << warningIcon;
    }
}

void TestEntryPoints::refusedWhileLocked()
{
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QFETCH(QString, icon);

    // Stays empty for the loading rows and for an unbound action; only the "bound" rows expect a
    // key in the notice.
    QString shortcut;
    ControlledLoader* loader = nullptr;
    if (reason == QLatin1String("loading")) {
        loader = fixture->addControlledLoader();
        loader->beginJob();
        QTRY_COMPARE(loader->jobCount(), 1);
    } else {
        // The popup names the shortcut of "Lock Canvas", or none once the
        // user has unbound it.
        Action* lockCanvas = nullptr;
        for (QAction* action : ActionHandler::instance->getActions(QStringLiteral("Lock Canvas")))
            if (auto* candidate = qobject_cast<Action*>(action))
                lockCanvas = candidate;
        QVERIFY(lockCanvas);
        if (reason == QLatin1String("bound")) {
            // Read from the action itself, so the test does not depend on which keys are the
            // default.
            shortcut = lockCanvas->getShortcutString();
            QVERIFY(!shortcut.isEmpty());
        } else {
            lockCanvas->setBindings({});
            QVERIFY(lockCanvas->getShortcutString().isEmpty());
        }
        window->getView()->lock(true);
    }
    // A running load locks the view too, so this holds for each of the reasons.
    QVERIFY(window->getView()->isLocked());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("refused.png"));
    QVERIFY(writePng(file, QSize(8, 8), Qt::blue));
    // Already true in the loading rows, so the later check compares with this value and not with
    // false.
    const bool wasLoading = window->isLoading();
    if (entry == QLatin1String("drop")) {
        LoadSource source;
        source.urls = {QUrl::fromLocalFile(file)};
        window->handleDrop(source);
    } else if (entry == QLatin1String("photos")) {
        window->loadPhotos();
    } else if (entry == QLatin1String("camera")) {
        window->loadCameraPhotos();
    } else {
        // The returned text is the refusal meant for the sender; an empty one would mean that the
        // files were taken.
        QVERIFY(!window->handleOpenFileRequest({QUrl::fromLocalFile(file)}).isEmpty());
    }

    const Popup popup = lastPopup(window);
    QCOMPARE(popup.id, QStringLiteral("Canvas"));
    QCOMPARE(popup.text, text);
    QCOMPARE(popup.shortcut, shortcut);
    if (!popup.icon.isEmpty())
        QCOMPARE(popup.icon, icon);
    // Nothing was scheduled.
    QCOMPARE(window->isLoading(), wasLoading);
    for (const char* name : {"LoadSource/Dropped", "LoadSource/Photos", "LoadSource/Camera"})
        QCOMPARE(count(QString::fromUtf8(name)), 0);

    // The obstacle is removed before the last look at the scene. A request that was put off
    // instead of refused would load now and be found.
    if (loader)
        loader->endJob(0);
    else
        window->getView()->lock(false);
    QVERIFY(fixture->waitIdle());
    QTest::qWait(20);
    QVERIFY(scene->items().isEmpty());
}

void TestEntryPoints::openRequestWhileBusy_data()
{
    QTest::addColumn<QString>("busy");
    QTest::addColumn<bool>("opened");
    // The sender has quit by the time the load ends: the files wait.
    QTest::newRow("loading") << "loading" << true;
    // Locked on purpose, the canvas takes nothing: the sender is told.
    QTest::newRow("canvas locked while loading") << "lockedAndLoading" << false;
}

void TestEntryPoints::openRequestWhileBusy()
{
    QFETCH(QString, busy);
    QFETCH(bool, opened);

    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    if (busy == QLatin1String("lockedAndLoading"))
        setGeneralSetting(QStringLiteral("CanvasLocked"), true);
    // The lock may follow the start of the job a little later, so it is awaited.
    QTRY_VERIFY(window->getView()->isLocked());

    // Two hand-overs while the load runs, as two instances would send them.
    QTemporaryDir dir;
    QList<QUrl> first;
    QList<QUrl> second;
    // Files 0 to 2 go into the first hand-over, 3 and 4 into the second. Their widths run from 10
    // to 14, so no two pictures are alike.
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("handed%1.png").arg(i));
        QVERIFY(writePng(path, QSize(10 + i, 10), Qt::darkCyan));
        (i < 3 ? first : second).append(QUrl::fromLocalFile(path));
    }
    const QString firstRefusal = window->handleOpenFileRequest(first);
    const QString secondRefusal = window->handleOpenFileRequest(second);
    // An empty answer means accepted, so it has to agree with the row's `opened`.
    QCOMPARE(firstRefusal.isEmpty(), opened);
    QCOMPARE(secondRefusal.isEmpty(), opened);
    QVERIFY(scene->items().isEmpty());

    // Unlocked before the load ends, so that refused files which were kept after all would have a
    // free way in and be noticed.
    if (!opened)
        setGeneralSetting(QStringLiteral("CanvasLocked"), false);
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    if (opened) {
        // Both hand-overs arrive, three files and two. The second must not replace the first.
        QTRY_COMPARE(scene->items().size(), 5);
    } else {
        QTest::qWait(100);
        QVERIFY(scene->items().isEmpty());
    }
}

void TestEntryPoints::twoQuickPastesPasteOnce()
{
    QGuiApplication::clipboard()->setImage(colourImage(QSize(12, 12), Qt::yellow));
    GraphicsView* view = window->getView();
    const QPointF inside = view->mapToGlobal(view->rect().center());
    window->paste(inside);
    // No events are processed between the two calls, so the first paste cannot have finished when
    // the second is made.
    window->paste(inside);
    QCOMPARE(count(QStringLiteral("LoadSource/Pasted")), 1);
    // The refused press says why.
    QCOMPARE(lastPopup(window).text, QStringLiteral("Please wait, still loading..."));
    QVERIFY(loadedItem(0));
    // Gives a second picture the time to turn up before the count is taken as final.
    QTest::qWait(50);
    QCOMPARE(scene->items().size(), 1);

    // Nor does an empty clipboard pass unremarked.
    QGuiApplication::clipboard()->clear();
    window->paste(inside);
    QCOMPARE(lastPopup(window).text, QStringLiteral("Nothing to paste"));
}

void TestEntryPoints::pasteRightAfterCopy_data()
{
    // Whether the loader thread is busy, so that the copy's picture (made
    // there) waits while the paste is asked for.
    QTest::addColumn<bool>("busy");
    QTest::newRow("at once") << false;
    QTest::newRow("while the copy's picture waits") << true;
}

void TestEntryPoints::pasteRightAfterCopy()
{
    QFETCH(bool, busy);
    QTemporaryDir dir;
    QList<QUrl> files;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("copied%1.png").arg(i));
        QVERIFY(writePng(path, QSize(20 + 10 * i, 20), Qt::darkCyan));
        files.append(QUrl::fromLocalFile(path));
    }
    window->handleOpenFileRequest(files);
    QVERIFY(fixture->waitIdle());
    // Freshly opened files end up selected, and that selection is what copy() works on below.
    QTRY_COMPARE(scene->selectedItems().size(), 3);

    ControlledLoader* loader = nullptr;
    if (busy) {
        loader = fixture->addControlledLoader();
        // Keeps the loader busy until the test cancels the job, so the copied picture cannot be
        // made before the paste is asked for.
        loader->busyJob();
        QTRY_COMPARE(loader->jobCount(), 1);
        QVERIFY(window->isLoading());
    }
    GraphicsView* view = window->getView();
    window->copy();
    window->paste(view->mapToGlobal(view->rect().center()));
    if (loader) {
        // The paste has returned although the loader is still occupied, so it has to be completed
        // later.
        QVERIFY(window->isLoading());
        // Frees the loader, after which the copy's picture and then the waiting paste get their
        // turn.
        loader->job(0)->cancel();
    }
    // Three opened files and three pasted ones. The wait is long because both steps run after the
    // calls have returned.
    QTRY_COMPARE_WITH_TIMEOUT(scene->items().size(), 6, 20000);
    QVERIFY(fixture->waitIdle());
    // Checked again once idle, as the wait above ends on reaching six and would miss a later
    // seventh item.
    QCOMPARE(scene->items().size(), 6);
}

void TestEntryPoints::canvasHasTheFocusOnceShown()
{
    // Paste, copy and cut answer only inside the canvas: a window that
    // shows with the focus elsewhere would ignore Ctrl+V until clicked.
    window->show();
    // An application reports a focus widget only while one of its windows is active.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->getView()));
}

void TestEntryPoints::pasteTarget_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("over the view") << "inside";
    QTest::newRow("outside the view") << "outside";
    QTest::newRow("the toolbar's centre request") << "centre";
}

void TestEntryPoints::pasteTarget()
{
    QFETCH(QString, where);
    GraphicsView* view = window->getView();
    const QRect area = view->rect();
    // The offsets used below, up to (8, 9), have to lie inside the view.
    QVERIFY(area.width() > 20 && area.height() > 20);
    QPointF global;
    // The centre is the expected target for the two rows whose point lies outside the view.
    QPoint expected = area.center();
    if (where == QLatin1String("inside")) {
        expected = area.topLeft() + QPoint(7, 9);
        // Halves away from zero.
        global = QPointF(view->mapToGlobal(expected)) + QPointF(0.5, 0.4);
        // The point given is half a pixel further right and 0.4 lower, so the offset (7.5, 9.4)
        // has to round to (8, 9).
        expected += QPoint(1, 0);
    } else if (where == QLatin1String("outside")) {
        global = view->mapToGlobal(QPointF(area.right() + 50, area.top() + 5));
    } else {
        // The largest 32-bit int in both coordinates. It lies on no view, so the picture has to go
        // to the centre.
        global = QPointF(2147483647, 2147483647);
    }

    // Mapped now: the view scrolls once the scene grows.
    const QPointF target = view->mapToScene(expected);
    QGuiApplication::clipboard()->setImage(colourImage(QSize(10, 10), Qt::cyan));
    window->paste(global);
    GraphicsItem* pasted = loadedItem(0);
    QVERIFY(pasted);
    const QRectF pastedRect = pasted->sceneBoundingRect();
    // Cleared so that the reference picture finds the same free place; otherwise it would move
    // aside.
    view->deleteSelection();
    QVERIFY(scene->items().isEmpty());

    // The clipboard loaded directly at the expected scene point lands on the
    // same spot.
    window->loadImageFromClipboard(target);
    GraphicsItem* reference = loadedItem(0);
    QVERIFY(reference);
    // Comparing two loads spares the test from knowing how a picture is laid out around its point.
    QCOMPARE(pastedRect, reference->sceneBoundingRect());
}

void TestEntryPoints::ownFormatPasteIsSelectedNotPacked()
{
    QTemporaryDir dir;
    QList<QUrl> files;
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("copied%1.png").arg(i));
        QVERIFY(writePng(path, QSize(20 + 10 * i, 20), Qt::darkGreen));
        files.append(QUrl::fromLocalFile(path));
    }
    window->handleOpenFileRequest(files);
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(scene->selectedItems().size(), 2);

    window->copy();
    // The clipboard may get its content after copy() has returned, so the paste waits for the own
    // format to appear.
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()
                && QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("mirabo/binary")));
    CommandHandler* commands = window->getCommandHandler();
    // The position in the undo history, taken after the opening so that only the paste is
    // measured.
    const int stepsBefore = commands->cursorIndex();
    GraphicsView* view = window->getView();
    window->paste(view->mapToGlobal(view->rect().center()));
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(scene->items().size(), 4);

    const QList<GraphicsItem*> selected = scene->selectedItems();
    // Only the new pair is selected. Had the opened files stayed selected as well, there would be
    // four.
    QCOMPARE(selected.size(), 2);
    for (GraphicsItem* item : selected)
        QVERIFY(item->getId() != GraphicsItem::InvalidId);
    // One undo takes back the whole paste, whatever the number of items.
    QCOMPARE(commands->cursorIndex(), stepsBefore + 1);
    int aligns = 0;
    // The cursor stands behind the last step done, so that step is found at the index before it.
    for (BaseCommand* command : commands->groupAt(commands->cursorIndex() - 1).commandList())
        aligns += dynamic_cast<AlignCommand*>(command) ? 1 : 0;
    QCOMPARE(aligns, 0);
    QCOMPARE(count(QStringLiteral("LoadSource/Pasted")), 0);
}

void TestEntryPoints::ownFormatWithoutItemsLoadsTheClipboard()
{
    // The clipboard takes ownership in setMimeData(), so the object is not deleted here.
    auto* mime = new QMimeData;
    // The format is present but its content yields no items, which forces the paste on to the
    // picture set below.
    mime->setData(QStringLiteral("mirabo/binary"), QByteArray("not items"));
    mime->setImageData(colourImage(QSize(9, 9), Qt::magenta));
    QGuiApplication::clipboard()->setMimeData(mime);

    GraphicsView* view = window->getView();
    window->paste(view->mapToGlobal(view->rect().center()));
    // The own format is not counted; its fallback load is no paste either.
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(scene->items().size(), 1);
    // Idle can be reached once before the fallback load starts, so it is awaited again before the
    // count is read.
    QVERIFY(fixture->waitIdle());
    QCOMPARE(count(QStringLiteral("LoadSource/Pasted")), 0);
}

void TestEntryPoints::cutWithoutSelectionKeepsEverything()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    // Added without being selected, so there is nothing for the cut to take.
    auto* item = new TestItem(5, QRectF(0, 0, 10, 10));
    scene->addItem(item, false);
    window->cut();
    QCOMPARE(scene->items().size(), 1);
    // A cut that wrote an empty selection to the clipboard would lose the text the user had there.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
}

// Without a network, a pasted web address is not lost: it becomes the link
// note the paste of any address that loads nothing makes.
void TestEntryPoints::pastedAddressOutOfReachStaysAsALink()
{
    // Listening for a moment lets the system pick a free port. Once closed, nothing answers there,
    // so the load fails without needing any network.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/gallery/photo.jpg").arg(closed.serverPort());
    closed.close();
    QGuiApplication::clipboard()->setText(address);
    GraphicsView* view = window->getView();
    window->paste(view->mapToGlobal(view->rect().center()));
    // Null both when no item came and when it is something other than a text item, so one check
    // covers both.
    auto* note = qobject_cast<GraphicsTextItem*>(loadedItem(0));
    QVERIFY(note);
    // The visible text is the bare address, while text() gives the markup that carries the link.
    QCOMPARE(note->plainText(), address);
    const QString html = note->text();
    QVERIFY2(html.contains(QStringLiteral("href=\"%1\"").arg(address)), qPrintable(html));
}

QTEST_MAIN(TestEntryPoints)
#include "tst_entrypoints.moc"
