/*
 * Checks the old scene file format from both sides: files saved by the loader are taken apart with
 * parseLegacyFile, and files assembled field by field with OldSceneWriter are opened by the
 * loader. Most cases follow one path: a fixture is set up, a scene or a byte sequence goes to a
 * new path, one save or load runs to its end, and then the run's errors, finish counts and
 * progress are compared along with what the fixture collected. Update cases save twice, or save
 * over a prepared file, and pass the checksum the target is expected to have, since that decides
 * between an update in place and a full write. Damaged and oversized files are opened as well,
 * some of them in a child process with limited memory. ImageMagick has to be initialized before
 * the first case and is terminated after the last.
 */
#include "testutil_legacyscenefiles.h"
#include "tests/images/testutil_allocations.h"
#include "tests/images/testutil_hostilepng.h"

#include "app/files/legacyreadersteps.h"
#include "app/images/imagemagicksetup.h"
#include "app/scene/graphicsgroupitem.h"
#include "framework/core/versionutils.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>


namespace {

// A state that readers accept as valid. writerLayout compares the stored next id and rectangle
// with these very numbers, so both places change together. The top-level items stay empty here;
// the caller fills them in before saving.
SceneStateData validState(qint32 nextItemId = 50)
{
    SceneStateData state;
    state.nextItemId = nextItemId;
    state.sceneRect = QRectF(-100, -50, 800, 600);
    state.viewTransform = QTransform::fromScale(1.5, 1.5);
    state.horizontalScroll = 3;
    state.verticalScroll = -4;
    return state;
}

// Items made by a test: deleted (top-level ones with their children) when
// it ends, before the fixture.
struct Items
{
    // Holds just the items without a parent, so it can be handed to a save as it is. A test that
    // deletes one of them itself must take it out of the list first, or the destructor deletes it
    // a second time.
    QList<GraphicsItem*> topLevel;
    // Deleting the top-level items is enough, because each takes its children along. Declare an
    // Items object after the fixture: locals are destroyed in reverse order, so the items then go
    // first.
    ~Items() { qDeleteAll(topLevel); }

    // The id doubles as the z value, so the stacking order follows the ids and not the order of
    // the calls: items added as 5 and then 3 lie as 3, 5 from back to front.
    template<typename T>
    T* add(T* item, qint64 id, GraphicsItem* parent = nullptr)
    {
        item->setId(id);
        item->setZValue(double(id));
        if (parent)
            item->setParentItem(parent);
        else
            topLevel.append(item);
        return item;
    }
    GraphicsImageItem* image(qint64 id, const ResourceHandle& handle, GraphicsItem* parent = nullptr)
    {
        auto* item = add(new GraphicsImageItem(QStringLiteral("image%1").arg(id)), id, parent);
        // An invalid handle leaves the item without an image, so a test can build an image item
        // that has nothing to store.
        if (handle.isValid())
            item->setImage(handle);
        return item;
    }
    // The text is derived from the id, so notes made for the same scene differ from each other.
    GraphicsTextItem* note(qint64 id, GraphicsItem* parent = nullptr)
    {
        auto* item = add(new GraphicsTextItem(QPointF()), id, parent);
        item->setPlainText(QStringLiteral("note%1").arg(id));
        return item;
    }
};

// Puts the image sections into a form that can be compared as a list: "png" where a section holds
// its own image bytes, otherwise the reference number as text. Two items sharing the image of item
// 3 give "png", "3".
QStringList sectionKinds(const ParsedLegacyFile& parsed)
{
    QStringList kinds;
    for (int i = 0; i < parsed.index.size(); ++i) {
        // -2 is how the parser marks a section with image bytes. Other values are shown as they
        // are: the id of the item whose image is shared, or -1, which the linked rows expect.
        const qint32 reference = parsed.reference(i);
        kinds.append(reference == -2 ? QStringLiteral("png") : QString::number(reference));
    }
    return kinds;
}

// "id" for a top-level record, ">id" for a nested one.
QStringList recordShape(const ParsedLegacyFile& parsed)
{
    // Records come in file order, a parent directly before its children, so the depth prefix is
    // enough to show the tree: note 2 on image 1 reads "1", ">2".
    QStringList shape;
    for (const ParsedLegacyFile::Record& record : parsed.records)
        shape.append(QString(record.depth, QLatin1Char('>')) + QString::number(record.id));
    return shape;
}

// Replaces the stored checksum by the digest of the file as it is now, so
// that an edited file passes for an intact one.
void resealChecksum(QByteArray& bytes)
{
    // The digest goes through a QDataStream to get the same framing as in the file. The stored one
    // ends where the hashed part begins, so its start is hashStart minus the size of the new
    // digest.
    const ParsedLegacyFile parsed = parseLegacyFile(bytes);
    QByteArray digest;
    QDataStream stream(&digest, QIODevice::WriteOnly);
    stream << md5(bytes.mid(parsed.hashStart));
    // Old and new digest have the same size, so the replacement moves nothing behind it and the
    // offsets in the index stay right.
    bytes.replace(parsed.hashStart - digest.size(), digest.size(), digest);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data supplies the rows for the slot of the same name, which is then run once for each row.
class TestLegacySceneFile : public QObject
{
    Q_OBJECT

private:
    // Takes up the saved scenes, the linked pictures and the ImageMagick setup, and is removed
    // together with the test object.
    QTemporaryDir dir;
    // Counts up across tests and rows and is never reset, so no test finds a file that an earlier
    // one left behind.
    int fileNumber = 0;

    // Creates a separate folder for the scene but not the file itself. Tests that need an existing
    // target write one to the returned path first.
    QString newPath()
    {
        const QString folder = dir.filePath(QStringLiteral("scene%1").arg(++fileNumber));
        QDir().mkpath(folder);
        return folder + QStringLiteral("/scene.mrb");
    }

    // Saves with the old format demanded, so the question about overwriting an old file does not
    // come up. The state is taken by value because the items are put into it here. An expected
    // checksum matters only when the path already holds a file that is to be updated.
    static SceneFileFixture::Run saveLegacy(LegacySceneFixture& fixture, const QString& path,
                                            const QList<GraphicsItem*>& items, SceneStateData state = validState(),
                                            const QString& expectedChecksum = QString())
    {
        state.topLevelItems = items;
        return fixture.save(path, expectedChecksum, state, SaveFileLoader::LegacyFormat);
    }

    // Child items can appear in a list beside their parents; counting scene items has to leave
    // them out.
    static QList<GraphicsItem*> topLevelOf(const QList<GraphicsItem*>& items)
    {
        QList<GraphicsItem*> tops;
        for (GraphicsItem* item : items) {
            if (!item->parentItem())
                tops.append(item);
        }
        return tops;
    }

private slots:
    // Runs before the other slots. A failure here ends the whole test, since neither files nor
    // images could be handled without the folder and ImageMagick.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(initializeImageMagickIn(dir));
    }

    // The counterpart of initTestCase, run once after the last slot.
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // ---- the writer -----------------------------------------------------------------

    void writerLayout_data()
    {
        // The expected sections use the notation of sectionKinds and the expected records that of
        // recordShape. Each scene name selects a branch in writerLayout.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("records");
        // The items are added as 5 and then 3, but the z values put 3 at the back. So item 3 comes
        // first and owns the image bytes, and the section of item 5 refers to it.
        QTest::newRow("one image resource, two items") << "shared" << QStringList{"png", "3"}
                                                       << QStringList{"3", "5"};
        QTest::newRow("linked image with its file") << "linked" << QStringList{"-1"} << QStringList{"1"};
        // The linked file is deleted after it was loaded. A bare link would lead nowhere, so the
        // loaded image has to be stored in the scene file.
        QTest::newRow("linked image without its file") << "linkedGone" << QStringList{"png"} << QStringList{"1"};
        QTest::newRow("embedded image without image") << "undecodable" << QStringList{"-1"} << QStringList{"1"};
        // The group has the id 10, which does not show up among the records: its note 5 is written
        // as a top-level record.
        QTest::newRow("notes nested, in a group") << "notes" << QStringList{"png"}
                                                  << QStringList{"1", ">2", "3", ">4", "5"};
        QTest::newRow("no images") << "noImages" << QStringList() << QStringList{"7"};
        // Groups leave no record of their own, so a scene made only of groups, one nested in the
        // other, gives an empty file that must still parse.
        QTest::newRow("only groups") << "groups" << QStringList() << QStringList();
    }

    void writerLayout()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, records);

