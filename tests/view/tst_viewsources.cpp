/*
 * Runs the view's openImageLocation() and slideshowSelection() on a real scene and records what
 * would leave the process: a file explorer handler appends paths to one list, an https handler
 * appends addresses to another. Both handlers are installed once for the run, and the two lists
 * are emptied before every test function and data row. The image caches are shared by the whole
 * run and must exist before the first image is made, while every test builds its own ViewFixture.
 * Since a modal question blocks the call that raises it, a timer inside the modal loop has to
 * answer it.
 */
#include "testutil_view.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/view/slideshowcontrols.h"
#include "app/scene/bigrational.h"
#include "framework/core/platformutils.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QApplication>
#include <QLabel>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Answers the confirmation the view raises, from inside its modal loop.
class ConfirmAnswerer : public QObject
{
public:
    // Empty: the dialog is closed without an answer.
    QString button;
    // One entry per dialog answered, kept so that the test can count the questions and read their
    // text once the blocking call has returned.
    QStringList messages;

    ConfirmAnswerer()
    {
        // A modal dialog runs a nested event loop that still delivers timers, so a 20 ms poll
        // finds the dialog while the test itself is stuck in the call.
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Content that is not a label still adds an empty string, so the number of messages
            // stays the number of dialogs.
            auto* label = qobject_cast<QLabel*>(dialog->getContent());
            messages.append(label ? label->text() : QString());
            // A null button leads to reject(), which ends the modal loop; without it the test
            // would hang.
            if (DialogButton* chosen = button.isEmpty() ? nullptr : dialog->getButton(button))
                chosen->click();
            else
                dialog->reject();
        });
        // Runs from construction on, so the object has to be created before the call that may
        // raise the dialog.
        timer.start();
    }

private:
    QTimer timer;
};

} // namespace

