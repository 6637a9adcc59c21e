// Relinking missing linked images: the dialog pass, single relinks, their
// undo steps, a clear in the middle, and the retry of images that were only
// locked. Image files are real; the file dialogs are answered by a stand-in.

#include "testutil_mainwindow.h"
#include "tests/saveload/testutil_saveload.h"

#include "app/commands/deletecommand.h"
#include "app/commands/relinkcommand.h"
#include "app/images/imagecache.h"
#include "app/images/imagedata.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "app/saveload/relinkdialog.h"
#include "app/saveload/relinktabledelegate.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace mainwindowerrors {
// failuresToastOutsideAPass compares a queued toast's code with this one; name and namespace have
// to match the application's definition or the test does not link.
extern const Error::Code relinkerr;
} // namespace mainwindowerrors

namespace {

// addLinked() puts this code on a handle whose earlier read is to count as failed. The tests tell
// such failures apart by the error type passed beside it.
const Error::Code earlierreaderr =
    Error::_registerErrorMessage("earlierreaderr", TrString(QStringLiteral("Test"), QStringLiteral("The earlier read failed.")));

// Answers the file dialogs from a list, in order; an empty answer cancels.
class ScriptedPlatform : public PlatformHandler
{
public:
    using PlatformHandler::PlatformHandler;

    // Mode, title, default name and initial path are logged as one string with bars between them,
    // so a test can compare a whole request at once. The request is logged before duringBrowse
    // runs and the answer is taken after it, so the hook acts while the caller is still waiting
    // inside this call.
    QList<QString> browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode, QList<QString>,
                          QString defaultName, QString initialPath, BrowseInitialPathMode) override
    {
        // The three strings go in through one arg() call, so a percent sign followed by a digit
        // inside a path is not taken for another place marker.
        asked.append(QStringLiteral("%1|%2|%3|%4").arg(int(mode)).arg(title, defaultName, initialPath));
        // What happens while the user is choosing.
        if (duringBrowse)
            duringBrowse();
        // A list that has run out counts as a cancel too, so a test that sets no answers needs no
        // special setup.
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        return answer.isEmpty() ? QList<QString>() : QList<QString>{answer};
    }

    // Consumed from the front, one per request; what a test leaves over serves its next request.
    QStringList answers;
    QStringList asked;
    // Runs inside browse(), with the caller still on the stack. A hook that captures a test's
    // locals by reference must be unset before those locals go.
    std::function<void()> duringBrowse;
};

} // namespace

// The tests share one path: addMissing() puts items into the scene, missingImages fills as their
// loads fail, openDialog() starts a pass, clickRow() starts a relink that ScriptedPlatform
// answers, and waitIdle() lets the jobs end before undo steps are counted.
class TestRelinking : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingMissingOpensNothing();
    void oneRowPerResource();
    void passMakesOneStep_data();
    void passMakesOneStep();
    void folderRelinkRewritesPaths();
    void clearDuringPass();
    void clearWhileChoosing_data();
    void clearWhileChoosing();
    void failuresToastOutsideAPass_data();
    void failuresToastOutsideAPass();
    void cancelledDialogsChangeNothing();
    void lockedImagesAreRetried_data();
    void lockedImagesAreRetried();

