/*
 * Drives a real main window through its signals, settings and methods and checks what each one
 * causes: toasts, hint texts, analytics events, loader jobs, undo steps and popups. Every test
 * gets a fresh window from a fixture, and the data-driven ones get a new one for each row, so no
 * scene or setting carries over within the window. Results that arrive through the event loop are
 * polled with the QTRY macros, while results expected at once are compared directly. Tests that
 * need images build them through one helper, which caches a small PNG and can mark it with a load
 * error.
 */
#include "testutil_mainwindow.h"

#include "app/images/imagecache.h"
#include "app/images/imagedata.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/services/analyticshandler.h"
#include "app/startup/toast.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "app/view/scenestatusicon.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/widgets/popuplabel.h"
#include "tests/scene/testutil_items.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <memory>

namespace mainwindowerrors {
// A const at namespace scope has internal linkage by default, so extern is needed for these to
// refer to the definitions the window uses. The tests compare codes against them to see which
// heading an error was wrapped in.
extern const Error::Code periodicflusherr;
extern const Error::Code relinkerr;
} // namespace mainwindowerrors

namespace {

// Registered during static initialization, before any test runs. The second text is what
// errorReports later looks for among the caught messages, so the two must stay equal.
const Error::Code hooktesterr =
    Error::_registerErrorMessage("hooktesterr", TrString(QStringLiteral("Test"), QStringLiteral("Test failure.")));

// Warnings and debug records written while an instance lives.
class MessageCatcher
{
public:
    MessageCatcher()
    {
        // Set before the handler is installed, so that the first message already finds its list.
        current = this;
        previous = qInstallMessageHandler(&MessageCatcher::handle);
    }
    ~MessageCatcher()
    {
        // The old handler goes back in before the pointer is cleared. As this runs on scope exit,
        // a failed check that returns early from a test also restores it.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList messages;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current)
            current->messages.append(message);
    }
    static inline MessageCatcher* current = nullptr;
    QtMessageHandler previous = nullptr;
};

// Equal bytes are stored once, under the first source; each call with
// another shade makes an image of its own.
QByteArray pngBytes(int shade)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(shade % 256, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot ending in _data
// supplies the rows for the slot of the same name, and init() and cleanup() run around each row. A
// new test therefore has to be declared among these slots to be run.
class TestHooks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shortcutHints_data();
    void shortcutHints();
    void flushFailuresGiveOneToast();
    void errorReports_data();
    void errorReports();
    void copyRenderOptions_data();
    void copyRenderOptions();
    void copyWithoutImage();
    void relinkWhereEveryImageFails();
    void relinkSwapsTheImage();
    void exportPopup_data();
    void exportPopup();
    void focusedMissingImage_data();
    void focusedMissingImage();
    void emptySceneHint();

private:
    // An image item in the scene whose image came from `source` and whose
    // current level carries the status type (0: a usable image).
    GraphicsImageItem* addImage(qint64 id, const QString& source, int statusType);

    std::unique_ptr<MainWindowFixture> fixture;
    // Comes from the fixture and is usable only between init() and cleanup().
    MainWindow* window = nullptr;
};

void TestHooks::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // A failure here makes Qt Test skip the test function, so the tests use the window without
    // checking it again.
    QVERIFY(window);
}

void TestHooks::cleanup()
{
    fixture.reset();
    window = nullptr;
}

// Returns null when the cache refuses the image, because QVERIFY cannot be used in a function that
// returns a value; callers check the result themselves. The id doubles as the shade, so items with
// different small ids get different bytes and do not end up sharing one cached image.
GraphicsImageItem* TestHooks::addImage(qint64 id, const QString& source, int statusType)
{
    ImageData data;
    data.source = source;
    data.origin = source;
    data.format = QStringLiteral("png");
    data.data = pngBytes(int(id));
    Result<ResourceHandle> cached = ImageCache::instance->cacheImage(data, true);
    if (!cached.isSuccess())
        return nullptr;
    ResourceHandle handle = cached.value();
    // The status is put on the handle before the item receives it, so the item starts out with the
    // failed image.
    if (statusType != 0)
        handle.setLoadStatus(Error(Error::Type(statusType), hooktesterr));
    auto* item = new GraphicsImageItem(QStringLiteral("image"));
    item->setId(id);
    item->setImage(handle);
    window->getScene()->addItem(item, false);
    return item;
}