        LegacySceneFixture fixture;
        // Held until the end of the test, so that the image loaded from the linked file is still
        // referred to when the file is gone and the save runs.
        ResourceHandle keepLoaded;
        Items items;
        const QByteArray red = pngBytes(QSize(8, 6), Qt::red);
        if (scene == QLatin1String("shared")) {
            const ResourceHandle handle = fixture.cachePng(red);
            items.image(5, handle);
            items.image(3, handle);
        } else if (scene.startsWith(QLatin1String("linked"))) {
            const QString linked = dir.filePath(QStringLiteral("linked%1.png").arg(++fileNumber));
            QVERIFY(writeAll(linked, red));
            keepLoaded = fixture.cacheLinked(linked);
            // Must come before the file is removed in the linkedGone case; afterwards there would
            // be nothing to read the pixels from.
            keepLoaded.load();
            items.image(1, keepLoaded);
            if (scene == QLatin1String("linkedGone"))
                QVERIFY(QFile::remove(linked));
        } else if (scene == QLatin1String("undecodable")) {
            items.image(1, fixture.cachePng(QByteArray("not an image")));
            // Guards the premise of the row: if the bytes decoded after all, the item would have
            // an image and a different branch of the writer would be tested.
            QVERIFY(!static_cast<GraphicsImageItem*>(items.topLevel.first())->hasImage());
        } else if (scene == QLatin1String("notes")) {
            GraphicsImageItem* image = items.image(1, fixture.cachePng(red));
            items.note(2, image);
            GraphicsTextItem* note = items.note(3);
            items.note(4, note);
            // The group is moved by (100, 0) and its note by (5, 5). As the group itself is not
            // stored, the note's record has to carry both, which makes (105, 5) in the scene.
            auto* group = items.add(new GraphicsGroupItem(), 10);
            group->setTransform(QTransform::fromTranslate(100, 0));
            items.note(5, group)->setTransform(QTransform::fromTranslate(5, 5));
        } else if (scene == QLatin1String("noImages")) {
            items.note(7);
        } else if (scene == QLatin1String("groups")) {
            auto* group = items.add(new GraphicsGroupItem(), 1);
            items.add(new GraphicsGroupItem(), 2, group);
        }