private:
    // An image item linked to `source`; one whose file does not exist comes
    // as a scene file whose linked file went missing brings it. A status
    // stands for what an earlier read of the file reported.
    GraphicsImageItem* addLinked(qint64 id, const QString& source, Error::Type status = Error::NoError);
    // No status is preset here: the failure comes from the load itself and arrives later, which is
    // why callers wait for missingImages instead of reading it at once.
    GraphicsImageItem* addMissing(qint64 id, const QString& source) { return addLinked(id, source); }
    // A second item that shows the same resource as `other`.
    GraphicsImageItem* addSharing(qint64 id, GraphicsImageItem* other);
    QString imageFile(const QString& relativePath, QColor colour = Qt::blue);
    RelinkDialog* openDialog();
    int rowOfPath(const QString& path) const;
    // The Re-link button of a row, as the user clicks it.
    void clickRow(int row);
    // A group of commands is what one undo takes back, so groups are counted and not single
    // commands.
    int undoSteps() const { return window->getCommandHandler()->groupCount(); }

    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    // Held from init() to cleanup(), where it goes back into the window before the window is
    // destroyed.
    PlatformHandler* realPlatform = nullptr;
    ScriptedPlatform* platform = nullptr;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestRelinking::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
    realPlatform = window->platformHandler;
    platform = new ScriptedPlatform(window);
    // Swapped in after start(), so requests made from here on are answered by the script.
    window->platformHandler = platform;
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestRelinking::cleanup()
{
    // The window is null when start() gave none and init() stopped early; there is nothing to put
    // back then.
    if (window)
        window->platformHandler = realPlatform;
    // The fixture goes before the directory, because items in its scene are linked to files in
    // there.
    fixture.reset();
    window = nullptr;
    dir.reset();
}

// Builds the cache entry by hand. No image bytes are put into it, just the path, so the content
// has to come from the file when the image is loaded. Returns null if the cache refuses the entry.
GraphicsImageItem* TestRelinking::addLinked(qint64 id, const QString& source, Error::Type status)
{
    ImageData data;
    data.source = source;
    data.origin = source;
    data.format = QStringLiteral("png");
    data.sourceType = 1;
    Result<ResourceHandle> cached = ImageCache::instance->cacheImage(data, true);
    if (!cached.isSuccess())
        return nullptr;
    ResourceHandle handle = cached.value();
    // The status has to be on the handle before the item receives it, so that the item starts out
    // with a read that has already failed.
    if (status != Error::NoError)
        handle.setLoadStatus(Error(status, earlierreaderr));
    auto* item = new GraphicsImageItem(QStringLiteral("image"));
    item->setId(id);
    item->setImage(handle);
    // Passing false keeps the addition out of the undo history, so undoSteps() starts at 0 and
    // counts what the relinks add.
    window->getScene()->addItem(item, false);
    return item;
}

GraphicsImageItem* TestRelinking::addSharing(qint64 id, GraphicsImageItem* other)
{
    auto* item = new GraphicsImageItem(QStringLiteral("image"));
    item->setId(id);
    // The handle is passed on and nothing is cached again, so both items have the same resource
    // and belong to one row of the dialog.
    item->setImage(other->getImage());
    window->getScene()->addItem(item, false);
    return item;
}

// Missing parent folders are created first. The result is empty if the PNG could not be written,
// and ScriptedPlatform would treat that as a cancelled dialog.
QString TestRelinking::imageFile(const QString& relativePath, QColor colour)
{
    const QString path = dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    return writePng(path, QSize(16, 8), colour) ? path : QString();
}

// The window keeps the dialog of a running pass in relinkDialog, so a null result means that the
// request opened none.
RelinkDialog* TestRelinking::openDialog()
{
    window->relinkMissingImages();
    return window->relinkDialog;
}

// Searches by the tooltip of the path column, which holds an image's full path. Folder rows sit in
// the same model, so an image's row is not its position among the items. Needs an open dialog;
// gives -1 for a path that is not listed, which clickRow() reports as a failure.
int TestRelinking::rowOfPath(const QString& path) const
{
    const QStandardItemModel* model = window->relinkDialog->getModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, RelinkDialog::PathColumn).data(Qt::ToolTipRole).toString() == path)
            return row;
    }
    return -1;
}