void TestHooks::shortcutHints_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("lockTip");
    QTest::addColumn<QStringList>("relinkText");

    QTest::newRow("key") << QKeySequence(QStringLiteral("Ctrl+L")) << 0 << "Canvas locked, unlock with Ctrl + L."
                         << QStringList{"or Ctrl + L", "to open re-link window"};
    QTest::newRow("mouse and key") << QKeySequence(QStringLiteral("Shift+K")) << int(Qt::RightButton)
                                   << "Canvas locked, unlock with Right MB + Shift + K."
                                   << QStringList{"or Right MB + Shift + K", "to open re-link window"};
    // With no keys and no buttons the binding under test is as empty as the one before it, and the
    // hints must fall back to naming the context menu.
    QTest::newRow("none") << QKeySequence() << 0 << "Canvas locked, unlock through the context menu."
                          << QStringList{"or use the context menu", "to open re-link window"};
}

void TestHooks::shortcutHints()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, buttons);
    QFETCH(QString, lockTip);
    QFETCH(QStringList, relinkText);

    // The window's own actions where it has them; otherwise made after the
    // window, which the hints follow from their creation on.
    ActionHandler& actions = *fixture->actions;
    Action* lock = window->findWindowAction(QStringLiteral("Lock Canvas"));
    if (!lock)
        lock = actions.createAction(QStringLiteral("Lock Canvas"), TrString(), window, ActionBinding());
    Action* relink = window->findWindowAction(QStringLiteral("Relink Missing Images"));
    if (!relink)
        relink = actions.createAction(QStringLiteral("Relink Missing Images"), TrString(), window, ActionBinding());

    const ActionBinding binding(keys, Qt::MouseButtons(buttons), ActionBinding::WindowShortcut,
                                ActionBinding::Trigger);
    // The leading empty binding checks that the hints use the first binding that has input, not
    // simply the first in the list.
    const QList<ActionBinding> bindings{ActionBinding(), binding};
    lock->setBindings(bindings);
    relink->setBindings(bindings);
    QCOMPARE(window->sceneStatusIcon->unlockToolTip(), lockTip);
    QCOMPARE(window->getScene()->getRelinkText(), relinkText);
}

void TestHooks::flushFailuresGiveOneToast()
{
    ToastHandler* toasts = window->getToastHandler();
    SceneSerializerSqlite* store = window->getSerializer();
    // Three failures with the arguments 1, 2 and 3. Only "3" may be left at the end, as the single
    // sub-error, which shows that a later failure replaces the earlier one and is not added to it.
    for (int i = 1; i <= 3; ++i)
        emit store->syncFailed(Error(hooktesterr, {QString::number(i)}));
    QTRY_VERIFY(toasts->openToast(QStringLiteral("syncFailed")));
    // Gives any further toast still waiting in the event queue the chance to appear before they
    // are counted.
    QCoreApplication::processEvents();

    int open = 0;
    for (Toast* toast : window->findChildren<Toast*>())
        open += toast->isVisibleTo(window) || !toast->isHidden();
    QCOMPARE(open, 1);
    // The store words its failures itself; the toast shows the latest
    // under the window's heading.
    const Error shown = toasts->openToast(QStringLiteral("syncFailed"))->getError();
    QCOMPARE(shown.code(), mainwindowerrors::periodicflusherr);
    QCOMPARE(shown.subErrors().size(), 1);
    QCOMPARE(shown.subErrors().first().code(), hooktesterr);
    QCOMPARE(shown.subErrors().first().arguments(), QList<QString>{"3"});

    emit store->syncFinished();
    // Once the store reports success the toast may be either gone or merely hidden. The null check
    // comes first so that the second lookup is used only while a toast exists.
    QTRY_VERIFY(!toasts->openToast(QStringLiteral("syncFailed"))
                || toasts->openToast(QStringLiteral("syncFailed"))->isHidden());
}

