/*
 * Drives the image export from a filled scene to the files on disk and checks their names, bytes
 * and pixel sizes. Most tests build an ExporterFixture and a Folder, give items an image, add them
 * to the scene and hand them with an ExportSettings value to exportImages(). Once that returns,
 * the job's outcome is in f.ended and the files are in the folder's listing. Error messages for
 * the user arrive separately in f.toastErrors, after the job. Table-driven tests take their cases
 * from the matching _data() slot.
 */
#include "testutil_exporter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The caches' store as another instance or an old scene file may fill it:
// every image read back carries the given format.
class FormatStore : public MemorySceneSerializer
{
public:
    // Takes the row from the inner store and replaces the format alone, so the bytes stay as they
    // were cached. The id must exist there, because value() is taken without a check.
    Result<ImageData> getImage(long long id) override
    {
        Result<ImageData> row = inner->getImage(id);
        row.value().format = format;
        return row;
    }
    // These overrides are the calls that reach inner; whatever else is called runs on this
    // object's own base class.
    Result<QString> getLastLoadPath() override { return inner->getLastLoadPath(); }
    Result<QString> getLastSavePath() override { return inner->getLastSavePath(); }

    // Not owned. The fixture takes this store in its constructor and itself holds the inner one,
    // so the pointer can be filled in after the fixture exists and not before. It must be set
    // before an override runs.
    MemorySceneSerializer* inner = nullptr;
    QString format;
};

// Writing the images of the scene one file each.
class TestImageExport : public QObject
{
    Q_OBJECT

