// Scripts drive the built program through its commands, as a user's script
// would, and the files it leaves behind are read back byte by byte.

#include "testutil_run.h"
#include "tests/store/testutil_interruptedwrite.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPolygonF>
#include <QProcess>
#include <QRectF>
#include <QTransform>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

const QString ProgramVersion = QStringLiteral("2.0.3");

QByteArray encodedImage(QSize size, QColor colour, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // A gradient, so that no encoder can store the picture as a constant.
    for (int x = 0; x < size.width(); ++x)
        image.setPixelColor(x, 0, QColor(x % 256, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The images a scene file's database holds; an empty list when it holds
// none or is not a current-format file.
QList<QByteArray> sceneImages(const ProgramRunner& runner, const QString& name)
{
    const QByteArray file = runner.read(name);
    const QByteArray database = restoreSceneDatabase(file, readSceneFileHeader(file));
    if (database.isEmpty())
        return {};
    const QString databaseName = name + QStringLiteral(".db");
    if (!runner.write(databaseName, database))
        return {};
    return databaseImageData(runner.path(databaseName));
}

// A scene file of 1.2 or 1.3 as those versions wrote it (Qt 5.6 encoding):
// the header, the scene state and `count` records of 4 x 4 pixels, the
// first with the given size and pixel format and 64 bytes of scanlines.
QByteArray scanlineSceneFile(const QString& version, int count, qint32 width, qint32 height, qint32 format,
                             qint32 headerCount)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << version << headerCount;
    stream << QRectF(-10, -20, 300, 200) << QTransform() << qint32(0) << qint32(0);
    for (int i = 0; i < count; ++i) {
        stream << QStringLiteral("image%1").arg(i) << 1.0 << QTransform() << qint32(64);
        if (i == 0)
            stream << width << height << format;
        else
            stream << qint32(4) << qint32(4) << qint32(QImage::Format_RGB32);
        if (version == QLatin1String("1.3"))
            stream << QPolygonF();
        stream.writeRawData(QByteArray(64, '\x40').constData(), 64);
    }
    return bytes;
}

QByteArray scanlineSceneFile(const QString& version, int count, qint32 width, qint32 height, qint32 format)
{
    return scanlineSceneFile(version, count, width, height, format, count);
}

// A scene file of 1.6 to 1.10 whose header counts no items in front of one
// image section and one record: a header sound in every other respect.
QByteArray uncountedSceneFile(const QString& version, const QByteArray& image)
{
    const auto atLeast = [&](const char* other) {
        const QStringList parts = version.split(QLatin1Char('.'));
        return parts.value(1).toInt() >= QByteArray(other).toInt();
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_13);
    stream << version << qint16(0) << qint16(1);
    const qint64 offsetPosition = buffer.pos();
    stream << qint64(0);
    if (atLeast("9"))
        stream << ProgramVersion;
    const qint64 checksumPosition = buffer.pos();
    if (atLeast("10"))
        stream << QString(32, QLatin1Char('X'));
    const qint64 hashStart = buffer.pos();
    stream << qint32(40) << QRectF(-10, -20, 300, 200) << QTransform() << qint32(0) << qint32(0);
    const qint64 sectionStart = buffer.pos();
    stream.writeRawData(image.constData(), int(image.size()));
    const qint64 sectionEnd = buffer.pos();
    // What stands in the record does not matter: the count says none.
    stream << QStringLiteral("GraphicsImageItem") << QString() << QStringLiteral("image") << 1.0 << QTransform()
           << qint32(1) << 0.0;
    stream << QStringLiteral("/old/folder");
    const qint64 indexStart = buffer.pos();
    stream << qint32(1) << sectionStart << sectionEnd;
    buffer.seek(offsetPosition);
    stream << indexStart;
    if (atLeast("10")) {
        buffer.seek(checksumPosition);
        stream << QString::fromLatin1(
            QCryptographicHash::hash(bytes.mid(hashStart), QCryptographicHash::Md5).toHex());
    }
    return bytes;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void saveWritesASceneFileWithItsImages();
    void openedSceneIsExportedAndSavedAgain();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void failedSettingsWriteFailsTheRun();
    void killedRunLeavesAnAutosaveThatRestoreBringsBack_data();
    void killedRunLeavesAnAutosaveThatRestoreBringsBack();
    void damagedSceneFileFailsWithoutCrashing();
    void failedOpenFailsTheRunAndKeepsTheScene_data();
    void failedOpenFailsTheRunAndKeepsTheScene();
    void failedOpenIsNotSavedOver_data();
    void failedOpenIsNotSavedOver();
    void noFileReplacedAfterAFailedCommand_data();
    void noFileReplacedAfterAFailedCommand();
    void uncountedOldestFileLoadsItsRecords_data();
    void uncountedOldestFileLoadsItsRecords();
    void forcedOpenRunsBeforeTheCommands();
    void folderOfLargePhotosIsLaidOutAsBefore();
    void commandHelpPrintsOnlyTheHelp();

private:
    // Writes a.png and b.jpg into the runner's working folder.
    void writeImages(const ProgramRunner& runner);
    // The two pictures saved as a scene by the runner; its bytes.
    QByteArray savedScene(const ProgramRunner& runner);

    QByteArray png;
    QByteArray jpeg;
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(!ProgramRunner::programPath().isEmpty(), "the program is not built");
    png = encodedImage(QSize(64, 48), Qt::red, "PNG");
    jpeg = encodedImage(QSize(40, 30), Qt::blue, "JPG");
    QVERIFY(!png.isEmpty());
    QVERIFY(!jpeg.isEmpty());
}

void TestCommandLine::writeImages(const ProgramRunner& runner)
{
    QVERIFY(runner.write(QStringLiteral("a.png"), png));
    QVERIFY(runner.write(QStringLiteral("b.jpg"), jpeg));
}

QByteArray TestCommandLine::savedScene(const ProgramRunner& runner)
{
    writeImages(runner);
    const ProgramRunner::Result run = runner.run(
        commandArguments({QStringLiteral("load;a.png,b.jpg"), QStringLiteral("save;whole.mrb"), QStringLiteral("exit")}));
    return run.exitCode == 0 ? runner.read(QStringLiteral("whole.mrb")) : QByteArray();
}

void TestCommandLine::saveWritesASceneFileWithItsImages()
{
    ProgramRunner runner;
    writeImages(runner);

    const ProgramRunner::Result run =
        runner.run(commandArguments({QStringLiteral("load;a.png,b.jpg"), QStringLiteral("save;s.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);

    const QByteArray file = runner.read(QStringLiteral("s.mrb"));
    const SceneFileHeader header = readSceneFileHeader(file);
    QVERIFY(header.readable);
    QCOMPARE(header.formatVersion, QStringLiteral("2.1"));
    QCOMPARE(header.itemCount, qint16(0));
    QCOMPARE(header.imageCount, qint16(0));
    QCOMPARE(header.programVersion, ProgramVersion);
    // Fixed positions for this program version: the checksum's coverage
    // starts at the thumbnail's length field.
    QCOMPARE(header.hashStart, qint64(104));
    QCOMPARE(header.dataStart, qint64(108) + header.thumbnail.size());
    QCOMPARE(header.offset, file.size() - header.dataStart);
    QCOMPARE(header.checksum,
             QString::fromLatin1(QCryptographicHash::hash(file.mid(104), QCryptographicHash::Md5).toHex()));

    QVERIFY(header.thumbnail.startsWith("\xFF\xD8"));
    const QImage thumbnail = QImage::fromData(header.thumbnail, "JPG");
    QVERIFY(!thumbnail.isNull());
    QVERIFY2(thumbnail.width() <= 256 && thumbnail.height() <= 256,
             qPrintable(QStringLiteral("%1x%2").arg(thumbnail.width()).arg(thumbnail.height())));

    // Embedded as they were read, not re-encoded.
    QCOMPARE(sorted(sceneImages(runner, QStringLiteral("s.mrb"))), sorted({png, jpeg}));
}

void TestCommandLine::openedSceneIsExportedAndSavedAgain()
{
    ProgramRunner runner;
    writeImages(runner);
    const ProgramRunner::Result first =
        runner.run(commandArguments({QStringLiteral("load;a.png,b.jpg"), QStringLiteral("save;s.mrb"), QStringLiteral("exit")}));
    QCOMPARE(first.exitCode, 0);
    const QByteArray saved = runner.read(QStringLiteral("s.mrb"));

    const ProgramRunner::Result run =
        runner.run(commandArguments({QStringLiteral("load;s.mrb"), QStringLiteral("exportScene;o.png"),
                             QStringLiteral("save;t.mrb"), QStringLiteral("exit;3")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 3);

    QImage exported;
    QVERIFY(exported.load(runner.path(QStringLiteral("o.png"))));
    QVERIFY(exported.width() >= 40 && exported.height() >= 30);
    QCOMPARE(readSceneFileHeader(runner.read(QStringLiteral("t.mrb"))).formatVersion, QStringLiteral("2.1"));
    QCOMPARE(sorted(sceneImages(runner, QStringLiteral("t.mrb"))), sorted({png, jpeg}));
    // Opening never writes the file it opened.
    QCOMPARE(runner.read(QStringLiteral("s.mrb")), saved);
}

void TestCommandLine::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("disk full") << false;
}

void TestCommandLine::failedSettingsWriteFailsTheRun()
{
    // The settings file is replaced through a temporary file named after it
    // plus seven characters: with a name of 250 characters that name is too
    // long, so every write of the settings fails, as on a full disk, while
    // the file itself reads and the scene saves.
    ProgramRunner runner;
    writeImages(runner);
    const QString settings = runner.path(QString(246, QLatin1Char('s')) + QStringLiteral(".ini"));
    QVERIFY(QFile::copy(runner.path(QStringLiteral("../config/Mirabo/Mirabo.ini")), settings));

    const ProgramRunner::Result run =
        runner.run(QStringList{QStringLiteral("--settings"), settings}
                   + commandArguments({QStringLiteral("load;a.png"), QStringLiteral("save;s.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("Could not write the settings file %1").arg(settings)),
             qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY(readSceneFileHeader(runner.read(QStringLiteral("s.mrb"))).readable);
}

void TestCommandLine::failedSaveKeepsTheOldFile()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("write protection does not bind root");

    ProgramRunner runner;
    writeImages(runner);
    QVERIFY(QDir().mkpath(runner.path(QStringLiteral("out"))));
    // The old file holds one image; the new scene two.
    QCOMPARE(runner.run(commandArguments({QStringLiteral("load;a.png"), QStringLiteral("save;out/s.mrb"),
                                  QStringLiteral("exit")}))
                 .exitCode,
             0);
    const QByteArray old = runner.read(QStringLiteral("out/s.mrb"));
    QVERIFY(!old.isEmpty());

    ProgramRunner::Options options;
    if (readOnlyFolder) {
        QFile::setPermissions(runner.path(QStringLiteral("out")), QFile::ReadOwner | QFile::ExeOwner);
    } else {
        // The same scene saved without a limit tells how large the file
        // gets; the limit then lets the working store grow (it holds no
        // header) but cuts the scene file short.
        const ProgramRunner::Result probe = runner.run(commandArguments(
            {QStringLiteral("load;a.png,b.jpg"), QStringLiteral("save;probe.mrb"), QStringLiteral("exit")}));
        QCOMPARE(probe.exitCode, 0);
        const QByteArray full = runner.read(QStringLiteral("probe.mrb"));
        const SceneFileHeader header = readSceneFileHeader(full);
        QVERIFY(header.readable);
        options.fileSizeLimit = full.size() - header.dataStart / 2;
    }

    const ProgramRunner::Result run = runner.run(
        commandArguments({QStringLiteral("load;a.png,b.jpg"), QStringLiteral("save;out/s.mrb"), QStringLiteral("exit")}),
        options);
    QFile::setPermissions(runner.path(QStringLiteral("out")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode != 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("Encountered errors while invoking method 'save'")),
             qPrintable(run.output));
    QCOMPARE(runner.read(QStringLiteral("out/s.mrb")), old);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(runner.path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("s.mrb")});
}

void TestCommandLine::killedRunLeavesAnAutosaveThatRestoreBringsBack_data()
{
    QTest::addColumn<bool>("inWrite");
    QTest::newRow("killed between writes") << false;
    // The journal of the write it did not finish is left beside the autosave.
    QTest::newRow("killed inside a write") << true;
}

void TestCommandLine::killedRunLeavesAnAutosaveThatRestoreBringsBack()
{
    QFETCH(bool, inWrite);
    ProgramRunner runner;
    writeImages(runner);

    std::unique_ptr<QProcess> crashed = runner.start(commandArguments({QStringLiteral("load;a.png")}));
    QVERIFY(crashed->waitForStarted());
    // The working store has the item and its image once the load's changes
    // are flushed.
    QString autoSave;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        const QStringList found = autoSaveNames(runner);
        const QString store = runner.tempRoot() + QLatin1Char('/') + found.value(0);
        if (found.size() == 1 && databaseItemCount(store) == 1
            && databaseImageData(store) == QList<QByteArray>{png}) {
            autoSave = runner.tempRoot() + QLatin1Char('/') + found.first();
            break;
        }
        QTest::qWait(100);
    }
    QVERIFY2(!autoSave.isEmpty(), qPrintable(QString::fromUtf8(crashed->readAll())));
    // Still running: a run that ended on its own would have closed its store.
    QVERIFY2(crashed->state() == QProcess::Running,
             qPrintable(QStringLiteral("exit code %1: ").arg(crashed->exitCode())
                        + QString::fromUtf8(crashed->readAll())));
    crashed->kill();
    // The end may already have been seen while waiting above.
    QVERIFY(crashed->state() == QProcess::NotRunning || crashed->waitForFinished(60000));
    QVERIFY(QFile::exists(autoSave));
    if (inWrite)
        QVERIFY(interruptWrite(autoSave));

    std::unique_ptr<QProcess> restored = runner.start({QStringLiteral("--restore"), autoSave});
    QVERIFY(restored->waitForStarted());
    // A restored autosave is taken over: the file goes, and the image is in
    // the new run's own store.
    QString restoredStore;
    timer.restart();
    while (timer.elapsed() < 60000) {
        const QStringList found = autoSaveNames(runner);
        const QString store = runner.tempRoot() + QLatin1Char('/') + found.value(0);
        if (!QFile::exists(autoSave) && found.size() == 1 && databaseItemCount(store) == 1
            && databaseImageData(store) == QList<QByteArray>{png}) {
            restoredStore = found.first();
            break;
        }
        QTest::qWait(100);
    }
    restored->kill();
    restored->waitForFinished();
    QVERIFY2(!restoredStore.isEmpty(), qPrintable(QString::fromUtf8(restored->readAll())));
    // Nothing of the interrupted write is left to be played back later.
    QVERIFY(!QFile::exists(autoSave + QStringLiteral("-journal")));
}

void TestCommandLine::damagedSceneFileFailsWithoutCrashing()
{
    // A saved scene cut to 90 % of its length, opened by scripts four at a
    // time: the load's failure reaches the command runner while the loader
    // is still ending the job, which once read the job's errors after the
    // window had deleted it. MIRABO_DAMAGED_RUNS asks for more rounds
    // (scripts/stress-tests.sh asks for 200).
    ProgramRunner runner;
    const QByteArray whole = savedScene(runner);
    QVERIFY(!whole.isEmpty());
    QVERIFY(runner.write(QStringLiteral("cut.mrb"), whole.left(whole.size() * 9 / 10)));

    const int runs = qEnvironmentVariableIsSet("MIRABO_DAMAGED_RUNS") ? qEnvironmentVariableIntValue("MIRABO_DAMAGED_RUNS")
                                                                       : 8;
    const QStringList arguments = commandArguments(
        {QStringLiteral("load;cut.mrb"), QStringLiteral("save;copy.mrb"), QStringLiteral("exit")});
    constexpr int AtOnce = 4;
    int started = 0;
    int ended = 0;
    while (ended < runs) {
        std::vector<std::unique_ptr<QProcess>> batch;
        for (; started < runs && batch.size() < AtOnce; ++started)
            batch.push_back(runner.start(arguments));
        for (std::unique_ptr<QProcess>& process : batch) {
            QVERIFY(process->waitForFinished(120000));
            const QString output = QString::fromUtf8(process->readAll());
            QVERIFY2(process->exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("run %1 ended by a signal:\n").arg(ended) + output));
            QVERIFY2(process->exitCode() == 1,
                     qPrintable(QStringLiteral("run %1 ended with %2:\n").arg(ended).arg(process->exitCode())
                                + output));
            ++ended;
        }
    }
}

void TestCommandLine::failedOpenFailsTheRunAndKeepsTheScene_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty file") << "empty";
    // Opened from the window, this file asks whether to recover it.
    QTest::newRow("checksum mismatch") << "checksum";
    QTest::newRow("current file labelled 1.10") << "relabelled";
    // Old files that announce images and give none.
    QTest::newRow("1.2 cut to 10 %") << "cut10:1.2";
    QTest::newRow("1.3 cut to 30 %") << "cut30:1.3";
    QTest::newRow("1.2 of an unknown pixel format") << "format:1.2";
    QTest::newRow("1.3 of an unknown pixel format") << "format:1.3";
    QTest::newRow("1.2 of 100000 x 100000 pixels in 64 bytes") << "huge:1.2";
    QTest::newRow("1.3 of 4000 x 4000 pixels in 64 bytes") << "large:1.3";
    for (const char* version : {"1.6", "1.7", "1.8", "1.9", "1.10"})
        QTest::addRow("%s counting no items before an image", version) << QStringLiteral("uncounted:") + version;
}

void TestCommandLine::failedOpenFailsTheRunAndKeepsTheScene()
{
    QFETCH(QString, damage);
    ProgramRunner runner;
    writeImages(runner);
    QCOMPARE(runner.run(commandArguments({QStringLiteral("load;b.jpg"), QStringLiteral("save;whole.mrb"),
                                  QStringLiteral("exit")}))
                 .exitCode,
             0);
    QByteArray bytes = runner.read(QStringLiteral("whole.mrb"));
    QVERIFY(!bytes.isEmpty());
    const QString oldVersion = damage.section(QLatin1Char(':'), 1);
    if (damage.startsWith(QLatin1String("cut"))) {
        bytes = scanlineSceneFile(oldVersion, 2, 4, 4, QImage::Format_RGB32);
        bytes.truncate(bytes.size() * (damage.startsWith(QLatin1String("cut10")) ? 1 : 3) / 10);
    } else if (damage.startsWith(QLatin1String("format"))) {
        bytes = scanlineSceneFile(oldVersion, 1, 4, 4, 9999);
    } else if (damage.startsWith(QLatin1String("huge"))) {
        bytes = scanlineSceneFile(oldVersion, 1, 100000, 100000, QImage::Format_RGB32);
    } else if (damage.startsWith(QLatin1String("large"))) {
        bytes = scanlineSceneFile(oldVersion, 1, 4000, 4000, QImage::Format_RGB32);
    } else if (damage.startsWith(QLatin1String("uncounted"))) {
        bytes = uncountedSceneFile(oldVersion, png);
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("checksum")) {
        bytes[bytes.size() - 300] = char(bytes.at(bytes.size() - 300) ^ 0x01);
    } else {
        // The version text "2.1" replaced by "1.10", everything after it kept.
        QByteArray relabelled;
        QDataStream stream(&relabelled, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_13);
        stream << QStringLiteral("1.10");
        bytes = relabelled + bytes.mid(4 + 6);
    }
    QVERIFY(runner.write(QStringLiteral("bad.mrb"), bytes));

    const ProgramRunner::Result run =
        runner.run(commandArguments({QStringLiteral("load;a.png"), QStringLiteral("load;bad.mrb"),
                             QStringLiteral("save;out.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    if (!oldVersion.isEmpty())
        QVERIFY2(run.output.contains(QLatin1String("the save file might be corrupt")), qPrintable(run.output));
    // The open scene survived the failed open and was saved.
    QCOMPARE(sceneImages(runner, QStringLiteral("out.mrb")), QList<QByteArray>{png});
    QCOMPARE(runner.read(QStringLiteral("bad.mrb")), bytes);
}

void TestCommandLine::failedOpenIsNotSavedOver_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("scene cut to 70 %") << "cut" << "bad.mrb";
    QTest::newRow("checksum mismatch") << "checksum" << "bad.mrb";
    QTest::newRow("empty file") << "empty" << "bad.mrb";
    QTest::newRow("1.3 cut to 30 %") << "old" << "bad.mrb";
    QTest::newRow("saved by another name of the file") << "cut" << "./sub/../bad.mrb";
    QTest::newRow("saved through a link") << "cut" << "link.mrb";
}

void TestCommandLine::failedOpenIsNotSavedOver()
{
    QFETCH(QString, damage);
    QFETCH(QString, savedAs);
    ProgramRunner runner;
    QByteArray bytes = savedScene(runner);
    QVERIFY(!bytes.isEmpty());
    if (damage == QLatin1String("cut")) {
        bytes.truncate(bytes.size() * 7 / 10);
    } else if (damage == QLatin1String("checksum")) {
        bytes[bytes.size() - 300] = char(bytes.at(bytes.size() - 300) ^ 0x01);
    } else if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else {
        bytes = scanlineSceneFile(QStringLiteral("1.3"), 2, 4, 4, QImage::Format_RGB32);
        bytes.truncate(bytes.size() * 3 / 10);
    }
    QVERIFY(runner.write(QStringLiteral("bad.mrb"), bytes));
    QVERIFY(QDir(runner.path(QString())).mkpath(QStringLiteral("sub")));
    QVERIFY(QFile::link(runner.path(QStringLiteral("bad.mrb")), runner.path(QStringLiteral("link.mrb"))));

    // What a script that brings old scenes up to date does with each.
    const ProgramRunner::Result run = runner.run(commandArguments(
        {QStringLiteral("load;bad.mrb"), QStringLiteral("save;") + savedAs, QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("was not overwritten because an earlier command failed: 'load;bad.mrb'")),
             qPrintable(run.output));
    QCOMPARE(runner.read(QStringLiteral("bad.mrb")), bytes);
    QVERIFY(QFileInfo(runner.path(QStringLiteral("link.mrb"))).isSymLink());

    // Another file of the same run is written as ever.
    const ProgramRunner::Result other = runner.run(commandArguments(
        {QStringLiteral("load;a.png"), QStringLiteral("load;bad.mrb"), QStringLiteral("save;other.mrb"),
         QStringLiteral("exit")}));
    QVERIFY2(other.exitCode == 1, qPrintable(other.output));
    QCOMPARE(sceneImages(runner, QStringLiteral("other.mrb")), QList<QByteArray>{png});
}

void TestCommandLine::noFileReplacedAfterAFailedCommand_data()
{
    // Before the commands: "--brute-force" and its file, or nothing.
    QTest::addColumn<QString>("forcedOpen");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const QString earlier = QStringLiteral("was not overwritten because an earlier command failed");
    const auto row = [&](const char* name, const QStringList& commands, const char* target) {
        QTest::newRow(name) << QString() << commands << QString::fromLatin1(target) << false << 1 << earlier;
    };
    // What a mistyped batch re-save of every scene does with each.
    row("second path read as X", {"load;x.mrb;p.jpg", "save;x.mrb"}, "x.mrb");
    row("value that does not parse", {"load;x.mrb;10;abc", "save;x.mrb"}, "x.mrb");
    row("mistyped name", {"Load;x.mrb", "save;x.mrb"}, "x.mrb");
    row("space for the separator", {"load x.mrb", "save;x.mrb"}, "x.mrb");
    row("too few arguments", {"load", "save;x.mrb"}, "x.mrb");
    // Another file than the one whose load failed.
    row("failed load, save to another scene", {"load;cut.mrb", "save;x.mrb"}, "x.mrb");
    row("failed load, save to a hard link of it", {"load;cut.mrb", "save;cutlink.mrb"}, "cutlink.mrb");
    row("failed load, export over a picture", {"load;cut.mrb", "exportScene;old.png"}, "old.png");
    row("failed save, export over a picture", {"load;a.png", "save;nofolder/s.mrb", "exportScene;old.png"},
        "old.png");

    // A forced open's result belongs to no file.
    const QString recovered = QStringLiteral("which stays as it was for another attempt");
    QTest::newRow("forced open saved over its file")
        << "x.mrb" << QStringList{"save;x.mrb"} << "x.mrb" << false << 1 << recovered;
    QTest::newRow("forced open saved over a hard link of its file")
        << "x.mrb" << QStringList{"save;xlink.mrb"} << "xlink.mrb" << false << 1 << recovered;
    QTest::newRow("forced open saved to another file")
        << "x.mrb" << QStringList{"save;new.mrb"} << "new.mrb" << true << 0 << QString();

    // Writing a new file, and what came before the failure, stay as ever.
    QTest::newRow("failed load, save to a new file")
        << QString() << QStringList{"load;cut.mrb", "load;a.png", "save;new.mrb"} << "new.mrb" << true << 1
        << QString();
    QTest::newRow("save before the failure") << QString() << QStringList{"load;a.png", "save;x.mrb", "Load;x.mrb"}
                                             << "x.mrb" << true << 1 << QString();
    QTest::newRow("no failure") << QString() << QStringList{"load;a.png", "save;x.mrb", "exportScene;old.png"}
                                << "old.png" << true << 0 << QString();
}

void TestCommandLine::noFileReplacedAfterAFailedCommand()
{
    QFETCH(QString, forcedOpen);
    QFETCH(QStringList, commands);
    QFETCH(QString, target);
    QFETCH(bool, replaced);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    ProgramRunner runner;
    const QByteArray scene = savedScene(runner);
    QVERIFY(!scene.isEmpty());
    QVERIFY(runner.write(QStringLiteral("x.mrb"), scene));
    QVERIFY(runner.write(QStringLiteral("cut.mrb"), scene.left(scene.size() * 7 / 10)));
    QVERIFY(runner.write(QStringLiteral("old.png"), png));
    QVERIFY(runner.write(QStringLiteral("p.jpg"), jpeg));
    // Second names of the same files, which no comparison of names finds.
    QCOMPARE(::link(QFile::encodeName(runner.path(QStringLiteral("cut.mrb"))).constData(),
                    QFile::encodeName(runner.path(QStringLiteral("cutlink.mrb"))).constData()),
             0);
    QCOMPARE(::link(QFile::encodeName(runner.path(QStringLiteral("x.mrb"))).constData(),
                    QFile::encodeName(runner.path(QStringLiteral("xlink.mrb"))).constData()),
             0);
    const QByteArray before = runner.read(target);

    QStringList arguments;
    if (!forcedOpen.isEmpty())
        arguments << QStringLiteral("--brute-force") << runner.path(forcedOpen);
    const ProgramRunner::Result run = runner.run(arguments + commandArguments(commands + QStringList{"exit"}));
    QVERIFY2(run.finished, qPrintable(run.output));
    if (replaced) {
        QVERIFY2(runner.read(target) != before, qPrintable(run.output));
    } else {
        QVERIFY2(runner.read(target) == before, qPrintable(run.output));
        QCOMPARE(runner.read(QStringLiteral("cut.mrb")), scene.left(scene.size() * 7 / 10));
    }
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
    if (!said.isEmpty())
        QVERIFY2(run.output.contains(said), qPrintable(run.output));
}

void TestCommandLine::uncountedOldestFileLoadsItsRecords_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("headerCount");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("saved");
    for (const char* version : {"1.2", "1.3"}) {
        // Counts the header cannot keep, or does not give.
        for (int count : {0, -1, 65536, 100000, 1 << 20})
            QTest::addRow("%s counting %d before one record", version, count) << version << count << 1 << 0 << 1;
        QTest::addRow("%s counting 0 before three records", version) << version << 0 << 3 << 0 << 3;
        // Nothing after the scene's state: an empty scene.
        QTest::addRow("%s counting 0, no records", version) << version << 0 << 0 << 0 << 0;
    }
}

void TestCommandLine::uncountedOldestFileLoadsItsRecords()
{
    QFETCH(QString, version);
    QFETCH(int, headerCount);
    QFETCH(int, records);
    QFETCH(int, exitCode);
    QFETCH(int, saved);
    ProgramRunner runner;
    writeImages(runner);
    const QByteArray bytes = scanlineSceneFile(version, records, 4, 4, QImage::Format_RGB32, headerCount);
    QVERIFY(runner.write(QStringLiteral("old.mrb"), bytes));

    // Saved again over itself, the file keeps what it holds, not the two
    // pictures that were open before.
    const ProgramRunner::Result run = runner.run(commandArguments(
        {QStringLiteral("load;a.png,b.jpg"), QStringLiteral("load;old.mrb"), QStringLiteral("save;old.mrb"),
         QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
    const ProgramRunner::Result check = runner.run(commandArguments(
        {QStringLiteral("load;old.mrb"), QStringLiteral("save;check.mrb"), QStringLiteral("exit")}));
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    const QByteArray file = runner.read(QStringLiteral("check.mrb"));
    QVERIFY(runner.write(QStringLiteral("check.db"), restoreSceneDatabase(file, readSceneFileHeader(file))));
    QCOMPARE(databaseItemCount(runner.path(QStringLiteral("check.db"))), saved);
}

void TestCommandLine::forcedOpenRunsBeforeTheCommands()
{
    ProgramRunner runner;
    const QByteArray whole = savedScene(runner);
    QVERIFY(!whole.isEmpty());

    const ProgramRunner::Result run =
        runner.run(QStringList{QStringLiteral("--brute-force"), runner.path(QStringLiteral("whole.mrb"))}
                   + commandArguments({QStringLiteral("save;out.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // The items themselves come back, and the header's thumbnail is none.
    QCOMPARE(sorted(sceneImages(runner, QStringLiteral("out.mrb"))), sorted({png, jpeg}));
    QCOMPARE(runner.read(QStringLiteral("whole.mrb")), whole);
}

// The command help is read on its own or piped on: the start-up records
// stay out of it and go to the log file only.
void TestCommandLine::commandHelpPrintsOnlyTheHelp()
{
    ProgramRunner runner;
    const QString log = runner.path(QStringLiteral("run.log"));
    const ProgramRunner::Result run = runner.run({QStringLiteral("-C"), QStringLiteral("--logfile"), log});
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains(QStringLiteral("Available commands:")), qPrintable(run.output));
    for (const QString& line : run.output.split(QLatin1Char('\n')))
        QVERIFY2(!line.startsWith(QStringLiteral("[Info]:")) && !line.startsWith(QStringLiteral("[Debug]:")),
                 qPrintable(run.output));
    QVERIFY(QString::fromUtf8(runner.read(QStringLiteral("run.log"))).contains(QStringLiteral("[Info]: Started with arguments")));
}

QTEST_MAIN(TestCommandLine)
// Photos each too large to stay decoded for long, and large enough that the
// canvas shows them close up as they arrive, stacked: every photo becomes one
// item with its own bytes, and the load lays them out as it always did.
void TestCommandLine::folderOfLargePhotosIsLaidOutAsBefore()
{
    ProgramRunner runner;
    QVERIFY(QDir().mkpath(runner.path(QStringLiteral("photos"))));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QList<QByteArray> photos;
    for (int i = 0; i < 3; ++i) {
        photos << encodedImage(QSize(2400, 1800), colours[i], "JPG");
        QVERIFY(runner.write(QStringLiteral("photos/p%1.jpg").arg(i), photos.last()));
    }

    const ProgramRunner::Result run =
        runner.run(commandArguments({QStringLiteral("load;photos/"), QStringLiteral("save;s.mrb"),
                             QStringLiteral("exportScene;o.png;-1;-1;false;false"), QStringLiteral("exit")}));
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sorted(sceneImages(runner, QStringLiteral("s.mrb"))), sorted(photos));

    // Packed two by two with 10-pixel gaps, where the load has always put
    // them; the fourth place stays empty (no background exported).
    const QImage exported(runner.path(QStringLiteral("o.png")));
    QCOMPARE(exported.size(), QSize(4810, 3610));
    const struct
    {
        QPoint at;
        QColor colour;
    } places[] = {{{1200, 900}, Qt::blue}, {{3610, 900}, Qt::red}, {{1200, 2710}, Qt::green}, {{3610, 2710}, QColor()}};
    for (const auto& place : places) {
        const QColor shown = exported.pixelColor(place.at);
        if (!place.colour.isValid()) {
            QCOMPARE(shown.alpha(), 0);
            continue;
        }
        const auto near = [](int a, int b) { return qAbs(a - b) <= 8; };
        QVERIFY2(near(shown.red(), place.colour.red()) && near(shown.green(), place.colour.green())
                     && near(shown.blue(), place.colour.blue()) && shown.alpha() == 255,
                 qPrintable(shown.name(QColor::HexArgb)));
    }
}

#include "tst_commandline.moc"