void TestHooks::errorReports_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("silent") << true;
    QTest::newRow("not silent") << false;
}

void TestHooks::errorReports()
{
    QFETCH(bool, silent);
    if (silent)
        window->setLoadMode(MainWindow::Silent);
    AnalyticsHandler* analytics = window->getAnalyticsHandler();
    // Counts the queued events whose category is "error". Other events may be in the queue too, so
    // the test compares against a count taken beforehand and not against a fixed number.
    const auto errorEvents = [analytics] {
        int events = 0;
        for (const QUrlQuery& event : analytics->getQueue())
            events += event.queryItemValue(QStringLiteral("e_c")) == QLatin1String("error") ? 1 : 0;
        return events;
    };
    const int before = errorEvents();

    // Created after the window is set up, so only messages from the queued error onward are
    // collected.
    MessageCatcher catcher;
    window->getToastHandler()->queueToast(Error(hooktesterr));
    QTRY_COMPARE(errorEvents(), before + 1);
    // The list lookup matches whole messages, so the error text has to be written on its own.
    // Silent mode drops that message, yet the analytics event above is expected in both rows.
    QCOMPARE(catcher.messages.contains(QStringLiteral("Test failure.")), !silent);
}

void TestHooks::copyRenderOptions_data()
{
    QTest::addColumn<int>("background");
    QTest::addColumn<bool>("borders");
    QTest::addColumn<bool>("children");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("options");

    const int multi = MainWindow::BackgroundIfMultiselect;
    // The multiselect mode depends on the count: one item gives 0, two items give the canvas
    // background flag. The next two rows turn this round, with a background for one item and none
    // for two, to show that the other modes ignore the count.
    QTest::newRow("one item") << multi << false << false << 1 << 0;
    QTest::newRow("two items") << multi << false << false << 2 << int(ImageExporter::CanvasBackground);
    QTest::newRow("always, one item") << int(MainWindow::AlwaysBackground) << false << false << 1
                                      << int(ImageExporter::CanvasBackground);
    QTest::newRow("never, two items") << int(MainWindow::NoBackground) << false << false << 2 << 0;
    QTest::newRow("borders and children")
        << multi << true << true << 1 << int(ImageExporter::ImageBorders | ImageExporter::IncludeChildren);
}

void TestHooks::copyRenderOptions()
{
    QFETCH(int, background);
    QFETCH(bool, borders);
    QFETCH(bool, children);
    QFETCH(int, count);
    QFETCH(int, options);

    // Wrapped as the enum type and not as the plain int from the table, so the setting holds a
    // value of its own type.
    window->copyBackground->set(QVariant::fromValue(MainWindow::CopyBackgroundMode(background)));
    window->copyBorders->set(borders);
    window->copyIncludeChildren->set(children);
    QCOMPARE(window->copyRenderOptions(count), options);
}

void TestHooks::copyWithoutImage()
{
    // With "CopyAsImage" off nothing is rendered: no exporter job starts.
    auto* item = new TestItem(1);
    window->getScene()->addItem(item, false);
    window->copyAsImage->set(false);
    QSignalSpy started(window->getImageExporter(), &BaseLoader::started);
    window->copyItemsAsImage({item});
    // That something does not happen cannot be polled for, since the check would pass at once. The
    // wait gives a wrongly started job time to show up.
    QTest::qWait(50);
    QCOMPARE(started.count(), 0);

    window->copyAsImage->set(true);
    window->copyItemsAsImage({item});
    QTRY_COMPARE(started.count(), 1);
    // Lets the rendering finish before cleanup() takes the window down.
    QVERIFY(fixture->waitIdle());
}