    struct Folder
    {
        // The export folder is a subfolder of this temporary root, so a file name that climbs out
        // with ../ lands in the root, where onlyFolderInRoot() sees it. The root is deleted with
        // the object.
        QTemporaryDir root;
        QString path() const { return root.filePath(QStringLiteral("out")); }
        Folder() { QDir(root.path()).mkpath(QStringLiteral("out")); }
        // Hidden entries are listed as well, since a name such as ..x.png starts with a dot.
        // Sorting by name makes the result comparable with a fixed list.
        QStringList files() const { return QDir(path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
        // Nothing may appear next to the chosen folder.
        bool onlyFolderInRoot() const
        {
            return QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                   == QStringList{QStringLiteral("out")};
        }
    };

    // The defaults give PNG files of whole images, named after their items. The format "Original"
    // asks for the stored bytes instead of a new encoding.
    static ImageExporter::ExportSettings settings(const QString& folder, const QString& format = QStringLiteral("png"),
                                                  bool cropping = false, const QString& nameTemplate = QString(),
                                                  const QString& sceneName = QString())
    {
        ImageExporter::ExportSettings s;
        s.path = folder;
        s.format = format;
        s.cropping = cropping;
        s.nameTemplate = nameTemplate;
        s.sceneName = sceneName;
        return s;
    }

    // The lambda copies the items and settings but refers to the fixture, which therefore has to
    // outlive the run. A false result means that the run did not finish as expected, so callers
    // check it before they read f.ended.
    static bool exportImages(ExporterFixture& f, const QList<GraphicsImageItem*>& items,
                             const ImageExporter::ExportSettings& s)
    {
        return f.runOnLoader([&f, items, s] { f.exporter->exportImages(items, s, nullptr); });
    }

    // Steps of 29 share no factor with 360, so hues repeat after 360 indexes at the earliest.
    // Index 2, for example, gives hue 58 and value 114.
    static QColor colour(int i) { return QColor::fromHsv((i * 29) % 360, 200, 100 + (i * 7) % 150); }

private slots:
    void names_data();
    void names();
    void duplicates_data();
    void duplicates();
    void originalBytes_data();
    void originalBytes();
    void existingNamesGetNumbers();
    void fullPictureOfDownscaledImage();
    void cancelRemovesWrittenFiles();
    void failureToasts_data();
    void failureToasts();
    void allImagesOfTheScene();
};

// The files column is in listing order, not item order. In a template %0 stands for the item's
// name, %1 for its number, %2 for the number padded with zeros and %3 for the scene's name.
void TestImageExport::names_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("sceneName");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("own names") << QStringList{"a", "b"} << QString() << QString() << QStringList{"a.png", "b.png"};
    QStringList twelve;
    QStringList numbered;
    // Twelve items need two digits, so the first file is "01 - n.png" and the last "12 - n.png".
    // The items share one name, which leaves the number to keep the files apart.
    for (int i = 1; i <= 12; ++i) {
        twelve << QStringLiteral("n");
        numbered << QStringLiteral("%1 - n.png").arg(i, 2, 10, QLatin1Char('0'));
    }
    QTest::newRow("zero-padded numbers") << twelve << QStringLiteral("%2 - %0") << QString() << numbered;
    QTest::newRow("percent left out of %0") << QStringList{"50%"} << QStringLiteral("%0 %1") << QString()
                                            << QStringList{"50 1.png"};
    QTest::newRow("percent kept without template") << QStringList{"50%"} << QString() << QString()
                                                   << QStringList{"50%.png"};
    QTest::newRow("scene name") << QStringList{"a"} << QStringLiteral("%3_%1") << QStringLiteral("My scene")
                                << QStringList{"My scene_1.png"};
    QTest::newRow("unnamed") << QStringList{""} << QString() << QString() << QStringList{"Untitled.png"};
    // CON is a reserved device name on Windows, in any case and with any extension, so both names
    // fall back to Untitled. The second file gets a number, and "(" sorts before ".", which puts
    // Untitled(1).png first in the list.
    QTest::newRow("reserved device names") << QStringList{"CON", "con.txt"} << QString() << QString()
                                           << QStringList{"Untitled(1).png", "Untitled.png"};
    // The slash is removed and the dots stay, which turns ../x into the plain file name ..x inside
    // the folder.
    QTest::newRow("parent folder in the name") << QStringList{"../x"} << QString() << QString()
                                               << QStringList{"..x.png"};
    QTest::newRow("absolute name") << QStringList{"/x"} << QString() << QString() << QStringList{"x.png"};
    QTest::newRow("control characters") << QStringList{"a\nb\tc\x01"} << QString() << QString()
                                        << QStringList{"abc.png"};
    // Cleaning covers the template's own text too: ../../ loses its two slashes and leaves four
    // dots in front of the name.
    QTest::newRow("parent folder in the template") << QStringList{"a"} << QStringLiteral("../../%0") << QString()
                                                   << QStringList{"....a.png"};
    QTest::newRow("parent folder in the scene name") << QStringList{"a"} << QStringLiteral("%3")
                                                     << QStringLiteral("../../etc") << QStringList{"....etc.png"};
    // Two slashes leave nothing once cleaned, so the file gets the same fallback name as an
    // unnamed item.
    QTest::newRow("template left empty by cleaning") << QStringList{"a"} << QStringLiteral("//") << QString()
                                                     << QStringList{"Untitled.png"};
}

void TestImageExport::names()
{
    QFETCH(QStringList, names);
    QFETCH(QString, nameTemplate);
    QFETCH(QString, sceneName);
    QFETCH(QStringList, files);

    ExporterFixture f;
    Folder folder;
    QList<GraphicsImageItem*> items;
    for (int i = 0; i < names.size(); ++i) {
        // A colour per index keeps images of equal size and name distinct. Equal images would be
        // merged into one file, as duplicates() shows.
        items << f.imageItem(names.at(i), QSize(8, 6), colour(i));
        f.scene.addItem(items.last(), false);
    }
    QVERIFY(exportImages(f, items, settings(folder.path(), QStringLiteral("png"), false, nameTemplate, sceneName)));
    QVERIFY(f.ended.first().errors.isEmpty());
    QCOMPARE(f.ended.first().title, QStringLiteral("Exporting images"));
    QCOMPARE(folder.files(), files);
    QVERIFY(folder.onlyFolderInRoot());
    // Reading a file back proves that it holds a picture of the full size, not just that the name
    // exists.
    QImage written(QDir(folder.path()).filePath(files.first()));
    QCOMPARE(written.size(), QSize(8, 6));
}

// Two items share one image, and count is the number of files they should give. Different crops
// matter when cropping is on and make two files, also for original bytes; with cropping off the
// bounds are ignored and one file is enough.
void TestImageExport::duplicates_data()
{
    QTest::addColumn<bool>("cropping");
    QTest::addColumn<bool>("sameCrop");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("count");
    QTest::newRow("whole images") << false << false << QStringLiteral("png") << 1;
    QTest::newRow("cropped alike") << true << true << QStringLiteral("png") << 1;
    QTest::newRow("cropped differently") << true << false << QStringLiteral("png") << 2;
    QTest::newRow("original bytes, cropped differently") << true << false << QStringLiteral("Original") << 2;
    QTest::newRow("original bytes, whole images") << false << false << QStringLiteral("Original") << 1;
}

void TestImageExport::duplicates()
{
    QFETCH(bool, cropping);
    QFETCH(bool, sameCrop);
    QFETCH(QString, format);
    QFETCH(int, count);

    ExporterFixture f;
    Folder folder;
    GraphicsImageItem* first = f.imageItem(QStringLiteral("a"), QSize(40, 20), Qt::red);
    auto* second = new GraphicsImageItem(QStringLiteral("b"));
    second->setId(nextItemId());
    // Both items use the same handle, so their crops are the one thing that can make their
    // pictures differ.
    second->setImage(first->getImage());
    QPainterPath crop;
    crop.addRect(-10, -5, 20, 10);
    first->setImageBounds(crop);
    QPainterPath otherCrop;
    otherCrop.addRect(-20, -10, 30, 20);
    second->setImageBounds(sameCrop ? crop : otherCrop);
    f.scene.addItems({first, second}, false);

    QVERIFY(exportImages(f, {first, second}, settings(folder.path(), format, cropping)));
    QVERIFY(f.ended.first().errors.isEmpty());
    QCOMPARE(folder.files().size(), count);
    // A shared file is named after the first item in the list. With two files, a.png also sorts
    // first.
    QCOMPARE(folder.files().first(), QStringLiteral("a.png"));
}

// The extension comes from the stored format: it is put in lower case, png stands in where none is
// stored, and slashes are dropped, so png/../../x becomes png....x.
void TestImageExport::originalBytes_data()
{
    QTest::addColumn<QString>("storedFormat");
    QTest::addColumn<QString>("file");
    QTest::newRow("png") << QStringLiteral("png") << QStringLiteral("a.png");
    QTest::newRow("no format") << QString() << QStringLiteral("a.png");
    QTest::newRow("upper case") << QStringLiteral("PNG") << QStringLiteral("a.png");
    QTest::newRow("hostile format") << QStringLiteral("png/../../x") << QStringLiteral("a.png....x");
}

void TestImageExport::originalBytes()
{
    QFETCH(QString, storedFormat);
    QFETCH(QString, file);

    // Declared before the fixture so that it is destroyed after it, since the fixture uses the
    // store.
    FormatStore store;
    store.format = storedFormat;
    ExporterFixture f(&store);
    store.inner = f.caches.store.get();
    Folder folder;
    ImageData data;
    data.format = QStringLiteral("png");
    data.data = ImageCachesFixture::png(QSize(7, 5), Qt::blue);
    // The image is cached as png. FormatStore swaps the format when the row is read back, so the
    // file's extension depends on the test row while the bytes do not.
    const Result<ResourceHandle> handle = cacheImage(data);
    QVERIFY(handle.isSuccess());
    auto* item = new GraphicsImageItem(QStringLiteral("a"));
    item->setId(nextItemId());
    item->setImage(handle.value());
    f.scene.addItem(item, false);

    QVERIFY(exportImages(f, {item}, settings(folder.path(), QStringLiteral("Original"))));
    QVERIFY(f.ended.first().errors.isEmpty());
    QCOMPARE(folder.files(), QStringList{file});
    // Comparing bytes instead of pixels would catch a picture that was decoded and encoded again.
    QCOMPARE(ExporterFixture::readFile(QDir(folder.path()).filePath(file)), data.data);
    QVERIFY(folder.onlyFolderInRoot());
}

void TestImageExport::existingNamesGetNumbers()
{
    ExporterFixture f;
    Folder folder;
    // With Scene and Scene(1) taken, the first export has to use Scene(2), and the second one,
    // which finds that taken too, Scene(3). Each QFile closes at the end of its pass, so the text
    // is on disk before the export starts.
    for (const char* name : {"Scene.png", "Scene(1).png"}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("taken");
    }
    GraphicsImageItem* item = f.imageItem(QStringLiteral("Scene"), QSize(4, 4), Qt::red);
    f.scene.addItem(item, false);

    QVERIFY(exportImages(f, {item}, settings(folder.path())));
    QVERIFY(exportImages(f, {item}, settings(folder.path())));
    QCOMPARE(folder.files(), (QStringList{"Scene(1).png", "Scene(2).png", "Scene(3).png", "Scene.png"}));
    QCOMPARE(ExporterFixture::readFile(QDir(folder.path()).filePath(QStringLiteral("Scene.png"))), QByteArray("taken"));
}

void TestImageExport::fullPictureOfDownscaledImage()
{
    ExporterFixture f;
    Folder folder;
    ImageData data;
    data.format = QStringLiteral("png");
    data.data = ImageCachesFixture::png(QSize(200, 100), Qt::red);
    // Downscaled when it was loaded: the cache holds 50 x 25.
    data.size = QSize(50, 50);
    auto* item = new GraphicsImageItem(QStringLiteral("big"));
    item->setId(nextItemId());
    item->setImage(cacheImage(data).value());
    f.scene.addItem(item, false);
    // Guards the premise: without downscaling, the size check below would pass even if the export
    // wrote the cached picture.
    QVERIFY(item->downscaled());

    QVERIFY(exportImages(f, {item}, settings(folder.path())));
    QVERIFY(f.ended.first().errors.isEmpty());
    QCOMPARE(QImage(QDir(folder.path()).filePath(QStringLiteral("big.png"))).size(), QSize(200, 100));
}

void TestImageExport::cancelRemovesWrittenFiles()
{
    ExporterFixture f;
    Folder folder;
    QList<GraphicsImageItem*> items;
    for (int i = 0; i < 5; ++i) {
        items << f.imageItem(QStringLiteral("i%1").arg(i), QSize(16, 16), colour(i));
        f.scene.addItem(items.last(), false);
    }
    // Cancelled after the second file, from the loader thread itself, so
    // that the point is the same on every run.
    f.onStarted = [](LoadJob* job) {
        // A direct connection runs the lambda in the thread that emits the signal, so cancel() is
        // called before the loader goes on. A queued call could arrive several files later.
        QObject::connect(
            job, &LoadJob::progressChanged, job, [job](int value) {
                if (value >= 1)
                    job->cancel();
            },
            Qt::DirectConnection);
    };
    QVERIFY(exportImages(f, items, settings(folder.path())));
    QVERIFY(f.ended.first().canceled);
    QCOMPARE(folder.files(), QStringList());
    // Toasts come through the event loop after the job has ended, so it runs for a moment before
    // their absence means anything. A cancel is not reported as an error.
    QTest::qWait(50);
    QVERIFY(f.toastErrors.isEmpty());
}

// Of two linked files, missing says how many are deleted before the export. One written file is
// enough for the milder message with "some"; with none written, the export as a whole counts as
// failed.
void TestImageExport::failureToasts_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("written");
    QTest::newRow("folder missing") << false << 0 << QStringLiteral("Failed to export images.") << 0;
    QTest::newRow("one linked file missing") << true << 1 << QStringLiteral("Failed to export some images.") << 1;
    QTest::newRow("every linked file missing") << true << 2 << QStringLiteral("Failed to export images.") << 0;
}