void TestRelinking::clickRow(int row)
{
    RelinkDialog* dialog = window->relinkDialog;
    // A failed check returns from this helper alone: the failure is recorded, but the calling test
    // runs on.
    QVERIFY(dialog && row >= 0);
    TreeView* table = dialog->getTable();
    const QModelIndex button = dialog->getModel()->index(row, RelinkDialog::ButtonColumn);
    // A row scrolled out of sight has its rectangle outside the viewport, and the click would miss
    // it.
    table->scrollTo(button);
    // visualRect() is in viewport coordinates, so the click is sent to the viewport and not to the
    // table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(button).center());
}

void TestRelinking::nothingMissingOpensNothing()
{
    QVERIFY(!openDialog());
    QVERIFY(window->findChildren<RelinkDialog*>().isEmpty());
    QVERIFY(!window->getView()->isLocked());
    QCOMPARE(int(window->getLoadMode()), 0);
}

// Follows one relink from the opening of the dialog to Done. Three items on two resources give
// three missing images but two rows, and relinking the shared resource repairs items 1 and 2
// together.
void TestRelinking::oneRowPerResource()
{
    GraphicsImageItem* first = addMissing(1, dir->filePath(QStringLiteral("gone/a.png")));
    GraphicsImageItem* second = addSharing(2, first);
    GraphicsImageItem* other = addMissing(3, dir->filePath(QStringLiteral("gone/b.png")));
    QVERIFY(first && second && other);
    // missingImages counts items, not resources, so the shared picture counts twice: 3 here
    // against the 2 passed images below.
    QTRY_COMPARE(window->missingImages.size(), 3);

    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(window->getView()->isLocked());
    QCOMPARE(int(window->getLoadMode()), int(MainWindow::NoProgress | MainWindow::Silent));
    QCOMPARE(dialog->getPassedImages().size(), 2);
    QCOMPARE(dialog->getPassedImages().first().itemIds, (QList<qint64>{1, 2}));
    QVERIFY(dialog->getPassedImages().first().reason.isError());
    // A second request brings the same dialog forward.
    window->relinkMissingImages();
    QCOMPARE(window->relinkDialog, dialog);
    QCOMPARE(window->findChildren<RelinkDialog*>().size(), 1);

    const int row = rowOfPath(first->getSource());
    platform->answers = {imageFile(QStringLiteral("found/a.png"))};
    clickRow(row);
    QCOMPARE(platform->asked.size(), 1);
    // The job has not delivered yet, so getSource() still gives the old path. That path appears
    // twice, in the title and as the initial path, with the bare file name between them as the
    // default name.
    QCOMPARE(platform->asked.first(), QStringLiteral("%1|Relink %2|a.png|%2")
                                          .arg(int(QFileDialog::ExistingFile))
                                          .arg(first->getSource()));
    // Busy at once, relinked when the result is in.
    const QModelIndex state = dialog->getModel()->index(row, RelinkDialog::StateColumn);
    // Checked before events are served again; a wait in front of this line could let the job
    // finish and the busy state would be missed.
    QCOMPARE(state.data(RelinkTableDelegate::StateRole).toInt(), int(RelinkTableDelegate::Relinking));
    QTRY_COMPARE(state.data(RelinkTableDelegate::StateRole).toInt(), int(Error::NoError));
    QVERIFY(first->hasImage());
    QVERIFY(second->hasImage());
    QVERIFY(!other->hasImage());
    // Both items that share the first resource have left the set after a single relink.
    QCOMPARE(window->missingImages, QSet<GraphicsImageItem*>{other});
    // No step while the dialog shows.
    QVERIFY(fixture->waitIdle());
    QCOMPARE(undoSteps(), 0);
    QVERIFY(window->getView()->isLocked());

    // Done turns the relinks held back during the pass into one step, and releases the view and
    // the load mode.
    dialog->getDoneButton()->click();
    QCOMPARE(undoSteps(), 1);
    QVERIFY(!window->relinkDialog);
    QVERIFY(!window->getView()->isLocked());
    QCOMPARE(int(window->getLoadMode()), 0);
    // The window has let go of the dialog, but the object is deleted later from the event loop, so
    // it can still be watched here.
    QPointer<RelinkDialog> gone(dialog);
    QTRY_VERIFY(!gone);
}