        const QString path = newPath();
        const SceneFileFixture::Run run = saveLegacy(fixture, path, items.topLevel);
        // The message may be evaluated even when the check holds, so first() is reached only if
        // there is an error to take.
        QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        // Both finish signals are expected exactly once; a second one would tell the user of the
        // loader about an end that had already been handled.
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);

        const QByteArray bytes = readAll(path);
        const ParsedLegacyFile parsed = parseLegacyFile(bytes);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.version, QStringLiteral("1.10"));
        QCOMPARE(parsed.programVersion, QStringLiteral("2.0.3"));
        // The checksum covers the file from hashStart to its end, so what lies before that point,
        // the checksum included, is not part of it.
        QCOMPARE(parsed.checksum, md5(bytes.mid(parsed.hashStart)));
        QCOMPARE(parsed.nextItemId, 50);
        QCOMPARE(parsed.sceneRect, QRectF(-100, -50, 800, 600));
        // The order matters here as well: the sections follow the stacking order of the items, not
        // the order in which they were added.
        QCOMPARE(sectionKinds(parsed), sections);
        QCOMPARE(recordShape(parsed), records);
        // The stored image count includes the sections that only refer elsewhere: the shared row
        // has one picture and a count of 2.
        QCOMPARE(int(parsed.imageCount), sections.size());
        QCOMPARE(parsed.saveDirectory, QFileInfo(path).dir().path());
        if (sections.isEmpty())
            QCOMPARE(parsed.offset, qint64(bytes.size() - 0));
        if (scene == QLatin1String("notes")) {
            // The note from inside the group stands where the scene shows it.
            QCOMPARE(parsed.records.last().transform, QTransform::fromTranslate(105, 5));
        }
        // In these two rows the first section has to hold a real picture. Decoding it and
        // comparing the size shows more than the marker that sectionKinds looks at.
        if (scene == QLatin1String("shared") || scene == QLatin1String("linkedGone")) {
            QImage decoded;
            QVERIFY(decoded.loadFromData(parsed.section(0), "png"));
            QCOMPARE(decoded.size(), QSize(8, 6));
        }
    }

    // Saved and opened again: the images, the shared one decoded once, and
    // the notes come back.
    void writtenFileOpens()
    {
        const QString path = newPath();
        {
            // The inner scope destroys the writing fixture and its items before the file is
            // opened, so whatever the second fixture finds can only come from the file.
            LegacySceneFixture fixture;
            Items items;
            const ResourceHandle red = fixture.cachePng(pngBytes(QSize(8, 6), Qt::red));
            GraphicsImageItem* first = items.image(1, red);
            items.note(2, first);
            items.image(3, red);
            items.image(4, fixture.cachePng(pngBytes(QSize(5, 5), Qt::blue)));
            QVERIFY(saveLegacy(fixture, path, items.topLevel).errors.isEmpty());
        }
        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        QCOMPARE(run.loaderFinished, 1);
        // Three, not four: note 2 arrives as a child of image 1 and is not reported as an item of
        // its own. The database below counts it too and gets 4.
        QCOMPARE(fixture.answerer.items.size(), 3);
        QCOMPARE(fixture.images.size(), 3);
        // Collects the distinct resources. The three images use two of them, because items 1 and 3
        // share the red one.
        QSet<qint64> resources;
        for (const LegacySceneFixture::LoadedImage& loaded : std::as_const(fixture.images))
            resources.insert(loaded.resourceId);
        QCOMPARE(resources.size(), 2);
        QCOMPARE(run.progress.last(), 3);
        QCOMPARE(fixture.answerer.states.size(), 1);
        // The rows are read through a separate connection to the store's file, so pending writes
        // have to reach that file first.
        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), 4);
    }

    void tooManyItemsAreRefused()
    {
        // The item count must fit a signed 16-bit number, whose largest value is 32767. With 32768
        // items the scene is one over the limit, and the error text has to name the limit.
        LegacySceneFixture fixture;
        Items items;
        // Appended directly instead of through add, because ids and depths play no part when the
        // save is refused. The list still owns the items and deletes them.
        for (int id = 0; id < 32768; ++id)
            items.topLevel.append(new GraphicsImageItem());
        const QString path = newPath();
        // A recognizable target: the refusal must come before the existing file is touched.
        QVERIFY(writeAll(path, "untouched"));
        const SceneFileFixture::Run run = saveLegacy(fixture, path, items.topLevel);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(codes(run.errors.first()), (QStringList{"saveerr", "saveerrdetail"}));
        QVERIFY(run.errors.first().errorString().contains(QLatin1String("32767")));
        QCOMPARE(readAll(path), QByteArray("untouched"));
        // A refused save must not leave its path behind as the one last loaded.
        QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
    }

    void cancelAfterSections()
    {
        LegacySceneFixture fixture;
        Items items;
        // The red values 40, 80, 120 and 160 make four different pictures, so there are four
        // images to encode and no section merely refers to another.
        for (int id = 1; id <= 4; ++id)
            items.image(id, fixture.cachePng(pngBytes(QSize(4, 4), QColor(id * 40, 0, 0))));
        const QString path = newPath();
        QVERIFY(writeAll(path, "untouched"));
        // The direct connection runs the handler inside the emission, in the thread that reports
        // the progress. The cancel is therefore set before the writer goes on; a queued call could
        // arrive after the third section.
        QObject::connect(fixture.loader.get(), &BaseLoader::progressChanged, fixture.loader.get(),
                         [](int value, LoadJob* job) {
                             if (value == 2)
                                 job->cancel();
                         }, Qt::DirectConnection);
        const SceneFileFixture::Run run = saveLegacy(fixture, path, items.topLevel);
        QVERIFY(run.errors.isEmpty());
        QVERIFY(run.canceled);
        // Nothing may be reported after the cancel: values 1 and 2 have been seen, 3 and 4 never
        // come.
        QCOMPARE(run.progress, (QList<int>{1, 2}));
        QCOMPARE(readAll(path), QByteArray("untouched"));
    }

    // ---- updating a file in place ------------------------------------------------------

    // Images only added: the sections already in the file are kept to the
    // byte, even one that no longer matches its image, and only the new one
    // is encoded.
    void inPlaceKeepsSections()
    {
        LegacySceneFixture fixture;
        Items items;
        items.image(1, fixture.cachePng(pngBytes(QSize(6, 6), Qt::red)));
        items.image(2, fixture.cachePng(pngBytes(QSize(7, 7), Qt::green)));
        const QString path = newPath();
        QVERIFY(saveLegacy(fixture, path, items.topLevel).errors.isEmpty());

        // A copy of the bytes on disk. It is edited and written back below, and later serves as
        // the reference for what the update had to keep.
        QByteArray original = readAll(path);
        ParsedLegacyFile before = parseLegacyFile(original);
        // A mark in the first section: an update that encoded it again would
        // lose it.
        original[int(before.index.at(0).end - 5)] = char(original[int(before.index.at(0).end - 5)] ^ 0x55);
        // Without a matching checksum the target would count as damaged and be written in full, as
        // the badChecksum row of fullWriteCases shows, and the mark would be lost for that reason
        // alone.
        resealChecksum(original);
        QVERIFY(writeAll(path, original));
        // Parsed again because the checksum has changed; the save below has to expect the new one.
        before = parseLegacyFile(original);

        items.image(3, fixture.cachePng(pngBytes(QSize(9, 9), Qt::blue)));
        // No format is demanded in this save, so the loader asks what to do with the old file.
        // KeepOld leads to the update in place.
        fixture.answerer.answers.insert(QStringLiteral("aboutToOverwriteOldFormat"), Answer::KeepOld);
        // Goes to the fixture directly, since saveLegacy would demand the old format and the
        // question would not be asked. The lambda is called on the spot to build the state with
        // its items.
        const SceneFileFixture::Run run = fixture.save(path, before.checksum, [&] {
            SceneStateData state = validState();
            state.topLevelItems = items.topLevel;
            return state;
        }(), {});
        QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        QVERIFY(fixture.answerer.asked.contains(QStringLiteral("aboutToOverwriteOldFormat")));

        const QByteArray now = readAll(path);
        const ParsedLegacyFile after = parseLegacyFile(now);
        QVERIFY(after.ok);
        // The header kept its length, which is what lets the sections stay where they are.
        QCOMPARE(after.hashStart, before.hashStart);
        // Compares the bytes from the end of the state to the end of the second section, a range
        // that includes the marked byte. The new third section lies behind it and is not compared.
        QCOMPARE(now.left(before.index.at(1).end).mid(before.stateEnd),
                 original.left(before.index.at(1).end).mid(before.stateEnd));
        QCOMPARE(sectionKinds(after), (QStringList{"png", "png", "png"}));
        // The file has grown, so the checksum must have been computed anew over the whole hashed
        // part, kept sections included.
        QCOMPARE(after.checksum, md5(now.mid(after.hashStart)));
        // The notice that saving takes longer than usual belongs to certain full writes;
        // fullWriteCases expects it there. An update in place shows none.
        QVERIFY(fixture.messages.filter(QStringLiteral("longer")).isEmpty());
    }

    // The first item that referred to a removed image takes over its bytes;
    // the later ones refer to that item.
    void inPlaceRemovedSharedImage()
    {
        LegacySceneFixture fixture;
        Items items;
        // One handle for items 1, 2 and 3: item 1 owns the bytes and the other two refer to it.
        // Item 4 has a picture of its own behind them, which has to move up when a section goes.
        const ResourceHandle red = fixture.cachePng(pngBytes(QSize(6, 6), Qt::red));
        GraphicsImageItem* owner = items.image(1, red);
        items.image(2, red);
        items.image(3, red);
        items.image(4, fixture.cachePng(pngBytes(QSize(7, 7), Qt::green)));
        const QString path = newPath();
        QVERIFY(saveLegacy(fixture, path, items.topLevel).errors.isEmpty());
        const ParsedLegacyFile before = parseLegacyFile(readAll(path));
        QCOMPARE(sectionKinds(before), (QStringList{"png", "1", "1", "png"}));

        // Off the list before it is deleted, as the list would otherwise delete it again and the
        // save would be given a dangling pointer.
        items.topLevel.removeOne(owner);
        delete owner;
        // Passing the checksum of the first save tells the loader that the target is the file it
        // expects, which an update in place requires.
        const SceneFileFixture::Run run = saveLegacy(fixture, path, items.topLevel, validState(), before.checksum);
        QVERIFY(run.errors.isEmpty());
        const QByteArray now = readAll(path);
        const ParsedLegacyFile after = parseLegacyFile(now);
        QVERIFY(after.ok);
        // Item 2 has taken over the bytes and item 3 now refers to 2 instead of 1. A reference
        // left at 1 would point to an item that is no longer in the file.
        QCOMPARE(sectionKinds(after), (QStringList{"png", "2", "png"}));
        QCOMPARE(after.section(0), before.section(0));
        // The picture of item 4 was the fourth section and is now the third, with the same bytes.
        QCOMPARE(after.section(2), before.section(3));
        QCOMPARE(recordShape(after), (QStringList{"2", "3", "4"}));
        QCOMPARE(after.checksum, md5(now.mid(after.hashStart)));

        // The updated file opens with the image on all three items.
        LegacySceneFixture reader;
        // A separate fixture with a store of its own, so the images have to come out of the file
        // and not from the cache of the one that saved it.
        QVERIFY(reader.load(path).errors.isEmpty());
        QCOMPARE(reader.images.size(), 3);
    }

    // When the target cannot be trusted or its header would change length,
    // the whole file is written again: the marked section is encoded anew.
    void fullWriteCases_data()
    {
        // The message is the start of the notice shown during the save; an empty one means that no
        // such notice may appear. The program version is the one expected in the file afterwards.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("programVersion");
        QTest::newRow("header error") << "headerError" << "Updating incorrect metadata..." << "2.0.3";
        QTest::newRow("wrong stored checksum") << "badChecksum" << "Updating incorrect metadata..." << "2.0.3";
        QTest::newRow("another version") << "version19" << "Updating format information..." << "2.0.3";
        QTest::newRow("another expected checksum") << "otherExpected" << QString() << "2.0.3";
        // The target's next id is 0, and such a header ends right after that number, as the
        // matching row of sceneState shows. Writing a valid state makes it longer, which would
        // shift the sections.
        QTest::newRow("header would change length") << "noState" << QString() << "2.0.3";
        // The target stores "2.0.10" with six characters where this program writes five, so the
        // field shrinks to "2.0.3" in a full write.
        QTest::newRow("longer program version") << "longerProgram" << QString() << "2.0.3";
        // Control: a shorter version is cut to fit, in place.
        QTest::newRow("shorter program version") << "shorterProgram" << QString() << "2.0";
    }

    void fullWriteCases()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(QString, programVersion);

        LegacySceneFixture fixture;
        const QByteArray red = pngBytes(QSize(6, 6), Qt::red);
        Items items;
        items.image(1, fixture.cachePng(red));

        // The target, built field by field, with a section that differs from
        // what this program's encoder writes for the same image.
        QByteArray marked = red;
        // An empty tEXt chunk, 12 bytes long: length 0, the type, and four bytes in the place of
        // the CRC. It goes in front of the IEND chunk, which takes up the last 12 bytes of a PNG.
        // The size is given because the literal begins with zero bytes.
        marked.insert(marked.size() - 12, QByteArray("\0\0\0\0tEXt", 8) + QByteArray(4, '\0'));
        OldSceneWriter writer(target == QLatin1String("version19") ? QStringLiteral("1.9") : QStringLiteral("1.10"));
        // The stored version decides how much room the field has: "2.0.10" is longer than this
        // program's "2.0.3" and "2.0" is shorter.
        const QString targetProgram = target == QLatin1String("longerProgram")    ? QStringLiteral("2.0.10")
                                      : target == QLatin1String("shorterProgram") ? QStringLiteral("2.0")
                                                                                  : QStringLiteral("2.0.3");
        // One item and one image. The next id of 40 gives the target a complete header, while 0
        // leaves the state out.
        writer.header(1, 1, targetProgram, target == QLatin1String("noState") ? 0 : 40);
        writer.section(1, marked);
        writer.image(1, QString(), 0);
        QByteArray bytes = writer.finish();
        // Taken before the edits below. For badChecksum and headerError the expected value
        // therefore still equals the stored one, so it is the content that gives the damage away
        // and not a differing expectation.
        QString expected = target == QLatin1String("version19") ? md5(bytes.mid(writer.hashStart))
                                                                 : parseLegacyFile(bytes).checksum;
        // Flips one bit in the last byte. The structure stays readable, but the content no longer
        // matches the stored checksum.
        if (target == QLatin1String("badChecksum"))
            bytes[int(bytes.size() - 1)] = char(bytes[int(bytes.size() - 1)] ^ 1);
        if (target == QLatin1String("headerError"))
            bytes.chop(4); // the index reaches past the end
        // Here the file itself is intact and only the caller's expectation differs, as if another
        // file had taken the place of the one that was opened.
        if (target == QLatin1String("otherExpected"))
            expected = QString(32, QLatin1Char('0'));
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));

        const SceneFileFixture::Run run = saveLegacy(fixture, path, items.topLevel, validState(), expected);
        QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        const QByteArray now = readAll(path);
        const ParsedLegacyFile after = parseLegacyFile(now);
        QVERIFY(after.ok);
        QCOMPARE(after.programVersion, programVersion);
        const bool inPlace = target == QLatin1String("shorterProgram");
        // The inserted chunk serves as a witness: it survives only if the old bytes were kept,
        // because encoding the image again does not produce it.
        QCOMPARE(after.section(0) == marked, inPlace);
        // Filtered by the part common to both notices, so a notice with the wrong beginning is
        // still found and then fails the comparison.
        const QStringList shown = fixture.messages.filter(QStringLiteral("longer than usual"));
        if (message.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY(shown.first().startsWith(message));
        }
    }

    void newerTargetAsks()
    {
        LegacySceneFixture fixture;
        Items items;
        items.image(1, fixture.cachePng(pngBytes(QSize(6, 6), Qt::red)));
        OldSceneWriter writer(QStringLiteral("1.10"));
        // An empty scene is enough, as only the program version matters: 9.0.0 is newer than the
        // 2.0.3 this program writes.
        writer.header(0, 0, QStringLiteral("9.0.0"));
        const QByteArray bytes = writer.finish();
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        fixture.answerer.answers.insert(QStringLiteral("aboutToOverwriteSaveFromNewerVersion"), Answer::Cancel);
        // The right checksum is passed, so the newer version is the reason for the question and
        // not a mismatch.
        const SceneFileFixture::Run run =
            saveLegacy(fixture, path, items.topLevel, validState(), parseLegacyFile(bytes).checksum);
        // Declining the question is not an error, and the target has to stay as it was, byte for
        // byte.
        QVERIFY(run.errors.isEmpty());
        QCOMPARE(fixture.answerer.newerVersion, QStringLiteral("9.0.0"));
        QCOMPARE(readAll(path), bytes);
    }

    // ---- the shared steps of the readers ------------------------------------------------

    void sceneState_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint32>("storedNext");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("valid");
        // A rectangle takes 32 bytes (four doubles), a transform 72 (nine doubles) and the two
        // scroll values 8. From 1.4 on, 4 bytes for the next id come first. That makes 112 bytes
        // for 1.3 and 116 for 1.10.
        QTest::addColumn<qint64>("bytesRead");
        QTest::newRow("1.3 takes the item count") << "1.3" << 0 << 300.0 << true << qint64(32 + 72 + 8);
        QTest::newRow("1.10") << "1.10" << 12 << 300.0 << true << qint64(4 + 32 + 72 + 8);
        // A next id of 0 means that no state was stored. The reader must stop after these 4 bytes,
        // since what follows already belongs to the next part of the file.
        QTest::newRow("1.10, next id 0") << "1.10" << 0 << 300.0 << false << qint64(4);
        // The values are read to their end before they are judged, so the stream stands in the
        // right place even though the state is refused.
        QTest::newRow("infinite rectangle") << "1.10" << 12 << std::numeric_limits<double>::infinity() << false
                                            << qint64(4 + 32 + 72 + 8);
    }

    void sceneState()
    {
        QFETCH(QString, version);
        QFETCH(qint32, storedNext);
        QFETCH(double, width);
        QFETCH(bool, valid);
        QFETCH(qint64, bytesRead);

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_13);
            // Versions are compared by their numeric parts, which puts 1.10 after 1.4; as plain
            // text it would come before.
            if (compareVersions(version, QStringLiteral("1.4")) >= 0)
                out << storedNext;
            // Mirrors the format: a stored 0 is followed by nothing, while 1.3 has no such number
            // and always continues with the rectangle.
            if (storedNext != 0 || compareVersions(version, QStringLiteral("1.4")) < 0)
                out << QRectF(1, 2, width, 200) << QTransform(std::nan(""), 0, 0, 1, 0, 0) << qint32(7) << qint32(8);
        }
        // Padding that does not belong to the state. If the reader took too much, the position
        // would move past bytesRead instead of being stopped by the end of the data.
        bytes += QByteArray(16, 'z');
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_13);
        // The 9 is the item count from the file header. Version 1.3 has no next id of its own and
        // uses this number; 1.10 must ignore it.
        const SceneStateData state = legacyscene::readSceneState(in, version, 9);
        QCOMPARE(in.device()->pos(), bytesRead);
        QCOMPARE(state.isValid(), valid);
        if (valid) {
            QCOMPARE(state.nextItemId, version == QLatin1String("1.3") ? 9 : storedNext);
            QCOMPARE(state.horizontalScroll, 7);
            QCOMPARE(state.verticalScroll, 8);
            QVERIFY(state.viewTransform.isIdentity()); // a transform with NaN is not kept
        }
    }

    void idsAndDepths()
    {
        QList<GraphicsItem*> items{new GraphicsImageItem(), new GraphicsImageItem(), new GraphicsImageItem(),
                                   new GraphicsImageItem()};
        // A duplicate pair, an id that is not valid, and the highest id in use, 7, from which new
        // ids are counted up.
        const QList<qint64> ids{3, 3, -1, 7};
        for (int i = 0; i < items.size(); ++i) {
            items[i]->setId(ids.at(i));
            // The depths fall from 10 to 7, so the last item of the list lies at the back and the
            // first one in front.
            items[i]->setZValue(10 - i);
        }
        legacyscene::validateIdAndDepth(items);
        // The invalid id gets the first free number above the highest: 7 + 1 = 8.
        QCOMPARE(items.at(2)->getId(), qint64(8));
        // One of the two keeps 3 and the other gets 9, the next number after 8. Comparing as sets
        // leaves open which of them keeps its id.
        QCOMPARE(QSet<qint64>({items.at(0)->getId(), items.at(1)->getId()}), QSet<qint64>({3, 9}));
        QCOMPARE(items.at(3)->getId(), qint64(7));
        // Back to front, 1 to m.
        QCOMPARE(items.at(3)->zValue(), 1.0);
        // Depths 7, 8, 9 and 10 become 1, 2, 3 and 4 in the same order, so the first item ends up
        // at 4.
        QCOMPARE(items.at(0)->zValue(), 4.0);

        // A note comes right after the item it is attached to.
        auto* note = new GraphicsTextItem(QPointF());
        note->setId(20);
        note->setParentItem(items.at(3));
        // The note goes into a temporary list only. The list of items keeps its four top-level
        // ones, which matters for the deletion at the end.
        legacyscene::validateIdAndDepth(items + QList<GraphicsItem*>{note});
        QCOMPARE(items.at(3)->zValue(), 1.0);
        // The note takes 2 and pushes the other three items up by one: they stand at 3, 4 and 5
        // instead of 2, 3 and 4.
        QCOMPARE(note->zValue(), 2.0);
        QCOMPARE(items.at(2)->zValue(), 3.0);
        QCOMPARE(items.at(0)->zValue(), 5.0);
        // The note is deleted with its parent. Were it in this list as well, it would be deleted
        // twice.
        qDeleteAll(items);
    }

    void cleanupDeletesEachOnce_data()
    {
        // The list is image a, its two notes, then image b. "first" is the index from which items
        // are deleted; the ones before it have to survive.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("deleted");
        QTest::newRow("from 0") << 0 << 4;
        // Index 2 is the second note, so this note and b go, while a and its first note stay.
        QTest::newRow("from the second note") << 2 << 2;
        QTest::newRow("past the end") << 4 << 0;
    }

    void cleanupDeletesEachOnce()
    {
        QFETCH(int, first);
        QFETCH(int, deleted);
        // Both notes are children of a. Started at 0, the call meets them in the list and also
        // deletes them through their parent, so it must not touch them again after that.
        auto* a = new GraphicsImageItem();
        auto* noteA = new GraphicsTextItem(QPointF());
        auto* secondNoteA = new GraphicsTextItem(QPointF());
        noteA->setParentItem(a);
        secondNoteA->setParentItem(a);
        auto* b = new GraphicsImageItem();
        const QList<GraphicsItem*> items{a, noteA, secondNoteA, b};
        int destroyed = 0;
        // Counts deletions however they come about, directly or along with a parent. The counter
        // lives in this function, so the items have to be gone before it returns.
        for (GraphicsItem* item : items)
            connect(item, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
        legacyscene::cleanupItemList(items, first);
        QCOMPARE(destroyed, deleted);
        // With first at 2 this removes a and the one note still attached to it; with 4, a and both
        // notes.
        if (first > 0) {
            delete a; // what the call left
            // Only the row past the end leaves b alive. With 2 it has been deleted by the call
            // already.
            if (first > 3)
                delete b;
        }
    }

    // ---- the reader of 1.6 to 1.10 -----------------------------------------------------

    void readsEveryVersion_data()
    {
        // The versions that go through the same reader. They run over identical content, so the
        // expectations below hold for each of them.
        QTest::addColumn<QString>("version");
        for (const char* version : {"1.6", "1.7", "1.8", "1.9", "1.10"})
            QTest::newRow(version) << QString::fromLatin1(version);
    }

    void readsEveryVersion()
    {
        QFETCH(QString, version);
        LegacySceneFixture fixture;
        OldSceneWriter writer(version);
        // The counts are two top-level items and two sections. The note is announced by its
        // parent's child count and not by the header.
        writer.header(2, 2);
        writer.section(1, pngBytes(QSize(8, 6), Qt::red));
        // The section of item 3 holds no bytes but the id 1, so both images must end up with the
        // same resource.
        writer.reference(3, 1);
        // The 1 before the position is the number of children; the record of the note has to
        // follow at once.
        writer.image(1, QStringLiteral("a.png"), 1, QPointF(10, 20));
        writer.note(2, QStringLiteral("hello"), 0);
        writer.image(3, QStringLiteral("b.png"), 0, QPointF(30, 40));
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));

        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(fixture.answerer.sceneClears, 1);
        QCOMPARE(fixture.answerer.states.size(), 1);
        QCOMPARE(fixture.answerer.states.first().sceneRect, QRectF(-10, -20, 300, 200));
        QCOMPARE(fixture.answerer.items.size(), 2);
        QCOMPARE(fixture.answerer.items.at(0)->childItems().size(), 1);
        // The position of a record arrives in the item's transform.
        QCOMPARE(fixture.answerer.items.at(1)->transform(), QTransform::fromTranslate(30, 40));
        QCOMPARE(fixture.images.size(), 2);
        QCOMPARE(fixture.images.at(0).resourceId, fixture.images.at(1).resourceId);
        // Progress counts sections, the one that only refers to another included.
        QCOMPARE(run.progress.last(), 2);
        QCOMPARE(fixture.loader->getLastLoadPath(), path);
        QVERIFY(fixture.store->flush(true).isSuccess());
        DatabaseReader reader(fixture.store->getFilePath());
        // Two images and the note make three item rows, while the shared picture is stored once.
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM items")).toInt(), 3);
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM images")).toInt(), 1);
        // The folder that OldSceneWriter puts at the end of the file by default.
        QCOMPARE(fixture.store->getLastSavePath().value(), QStringLiteral("/old/folder"));
    }

    void readerCases_data()
    {
        // "items" counts top-level items, "images" the reports that an item's image is done,
        // failed ones included, and "failedImages" how many of those reports were failures.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("failedImages");
        QTest::addColumn<QStringList>("errorCodes");
        QTest::newRow("item count 0") << "empty" << 0 << 0 << 0 << QStringList();
        QTest::newRow("no images") << "noImages" << 1 << 0 << 0 << QStringList();
        // A reference to an id that no section has leaves the item in the scene but without an
        // image, and without a report for it.
        QTest::newRow("reference to no item") << "danglingReference" << 1 << 0 << 0 << QStringList();
        // Following the references from 1 to 2 and back would never end. Both items stay, without
        // images.
        QTest::newRow("two sections naming each other") << "referenceCycle" << 2 << 0 << 0 << QStringList();
        // A linked file that cannot be found does report back, once and as a failure, unlike a
        // reference that leads nowhere.
        QTest::newRow("missing linked file") << "missingLink" << 1 << 1 << 1 << QStringList();
        QTest::newRow("no save folder") << "noFolder" << 1 << 1 << 0 << QStringList();
        // Sections are handed out as far as they go: the third item gets no image, and the load
        // goes on without an error.
        QTest::newRow("more image items than sections") << "moreItems" << 3 << 2 << 0 << QStringList();
        QTest::newRow("fewer image items than sections") << "fewerItems" << 1 << 1 << 0 << QStringList();
        QTest::newRow("duplicate ids") << "duplicateIds" << 2 << 2 << 0 << QStringList();
        // Damage among the records fails the whole load. No item may be left over, and the user is
        // offered the recovery of images.
        QTest::newRow("broken record") << "brokenRecord" << 0 << 0 << 0
                                       << QStringList{"loadcorrupt", "loadgenericdetails"};
        QTest::newRow("item count 32767 over one record") << "hugeCount" << 0 << 0 << 0
                                                          << QStringList{"loadcorrupt", "loadgenericdetails"};
        QTest::newRow("huge image") << "hugeImage" << 1 << 1 << 1 << QStringList();
    }

    void readerCases()
    {
        QFETCH(QString, file);
        QFETCH(int, items);
        QFETCH(int, images);
        QFETCH(int, failedImages);
        QFETCH(QStringList, errorCodes);

        LegacySceneFixture fixture;
        const QByteArray red = pngBytes(QSize(8, 6), Qt::red);
        OldSceneWriter writer(QStringLiteral("1.10"));
        // Passed on to finish, which leaves out the trailing save folder when this is false.
        bool folder = true;
        if (file == QLatin1String("empty")) {
            writer.header(0, 0);
        } else if (file == QLatin1String("noImages")) {
            writer.header(1, 0);
            writer.note(1, QStringLiteral("alone"), 0);
        } else if (file == QLatin1String("danglingReference")) {
            writer.header(1, 1);
            // No section belongs to item 99.
            writer.reference(1, 99);
            writer.image(1, QString(), 0);
        } else if (file == QLatin1String("referenceCycle")) {
            writer.header(2, 2);
            writer.reference(1, 2);
            writer.reference(2, 1);
            writer.image(1, QString(), 0);
            writer.image(2, QString(), 0);
        } else if (file == QLatin1String("missingLink")) {
            writer.header(1, 1);
            // -1 marks a link: the image is to be read from the path that the item's record
            // carries as its name.
            writer.reference(1, -1);
            writer.image(1, dir.filePath(QStringLiteral("missing.png")), 0);
        } else if (file == QLatin1String("noFolder")) {
            writer.header(1, 1);
            writer.section(1, red);
            writer.image(1, QString(), 0);
            folder = false;
        } else if (file == QLatin1String("moreItems")) {
            writer.header(3, 2);
            writer.section(1, red);
            writer.section(2, red);
            for (qint32 id = 1; id <= 3; ++id)
                writer.image(id, QString(), 0);
        } else if (file == QLatin1String("fewerItems")) {
            writer.header(1, 2);
            writer.section(1, red);
            writer.section(2, red);
            writer.image(1, QString(), 0);
        } else if (file == QLatin1String("duplicateIds")) {
            writer.header(2, 2);
            // Two sections and two items with the id 3 but different pictures. Both images have to
            // load and the items have to come out with different ids.
            writer.section(3, red);
            writer.section(3, pngBytes(QSize(4, 4), Qt::blue));
            writer.image(3, QString(), 0);
            writer.image(3, QString(), 0);
        } else if (file == QLatin1String("brokenRecord")) {
            writer.header(1, 0);
            // Forty bytes that form no record, although the header counts one.
            writer.raw(QByteArray(40, 'j'));
        } else if (file == QLatin1String("hugeCount")) {
            // 32767 is the highest count the field can hold, while a single record follows.
            writer.header(32767, 1);
            writer.section(1, red);
            writer.image(1, QString(), 0);
        } else if (file == QLatin1String("hugeImage")) {
            // A PNG header announcing 60000 x 60000 pixels, nothing behind it.
            QByteArray png = red.left(33);
            // The width stands at byte 16 of a PNG, after 8 bytes of signature, 4 of chunk length
            // and 4 of chunk type, and the height follows it. QDataStream writes big-endian by
            // default, which is the byte order of PNG.
            QDataStream patch(&png, QIODevice::ReadWrite);
            patch.device()->seek(16);
            patch << quint32(60000) << quint32(60000);
            writer.header(1, 1);
            writer.section(1, png + red.mid(33));
            writer.image(1, QString(), 0);
        }
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish(folder)));

        const SceneFileFixture::Run run = fixture.load(path);
        // The codes of all errors are joined, so a second, unexpected error shows up in the
        // comparison too.
        QStringList found;
        for (const Error& error : run.errors)
            found += codes(error);
        QCOMPARE(found, errorCodes);
        // Holds for failed loads as well: whatever happens, the job and the loader each report
        // their end once.
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        // Only parents are counted, to match the meaning of the column.
        QCOMPARE(topLevelOf(fixture.answerer.items).size(), items);
        QCOMPARE(fixture.images.size(), images);
        int failed = 0;
        for (const LegacySceneFixture::LoadedImage& loaded : std::as_const(fixture.images))
            failed += loaded.failed ? 1 : 0;
        QCOMPARE(failed, failedImages);
        if (file == QLatin1String("noFolder"))
            QCOMPARE(fixture.store->getLastSavePath().value(), QString());
        // Which of the two keeps the id 3 is left open; the scene only needs them to differ.
        if (file == QLatin1String("duplicateIds"))
            QVERIFY(fixture.answerer.items.at(0)->getId() != fixture.answerer.items.at(1)->getId());
        if (file == QLatin1String("brokenRecord"))
            QVERIFY(fixture.answerer.asked.contains(QStringLiteral("brokenLegacy")));
    }

    // A header that counts no items is an empty scene only when nothing but
    // the save folder follows its state: with images or records behind it
    // the file is damaged, and the open fails with the scene open before it
    // kept. Recovery finds nothing in such a file, so none is offered.
    void noItemsCountedBeforeContent_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("damaged");
        // The same three contents for each version that this reader handles, so a check that
        // depends on the framing of one version would show.
        for (const char* version : {"1.6", "1.7", "1.8", "1.9", "1.10"}) {
            const QString v = QString::fromLatin1(version);
            QTest::addRow("%s, images and records follow", version) << v << "images" << true;
            QTest::addRow("%s, records follow", version) << v << "records" << true;
            QTest::addRow("%s, empty scene", version) << v << "folder" << false;
        }
        QTest::newRow("1.10, empty scene without save folder") << "1.10" << "nothing" << false;
        // One folder may follow the state. A second one is content the header does not account for
        // and makes the file damaged.
        QTest::newRow("1.10, two save folders") << "1.10" << "twoFolders" << true;
    }

    void noItemsCountedBeforeContent()
    {
        QFETCH(QString, version);
        QFETCH(QString, content);
        QFETCH(bool, damaged);
        OldSceneWriter writer(version);
        if (content == QLatin1String("images")) {
            // No items are counted, but two sections and two records follow, as if the item count
            // alone had been lost.
            writer.header(0, 2);
            writer.section(1, pngBytes(QSize(8, 6), Qt::red));
            writer.section(2, pngBytes(QSize(4, 4), Qt::blue));
            writer.image(1, QString(), 0);
            writer.image(2, QString(), 0);
        } else if (content == QLatin1String("records")) {
            writer.header(0, 0);
            writer.note(1, QStringLiteral("one"), 0);
            writer.note(2, QStringLiteral("two"), 0);
        } else {
            writer.header(0, 0);
            // Writes one folder by hand; finish then adds the other behind it.
            if (content == QLatin1String("twoFolders"))
                writer.stream << QStringLiteral("/first/folder");
        }
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish(content != QLatin1String("nothing"))));

        LegacySceneFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path);
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY(fixture.answerer.items.isEmpty());
        // This is where the case differs from brokenRecord in readerCases, which shows the same
        // error codes but does ask.
        QVERIFY(!fixture.answerer.asked.contains(QStringLiteral("brokenLegacy")));
        if (damaged) {
            QStringList found;
            for (const Error& error : run.errors)
                found += codes(error);
            QCOMPARE(found, QStringList({QStringLiteral("loadcorrupt"), QStringLiteral("loadgenericdetails")}));
            // The damage has to be noticed before the scene is cleared, or the user would lose the
            // open scene to a file that cannot be read.
            QCOMPARE(fixture.answerer.sceneClears, 0);
            QVERIFY(fixture.answerer.states.isEmpty());
        } else {
            // value(0) gives a default error when the list is empty, so the message can be built
            // without checking the size first.
            QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
            QCOMPARE(fixture.answerer.sceneClears, 1);
            QCOMPARE(fixture.loader->getLastLoadPath(), path);
        }
    }

    void damagedNumbers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<double>("number");
        // Infinity and its negative are tried next to NaN because they take different ways through
        // comparisons: NaN fails each ordered one, infinity passes some of them.
        const double inf = std::numeric_limits<double>::infinity();
        for (const char* version : {"1.8", "1.9", "1.10"}) {
            QTest::addRow("%s: NaN", version) << QString::fromLatin1(version) << std::nan("");
            QTest::addRow("%s: infinity", version) << QString::fromLatin1(version) << inf;
            QTest::addRow("%s: minus infinity", version) << QString::fromLatin1(version) << -inf;
        }
    }

    // A crop transform with a number that is no number used to reach
    // painting and crash there: the record is damaged, and the file is
    // refused as a broken one.
    void damagedNumbers()
    {
        QFETCH(QString, version);
        QFETCH(double, number);
        LegacySceneFixture fixture;
        OldSceneWriter writer(version);
        writer.header(1, 1);
        writer.section(1, pngBytes(QSize(8, 6), Qt::red));
        // The number becomes the horizontal shift of the crop transform; the rest of the matrix is
        // the identity, so only this one value can be the cause of the refusal.
        writer.image(1, QString(), 0, QPointF(), QTransform(1, 0, 0, 1, number, 0));
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));

        const SceneFileFixture::Run run = fixture.load(path);
        QStringList found;
        for (const Error& error : run.errors)
            found += codes(error);
        QCOMPARE(found, (QStringList{"loadcorrupt", "loadgenericdetails"}));
        QVERIFY(fixture.answerer.asked.contains(QStringLiteral("brokenLegacy")));
        // The record was complete apart from the number, yet the item must not reach the scene.
        QVERIFY(fixture.answerer.items.isEmpty());
    }

    void cancelLoad_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("as the items appear") << "items";
        QTest::newRow("while runners run") << "images";
        QTest::newRow("after the end") << "after";
    }

    void cancelLoad()
    {
        QFETCH(QString, when);
        LegacySceneFixture fixture;
        OldSceneWriter writer(QStringLiteral("1.10"));
        // Enough images that some are still waiting when the cancel comes; the canceled rows
        // expect fewer reports than items.
        const int count = 24;
        writer.header(count, count);
        // The ids begin at 0 here, which is valid in a file. The red values run from 0 to 230, so
        // the 24 pictures all differ.
        for (qint32 id = 0; id < count; ++id)
            writer.section(id, pngBytes(QSize(300, 300), QColor(id * 10, 0, 0)));
        for (qint32 id = 0; id < count; ++id)
            writer.image(id, QString(), 0);
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));

        if (when == QLatin1String("items")) {
            // Canceled from within the report of the first item, before the loader can continue.
            // The direct connection makes sure of that.
            QObject::connect(fixture.loader.get(), &BaseLoader::itemGenerated, fixture.loader.get(),
                             [](GraphicsItem*, LoadJob* job) { job->cancel(); }, Qt::DirectConnection);
        } else if (when == QLatin1String("images")) {
            QObject::connect(fixture.loader.get(), &SaveFileLoader::itemImageLoaded, fixture.loader.get(),
                             [](GraphicsImageItem*, ResourceHandle, LoadJob* job) { job->cancel(); },
                             Qt::DirectConnection);
        }
        LoadJob* finishedJob = nullptr;
        // Uses run instead of load, which gives the test access to the job itself.
        const SceneFileFixture::Run run = fixture.run([&](SaveFileLoader& loader, LoadJob* job) {
            finishedJob = job;
            loader.load(path, job);
        });
        // A canceled load ends quietly: no error, but both finish signals.
        QVERIFY(run.errors.isEmpty());
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        // Applies to the canceled rows too: the items are handed over completely, and a cancel
        // only holds back images.
        QCOMPARE(fixture.answerer.items.size(), count);
        // This row connects no handler, so the load runs through and each item receives its image.
        if (when == QLatin1String("after")) {
            QCOMPARE(fixture.images.size(), count);
        } else {
            QVERIFY(run.canceled);
            QVERIFY(fixture.images.size() < count);
        }
        Q_UNUSED(finishedJob);
        // A later load on the same loader is not disturbed by the first. The
        // store is emptied as the window does when the scene is cleared.
        fixture.store->clear();
        // The handlers connected above are still in place, so this run may be canceled as well. It
        // is therefore held only to finishing once and without an error.
        LegacySceneFixture::Run again = fixture.load(path);
        QVERIFY(again.errors.isEmpty());
        QCOMPARE(again.loaderFinished, 1);
    }

    // ---- hostile files ----------------------------------------------------------------------

    // Each file is opened in a child process whose address space leaves
    // room for the file and its items, not for what a hostile count or
    // length announces: allocating that, recursing as deep as records nest
    // or waiting forever fails the case.
    void hostileFiles_data()
    {
        // The names also choose the format version: "deepOld" and those beginning with "huge" are
        // written in an older one, the others in 1.10.
        QTest::addColumn<QString>("file");
        QTest::newRow("record end pointing backwards") << "backwards";
        QTest::newRow("deep nesting, framed") << "deepFramed";
        QTest::newRow("deep nesting, 1.8") << "deepOld";
        QTest::newRow("count near 2^31") << "hugePolygon";
        QTest::newRow("string length near 2^31") << "hugeString";
        QTest::newRow("PNG of 60000 x 60000 pixels") << "hugeImage";
        QTest::newRow("two sections naming each other") << "cycle";
        QTest::newRow("item count 32767 over one record") << "hugeCount";
    }

    void hostileFiles()
    {
        QFETCH(QString, file);
        const QByteArray red = pngBytes(QSize(8, 6), Qt::red);
        // hugePolygon is written as 1.7 and the other old ones as 1.8. The fields written by hand
        // below have to match the record layout of the version chosen here.
        OldSceneWriter writer(file == QLatin1String("deepOld") || file.startsWith(QLatin1String("huge"))
                                  ? (file == QLatin1String("hugePolygon") ? QStringLiteral("1.7")
                                                                          : QStringLiteral("1.8"))
                                  : QStringLiteral("1.10"));
        if (file == QLatin1String("backwards")) {
            writer.header(2, 0);
            // In 1.10 a record begins with the position of its end. Position 10 lies before the
            // record itself, so a reader that jumped there would read the same bytes over and
            // over.
            writer.stream << qint64(10) << QStringLiteral("GraphicsTextItem");
            writer.raw(QByteArray(200, '\0'));
        } else if (file == QLatin1String("deepFramed") || file == QLatin1String("deepOld")) {
            writer.header(1, 0);
            // Each note announces one child, which makes a chain of 20000 notes with a last one
            // inside. A function that called itself for each level would use up the stack.
            for (int depth = 0; depth < 20000; ++depth)
                writer.note(depth + 1, QStringLiteral("n"), 1);
            writer.note(20001, QStringLiteral("n"), 0);
        } else if (file == QLatin1String("hugePolygon")) {
            writer.header(1, 0);
            // The record is regular up to the count, which announces 0x7ffffff0 points. At 16
            // bytes each they would need almost 32 GiB, but only 64 bytes follow.
            writer.stream << QStringLiteral("GraphicsImageItem") << QString() << QStringLiteral("x") << 1.0
                          << QTransform() << qint32(1) << 0.0 << QPointF() << quint32(0x7ffffff0);
            writer.raw(QByteArray(64, '\0'));
        } else if (file == QLatin1String("hugeString")) {
            writer.header(1, 0);
            // A QString is stored as its length in bytes and then UTF-16 text. This one announces
            // 2147483646 bytes and has 64.
            writer.stream << QStringLiteral("GraphicsImageItem") << quint32(0x7ffffffe);
            writer.raw(QByteArray(64, 'a'));
        } else if (file == QLatin1String("hugeImage")) {
            QByteArray png = red;
            QDataStream patch(&png, QIODevice::ReadWrite);
            // Moves to the width in the PNG header, as in readerCases. At four bytes per pixel,
            // 60000 x 60000 pixels would take 14.4 GB.
            patch.device()->seek(16);
            patch << quint32(60000) << quint32(60000);
            writer.header(1, 1);
            writer.section(1, png);
            writer.image(1, QString(), 0);
        } else if (file == QLatin1String("cycle")) {
            writer.header(2, 2);
            writer.reference(1, 2);
            writer.reference(2, 1);
            writer.image(1, QString(), 0);
            writer.image(2, QString(), 0);
        } else if (file == QLatin1String("hugeCount")) {
            writer.header(32767, 1);
            writer.section(1, red);
            writer.image(1, QString(), 0);
        }
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));

        QByteArray output;
        // The first argument is the name of the slot below, which the child process is to run;
        // renaming one means renaming the other. The child's output becomes the message if it
        // fails.
        QVERIFY2(runHostileChild(QStringLiteral("hostileFileChild"), {{QStringLiteral("MIRABO_HOSTILE_FILE"), path}},
                                 output),
                 output.constData());
    }

    // The child's side of hostileFiles.
    void hostileFileChild()
    {
        // Being a slot, this also runs in the normal pass. The variable is set only for the child
        // process, so elsewhere the case skips itself.
        const QString path = qEnvironmentVariable("MIRABO_HOSTILE_FILE");
        if (path.isEmpty())
            QSKIP("Runs in the child process of hostileFiles.");
        LegacySceneFixture fixture;
        // Set after the fixture is built, so that the limit weighs on the load and not on the
        // preparations.
        QVERIFY(limitAddressSpace());
        const SceneFileFixture::Run run = fixture.load(path);
        // Errors are not looked at, since the files differ in how they fail. What counts is that
        // the load comes to an end at all, exactly once.
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
    }

    // ---- forced recovery ------------------------------------------------------------------

    void recovery_data()
    {
        // The loader options and the error type travel as plain int and are converted back, or
        // compared as int, in the test.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("recovered");
        QTest::addColumn<QStringList>("errorCodes");
        QTest::addColumn<int>("errorType");
        QTest::addColumn<QString>("detail");
        const int recover = int(SaveFileLoader::Recover);
        // SkipHeader comes on top of Recover, so the images have to be found without the help of
        // the header.
        const int bruteForce = int(SaveFileLoader::Recover | SaveFileLoader::SkipHeader);
        QTest::newRow("three images between junk") << "three" << recover << 3 << QStringList() << 0 << QString();
        // The file holds three pictures, but the header counts two, and the scan stops once it has
        // that many.
        QTest::newRow("image count reached") << "countReached" << recover << 2 << QStringList() << 0 << QString();
        QTest::newRow("end of file first") << "endFirst" << recover << 2 << QStringList() << 0 << QString();
        // With no items counted, recovery ends with an error before the scene is cleared and
        // yields nothing, although the pictures are there.
        QTest::newRow("item count 0") << "noItems" << recover << 0
                                      << QStringList{"recovererror", "recovererror2", "forceloadcompleteerr"} << 4
                                      << QString();
        // The damage lies behind the sections; the recovery only wants images and must not be
        // stopped by it.
        QTest::newRow("damaged records") << "damagedRecords" << recover << 2 << QStringList() << 0 << QString();
        QTest::newRow("brute force on an old file") << "three" << bruteForce << 3 << QStringList() << 0 << QString();
        // Each image follows a picture whose text chunk claims 2^31 - 1
        // bytes, which a reader would allocate before it found them missing.
        QTest::newRow("pictures claiming 2 GB chunks between images")
            << "longChunks" << recover << 3 << QStringList() << 0 << QString();
    }

    void recovery()
    {
        QFETCH(QString, file);
        QFETCH(int, options);
        QFETCH(int, recovered);
        QFETCH(QStringList, errorCodes);
        QFETCH(int, errorType);
        QFETCH(QString, detail);

        LegacySceneFixture fixture;
        OldSceneWriter writer(QStringLiteral("1.10"));
        // The plain junk starts like a PNG signature but does not complete it, so the scan meets
        // false starts. Its size is given because there is a zero byte in the middle.
        const QByteArray junk = file == QLatin1String("longChunks")
                                    ? testhostilepng::pixelWithChunk("tEXt", QByteArrayLiteral("Comment\0x"), 0x7FFFFFFF)
                                    : QByteArray("\x89PNG junk \x00\x01\x02 more junk", 24);
        // The sizes 3, 4 and 5 identify the pictures: a recovered item's size tells which one it
        // came from, and in which order.
        const QList<QByteArray> pngs{pngBytes(QSize(3, 3), Qt::red), pngBytes(QSize(4, 4), Qt::green),
                                     pngBytes(QSize(5, 5), Qt::blue)};
        int sections = 3;
        int imageCount = 3;
        if (file == QLatin1String("countReached"))
            imageCount = 2;
        if (file == QLatin1String("endFirst") || file == QLatin1String("damagedRecords"))
            sections = 2;
        writer.header(file == QLatin1String("noItems") ? 0 : 3, qint16(imageCount));
        for (int i = 0; i < sections; ++i) {
            writer.raw(junk);
            // Pictures beyond the counted number are written as raw bytes, because the header has
            // no section for them.
            if (i < imageCount)
                writer.section(i, pngs.at(i));
            else
                writer.raw(pngs.at(i));
        }
        if (file == QLatin1String("endFirst") || file == QLatin1String("damagedRecords"))
            writer.section(2, junk); // the third section holds no image
        writer.raw(junk);
        QByteArray bytes = writer.finish();
        // Overwrites the eight bytes that follow the last section. The file keeps its length, so
        // the stored positions of the sections remain valid.
        if (file == QLatin1String("damagedRecords"))
            bytes.replace(int(writer.sections.last().end), 8, QByteArray(8, '\xff'));
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));

        // Starts the measurement just before the load, so that building the file does not count.
        testallocations::reset();
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        // The limit is 256 MiB, or 268435456 bytes. Taking a chunk length of 2^31 - 1 at its word
        // would exceed it about eight times.
        QVERIFY2(testallocations::largestAllocation() < (std::size_t(256) << 20),
                 qPrintable(QString::number(testallocations::largestAllocation())));
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(fixture.answerer.items.size(), recovered);
        QCOMPARE(fixture.partialItems.size(), recovered);
        // Recovered items are numbered from 0 in the order of the file and share one fixed name,
        // as there is no record to take id or name from. Item 1, for example, is 4 x 4 pixels.
        for (int i = 0; i < recovered; ++i) {
            auto* image = qobject_cast<GraphicsImageItem*>(fixture.answerer.items.at(i));
            QVERIFY(image);
            QCOMPARE(image->getId(), qint64(i));
            QCOMPARE(image->getName(), QStringLiteral("BruteForceLoaded"));
            QCOMPARE(image->getImageSize(), QSize(3 + i, 3 + i));
        }
        // The scene gives way only when something can be recovered; with an item count of 0 it is
        // left alone.
        QCOMPARE(fixture.answerer.sceneClears, file == QLatin1String("noItems") ? 0 : 1);
        if (errorCodes.isEmpty()) {
            QVERIFY2(run.errors.isEmpty(), run.errors.isEmpty() ? "" : qPrintable(run.errors.first().errorString()));
        } else {
            QCOMPARE(run.errors.size(), 1);
            QCOMPARE(codes(run.errors.first()), errorCodes);
            QCOMPARE(int(run.errors.first().type()), errorType);
        }
        Q_UNUSED(detail);
        // The caller has already chosen to recover, so the loader has nothing left to ask.
        QVERIFY(fixture.answerer.asked.isEmpty());
    }

    // More than ten million failed positions in a row end the scan.
    void recoveryGivesUp_data()
    {
        // The number of good pictures before the scan gives up. It decides between the code for a
        // partial and the one for a complete failure.
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("code");
        QTest::newRow("after two images") << 2 << "forceloadpartialerr";
        QTest::newRow("after none") << 0 << "forceloadcompleteerr";
    }

    void recoveryGivesUp()
    {
        QFETCH(int, images);
        QFETCH(QString, code);
        LegacySceneFixture fixture;
        OldSceneWriter writer(QStringLiteral("1.10"));
        writer.header(3, 3);
        for (int i = 0; i < images; ++i)
            writer.section(i, pngBytes(QSize(3, 3), Qt::red));
        // The header promises three images. The sections without a picture are filled with four
        // bytes that cannot begin one.
        for (int i = images; i < 3; ++i)
            writer.section(i, QByteArray(4, 'j'));
        // A hundred bytes more than ten million, so the limit is passed before the end of the file
        // would stop the scan by itself.
        writer.raw(QByteArray(10000100, 'j'));
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));

        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::Recover);
        QCOMPARE(run.errors.size(), 1);
        // Four codes in one error. Only the third depends on whether anything was recovered.
        QCOMPARE(codes(run.errors.first()), (QStringList{"recovererror", "recovererror2", code,
                                                         "forcepartialdetailserr"}));
        QCOMPARE(int(run.errors.first().type()), 2);
        QVERIFY(run.errors.first().errorString().contains(QStringLiteral("Recovered %1 images").arg(images)));
        // Items found before the scan gave up are kept, even though an error is reported.
        QCOMPARE(fixture.answerer.items.size(), images);
        // Progress ends at the announced number of images, not at the number found.
        QCOMPARE(run.progress.last(), 3);
        // Busy from the first failed position; the text after 100000 of them.
        QVERIFY(fixture.ranges.contains(qMakePair(0, 0)));
        QVERIFY(fixture.messages.contains(QStringLiteral("Attempting to recover images")));
    }

    void recoveryCancel()
    {
        LegacySceneFixture fixture;
        OldSceneWriter writer(QStringLiteral("1.10"));
        writer.header(3, 3);
        for (int i = 0; i < 3; ++i)
            writer.section(i, pngBytes(QSize(3 + i, 3 + i), Qt::red));
        const QString path = newPath();
        QVERIFY(writeAll(path, writer.finish()));
        // Fires on the first recovered image, inside its report, so the scan has no chance to look
        // for the second one.
        QObject::connect(fixture.loader.get(), &SaveFileLoader::partialItemGenerated, fixture.loader.get(),
                         [](GraphicsItem*, LoadJob* job) { job->cancel(); }, Qt::DirectConnection);
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::Recover);
        QVERIFY(run.canceled);
        QVERIFY(run.errors.isEmpty());
        // The image that was already reported stays; a cancel does not take it back.
        QCOMPARE(fixture.answerer.items.size(), 1);
    }
};

// Supplies main with the application object the tests need. As the class with Q_OBJECT is declared
// in a source file, its moc output has to be included after it.
QTEST_MAIN(TestLegacySceneFile)
#include "tst_legacyscenefile.moc"