void TestImageExport::failureToasts()
{
    QFETCH(bool, folderExists);
    QFETCH(int, missing);
    QFETCH(QString, message);
    QFETCH(int, written);

    ExporterFixture f;
    Folder folder;
    QTemporaryDir linked;
    QList<GraphicsImageItem*> items;
    for (int i = 0; i < 2; ++i) {
        // Linked images: their bytes are read from the file on export.
        const QString path = linked.filePath(QStringLiteral("l%1.png").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ImageCachesFixture::png(QSize(6, 6), colour(i)));
        file.close();
        ImageData data;
        QVERIFY(data.fromFile(path).isSuccess());
        data.sourceType = 1;
        auto* item = new GraphicsImageItem(QStringLiteral("l%1").arg(i));
        item->setId(nextItemId());
        item->setImage(cacheImage(data).value());
        f.scene.addItem(item, false);
        items << item;
        // Deleted after caching, so that the item still gets its image and the loss shows on
        // export. With missing at 1 this removes l0.png, with 2 both files.
        if (i < missing)
            QVERIFY(QFile::remove(path));
    }

    const QString target = folderExists ? folder.path() : folder.root.filePath(QStringLiteral("missing"));
    QVERIFY(exportImages(f, items, settings(target, QStringLiteral("Original"))));
    QVERIFY(!f.ended.first().errors.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !f.toastErrors.isEmpty(); }, 5000));
    QCOMPARE(f.toastMessages(), QList<QString>{message});
    // The toast carries the job's own error list, so the cause for a single image is not lost
    // behind the general message.
    QCOMPARE(f.toastErrors.first().subErrors(), f.ended.first().errors);
    QCOMPARE(int(folder.files().size()), written);
    // A target folder that does not exist is reported, not created.
    QVERIFY(!QFileInfo::exists(folder.root.filePath(QStringLiteral("missing"))));
}