// Opening the selected images' sources, and the slideshow over the
// selection, a selected group or the scene.
class TestViewSources : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;
    // Shared by all tests and removed with its files when the test object is destroyed.
    QTemporaryDir folder;
    QStringList revealed;
    QList<QUrl> opened;

    // Without a parent the image goes straight into the scene. With one it is just attached to the
    // parent, and the caller adds that parent to the scene afterwards.
    GraphicsImageItem* addImage(ViewFixture& f, qint64 id, const QString& origin, int order,
                                GraphicsItem* parent = nullptr)
    {
        auto* image = new GraphicsImageItem();
        // The id also decides colour and place: id 1 gets hue 17 and x 100, id 12 gets hue 204 and
        // x 1200. As 17 and 360 share no factor, ids 1 to 360 all get different hues.
        image->setId(id);
        // Images of equal pixels share one cache entry, and with it the
        // origin: each image gets pixels of its own.
        image->setImage(caches->cachePng(QSize(10, 10), QColor::fromHsv(int(id * 17 % 360), 200, 200), QString(), origin));
        image->setOrderValue(BigRational(order));
        image->setPos(QPointF(100 * id, 0));
        if (parent)
            image->setParentItem(parent);
        else
            f.scene->addItems({image}, false);
        return image;
    }

    // Makes an empty file, which is enough because the pixels come from the cache and not from the
    // path. The same number gives the same path again.
    QString existingFile(int n)
    {
        const QString path = folder.filePath(QStringLiteral("image%1.png").arg(n));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

public slots:
    // QDesktopServices calls this by name, so it has to be a slot taking a QUrl. It stands apart
    // from the private slots, where Qt Test looks for test functions.
    void openUrl(const QUrl& url) { opened.append(url); }

private slots:
    void initTestCase()
    {
        // Registers the compiled-in resources explicitly, which is needed when they are linked
        // from a static library.
        Q_INIT_RESOURCE(mirabo_resources);
        caches = std::make_unique<ImageCachesFixture>();
        PlatformUtils::setFileExplorerHandler([this](const QString& path) { revealed.append(path); });
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }

    void cleanupTestCase()
    {
        // Both handlers refer to this object, so they are taken out before it goes.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        PlatformUtils::setFileExplorerHandler({});
        caches.reset();
    }

    void init()
    {
        // Without this the counts would add up over the data rows: after the row with five
        // sources, the next would find eleven.
        revealed.clear();
        opened.clear();
    }

    // The rows sit on both sides of the limit: five sources open at once, six raise the question.
    // An empty answer means closing the dialog where one is expected, and is unused in the other
    // rows.
    void manySourcesAskFirst_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("openedCount");
        QTest::newRow("five: no question") << 5 << false << "" << false << 5;
        QTest::newRow("six: asked, Open") << 6 << false << "Open" << true << 6;
        QTest::newRow("six: asked, Cancel") << 6 << false << "Cancel" << true << 0;
        QTest::newRow("six: closed") << 6 << false << "" << true << 0;
        QTest::newRow("six: answer remembered") << 6 << true << "" << false << 6;
    }

    void manySourcesAskFirst()
    {
        QFETCH(int, count);
        QFETCH(bool, remembered);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(int, openedCount);
        ViewFixture f;
        // Written in every row, also when false, so that no row depends on the default of the
        // setting.
        f.setting(QStringLiteral("General Settings"), QStringLiteral("Hide Open Source Warning"))->set(remembered);
        for (int i = 0; i < count; ++i)
            addImage(f, i + 1, existingFile(i), i)->setSelected(true);
        QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);

        ConfirmAnswerer answerer;
        answerer.button = answer;
        f.view->openImageLocation();
        QCOMPARE(answerer.messages.size(), asked ? 1 : 0);
        if (asked) {
            // The number in the text can be fixed at 6, since every row that expects a question
            // has six images.
            QVERIFY(answerer.messages.first().endsWith(
                QStringLiteral("You are about to open 6 image sources. Are you sure you want to continue?")));
        }
        QCOMPARE(revealed.size(), openedCount);
        // Declining the question is a choice and not a failure, so the Cancel and closed rows
        // expect no toast either.
        QCOMPARE(toasts.count(), 0);
    }

    // Every image with an origin that is missing, empty or not a file or web
    // address is one sub-error of a single toast; the others still open.
    // Notes, groups and images inside a selected group are left alone.
    void unopenableSourcesAreReported()
    {
        // Five images are selected directly, one fewer than raises the question in the test above;
        // nothing here would answer a modal dialog.
        ViewFixture f;
        const QString file = existingFile(0);
        addImage(f, 1, file, 1)->setSelected(true);
        addImage(f, 2, QString(), 2)->setSelected(true);
        addImage(f, 3, folder.filePath(QStringLiteral("gone.png")), 3)->setSelected(true);
        addImage(f, 4, QStringLiteral("smb://host/share/image.png"), 4)->setSelected(true);
        addImage(f, 5, QStringLiteral("https://example.com/image.png"), 5)->setSelected(true);
        auto* group = new GraphicsGroupItem();
        group->setId(10);
        // This image has a file that exists, so if the view looked inside the selected group, a
        // second path would turn up in the revealed list.
        addImage(f, 11, existingFile(1), 1, group);
        group->updateBounds();
        f.scene->addItems({group}, false);
        group->setSelected(true);
        f.addItem(20, QRectF(0, 0, 10, 10))->setSelected(true);
        QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);

        // Has to be announced before the call. Qt Test also fails the test if the warning never
        // comes, so this doubles as a check.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refusing to open")));
        f.view->openImageLocation();
        QCOMPARE(revealed, QStringList{file});
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/image.png"))});
        QCOMPARE(toasts.count(), 1);
        const Error error = toasts.first().first().value<Error>();
        QCOMPARE(error.message(), QStringLiteral("Could not open some sources."));
        // Images 2 (empty), 3 (missing file) and 4 (smb address).
        QCOMPARE(error.subErrors().size(), 3);
        for (const Error& sub : error.subErrors())
            QVERIFY(sub.message().startsWith(QStringLiteral("Source not found.")));
    }

    void slideshowImages_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QList<qint64>>("ids");
        // The scene: images 1 to 3 at the top (3 lowest in order), a group
        // 10 holding images 11 and 12, and a plain item 20.
        QTest::newRow("a group of images") << "group" << QList<qint64>{11, 12};
        // Sorted by order value and not by selection: image 2 has order 2 and image 1 has order 3,
        // so 2 comes first.
        QTest::newRow("two images") << "1,2" << QList<qint64>{2, 1};
        // Group 10 has order 4, above the three top images, so its images 11 and 12 follow them.
        QTest::newRow("one image: the whole scene") << "1" << QList<qint64>{3, 2, 1, 11, 12};
        QTest::newRow("nothing: the whole scene") << "" << QList<qint64>{3, 2, 1, 11, 12};
    }

    void slideshowImages()
    {
        QFETCH(QString, selection);
        QFETCH(QList<qint64>, ids);
        ViewFixture f;
        // The orders run against the ids, so a list sorted by id would fail.
        addImage(f, 1, QString(), 3);
        addImage(f, 2, QString(), 2);
        addImage(f, 3, QString(), 1);
        auto* group = new GraphicsGroupItem();
        group->setId(10);
        group->setOrderValue(BigRational(4));
        addImage(f, 11, QString(), 1, group);
        addImage(f, 12, QString(), 2, group);
        group->updateBounds();
        f.scene->addItems({group}, false);
        f.addItem(20, QRectF(0, 0, 10, 10));
        if (selection == QLatin1String("group"))
            group->setSelected(true);
        else if (!selection.isEmpty())
            for (const QString& id : selection.split(QLatin1Char(',')))
                f.scene->getById(id.toLongLong())->setSelected(true);
        // Delivers whatever the selection changes have queued before the view is asked to use the
        // selection.
        QCoreApplication::processEvents();

        f.view->slideshowSelection(true);
        QCOMPARE(f.view->getSlideshowIds(), ids);
        QVERIFY(f.slideshow->isPlaying());
        // The method was called directly and not through the action, so a checked action shows
        // that the view keeps the two in step.
        QVERIFY(f.view->getSlideshowAction()->isChecked());
        QCOMPARE(f.slideshow->getCount(), int(ids.size()));
    }

    void singleImageRefused()
    {
        ViewFixture f;
        addImage(f, 1, QString(), 1)->setSelected(true);
        f.addItem(20, QRectF(0, 0, 10, 10));
        QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);
        // Checked by hand, as a click would leave it, so that finding it unchecked below proves
        // that the view took it back.
        f.view->getSlideshowAction()->setChecked(true);
        f.view->slideshowSelection(true);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().first().value<Error>().message(),
                 QStringLiteral("Not enough images for slideshow."));
        QVERIFY(!f.view->getSlideshowAction()->isChecked());
        QVERIFY(!f.slideshow->isEnabled());
        QVERIFY(f.view->getSlideshowIds().isEmpty());
    }

    void pressedAgainWhilePlayingOrPaused()
    {
        ViewFixture f;
        for (int i = 1; i <= 3; ++i)
            addImage(f, i, QString(), i);
        f.view->slideshowSelection(true);
        QVERIFY(f.slideshow->isPlaying());

        // Paused, the slideshow starts again.
        f.slideshow->pause();
        f.view->slideshowSelection(true);
        QVERIFY(f.slideshow->isPlaying());
        QVERIFY(f.view->getSlideshowAction()->isChecked());

        // Playing, it stops.
        f.view->slideshowSelection(false);
        QVERIFY(!f.slideshow->isEnabled());
        QVERIFY(f.slideshow->isHidden());
        QVERIFY(!f.view->getSlideshowAction()->isChecked());
        QVERIFY(f.view->getSlideshowIds().isEmpty());
    }

    // Over the same images, a new start goes on from the image selected or
    // focused last rather than from the first.
    void unchangedListResumes()
    {
        ViewFixture f;
        QList<GraphicsImageItem*> images;
        for (int i = 1; i <= 4; ++i)
            images.append(addImage(f, i, QString(), i));
        f.view->slideshowSelection(true);
        QCOMPARE(f.slideshow->getProgress(), 1);
        f.slideshow->pause();
        f.view->stopSlideshow();

        f.view->slideshowSelection(true);
        // Paused first, so that the show does not move on by itself while the selection changes.
        f.slideshow->pause();
        images[2]->setSelected(true);
        QCoreApplication::processEvents();
        QCOMPARE(f.view->getSlideshowCurrentId(), qint64(3));
        // One image selected: still the whole scene, the same list; the
        // paused slideshow resumes at image 3 and steps on from there.
        f.view->slideshowSelection(true);
        QCOMPARE(f.view->getSlideshowIds(), (QList<qint64>{1, 2, 3, 4}));
        QVERIFY(f.slideshow->isPlaying());
        // Progress is not the place in the list: image 3 is the third of four, yet the value is 2,
        // one more than at the start.
        QCOMPARE(f.slideshow->getProgress(), 2);
        f.slideshow->next();
        QCOMPARE(f.view->getSlideshowCurrentId(), qint64(4));
    }
};

QTEST_MAIN(TestViewSources)
#include "tst_viewsources.moc"
