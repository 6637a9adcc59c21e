// Scene files of the oldest versions, 1.2 to 1.5, written here field by
// field from their layout and opened with the scene-file loader.

#include "testutil_legacyscenefiles.h"
#include "tests/images/testutil_allocations.h"
#include "tests/images/testutil_hostilepng.h"

#include "app/images/cacheutils.h"
#include "app/images/imagemagicksetup.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>


namespace {

// Paints in ARGB32 and converts afterwards, so a caller can ask for any format and leave the
// packing of bytes and lines to QImage. The padded RGB888 lines of scanlineRecords come from this
// conversion.
QImage filled(QSize size, QImage::Format format, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.convertToFormat(format);
}

// Calls load() on the handle before converting it, because the checks on single pixels need the
// decoded image and not just a reference to it.
QImage loadedImage(GraphicsImageItem* item)
{
    ResourceHandle handle = item->getImage();
    handle.load();
    return resourceToImage(handle);
}

// Keeps the order of the given list, which the tests depend on when they take first(), at(0) or
// at(1) as the image of a certain record. Items of other types are dropped, so an empty result
// means that no image arrived.
QList<GraphicsImageItem*> imagesOf(const QList<GraphicsItem*>& items)
{
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : items) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images.append(image);
    }
    return images;
}

// Picks the text items out of an item's children in the order childItems gives them. notesOf14
// relies on that order matching the order in which the notes were written.
QList<GraphicsTextItem*> notesOf(GraphicsItem* item)
{
    QList<GraphicsTextItem*> notes;
    for (GraphicsItem* child : item->childItems(false)) {
        if (auto* note = qobject_cast<GraphicsTextItem*>(child))
            notes.append(note);
    }
    return notes;
}

// Registers the error code on the first call and returns the same code after that. The static
// local makes the registration happen once even if several threads ask. The key "teststorefailure"
// is what storeFailures later looks for in the reported codes.
Error::Code storeFailure()
{
    static const Error::Code code = Error::_registerErrorMessage(
        "teststorefailure", TrString(QString(), QStringLiteral("The store failed on purpose.")));
    return code;
}

// The store, failing its n-th storeItem (1-based).
class FailingStore : public SceneSerializerSqlite
{
public:
    // In failAt(failAt) the outer name is the member and the inner one the parameter.
    FailingStore(LocalServer& server, int failAt) : SceneSerializerSqlite(server, nullptr), failAt(failAt) {}

    // Counts every call, whether it stores an image or a note, and passes all but the chosen one
    // on to the real store. The failing call returns before the base class is reached, so it
    // leaves no row in the database.
    Result<long long> storeItem(GraphicsItem* item, long long id) override
    {
        // Counting up before comparing makes failAt 1-based: with 3, two calls succeed and the
        // third fails. Testing for equality lets later calls succeed again, so a reader that went
        // on after the error would show up as too many stored rows.
        if (++calls == failAt)
            return Result<long long>(Error(storeFailure()));
        return SceneSerializerSqlite::storeItem(item, id);
    }

    // Atomic, so that the count stays right whichever thread the loader calls storeItem from.
    std::atomic<int> calls{0};
    const int failAt;
};

// Joins the codes of a whole list of errors into one flat list. One error can carry several codes,
// as storeFailures shows with "loaderr" and "teststorefailure", so the length of this list is not
// the number of errors.
QStringList errorCodes(const QList<Error>& errors)
{
    QStringList found;
    for (const Error& error : errors)
        found += codes(error);
    return found;
}

} // namespace

// Each test builds the bytes of a scene with OldestSceneWriter, puts them on disk with written(),
// and opens them through a LegacySceneFixture. It then compares what the load reported (errors,
// progress, finish signals), what reached the fixture's answerer, and often what the store holds
// after a flush. The functions ending in _data supply the rows for the test of the same name, and
// Qt Test runs that test once for each row.
class TestOldestSceneFiles : public QObject
{
    Q_OBJECT

private:
    // Holds the scene files, the linked pictures and the ImageMagick setup of the whole run. It is
    // removed with its contents when the test object is destroyed.
    QTemporaryDir dir;
    // Counted up for scene folders and also for the linked pictures of version15. It is not reset
    // between rows, so names made from it do not repeat within a run.
    int fileNumber = 0;

    // Gives each scene a folder of its own: the first call returns scene1/scene.mrb inside dir,
    // the second scene2/scene.mrb. The folder is created here, the file is left to the caller.
    QString newPath()
    {
        const QString folder = dir.filePath(QStringLiteral("scene%1").arg(++fileNumber));
        QDir().mkpath(folder);
        return folder + QStringLiteral("/scene.mrb");
    }

    // Returns the path of the new file, or an empty string if the bytes could not be written.
    QString written(const QByteArray& bytes)
    {
        const QString path = newPath();
        if (!writeAll(path, bytes))
            return QString();
        return path;
    }