void TestImageExport::allImagesOfTheScene()
{
    ExporterFixture f;
    Folder folder;
    // Order values decide the sequence numbers, not the order of adding.
    GraphicsImageItem* later = f.imageItem(QStringLiteral("later"), QSize(4, 4), Qt::red);
    GraphicsImageItem* first = f.imageItem(QStringLiteral("first"), QSize(4, 4), Qt::blue);
    later->setOrderValue(BigRational(2));
    first->setOrderValue(BigRational(1));
    f.scene.addItems({later, first}, false);
    // An item that is no image must be passed over and must not use up a sequence number.
    f.scene.addItem(new ColourItem(QRectF(0, 0, 5, 5), Qt::green), false);

    // Here the exporter collects the items from the scene itself. The call is not wrapped in
    // runOnLoader(), so the test has to wait for the one job to end.
    f.exporter->exportAllImages(folder.path(), true, QStringLiteral("%1 %0"), QStringLiteral("Scene"));
    QVERIFY(f.waitForJobs(1));
    QVERIFY(f.ended.first().errors.isEmpty());
    QCOMPARE(folder.files(), (QStringList{"1 first.png", "2 later.png"}));
}

// The test class is declared in this .cpp file, so its moc output has to be included below;
// without it the slots could not be found and run.
QTEST_MAIN(TestImageExport)
#include "tst_imageexport.moc"