// leftoverKept tells whether item 4, which is not relinked, survives the pass. Steps are the
// relink step plus a delete step where it does not: 1 + 1 = 2 for Delete, otherwise 1.
void TestRelinking::passMakesOneStep_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("leftoverKept");

    QTest::newRow("unresolved kept without asking") << "" << 1 << true;
    QTest::newRow("delete unresolved") << "Delete" << 2 << false;
    QTest::newRow("keep unresolved") << "Keep" << 1 << true;
}

void TestRelinking::passMakesOneStep()
{
    QFETCH(QString, answer);
    QFETCH(int, steps);
    QFETCH(bool, leftoverKept);
    QList<GraphicsImageItem*> items;
    for (int i = 1; i <= 4; ++i)
        items.append(addMissing(i, dir->filePath(QStringLiteral("gone%1/x.png").arg(i))));
    QTRY_COMPARE(window->missingImages.size(), 4);
    // The resource ids are noted so that undo can be shown to bring back the very same
    // placeholders and not merely items without an image.
    QList<qint64> before;
    for (GraphicsImageItem* item : std::as_const(items))
        before.append(item->getImage().getResourceId());

    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    for (int i = 0; i < 3; ++i) {
        // The blue part is 0, 50 and 100 in the three rounds, so the files hold different pixels.
        platform->answers = {imageFile(QStringLiteral("new/%1.png").arg(i), QColor(0, 0, 50 * i))};
        clickRow(rowOfPath(items.at(i)->getSource()));
        QTRY_VERIFY(items.at(i)->hasImage());
    }
    QVERIFY(fixture->waitIdle());
    // The warning is asked from within the click on Done, so the answerer has to exist before it.
    // With an empty answer the box stays unticked and no question may come.
    DialogAnswerer answerer({"Delete unresolved warning=" + answer});
    if (!answer.isEmpty())
        QTest::mouseClick(dialog->getDeleteUnresolvedBox(), Qt::LeftButton);
    dialog->getDoneButton()->click();
    QCOMPARE(answerer.asked.size(), answer.isEmpty() ? 0 : 1);
    QVERIFY(!window->relinkDialog);
    QCOMPARE(undoSteps(), steps);

    GraphicsScene* scene = window->getScene();
    QCOMPARE(scene->getById(4) != nullptr, leftoverKept);
    CommandHandler* history = window->getCommandHandler();
    // The deletion is a step of its own on top of the relinks: group 1 deletes, group 0 relinks.
    // It has to be undone first, which brings item 4 back and leaves the relink step as the next
    // one to undo.
    if (steps == 2) {
        QVERIFY(qobject_cast<DeleteCommand*>(history->groupAt(1).commandList().first()));
        history->undo();
        QVERIFY(scene->getById(4));
    }
    // One undo brings all three placeholders back, one redo all three images.
    QVERIFY(qobject_cast<RelinkCommand*>(history->groupAt(0).commandList().first()));
    history->undo();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(items.at(i)->getImage().getResourceId(), before.at(i));
        QVERIFY(!items.at(i)->hasImage());
    }
    // The items were added outside the history, so nothing is left to undo beneath the relink
    // step.
    QVERIFY(!history->canUndo());
    history->redo();
    for (int i = 0; i < 3; ++i)
        QVERIFY(items.at(i)->hasImage());
}