void TestHooks::relinkWhereEveryImageFails()
{
    GraphicsImageItem* image = addImage(7, QStringLiteral("/gone/a.png"), Error::Failure);
    QVERIFY(image);
    window->missingImages.insert(image);
    QSignalSpy queued(window->getToastHandler(), &ToastHandler::errorQueued);

    Relinker* relinker = window->getRelinker();
    window->scheduleLoad(relinker, [relinker] {
        // Both entries name item 7 with paths that cannot be loaded. The two failures must come
        // out as one queued error with two sub-errors, so failures are counted per entry and not
        // per item.
        relinker->relink({Relinker::ItemData{7, QStringLiteral("/nowhere/missing.png")},
                          Relinker::ItemData{7, QStringLiteral("/nowhere/other.png")}});
    });
    QVERIFY(fixture->waitIdle());

    QCOMPARE(queued.count(), 1);
    const Error error = queued.first().first().value<Error>();
    QCOMPARE(error.code(), mainwindowerrors::relinkerr);
    QCOMPARE(error.subErrors().size(), 2);
    // Nothing was swapped, so there must be no undo step, the image must still be listed as
    // missing, and the collected errors must be used up so they do not leak into the next relink.
    QVERIFY(!window->getCommandHandler()->canUndo());
    QVERIFY(window->missingImages.contains(image));
    QVERIFY(window->relinkErrors.isEmpty());
}

void TestHooks::relinkSwapsTheImage()
{
    GraphicsImageItem* image = addImage(9, QStringLiteral("/gone/a.png"), Error::Failure);
    QVERIFY(image);
    window->missingImages.insert(image);
    // Set by hand because inserting into the set directly does not go through the window's own
    // bookkeeping. It has to be true here for the later check that it drops to false to mean
    // anything.
    window->missingImagesState->setState(true);
    const ResourceHandle before = image->getImage();

    // The handler alone, as the relinker's report reaches it: the swap is
    // recorded for the undo step that follows.
    ImageData data;
    data.source = QStringLiteral("/found/a.png");
    data.format = QStringLiteral("png");
    // Must differ from the item's own bytes, made with shade 9. Equal bytes share one stored
    // image, and the ids compared below could then not tell old from new.
    data.data = pngBytes(200);
    Result<ResourceHandle> cached = ImageCache::instance->cacheImage(data, true);
    QVERIFY(cached.isSuccess());
    window->imageRelinked(9, cached.value());
    QVERIFY(!window->missingImages.contains(image));
    // This was the only missing image, so relinking it also clears the state.
    QCOMPARE(window->missingImagesState->getState().toBool(), false);
    QVERIFY(window->relinkedImages.contains(image));
    QCOMPARE(window->relinkedImages.value(image).getId(), before.getId());
    QCOMPARE(image->getImage().getId(), cached.value().getId());

    // A second relink within the same step keeps the image from before it.
    data.source = QStringLiteral("/found/b.png");
    // Shade 300 becomes red 44, which is distinct from both 9 and 200, so this is a third image.
    data.data = pngBytes(300);
    Result<ResourceHandle> second = ImageCache::instance->cacheImage(data, true);
    QVERIFY(second.isSuccess());
    window->imageRelinked(9, second.value());
    QCOMPARE(window->relinkedImages.value(image).getId(), before.getId());

    // The job's end makes one undo step of both and spends the record.
    window->createRelinkUndoAction();
    QVERIFY(window->relinkedImages.isEmpty());
    CommandHandler* commands = window->getCommandHandler();
    QVERIFY(commands->canUndo());
    QCOMPARE(image->getImage().getId(), second.value().getId());
    // A single undo goes from the second replacement straight back to the image before both,
    // without stopping at the first one.
    commands->undo();
    QCOMPARE(image->getImage().getId(), before.getId());
    commands->redo();
    QCOMPARE(image->getImage().getId(), second.value().getId());
}

void TestHooks::exportPopup_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("canceled");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("shown");

    QTest::newRow("images") << "Exporting images" << false << false << true;
    QTest::newRow("scene") << "Exporting scene" << false << false << true;
    QTest::newRow("thumbnail of a save") << "Rendering thumbnail" << false << false << false;
    QTest::newRow("copy") << "Copying" << false << false << false;
    // The title is matched with its case: the same words with a small first letter give no popup.
    QTest::newRow("other case") << "exporting scene" << false << false << false;
    QTest::newRow("canceled") << "Exporting scene" << true << false << false;
    QTest::newRow("failed") << "Exporting images" << false << true << false;
}