    // Turns each item into "id:name" and keeps the order, so one comparison of lists checks ids,
    // names, order and number together. "1:rgb32" is the item with id 1 and the name rgb32.
    static QStringList names(const QList<GraphicsItem*>& items)
    {
        QStringList list;
        for (GraphicsItem* item : items)
            list.append(QStringLiteral("%1:%2").arg(item->getId()).arg(item->getName()));
        return list;
    }

private slots:
    // Qt Test runs this once before the other tests. The folder is checked first because
    // ImageMagick is set up inside it.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(initializeImageMagickIn(dir));
    }

    // Runs once after the last test and ends what initTestCase began.
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // ---- 1.2 and 1.3: raw scanlines --------------------------------------------------------

    void scanlineRecords_data()
    {
        // The expected items carry the place of their record as id, so a record that is passed
        // over leaves a gap: in "1:b" place 0 gave nothing and the next record still got 1. The
        // length of the progress list has a second use, as the default for the count written into
        // the header.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("progress");
        // The zero-sized record gives no item but still counts as a step, hence progress 1 and 2
        // for a single item.
        QTest::newRow("0 x 0, then RGB32") << "zeroThenRgb32" << "1.2" << QStringList{"1:rgb32"} << QList<int>{1, 2};
        QTest::newRow("RGB888, padded lines") << "rgb888" << "1.2" << QStringList{"0:rgb888"} << QList<int>{1};
        QTest::newRow("mono without colour table") << "mono" << "1.2" << QStringList{"0:mono"} << QList<int>{1};
        QTest::newRow("indexed without colour table") << "indexed" << "1.2" << QStringList{"0:indexed"}
                                                      << QList<int>{1};
        // The header announces 5 records and the file holds 2. The reading ends without an error,
        // and progress stops at 2.
        QTest::newRow("count above the records") << "countAbove" << "1.2" << QStringList{"0:a", "1:b"}
                                                 << QList<int>{1, 2};
        // A header that counts nothing leaves the records to say how many
        // there are; with no count there is no progress to give.
        QTest::newRow("count 0") << "countZero" << "1.2" << QStringList{"0:a", "1:b"} << QList<int>();
        // Forced open: the damaged record is passed over (opened plainly, the
        // file is refused as damaged; see damagedScanlineRecords).
        QTest::newRow("too few bytes for the size, forced") << "tooFewBytes" << "1.2" << QStringList{"1:b"}
                                                            << QList<int>{1, 2};
        // Opened plainly, unlike the row before it. The byte count of this record matches its size
        // and just the format is unknown, so the reader passes over it and goes on with the next
        // one.
        QTest::newRow("format 9999") << "format9999" << "1.2" << QStringList{"1:b"} << QList<int>{1, 2};
        // Opened plainly such a file is refused as damaged; forced open,
        // what came before the record stays.
        QTest::newRow("byte count -8 ends a forced reading") << "negativeBytes" << "1.2" << QStringList{"0:a"}
                                                        << QList<int>{1};
        QTest::newRow("1.3 crop polygon") << "crop" << "1.3" << QStringList{"0:cropped"} << QList<int>{1};
        // A record of 4 x 4 pixels with a byte count of 0. It too is passed over in a plain
        // opening and still takes a step of progress.
        QTest::newRow("1.3 record without bytes") << "noBytes" << "1.3" << QStringList{"1:b"} << QList<int>{1, 2};
    }

    // Builds one file for each row, named by the "file" column, loads it, and compares the result
    // first with the general expectations and then with the pixels that matter for that row.
    void scanlineRecords()
    {
        QFETCH(QString, file);
        QFETCH(QString, version);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, progress);

        const QImage red = filled(QSize(4, 3), QImage::Format_RGB32, Qt::red);
        const QImage blue = filled(QSize(2, 2), QImage::Format_RGB32, Qt::blue);
        // This number is also the next item id expected after the load. It is the larger of the
        // header's count and the number of records written: 5 for countAbove with its two records,
        // and 2 for countZero although that header says 0.
        qint32 count = qint32(progress.size());
        if (file == QLatin1String("countAbove"))
            count = 5;
        else if (file == QLatin1String("negativeBytes") || file == QLatin1String("countZero"))
            count = 2;
        const qint32 headerCount = file == QLatin1String("countZero") ? 0 : count;
        OldestSceneWriter writer(version, headerCount);
        writer.state();
        if (file == QLatin1String("zeroThenRgb32")) {
            // Writes just the fields of a record, without pixel data. The numbers after the name
            // are byte count, width, height and format, so this record announces 0 bytes for 0 x 0
            // pixels.
            writer.scanlineFields(QStringLiteral("empty"), 0, 0, 0, QImage::Format_RGB32);
            writer.scanlines(QStringLiteral("rgb32"), red, QPolygonF(), 0.5, QTransform::fromTranslate(7, 8));
        } else if (file == QLatin1String("rgb888")) {
            QImage image = filled(QSize(3, 2), QImage::Format_RGB888, Qt::green);
            // The last pixel of the second line gets its own colour to show up a wrong line
            // length. Its bytes are 12 + 6 = 18 to 20. A reader that took lines of 9 bytes would
            // look at 9 + 6 = 15 to 17, which is still the green of pixel (1, 1).
            image.setPixelColor(2, 1, QColor(10, 20, 30));
            // Confirms what the row is built on: 3 pixels of 3 bytes make 9, which QImage pads to
            // a multiple of 4. Without padding, the row would not test it.
            QCOMPARE(image.bytesPerLine(), qsizetype(12));
            writer.scanlines(QStringLiteral("rgb888"), image);
        } else if (file == QLatin1String("mono")) {
            // Ten pixels at one bit each need two bytes, so pixel 9 lies in the second byte of its
            // line. The file carries no colour table, and the checks below expect bit 0 to come
            // back black and bit 1 white.
            QImage image(QSize(10, 2), QImage::Format_Mono);
            image.fill(0);
            image.setPixel(9, 1, 1);
            writer.scanlines(QStringLiteral("mono"), image);
        } else if (file == QLatin1String("indexed")) {
            QImage image(QSize(3, 1), QImage::Format_Indexed8);
            // The colour table must have its 256 entries before the pixels are set, because
            // setPixel refuses an index beyond the table. The table is not written to the file, so
            // index 128 is expected to come back as the grey 128, 128, 128.
            image.setColorCount(256);
            image.setPixel(0, 0, 0);
            image.setPixel(1, 0, 128);
            image.setPixel(2, 0, 255);
            writer.scanlines(QStringLiteral("indexed"), image);
        } else if (file == QLatin1String("countAbove") || file == QLatin1String("countZero")) {
            writer.scanlines(QStringLiteral("a"), red);
            writer.scanlines(QStringLiteral("b"), blue);
        } else if (file == QLatin1String("tooFewBytes")) {
            // 1000 x 1000 pixels of RGB32 need 4,000,000 bytes, and the record announces 64. Those
            // 64 bytes do follow, so the next record starts where the byte count says and a forced
            // reading can find it.
            writer.scanlineFields(QStringLiteral("a"), 64, 1000, 1000, QImage::Format_RGB32);
            writer.raw(QByteArray(64, '\x7f'));
            writer.scanlines(QStringLiteral("b"), blue);
        } else if (file == QLatin1String("format9999")) {
            // 2 x 2 pixels of 4 bytes are the 16 bytes announced, which leaves the format as the
            // one wrong value.
            writer.scanlineFields(QStringLiteral("a"), 16, 2, 2, 9999);
            writer.raw(QByteArray(16, '\x7f'));
            writer.scanlines(QStringLiteral("b"), blue);
        } else if (file == QLatin1String("negativeBytes")) {
            writer.scanlines(QStringLiteral("a"), red);
            // With a negative byte count there is no telling where the next record would begin, so
            // the reading can keep the record before it but cannot go on.
            writer.scanlineFields(QStringLiteral("b"), -8, 2, 2, QImage::Format_RGB32);
            writer.raw(QByteArray(16, '\x7f'));
        } else if (file == QLatin1String("crop")) {
            // The rectangle lies inside the 4 x 3 image, so bounds of (1, 1, 2, 1) below can come
            // from the polygon and not from the whole image.
            writer.scanlines(QStringLiteral("cropped"), red, QPolygonF(QRectF(1, 1, 2, 1)));
        } else if (file == QLatin1String("noBytes")) {
            writer.scanlineFields(QStringLiteral("a"), 0, 4, 4, QImage::Format_RGB32);
            writer.scanlines(QStringLiteral("b"), blue);
        }
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        const bool forced = file == QLatin1String("negativeBytes") || file == QLatin1String("tooFewBytes");
        const SceneFileFixture::Run run =
            fixture.load(path, forced ? SaveFileLoader::Recover : SaveFileLoader::LoadOptions());
        // The forced rows must end without an error too: damage that a recovery passes over, or
        // stops at, is not reported as a failure.
        QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(names(fixture.answerer.items), items);
        QCOMPARE(run.progress, progress);
        // The ids the header asked for are taken first.
        QCOMPARE(fixture.ranges.first(), qMakePair(0, int(headerCount)));
        QCOMPARE(fixture.answerer.sceneClears, 1);
        QCOMPARE(fixture.answerer.states.size(), 1);
        // Expects an id beyond both the places the header announced and those the records used, so
        // that new items cannot collide with loaded ones.
        QCOMPARE(fixture.answerer.states.first().nextItemId, int(count));

        const QList<GraphicsImageItem*> images = imagesOf(fixture.answerer.items);
        // Must come before the calls to images.first() below, which may not be made on an empty
        // list.
        QVERIFY(!images.isEmpty());
        for (GraphicsImageItem* image : images)
            QVERIFY(image->hasImage());
        // The image's top-left corner at the item's origin, as these
        // versions drew it; without a crop polygon the whole image shows.
        for (GraphicsImageItem* image : images)
            QVERIFY(image->getImageTransform().isIdentity());
        const QImage first = loadedImage(images.first());
        if (file == QLatin1String("zeroThenRgb32")) {
            QCOMPARE(images.first()->getItemOpacity(), 0.5f);
            QCOMPARE(images.first()->transform(), QTransform::fromTranslate(7, 8));
            QCOMPARE(first.size(), QSize(4, 3));
            QCOMPARE(first.pixelColor(3, 2), QColor(Qt::red));
            // The bounding rectangle is in the item's own coordinates, so the shift by (7, 8) does
            // not appear in it.
            QCOMPARE(images.first()->boundingRect(), QRectF(0, 0, 4, 3));
        } else if (file == QLatin1String("rgb888")) {
            QCOMPARE(first.pixelColor(2, 1), QColor(10, 20, 30));
            QCOMPARE(first.pixelColor(0, 0), QColor(Qt::green));
        } else if (file == QLatin1String("mono")) {
            QCOMPARE(first.pixelColor(0, 0), QColor(Qt::black));
            QCOMPARE(first.pixelColor(9, 1), QColor(Qt::white));
        } else if (file == QLatin1String("indexed")) {
            QCOMPARE(first.pixelColor(1, 0), QColor(128, 128, 128));
            QCOMPARE(first.pixelColor(2, 0), QColor(Qt::white));
        } else if (file == QLatin1String("crop")) {
            QCOMPARE(images.first()->getImageBounds().boundingRect(), QRectF(1, 1, 2, 1));
        }
        // The reader opens the database by its path, so what the store still holds back has to be
        // written out first.
        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        // Records that were passed over must leave no row behind, so the table holds as many rows
        // as there are expected items.
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), int(items.size()));
    }

    void damagedNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("damage");
        // A damaged note ends the reading after its image, as a note cut
        // short does.
        QTest::addColumn<int>("images");
        // The first record of each file is good and the second is damaged, so 1 means that just
        // the first image came through. The two note rows expect 2, because the damaged note comes
        // after the image of its own record.
        QTest::newRow("1.2: NaN opacity") << "1.2" << "opacity" << 1;
        QTest::newRow("1.2: opacity 7") << "1.2" << "opacity7" << 1;
        QTest::newRow("1.2: transform at infinity") << "1.2" << "transform" << 1;
        QTest::newRow("1.3: crop corner NaN") << "1.3" << "crop" << 1;
        QTest::newRow("1.4: note transform NaN") << "1.4" << "note" << 2;
        QTest::newRow("1.5: depth NaN") << "1.5" << "depth" << 1;
        QTest::newRow("1.5: note transform NaN") << "1.5" << "note" << 2;
    }

    // A record with a number that is no number, or beyond any canvas, ends
    // the reading as any damaged record does: a forced open keeps what came
    // before it, and nothing of it reaches the scene.
    void damagedNumbers()
    {
        QFETCH(QString, version);
        QFETCH(QString, damage);
        QFETCH(int, images);
        const double nan = std::nan("");
        // An identity matrix in which the horizontal shift alone is NaN, so a single bad number
        // among good ones has to be noticed.
        const QTransform nanTransform(1, 0, 0, 1, nan, 0);
        const QImage red = filled(QSize(4, 3), QImage::Format_RGB32, Qt::red);
        const QByteArray png = pngBytes(QSize(8, 6), Qt::red);
        OldestSceneWriter writer(version, 2);
        if (version == QLatin1String("1.5")) {
            writer.state(30);
            // In 1.5 the image data stands in sections that carry an id, apart from the records.
            // Both sections are sound here, and the damage sits in the second record alone.
            writer.section(5, png);
            writer.section(9, pngBytes(QSize(4, 4), Qt::blue));
            writer.record15(5);
            if (damage == QLatin1String("depth"))
                writer.record15(9, QString(), {}, nan);
            else
                writer.record15(9, QString(), {OldNote{QStringLiteral("n"), nanTransform}});
        } else if (version == QLatin1String("1.4")) {
            writer.state();
            writer.pngRecord(QStringLiteral("a"), png);
            // The image and its other fields are good and the NaN is in the note's transform, so
            // this image still counts among the two expected.
            writer.pngRecord(QStringLiteral("b"), png, {OldNote{QStringLiteral("n"), nanTransform}}, 1);
        } else {
            // Shared by 1.2 and 1.3. Damage other than opacity or transform falls to the last
            // branch, which is the crop corner of 1.3, the version with a crop polygon.
            writer.state();
            writer.scanlines(QStringLiteral("a"), red);
            if (damage == QLatin1String("opacity"))
                writer.scanlines(QStringLiteral("b"), red, QPolygonF(), nan);
            else if (damage == QLatin1String("opacity7"))
                writer.scanlines(QStringLiteral("b"), red, QPolygonF(), 7);
            else if (damage == QLatin1String("transform"))
                writer.scanlines(QStringLiteral("b"), red, QPolygonF(), 1,
                                 QTransform::fromTranslate(std::numeric_limits<double>::infinity(), 0));
            else
                writer.scanlines(QStringLiteral("b"), red, QPolygonF({QPointF(0, 0), QPointF(nan, 1), QPointF(2, 2)}));
        }
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        // The result of the run is not looked at. What counts here is which items reached the
        // answerer.
        fixture.load(path, SaveFileLoader::Recover);
        // The damaged record's image or note is not among the items.
        const QList<GraphicsImageItem*> loaded = imagesOf(fixture.answerer.items);
        QCOMPARE(loaded.size(), images);
        for (GraphicsItem* item : std::as_const(fixture.answerer.items)) {
            // Notes belong under their image, so a text item in this list would be one that came
            // loose from a damaged record.
            QVERIFY(!qobject_cast<GraphicsTextItem*>(item));
            QVERIFY(std::isfinite(item->transform().dx()));
        }
        for (GraphicsImageItem* image : loaded) {
            QVERIFY(std::isfinite(image->getImageBounds().boundingRect().width()));
            // The good records were written without an opacity of their own. A value other than 1
            // would mean that the damaged record's opacity had got through.
            QCOMPARE(image->getItemOpacity(), 1.0f);
        }
    }

    // ---- 1.4: PNG records with notes ----------------------------------------------------------

    // The notes stay attached, are stored, and survive a save and a new load.
    void notesOf14()
    {
        OldestSceneWriter writer(QStringLiteral("1.4"), 2);
        // Writes the single value 0 in place of a scene state, which the check on the answerer's
        // states below refers to.
        writer.state(0);
        const OldNote plain{QStringLiteral("old default"), QTransform::fromTranslate(5, 6)};
        const OldNote coloured{QStringLiteral("own colours"), QTransform(), QColor(200, 10, 10),
                               QColor(10, 200, 10, 120)};
        // The 77 here and the 3 of the second record are ids stored in the file. They differ from
        // the places 0 and 1 on purpose, to show which of the two the loader uses.
        writer.pngRecord(QStringLiteral("first"), pngBytes(QSize(8, 6), Qt::red), {plain, coloured}, 77,
                         QPolygonF(QRectF(0, 0, 4, 3)), QStringLiteral("/pictures/first.png"));
        writer.pngRecord(QStringLiteral("second"), pngBytes(QSize(5, 5), Qt::blue), {}, 3);
        const QString path = written(writer.finish());

        // Declared outside the block below, because the file is written by the first fixture and
        // read by the second. The block ends the first fixture, with its store, before the second
        // is made.
        const QString saved = newPath();
        {
            LegacySceneFixture fixture;
            const SceneFileFixture::Run run = fixture.load(path);
            QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
            QCOMPARE(run.progress, (QList<int>{1, 2}));
            // A state that is the single value 0 is no state.
            QVERIFY(fixture.answerer.states.isEmpty());
            // Ids are the records' places, whatever the record says.
            QCOMPARE(names(fixture.answerer.items), (QStringList{"0:first", "1:second"}));
            auto* first = qobject_cast<GraphicsImageItem*>(fixture.answerer.items.first());
            QVERIFY(first->hasImage());
            QCOMPARE(first->getImageSize(), QSize(8, 6));
            QCOMPARE(first->transform(), QTransform::fromTranslate(3, 4));
            QCOMPARE(first->getImageBounds().boundingRect(), QRectF(0, 0, 4, 3));
            QVERIFY(first->getImageTransform().isIdentity());
            QCOMPARE(first->getSource(), QStringLiteral("/pictures/first.png"));

            const QList<GraphicsTextItem*> notes = notesOf(first);
            QCOMPARE(notes.size(), 2);
            QCOMPARE(notes.at(0)->plainText(), plain.text);
            QCOMPARE(notes.at(0)->transform(), plain.transform);
            // An invalid QColor stands for a colour the note does not set itself, and this has to
            // stay distinct from a real colour.
            QCOMPARE(notes.at(0)->getBackgroundColor(), QColor());
            QCOMPARE(notes.at(0)->getLegacyTextBaseColor(), QColor());
            QCOMPARE(notes.at(1)->getBackgroundColor(), coloured.background);
            QCOMPARE(notes.at(1)->getLegacyTextBaseColor(), coloured.textColor);
            for (GraphicsTextItem* note : notes) {
                QCOMPARE(note->getNoteStyle(), GraphicsTextItem::Compact);
                QVERIFY(note->text().contains(QLatin1String("font-size:12px")));
                // Ids 0 and 1 belong to the two records, so the notes must have been given ids
                // after them.
                QVERIFY(note->getId() > 1);
            }

            QVERIFY(fixture.store->flush(true).isSuccess());
            {
                DatabaseReader reader(fixture.store->getFilePath());
                // Two images and two notes. The second query joins the notes with their item rows
                // and counts those whose parent is 0, the first record.
                QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), 4);
                QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items_notes n JOIN items i ON i.id = "
                                                     "n.id WHERE i.parent = 0"))
                             .toInt(),
                         2);
            }
            // The old file brought no scene state, so the save is given one made here.
            SceneStateData state;
            state.nextItemId = 10;
            state.sceneRect = QRectF(0, 0, 100, 100);
            QVERIFY(fixture.save(saved, QString(), state).errors.isEmpty());
        }
        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(saved);
        QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
        DatabaseReader reader(fixture.store->getFilePath());
        // After the save and the second load both notes must still name item 0 as their parent.
        QCOMPARE(reader.column(QStringLiteral("SELECT i.parent FROM items_notes n JOIN items i ON i.id = n.id")),
                 (QStringList{"0", "0"}));
    }

    // ---- 1.5: sections through the index ----------------------------------------------------

    void version15_data()
    {
        // hasImage lists, item by item, whether a picture was found, and imageRows counts the
        // images in the store. A reference to an earlier section shares its image, so two items
        // with pictures need one row.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<bool>>("hasImage");
        QTest::addColumn<int>("imageRows");
        QTest::newRow("reference to an earlier image") << "earlier" << QList<bool>{true, true} << 1;
        // An item whose reference points further down the file stays without a picture, although
        // the image it names does get loaded for the second item.
        QTest::newRow("reference to a later image") << "later" << QList<bool>{false, true} << 1;
        QTest::newRow("reference to no item") << "nowhere" << QList<bool>{true, false} << 1;
        QTest::newRow("linked image, present") << "linked" << QList<bool>{true, true} << 2;
        // Two rows although one item has no picture: the missing link keeps a row of its own in
        // the images table.
        QTest::newRow("linked image, missing") << "linkedMissing" << QList<bool>{true, false} << 2;
        QTest::newRow("no save folder") << "noFolder" << QList<bool>{true, true} << 2;
    }

    // Writes two items with the ids 5 and 9 and varies where item 9, or in one row item 5, gets
    // its picture from. The expectations on ids, progress, depth and notes are the same for every
    // row.
    void version15()
    {
        QFETCH(QString, file);
        QFETCH(QList<bool>, hasImage);
        QFETCH(int, imageRows);

        const QByteArray red = pngBytes(QSize(8, 6), Qt::red);
        const QString linked = dir.filePath(QStringLiteral("linked%1.png").arg(++fileNumber));
        QVERIFY(writeAll(linked, pngBytes(QSize(3, 3), Qt::green)));
        OldestSceneWriter writer(QStringLiteral("1.5"), 2);
        writer.state(30);
        QString secondSource;
        if (file == QLatin1String("earlier")) {
            writer.section(5, red);
            // Item 9 has no image data of its own and names the section of item 5 instead.
            writer.reference(9, 5);
        } else if (file == QLatin1String("later")) {
            writer.reference(5, 9);
            writer.section(9, red);
        } else if (file == QLatin1String("nowhere")) {
            writer.section(5, red);
            // No section in the file has the id 99, so the reference leads nowhere. The load must
            // still end without errors, with item 9 present but without a picture.
            writer.reference(9, 99);
        } else if (file.startsWith(QLatin1String("linked"))) {
            writer.section(5, red);
            // A reference to -1 marks a picture that lies outside the scene file. Where it lies is
            // told by the source path written in the record further down.
            writer.reference(9, -1);
            secondSource = file == QLatin1String("linked") ? linked : dir.filePath(QStringLiteral("gone.png"));
        } else if (file == QLatin1String("noFolder")) {
            writer.section(5, red);
            writer.section(9, pngBytes(QSize(4, 4), Qt::blue));
        }
        // The last argument is the depth. Item 5 gets 2 and item 9 gets 1, so the depth order runs
        // against the order in the file and the two cannot be mixed up in the checks.
        writer.record15(5, QString(), {OldNote{QStringLiteral("note")}}, 2);
        writer.record15(9, secondSource, {}, 1);
        const QString path = written(writer.finish(file != QLatin1String("noFolder")));

        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        // A 1.5 file is gone through twice, first the sections and then the records, so two images
        // give 2 + 2 = 4 steps. That is why the range ends at 4 though the header counts 2.
        QCOMPARE(fixture.ranges.first(), qMakePair(0, 4));
        QCOMPARE(run.progress, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(fixture.answerer.states.size(), 1);
        // Here the ids come from the file, unlike in 1.2 to 1.4, where the place of the record
        // decides.
        QCOMPARE(names(fixture.answerer.items), (QStringList{"5:image5", "9:image9"}));
        const QList<GraphicsImageItem*> images = imagesOf(fixture.answerer.items);
        QList<bool> found;
        for (GraphicsImageItem* image : images)
            found.append(image->hasImage());
        QCOMPARE(found, hasImage);
        QCOMPARE(notesOf(images.first()).size(), 1);
        // The record's z values ordered the items, then became 1, 2, ...
        QCOMPARE(images.at(1)->zValue(), 1.0);
        QCOMPARE(images.at(0)->zValue(), 2.0);
        // Images of 1.5 carry an offset, which arrives as the image's own transform and leaves the
        // item's transform alone. In the older versions this transform is the identity.
        QCOMPARE(images.first()->getImageTransform(), QTransform::fromTranslate(-1, -2));
        // Both items must point to the very same stored image, not to two equal copies.
        if (file == QLatin1String("earlier"))
            QCOMPARE(images.at(0)->getImage().getResourceId(), images.at(1)->getImage().getResourceId());
        if (file == QLatin1String("linkedMissing")) {
            // The link is kept, so that it can be mended.
            QCOMPARE(images.at(1)->getSource(), dir.filePath(QStringLiteral("gone.png")));
        }
        QCOMPARE(fixture.store->getLastSavePath().value(),
                 file == QLatin1String("noFolder") ? QString() : QStringLiteral("/old/folder"));

        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        // Two images and the one note of item 5.
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), 3);
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM images")).toInt(), imageRows);
    }

    // ---- failures ---------------------------------------------------------------------------

    void storeFailures_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("stored");
        // Records of this file have no notes, so calls and records run in step: the third call
        // fails, and two items were stored and reported before it.
        QTest::newRow("1.2, third record") << "1.2" << 3 << 2 << 2;
        // The calls run image, note, image, note, so the fourth is the second record's note. Three
        // rows are stored by then, but one item is reported, because the second record did not get
        // through whole.
        QTest::newRow("1.4, note of the second record") << "1.4" << 4 << 1 << 3;
        // The calls come in the same order as in 1.4 and again three rows are stored. Here no item
        // is reported, not even the first image, whose note was stored as well.
        QTest::newRow("1.5, first note of the second image") << "1.5" << 4 << 0 << 3;
    }

    // Loads three good records into a store that fails at a chosen call, and checks that the
    // failure is reported once, that the load still finishes, and how far it had got.
    void storeFailures()
    {
        QFETCH(QString, version);
        QFETCH(int, failAt);
        QFETCH(int, reported);
        QFETCH(int, stored);

        const QList<OldNote> note{OldNote{QStringLiteral("n")}};
        OldestSceneWriter writer(version, 3);
        writer.state();
        if (version == QLatin1String("1.2")) {
            for (int i = 0; i < 3; ++i)
                writer.scanlines(QStringLiteral("r%1").arg(i), filled(QSize(2, 2), QImage::Format_RGB32, Qt::red));
        } else if (version == QLatin1String("1.4")) {
            for (int i = 0; i < 3; ++i)
                writer.pngRecord(QStringLiteral("r%1").arg(i), pngBytes(QSize(2, 2), Qt::red), note);
        } else {
            // The id goes into the colour, giving red values of 0, 50 and 100, so the three PNGs
            // differ and each item has an image of its own.
            for (qint32 id = 0; id < 3; ++id)
                writer.section(id, pngBytes(QSize(2, 2), QColor(id * 50, 0, 0)));
            for (qint32 id = 0; id < 3; ++id)
                writer.record15(id, QString(), note, id);
        }
        const QString path = written(writer.finish());

        // The fixture owns the server a store needs, so it is given a function that builds the
        // store instead of a finished one.
        LegacySceneFixture fixture([failAt](LocalServer& server) {
            return std::make_unique<FailingStore>(server, failAt);
        });
        const SceneFileFixture::Run run = fixture.load(path);
        QCOMPARE(run.errors.size(), 1);
        // The store's own code has to survive behind the general "loaderr", so that the cause can
        // still be told from the report.
        QCOMPARE(codes(run.errors.first()), (QStringList{"loaderr", "teststorefailure"}));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(fixture.answerer.items.size(), reported);
        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), stored);
    }

    void cancel15_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<int>("stored");
        QTest::newRow("first pass") << 1 << 0;
        // Three images take the values 1 to 3 in the first pass and 4 to 6 in the second, so 5
        // belongs to the second image of the second pass. By then the first image and its note are
        // stored, which makes 2 rows.
        QTest::newRow("second pass, second image") << 5 << 2;
    }

    // Cancels the job from within its own progress signal and checks that it stops at that very
    // step, ends as canceled and not as failed, and hands over no items.
    void cancel15()
    {
        QFETCH(int, cancelAt);
        QFETCH(int, stored);
        OldestSceneWriter writer(QStringLiteral("1.5"), 3);
        writer.state();
        for (qint32 id = 0; id < 3; ++id)
            writer.section(id, pngBytes(QSize(2, 2), QColor(id * 50, 0, 0)));
        for (qint32 id = 0; id < 3; ++id)
            writer.record15(id, QString(), {OldNote{QStringLiteral("n")}}, id);
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        // The direct connection runs the lambda inside the emit, in the thread that reports the
        // progress, so the job is canceled before the reader takes its next step. With a queued
        // call the reader could have moved on, and the value reached would vary.
        QObject::connect(fixture.loader.get(), &BaseLoader::progressChanged, fixture.loader.get(),
                         [cancelAt](int value, LoadJob* job) {
                             if (value == cancelAt)
                                 job->cancel();
                         }, Qt::DirectConnection);
        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY(run.canceled);
        QVERIFY(run.errors.isEmpty());
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        // No further progress may be reported once the job is canceled.
        QCOMPARE(run.progress.last(), cancelAt);
        QVERIFY(fixture.answerer.items.isEmpty());
        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        // Rows stored before the cancel stay in the database although no item reached the scene.
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), stored);
    }

    // "Try to recover" reads these versions with their own readers, which
    // keep what they can read; it does not scan them for images.
    void recoverUsesOwnReader_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("options");
        const int recover = int(SaveFileLoader::Recover);
        // The options go through the table as int and are turned back into LoadOptions for the
        // call. This value adds SkipHeader to Recover.
        const int bruteForce = int(SaveFileLoader::Recover | SaveFileLoader::SkipHeader);
        for (const char* version : {"1.2", "1.4", "1.5"}) {
            QTest::addRow("%s, recover", version) << QString::fromLatin1(version) << recover;
            QTest::addRow("%s, brute force", version) << QString::fromLatin1(version) << bruteForce;
        }
    }

    // Writes one good record in the layout of each version. The expected id and name, 0 and
    // image0, are the ones written for it, so they show that the record itself was read.
    void recoverUsesOwnReader()
    {
        QFETCH(QString, version);
        QFETCH(int, options);
        OldestSceneWriter writer(version, 1);
        writer.state();
        if (version == QLatin1String("1.2")) {
            writer.scanlines(QStringLiteral("image0"), filled(QSize(2, 2), QImage::Format_RGB32, Qt::red));
        } else if (version == QLatin1String("1.4")) {
            writer.pngRecord(QStringLiteral("image0"), pngBytes(QSize(2, 2), Qt::red));
        } else {
            writer.section(0, pngBytes(QSize(2, 2), Qt::red));
            writer.record15(0);
        }
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
        QCOMPARE(names(fixture.answerer.items), QStringList{"0:image0"});
        QVERIFY(fixture.partialItems.isEmpty());
    }

    // A record whose width, height and format need more bytes than it holds
    // is damaged: the open fails and the scene open before it stays.
    void damagedScanlineRecords_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("first");
        // 1000 x 1000 pixels of 4 bytes need 4,000,000 bytes. The last column says whether the
        // damaged record comes before or after the good one.
        QTest::newRow("1.2, 1000 x 1000 in 64 bytes") << "1.2" << 1000 << true;
        QTest::newRow("1.3, 1000 x 1000 in 64 bytes") << "1.3" << 1000 << true;
        QTest::newRow("1.2, 4000 x 1000 after a good record") << "1.2" << 4000 << false;
        // The smallest mismatch of the table: 5 x 1000 x 4 = 20,000 bytes against 64. A width that
        // looks harmless must be checked as well.
        QTest::newRow("1.2, 5 x 1000 in 64 bytes") << "1.2" << 5 << true;
        // Sides beyond any image of those versions need more bytes too.
        QTest::newRow("1.2, 100000 x 1000 in 64 bytes") << "1.2" << 100000 << true;
        // One line alone would need 0x7FFFFFFF x 4 = 8,589,934,588 bytes. In 32-bit arithmetic
        // this wraps to -4, which would pass for less than 64, so the sum has to be done in wider
        // numbers.
        QTest::newRow("1.3, 2^31 - 1 x 1000 after a good record") << "1.3" << 0x7FFFFFFF << false;
    }

    // Puts one damaged and one good record into each file, in either order, and expects the whole
    // opening to be refused in both cases.
    void damagedScanlineRecords()
    {
        QFETCH(QString, version);
        QFETCH(int, width);
        QFETCH(bool, first);
        const QImage blue = filled(QSize(2, 2), QImage::Format_RGB32, Qt::blue);
        OldestSceneWriter writer(version, 2);
        writer.state();
        if (!first)
            writer.scanlines(QStringLiteral("b"), blue);
        writer.scanlineFields(QStringLiteral("a"), 64, width, 1000, QImage::Format_RGB32);
        writer.raw(QByteArray(64, '\x7f'));
        if (first)
            writer.scanlines(QStringLiteral("b"), blue);
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions());
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(errorCodes(run.errors).value(0), QStringLiteral("loadcorrupt"));
        QVERIFY(fixture.answerer.items.isEmpty());
        // The scene may be cleared once it is known that the file can be used, and not before.
        // This also holds for the rows whose first record was good.
        QCOMPARE(fixture.answerer.sceneClears, 0);
    }

    // A file that announces images and gives none is damaged: opened
    // plainly or forced, the open fails and the scene open before it stays.
    // Among good records, a record of no known pixel format or without bytes
    // is passed over (scanlineRecords).
    void filesGivingNoImage_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("forced");
        for (const char* version : {"1.2", "1.3"}) {
            const QString v = QString::fromLatin1(version);
            // addRow formats its text like printf, so a percent sign in the row's name is written
            // twice.
            QTest::addRow("%s cut to 10 %%", version) << v << "cut10" << false;
            QTest::addRow("%s cut to 30 %%", version) << v << "cut30" << false;
            QTest::addRow("%s cut to 30 %%, forced", version) << v << "cut30" << true;
            QTest::addRow("%s pixel format 9999 only", version) << v << "format9999" << false;
            QTest::addRow("%s pixel format 9999 only, forced", version) << v << "format9999" << true;
            QTest::addRow("%s invalid pixel format only", version) << v << "format0" << false;
            QTest::addRow("%s 100000 x 100000 in 64 bytes only", version) << v << "huge" << false;
            // 30000 x 30000 x 4 is 3,600,000,000 bytes, more than a signed 32-bit number can hold,
            // while the record announces none.
            QTest::addRow("%s 30000 x 30000 without bytes only", version) << v << "hugeNoBytes" << false;
            QTest::addRow("%s only zero-sized images", version) << v << "zeroSize" << false;
        }
        // Outside the loop, because sections without records can occur in 1.5 alone among these
        // versions.
        QTest::newRow("1.5 image section without a record") << "1.5" << "noRecords" << false;
    }

    // Builds files that are cut short or hold nothing usable, and expects the same two error codes
    // for each, with no items, no scene state and the open scene left alone.
    void filesGivingNoImage()
    {
        QFETCH(QString, version);
        QFETCH(QString, damage);
        QFETCH(bool, forced);
        // Small enough that 10 % of the file end inside the scene state and
        // 30 % inside the first record's fields.
        const QImage red = filled(QSize(4, 4), QImage::Format_RGB32, Qt::red);
        // Matches the number of records written below, which is two for the cut files and for
        // zeroSize. A wrong count is therefore not what makes these files fail.
        const qint32 count = damage.startsWith(QLatin1String("cut")) || damage == QLatin1String("zeroSize") ? 2 : 1;
        OldestSceneWriter writer(version, count);
        writer.state();
        if (damage.startsWith(QLatin1String("cut"))) {
            writer.scanlines(QStringLiteral("a"), red);
            writer.scanlines(QStringLiteral("b"), red);
        } else if (damage == QLatin1String("format9999") || damage == QLatin1String("format0")) {
            // 0 is QImage::Format_Invalid and 9999 is no format at all. The 16 bytes fit 2 x 2
            // pixels, so the format is the one reason to pass over the record.
            writer.scanlineFields(QStringLiteral("a"), 16, 2, 2, damage == QLatin1String("format0") ? 0 : 9999);
            writer.raw(QByteArray(16, '\x7f'));
        } else if (damage == QLatin1String("huge")) {
            writer.scanlineFields(QStringLiteral("a"), 64, 100000, 100000, QImage::Format_RGB32);
            writer.raw(QByteArray(64, '\x7f'));
        } else if (damage == QLatin1String("hugeNoBytes")) {
            writer.scanlineFields(QStringLiteral("a"), 0, 30000, 30000, QImage::Format_RGB32);
        } else if (damage == QLatin1String("zeroSize")) {
            writer.scanlineFields(QStringLiteral("a"), 0, 0, 0, QImage::Format_RGB32);
            // One side of 0 is enough to make an image empty, even with a height of 4.
            writer.scanlineFields(QStringLiteral("b"), 0, 0, 4, QImage::Format_RGB32);
        } else if (damage == QLatin1String("noRecords")) {
            // The image data is sound, but no record makes an item of it, so nothing could be
            // shown.
            writer.section(0, pngBytes(QSize(2, 2), Qt::red));
        }
        QByteArray bytes = writer.finish(damage != QLatin1String("noRecords"));
        // The cut is made on the finished bytes, so everything before it is exactly as in a whole
        // file.
        if (damage == QLatin1String("cut10"))
            bytes.truncate(bytes.size() / 10);
        else if (damage == QLatin1String("cut30"))
            bytes.truncate(bytes.size() * 3 / 10);
        const QString path = written(bytes);

        LegacySceneFixture fixture;
        const SceneFileFixture::Run run =
            fixture.load(path, forced ? SaveFileLoader::Recover : SaveFileLoader::LoadOptions());
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(errorCodes(run.errors),
                 QStringList({QStringLiteral("loadcorrupt"), QStringLiteral("loadgenericdetails")}));
        QVERIFY(fixture.answerer.items.isEmpty());
        QCOMPARE(fixture.answerer.sceneClears, 0);
        QVERIFY(fixture.answerer.states.isEmpty());
        // Opened plainly, the workflow is asked whether to try a recovery;
        // a recovery that found nothing asks no more.
        QCOMPARE(fixture.answerer.asked.count(QStringLiteral("brokenLegacy")), forced ? 0 : 1);
    }

    // A 1.4 record's PNG has no length: the reader decodes it to find its
    // end. One whose text chunk claims 2^31 - 1 bytes is refused before the
    // decoder allocates them: plainly opened, the file is damaged; forced,
    // what came before it stays.
    void longChunkInPngRecord_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("items");
        QTest::newRow("opened") << 0 << 0;
        QTest::newRow("recovered") << int(SaveFileLoader::Recover) << 1;
    }

    // Loads a good record followed by one with the oversized chunk, and watches the largest single
    // allocation as well as the items.
    void longChunkInPngRecord()
    {
        QFETCH(int, options);
        QFETCH(int, items);
        OldestSceneWriter writer(QStringLiteral("1.4"), 2);
        writer.state();
        writer.pngRecord(QStringLiteral("image0"), pngBytes(QSize(2, 2), Qt::red));
        // The chunk holds 9 bytes, "Comment", a zero and "x", but claims 0x7FFFFFFF.
        // QByteArrayLiteral keeps the zero byte, where a plain C string would end.
        writer.pngRecord(QStringLiteral("image1"),
                         testhostilepng::pixelWithChunk("tEXt", QByteArrayLiteral("Comment\0x"), 0x7FFFFFFF));
        const QString path = written(writer.finish());

        LegacySceneFixture fixture;
        // Reset right before the load, so that memory used for building the file does not count.
        testallocations::reset();
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        // The limit is 256 MiB, or 268,435,456 bytes: about an eighth of what the chunk claims, so
        // an allocation of the claimed size cannot stay below it.
        QVERIFY2(testallocations::largestAllocation() < (std::size_t(256) << 20),
                 qPrintable(QString::number(testallocations::largestAllocation())));
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(fixture.answerer.items.size(), items);
        if (items == 0)
            QCOMPARE(errorCodes(run.errors).value(0), QStringLiteral("loadcorrupt"));
    }

    // ---- hostile files ------------------------------------------------------------------------

    // Each file is opened in a child process whose address space leaves room
    // for the file and its items, not for what a hostile count or length
    // announces. The child also checks how many items came through.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("items");
        QTest::newRow("100000 x 100000 pixels in 64 bytes") << "hugeSize" << 1;
        QTest::newRow("byte count 0x7FFFFFF0") << "hugeByteCount" << 1;
        QTest::newRow("byte count -8") << "negativeByteCount" << 1;
        QTest::newRow("byte count too small for the size") << "tooFewBytes" << 1;
        QTest::newRow("format 9999") << "format9999" << 1;
        QTest::newRow("count 2^31 - 1 over one record") << "hugeCount" << 1;
        QTest::newRow("count 32767 over one record") << "count32767" << 1;
        // The count 0x7FFFFFF0 is 2,147,483,632 points. At 16 bytes for two doubles they would
        // take about 34 GB.
        QTest::newRow("crop polygon of 2^31 - 16 points") << "hugePolygon" << 1;
        QTest::newRow("name length 0x7FFFFFFE") << "hugeName" << 1;
        // Two items, because the second image stands before its note count and has been read by
        // the time the count turns out to be false.
        QTest::newRow("note count 2^31 - 1 without notes") << "hugeNoteCount" << 2;
        // The good record after the damaged one is not reached: without a readable PNG there is no
        // way to find where its record ends.
        QTest::newRow("1.4 image that is no PNG, then a good record") << "noPng" << 1;
        QTest::newRow("1.5 count 3 over one record") << "count3" << 1;
        QTest::newRow("1.5 note count 2^31 - 1 without notes") << "hugeNoteCount15" << 1;
    }

    // Writes the file here and leaves the loading to a child process, so that running out of
    // memory ends the child and not the whole test run.
    void hostileFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, items);

        const QImage good = filled(QSize(2, 2), QImage::Format_RGB32, Qt::red);
        QString version = QStringLiteral("1.2");
        if (file == QLatin1String("hugePolygon"))
            version = QStringLiteral("1.3");
        else if (file == QLatin1String("hugeNoteCount") || file == QLatin1String("noPng"))
            version = QStringLiteral("1.4");
        else if (file == QLatin1String("count3") || file == QLatin1String("hugeNoteCount15"))
            version = QStringLiteral("1.5");
        // Fits most of the files below, which hold two records. The branches set another count
        // where the count itself is under test, or where more or fewer records or sections follow.
        qint32 count = 2;
        if (file == QLatin1String("hugeCount"))
            count = 0x7FFFFFFF;
        else if (file == QLatin1String("count32767"))
            count = 32767;
        else if (file == QLatin1String("count3") || file == QLatin1String("noPng"))
            count = 3;
        else if (file == QLatin1String("hugeNoteCount15"))
            count = 1;
        OldestSceneWriter writer(version, count);
        writer.state();

        if (file == QLatin1String("hugeSize")) {
            writer.scanlines(QStringLiteral("good"), good);
            writer.scanlineFields(QStringLiteral("huge"), 64, 100000, 100000, QImage::Format_RGB32);
            writer.raw(QByteArray(64, '\x7f'));
        } else if (file == QLatin1String("hugeByteCount") || file == QLatin1String("negativeByteCount")) {
            writer.scanlines(QStringLiteral("good"), good);
            writer.scanlineFields(QStringLiteral("bad"), file == QLatin1String("hugeByteCount") ? 0x7FFFFFF0 : -8,
                                  2, 2, QImage::Format_RGB32);
            writer.raw(QByteArray(64, '\x7f'));
        } else if (file == QLatin1String("tooFewBytes")) {
            // The damaged record comes first here: 4000 x 4000 x 4 = 64,000,000 bytes against 64.
            // The one expected item is the good record after it, so the reader has to pass over
            // the damage and go on.
            writer.scanlineFields(QStringLiteral("bad"), 64, 4000, 4000, QImage::Format_RGB32);
            writer.raw(QByteArray(64, '\x7f'));
            writer.scanlines(QStringLiteral("good"), good);
        } else if (file == QLatin1String("format9999")) {
            writer.scanlineFields(QStringLiteral("bad"), 16, 2, 2, 9999);
            writer.raw(QByteArray(16, '\x7f'));
            writer.scanlines(QStringLiteral("good"), good);
        } else if (file == QLatin1String("hugeCount") || file == QLatin1String("count32767")) {
            writer.scanlines(QStringLiteral("good"), good);
        } else if (file == QLatin1String("hugePolygon")) {
            writer.scanlines(QStringLiteral("good"), good);
            // Written field by field, since a polygon with a false number of points cannot come
            // from a real QPolygonF. The order is name, opacity, transform, byte count, width,
            // height, format and then the number of points.
            writer.stream << QStringLiteral("bad") << 1.0 << QTransform() << qint32(16) << qint32(2) << qint32(2)
                          << qint32(QImage::Format_RGB32) << quint32(0x7FFFFFF0);
            writer.raw(QByteArray(64, '\0'));
        } else if (file == QLatin1String("hugeName")) {
            writer.scanlines(QStringLiteral("good"), good);
            // QDataStream starts a string with its length in bytes, and its UTF-16 units take two
            // bytes each. The length is therefore even, so that its size alone, about 2 GB, is
            // what is wrong with it.
            writer.stream << quint32(0x7FFFFFFE);
            writer.raw(QByteArray(64, 'a'));
        } else if (file == QLatin1String("hugeNoteCount")) {
            writer.pngRecord(QStringLiteral("good"), pngBytes(QSize(2, 2), Qt::red));
            writer.stream << QString() << QStringLiteral("bad") << 1.0 << QTransform() << QPolygonF() << qint32(1);
            // The image's range is noted by hand, with the position before and after the PNG,
            // because this record is written without pngRecord.
            const qint64 start = writer.buffer.pos();
            writer.raw(pngBytes(QSize(2, 2), Qt::blue));
            writer.sections.append({1, start, writer.buffer.pos()});
            writer.stream << qint32(0x7FFFFFFF);
        } else if (file == QLatin1String("noPng")) {
            writer.pngRecord(QStringLiteral("good"), pngBytes(QSize(2, 2), Qt::red));
            writer.pngRecord(QStringLiteral("bad"), QByteArray(64, 'j'));
            writer.pngRecord(QStringLiteral("after"), pngBytes(QSize(2, 2), Qt::blue));
        } else if (file == QLatin1String("count3")) {
            // Three sections match the count of 3, but one record follows them, so a single item
            // can be made.
            for (qint32 id = 0; id < 3; ++id)
                writer.section(id, pngBytes(QSize(2, 2), Qt::red));
            writer.record15(0);
        } else if (file == QLatin1String("hugeNoteCount15")) {
            writer.section(0, pngBytes(QSize(2, 2), Qt::red));
            // Follows the fields of a 1.5 record up to the number of notes, which announces 2^31 -
            // 1 of them just where the records end.
            writer.stream << QString() << QStringLiteral("image0") << 1.0 << QTransform() << qint32(0) << 0.0
                          << QPointF() << QPolygonF() << qint32(0x7FFFFFFF);
        }
        const QString path = written(writer.finish(false));

        QByteArray output;
        // The path and the expected number of items travel as environment variables. The child's
        // output is shown if it fails, as its own checks would otherwise stay unseen.
        QVERIFY2(runHostileChild(QStringLiteral("hostileFileChild"),
                                 {{QStringLiteral("MIRABO_HOSTILE_FILE"), path},
                                  {QStringLiteral("MIRABO_HOSTILE_ITEMS"), QString::number(items)}},
                                 output),
                 output.constData());
    }

    // The child's side of hostileFiles.
    void hostileFileChild()
    {
        const QString path = qEnvironmentVariable("MIRABO_HOSTILE_FILE");
        // In an ordinary run the variable is not set and the function skips itself. It does its
        // work when hostileFiles starts it by name.
        if (path.isEmpty())
            QSKIP("Runs in the child process of hostileFiles.");
        // Built before the address space is limited, so that the fixture's own setup is not
        // squeezed and the limit bears on the load.
        LegacySceneFixture fixture;
        QVERIFY(limitAddressSpace());
        // Forced open: a record that cannot be read ends the reading and
        // what came before it stays, which is what is counted. (Opened
        // plainly, such a file is refused as damaged.)
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::Recover);
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY2(run.errors.isEmpty(), qPrintable(errorCodes(run.errors).join(u' ')));
        QCOMPARE(fixture.answerer.items.size(), qEnvironmentVariableIntValue("MIRABO_HOSTILE_ITEMS"));
    }
};

// Provides main(), which the child process goes through as well. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestOldestSceneFiles)
#include "tst_oldestscenefiles.moc"