// Choosing "moved" for the folder "old/a/" turns "old/a/old/a/y.png" into "moved/old/a/y.png" and
// "old/a/bold/a/z.png" into "moved/bold/a/z.png". Replacing each occurrence of the key would also
// rewrite the inner parts, and those files would not be found.
void TestRelinking::folderRelinkRewritesPaths()
{
    // The key "old/a/" comes again further down and inside a longer name;
    // only the folder's own place is replaced.
    const QString old = dir->filePath(QStringLiteral("old/a/"));
    GraphicsImageItem* direct = addMissing(1, old + QStringLiteral("x.png"));
    GraphicsImageItem* twice = addMissing(2, old + QStringLiteral("old/a/y.png"));
    GraphicsImageItem* inside = addMissing(3, old + QStringLiteral("bold/a/z.png"));
    GraphicsImageItem* absent = addMissing(4, old + QStringLiteral("w.png"));
    QTRY_COMPARE(window->missingImages.size(), 4);
    QVERIFY(!imageFile(QStringLiteral("moved/x.png")).isEmpty());
    QVERIFY(!imageFile(QStringLiteral("moved/old/a/y.png")).isEmpty());
    QVERIFY(!imageFile(QStringLiteral("moved/bold/a/z.png")).isEmpty());

    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    // The top row is the folder everything lies in.
    const QString key = dialog->getModel()->index(0, RelinkDialog::PathColumn).data(Qt::ToolTipRole).toString();
    // The row may show just the tail of the folder's path, so the key is compared with the end of
    // the full path.
    QVERIFY(old.endsWith(key));
    platform->answers = {dir->filePath(QStringLiteral("moved"))};
    clickRow(0);
    // A folder request has no default name, hence the two bars in a row. The title carries the key
    // from the row, while the initial path is the folder's full old path.
    QCOMPARE(platform->asked.first(),
             QStringLiteral("%1|Relink %2||%3").arg(int(QFileDialog::Directory)).arg(key, old));
    QTRY_VERIFY(direct->hasImage() && twice->hasImage() && inside->hasImage());
    QCOMPARE(direct->getSource(), dir->filePath(QStringLiteral("moved/x.png")));
    QCOMPARE(twice->getSource(), dir->filePath(QStringLiteral("moved/old/a/y.png")));
    QCOMPARE(inside->getSource(), dir->filePath(QStringLiteral("moved/bold/a/z.png")));
    QVERIFY(fixture->waitIdle());
    // The image that is not in the new folder either shows why.
    QVERIFY(!absent->hasImage());
    const QModelIndex state = dialog->getModel()->index(rowOfPath(absent->getSource()), RelinkDialog::StateColumn);
    // The state role holds an error type once the job is through. NoError is 0, so a value above 0
    // means that this row failed.
    QTRY_VERIFY(state.data(RelinkTableDelegate::StateRole).toInt() > 0);
    dialog->getDoneButton()->click();
    // The three relinks of the folder share one step, and the failed one adds none.
    QCOMPARE(undoSteps(), 1);
}