void TestHooks::exportPopup()
{
    QFETCH(QString, title);
    QFETCH(bool, canceled);
    QFETCH(bool, failed);
    QFETCH(bool, shown);

    // The job lives on the stack and is never run; its finished signal is emitted by hand. Title,
    // cancellation and errors are set first, so that they are in place when the signal arrives.
    LoadJob job;
    job.title = title;
    if (canceled)
        job.cancel();
    if (failed)
        job.errors.append(Error(hooktesterr));
    window->connectExportJob(&job);
    emit job.finished();
    // Read right after the emit without running the event loop, so the popup has to be made within
    // the signal call itself. An empty text means that none was shown.
    QCOMPARE(lastPopupText(window), shown ? QStringLiteral("Export successful!") : QString());
}

void TestHooks::focusedMissingImage_data()
{
    QTest::addColumn<int>("statusType");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<qint64>>("group");

    // Ids 1 to 3: missing, from a.png (1 is focused); 4: missing, from
    // b.png; 5: from a.png, but its image is there.
    QTest::newRow("type 2") << int(Error::InvalidCache) << "/gone/a.png" << QList<qint64>{1, 2, 3};
    QTest::newRow("type 4") << int(Error::Failure) << "/gone/a.png" << QList<qint64>{1, 2, 3};
    // For types 1 and 3 the group is empty, without even the focused image, although the other
    // images share its source.
    QTest::newRow("type 1: retry") << 1 << "/gone/a.png" << QList<qint64>{};
    QTest::newRow("type 3: retry") << 3 << "/gone/a.png" << QList<qint64>{};
    // Items 2 and 3 have an empty source as well, so this row shows that two empty sources do not
    // count as a match.
    QTest::newRow("no source: alone") << int(Error::Failure) << "" << QList<qint64>{1};
}

void TestHooks::focusedMissingImage()
{
    QFETCH(int, statusType);
    QFETCH(QString, source);
    QFETCH(QList<qint64>, group);

    GraphicsImageItem* focused = addImage(1, source, statusType);
    QVERIFY(focused);
    QVERIFY(addImage(2, source, statusType));
    QVERIFY(addImage(3, source, statusType));
    QVERIFY(addImage(4, QStringLiteral("/gone/b.png"), statusType));
    QVERIFY(addImage(5, source, 0));
    // Confirms that the item really reports the status given to the handle; without it, an empty
    // group could pass for the wrong reason.
    QCOMPARE(focused->getMipLoadStatus().type(), Error::Type(statusType));

    QList<qint64> ids;
    for (GraphicsImageItem* image : window->relinkGroupFor(focused))
        ids.append(image->getId());
    // Sorted so that the comparison does not depend on the order in which the group is returned.
    std::sort(ids.begin(), ids.end());
    if (source.isEmpty())
        QCOMPARE(ids, QList<qint64>{1});
    else
        QCOMPARE(ids, group);
}

void TestHooks::emptySceneHint()
{
    QWidget* hint = window->emptySceneWidget;
    QVERIFY(hint);
    // isHidden() tells whether the widget itself was hidden, whether or not its window is on
    // screen, which isVisible() would mix in.
    QVERIFY(!hint->isHidden());

    CommandHandler* commands = window->getCommandHandler();
    commands->beginGroup();
    window->getScene()->addItem(new TestItem(1), true);
    commands->endGroup();
    QTRY_VERIFY(hint->isHidden());

    window->forceClear();
    QTRY_VERIFY(!hint->isHidden());

    // Off: the scene's changes never show it.
    setGeneralSetting(QStringLiteral("ShowEmptyScenePlaceholder"), false);
    // Checked without waiting, so switching the setting off must hide the hint at once, even
    // though the scene is empty at this point.
    QVERIFY(hint->isHidden());
    commands->beginGroup();
    window->getScene()->addItem(new TestItem(2), true);
    commands->endGroup();
    // The same add and clear that brought the hint back above. The short wait that follows leaves
    // time for a delayed show before the hint is checked again.
    window->forceClear();
    QTest::qWait(20);
    QVERIFY(hint->isHidden());
}

// Supplies main() with an application object and runs the class. Because the class is declared in
// a source file, its generated moc code has to be included here after it.
QTEST_MAIN(TestHooks)
#include "tst_hooks.moc"