// A clear has to end the pass with all it holds: the open dialog, a finished relink without its
// step, and a job still running. The results of that job must not reach the new item that reuses
// id 2.
void TestRelinking::clearDuringPass()
{
    GraphicsImageItem* first = addMissing(1, dir->filePath(QStringLiteral("gone/a.png")));
    GraphicsImageItem* second = addMissing(2, dir->filePath(QStringLiteral("gone/b.png")));
    QVERIFY(first && second);
    QTRY_COMPARE(window->missingImages.size(), 2);
    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    QPointer<RelinkDialog> watched(dialog);
    QSignalSpy toasts(window->getToastHandler(), &ToastHandler::errorQueued);

    // One relink done and waiting for its step.
    platform->answers = {imageFile(QStringLiteral("found/a.png"))};
    clickRow(rowOfPath(first->getSource()));
    QTRY_VERIFY(first->hasImage());
    QVERIFY(fixture->waitIdle());

    // The next relink's job has started when the scene is cleared; its
    // results arrive after the clear, and a new item has taken an old id.
    GraphicsImageItem* successor = nullptr;
    // The connection is queued, so the clear runs from the event loop after the signal has been
    // sent and not in the middle of the relinker's own call.
    QMetaObject::Connection onStart = connect(
        window->getRelinker(), &BaseLoader::started, this,
        [&] {
            window->forceClear();
            successor = addMissing(2, dir->filePath(QStringLiteral("elsewhere/c.png")));
        },
        Qt::QueuedConnection);
    // The click below takes the first answer; the second is left for the single relink at the end.
    platform->answers = {imageFile(QStringLiteral("found/b.png")), imageFile(QStringLiteral("found/c.png"))};
    clickRow(rowOfPath(second->getSource()));
    QTRY_VERIFY(successor);
    // Without this the relink at the end would start a job too, and the hook would clear the scene
    // once more.
    disconnect(onStart);
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!watched);

    QVERIFY(!window->relinkDialog);
    // The first relink was complete but still waiting for its step; the clear drops it, and no
    // step for a vanished item appears.
    QVERIFY(!window->getCommandHandler()->canUndo());
    QVERIFY(!window->getView()->isLocked());
    QCOMPARE(int(window->getLoadMode()), 0);
    QVERIFY(!successor->hasImage());
    QCOMPARE(toasts.count(), 0);
    QVERIFY(window->relinkedImages.isEmpty());
    QVERIFY(window->runningRelinkJobs.isEmpty());
    // Empty after waitIdle(), so the job that outlived the clear was struck off when it ended.
    QVERIFY(window->staleRelinkJobs.isEmpty());

    // Relinking goes on normally afterwards, one step per job.
    QTRY_VERIFY(window->missingImages.contains(successor));
    QVERIFY(window->relinkMissingImage({successor}));
    QTRY_VERIFY(successor->hasImage());
    QVERIFY(fixture->waitIdle());
    QCOMPARE(undoSteps(), 1);
}

// A single missing image gives two rows: row 0 is its folder and row 1 the image itself.
void TestRelinking::clearWhileChoosing_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("a folder") << 0;
    QTest::newRow("an image") << 1;
}

// The clear happens inside clickRow(), while browse() has not returned. When the choice comes
// back, its pass is gone and it has to be dropped, although the new item has the same id.
void TestRelinking::clearWhileChoosing()
{
    QFETCH(int, row);
    addMissing(1, dir->filePath(QStringLiteral("gone/a.png")));
    QTRY_COMPARE(window->missingImages.size(), 1);
    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    QPointer<RelinkDialog> watched(dialog);
    // The scene is replaced while the file dialog is open; a new item takes
    // the old id and its file is in the chosen place.
    GraphicsImageItem* successor = nullptr;
    platform->duringBrowse = [&] {
        window->forceClear();
        successor = addMissing(1, dir->filePath(QStringLiteral("other/a.png")));
        // A file dialog serves events until the user has chosen.
        QTest::qWait(20);
    };
    imageFile(QStringLiteral("found/a.png"));
    platform->answers = {row == 0 ? dir->filePath(QStringLiteral("found")) : dir->filePath(QStringLiteral("found/a.png"))};
    clickRow(row);
    // The hook refers to locals of this test, so it is unset as soon as the click is over.
    platform->duringBrowse = nullptr;
    // Shows that the hook ran at all; without a request to the platform the checks below would
    // prove nothing.
    QVERIFY(successor);
    QVERIFY(!window->relinkDialog);
    QTRY_VERIFY(!watched);
    QVERIFY(fixture->waitIdle());
    QVERIFY(!successor->hasImage());
    QCOMPARE(undoSteps(), 0);
    QVERIFY(!window->getView()->isLocked());
}

void TestRelinking::failuresToastOutsideAPass_data()
{
    QTest::addColumn<bool>("inPass");
    QTest::newRow("single relink") << false;
    QTest::newRow("during a pass") << true;
}

// The chosen file does not exist in either case. A single relink reports that in one toast; during
// a pass the row's state shows it and no toast may come.
void TestRelinking::failuresToastOutsideAPass()
{
    QFETCH(bool, inPass);
    GraphicsImageItem* item = addMissing(1, dir->filePath(QStringLiteral("gone/a.png")));
    QTRY_COMPARE(window->missingImages.size(), 1);
    QSignalSpy toasts(window->getToastHandler(), &ToastHandler::errorQueued);
    platform->answers = {dir->filePath(QStringLiteral("also/gone.png"))};
    if (inPass) {
        RelinkDialog* dialog = openDialog();
        QVERIFY(dialog);
        const int row = rowOfPath(item->getSource());
        clickRow(row);
        QVERIFY(fixture->waitIdle());
        const QModelIndex state = dialog->getModel()->index(row, RelinkDialog::StateColumn);
        QTRY_VERIFY(state.data(RelinkTableDelegate::StateRole).toInt() > 0);
        dialog->getDoneButton()->click();
    } else {
        QVERIFY(window->relinkMissingImage({item}));
        QVERIFY(fixture->waitIdle());
    }
    // The absence of a toast cannot be waited for with QTRY, so events are served for a fixed time
    // before counting.
    QTest::qWait(50);
    QCOMPARE(toasts.count(), inPass ? 0 : 1);
    if (!inPass)
        QCOMPARE(toasts.first().first().value<Error>().code(), mainwindowerrors::relinkerr);
    QVERIFY(!item->hasImage());
    QCOMPARE(undoSteps(), 0);
    QVERIFY(window->relinkErrors.isEmpty());
}

// No answers are set, so the three requests are cancelled: the direct relink, the folder in row 0
// and the image in row 1.
void TestRelinking::cancelledDialogsChangeNothing()
{
    GraphicsImageItem* item = addMissing(1, dir->filePath(QStringLiteral("gone/a.png")));
    QTRY_COMPARE(window->missingImages.size(), 1);
    QVERIFY(!window->relinkMissingImage({item}));
    RelinkDialog* dialog = openDialog();
    QVERIFY(dialog);
    clickRow(0);
    clickRow(1);
    QCOMPARE(platform->asked.size(), 3);
    // After the cancel the row still shows the error it was listed for; a row left in the busy
    // state would fail here.
    QCOMPARE(dialog->getModel()->index(1, 0).data(RelinkTableDelegate::StateRole).toInt(),
             int(dialog->getPassedImages().first().reason.type()));
    QVERIFY(!window->isLoading());
    dialog->close();
    QVERIFY(!window->relinkDialog);
    QCOMPARE(undoSteps(), 0);
}

void TestRelinking::lockedImagesAreRetried_data()
{
    QTest::addColumn<bool>("afterSave");
    QTest::newRow("after a save") << true;
    QTest::newRow("after a load") << false;
}

// Both files can be read, so any retry would succeed and clear the status. Just the locked image
// may change; the one reported as InvalidCache has to keep its status.
void TestRelinking::lockedImagesAreRetried()
{
    QFETCH(bool, afterSave);
    // Two images whose files are fine, one reported locked, one not found,
    // as their reads said at the time.
    GraphicsImageItem* locked = addLinked(1, imageFile(QStringLiteral("ok1.png")), Error::DatabaseLocked);
    GraphicsImageItem* notFound = addLinked(2, imageFile(QStringLiteral("ok2.png")), Error::InvalidCache);
    QCOMPARE(locked->getMipLoadStatus().type(), Error::DatabaseLocked);

    // The handlers are called directly with a successful outcome; the test writes no scene file.
    if (afterSave)
        window->handleSaveFinished(dir->filePath(QStringLiteral("scene.mrb")), -1, true);
    else
        window->handleLoadFinished(dir->filePath(QStringLiteral("scene.mrb")), -1, true, false);
    // Waiting for the locked image gives the retry its time, so the unchanged status checked next
    // shows that the other image was left out.
    QTRY_COMPARE(locked->getMipLoadStatus().type(), Error::NoError);
    QCOMPARE(notFound->getMipLoadStatus().type(), Error::InvalidCache);
}

QTEST_MAIN(TestRelinking)
#include "tst_relinking.moc"
