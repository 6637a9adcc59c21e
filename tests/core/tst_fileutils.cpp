/*
 * Checks helpers that turn file and stream errors into Error values, clean and validate file
 * names, format sizes, recognise temporary files, and open or reveal paths. For the whole run,
 * initTestCase() sends opened addresses to m_browser and revealed paths to m_revealed, and the
 * tests that examine these lists clear them first. Some tests change state of the whole process,
 * such as the default locale, TMPDIR, PATH or the explorer handler, and set it back because later
 * tests run in the same process.
 */
#include "framework/core/fileutils.h"
#include "framework/core/platformutils.h"
#include "framework/core/savefile.h"

#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Stands in for the browser and the file manager, so that nothing is
// launched while testing.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // This has to be a slot: QDesktopServices finds it by the name "open" and calls it with the
    // address.
    void open(const QUrl& url) { urls.append(url); }
};

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fileErrors();
    void dataStreamErrors_data();
    void dataStreamErrors();
    void cleanupFileName_data();
    void cleanupFileName();
    void fileNameValidator_data();
    void fileNameValidator();
    void humanReadableFileSize_data();
    void humanReadableFileSize();
    void fileInTemp();
    void fileInTempComparesWholeFolders_data();
    void fileInTempComparesWholeFolders();
    void openFileLocation();
    void openFileWithOtherApp_data();
    void openFileWithOtherApp();
    void revealRunsNoShell();

private:
    // Registered by pointer as the handler for several schemes, so it has to live as long as
    // addresses may be opened.
    UrlRecorder m_browser;
    QStringList m_revealed;
};

void TestFileUtils::initTestCase()
{
    // No desktop session here: revealing falls back to opening the folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // Schemes that should be refused are registered too. If one got through, it would show up in
    // m_browser instead of starting a program.
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "smb"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
    // The handler captures this object, so cleanupTestCase() has to remove it before the object is
    // gone.
    PlatformUtils::setFileExplorerHandler([this](const QString& path) { m_revealed.append(path); });
}

void TestFileUtils::cleanupTestCase()
{
    PlatformUtils::setFileExplorerHandler({});
}

void TestFileUtils::fileErrors()
{
    // The file is never opened, so it has no error recorded and counts as a success.
    QFile ok(QFINDTESTDATA("tst_fileutils.cpp"));
    QVERIFY(fileErrorToError(ok).isSuccess());

    // A relative name is reported with its absolute path.
    QFile missing(QStringLiteral("does-not-exist.png"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    const Error error = fileErrorToError(missing);
    QCOMPARE(error.type(), Error::Failure);
    QCOMPARE(error.code().toString(), QStringLiteral("filerr"));
    const QString absolute = QDir::current().absoluteFilePath("does-not-exist.png");
    QCOMPARE(error.message(), QStringLiteral("No such file or directory (%1)").arg(absolute));

    const Error rename = renameFileErrorToError(missing, QStringLiteral("/x/new name.png"));
    // The arguments are the error text and the new name; the old name is not among them.
    QCOMPARE(rename.arguments(), QStringList({missing.errorString(), "/x/new name.png"}));
    // Whether the file exists does not matter here: with no failed operation recorded on the
    // object, there is nothing to report.
    QFile fine(QStringLiteral("whatever"));
    QVERIFY(renameFileErrorToError(fine, QStringLiteral("/x")).isSuccess());

    QTemporaryDir dir;
    SaveFile save(dir.filePath("scene.mrb"));
    QVERIFY(fileErrorToError(save).isSuccess());
    QVERIFY(save.open(QIODevice::ReadWrite));
    // Aborting puts the save file into an error state without needing a device that really fails.
    save.abort();
    // Reported under the path the save file names while it is open.
    QCOMPARE(fileErrorToError(save).arguments(),
             QStringList({"Writing aborted by application.", save.fileName()}));
}

void TestFileUtils::dataStreamErrors_data()
{
    QTest::addColumn<int>("status");
    // An empty message stands for success; dataStreamErrors() derives the expected isError() from
    // it.
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << int(QDataStream::Ok) << QString();
    QTest::newRow("past end") << int(QDataStream::ReadPastEnd)
                              << "The data stream has read past the end of the data.";
    QTest::newRow("corrupt") << int(QDataStream::ReadCorruptData) << "The data stream has read corrupt data.";
    QTest::newRow("write") << int(QDataStream::WriteFailed)
                           << "The data stream cannot write to the underlying device.";
}

void TestFileUtils::dataStreamErrors()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QByteArray data;
    QDataStream stream(&data, QIODevice::ReadWrite);
    // QDataStream takes a new status only while its current one is Ok, so each row uses a fresh
    // stream.
    stream.setStatus(QDataStream::Status(status));
    const Error error = dataStreamErrorToError(stream);
    QCOMPARE(error.isError(), !message.isEmpty());
    if (error.isError())
        QCOMPARE(error.message(), message);

    if (status == QDataStream::ReadPastEnd) {
        // The status a real short read leaves behind.
        QDataStream shortRead(QByteArray("ab"));
        qint32 value;
        // A qint32 needs four bytes and only two are there, so the stream sets ReadPastEnd by
        // itself.
        shortRead >> value;
        QCOMPARE(dataStreamErrorToError(shortRead).message(), message);
    }
}

void TestFileUtils::cleanupFileName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("forbidden characters") << "a:b?c" << "abc";
    QTest::newRow("all nine") << "x\"*/:<>?\\|y" << "xy";
    // A device name empties the whole result, extension included, and is matched whatever its
    // case.
    QTest::newRow("device with extension") << "con.txt" << "";
    QTest::newRow("device alone") << "NUL" << "";
    QTest::newRow("numbered device") << "lpt3.png" << "";
    // Without its colons this reads "CON", so the device check has to look at the cleaned text and
    // not at the input.
    QTest::newRow("device after cleaning") << "C:O:N" << "";
    // Only a complete base name counts as a device, not one that merely begins like it.
    QTest::newRow("longer name kept") << "CONSOLE.txt" << "CONSOLE.txt";
    QTest::newRow("COM0 is no device") << "COM0" << "COM0";
    QTest::newRow("spaces and dots kept") << " .name. " << " .name. ";
}

void TestFileUtils::cleanupFileName()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The leading :: is needed because the test method of the same name hides the free function.
    QCOMPARE(::cleanupFileName(input), expected);
}

void TestFileUtils::fileNameValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("name") << "scene 1.mrb" << int(QValidator::Acceptable);
    // The validator is more lenient than cleanupFileName(), which removes a backslash.
    QTest::newRow("backslash allowed") << "a\\b" << int(QValidator::Acceptable);
    QTest::newRow("slash") << "a/b" << int(QValidator::Invalid);
    // Intermediate rather than Invalid, so that an input field can be emptied while the user is
    // typing a new name.
    QTest::newRow("empty") << "" << int(QValidator::Intermediate);
}

void TestFileUtils::fileNameValidator()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    QObject parent;
    QRegularExpressionValidator* validator = createFileNameValidator(&parent);
    // The parent owns the validator and deletes it at the end of the test, so there is no delete
    // here.
    QCOMPARE(validator->parent(), &parent);
    int pos = 0;
    QCOMPARE(int(validator->validate(text, pos)), state);
}

void TestFileUtils::humanReadableFileSize_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Units step by 1024: 1536 / 1024 = 1.5.
    QTest::newRow("1.5 KB") << english << qint64(1536) << "1.5 KB";
    QTest::newRow("2 MB") << english << qint64(2097152) << "2 MB";
    QTest::newRow("1 KB") << english << qint64(1024) << "1 KB";
    // Zeros after the decimal point are dropped, but the zero in "10" belongs to the number and
    // has to stay.
    QTest::newRow("10 KB") << english << qint64(10240) << "10 KB";
    QTest::newRow("100 bytes") << english << qint64(100) << "100 BYTES";
    QTest::newRow("0 bytes") << english << qint64(0) << "0 BYTES";
    // 1342177280 / 1073741824 = 1.25, so two decimals are kept where they are needed.
    QTest::newRow("1.25 GB") << english << qint64(1342177280) << "1.25 GB";
    QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << qint64(1536) << "1,5 KB";
}

void TestFileUtils::humanReadableFileSize()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    // A default-constructed QLocale is a copy of the current default, which is what gets restored
    // below.
    const QLocale previous;
    QLocale::setDefault(locale);
    const QString text = ::humanReadableFileSize(bytes);
    // Restored before the comparison, since a failed QCOMPARE returns at once and would leave the
    // row's locale in place for later tests.
    QLocale::setDefault(previous);
    QCOMPARE(text, expected);
}

void TestFileUtils::fileInTemp()
{
    // A path with no file behind it counts as temporary, and so does a web address.
    QVERIFY(::fileInTemp(QStringLiteral("/no/such/file.png")));
    QVERIFY(::fileInTemp(QStringLiteral("http://example.com/a.png")));

    QTemporaryDir temp;
    const QString inTemp = temp.filePath("a.png");
    // The unnamed QFile is destroyed at the end of the statement, which closes it and leaves an
    // empty file behind.
    QFile(inTemp).open(QIODevice::WriteOnly);
    QVERIFY(::fileInTemp(inTemp));

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    // The checks below need a folder outside the temporary one; if documents lay inside it, they
    // would fail for the wrong reason.
    QVERIFY(!documents.startsWith(QDir::tempPath()));
    const QString lasting = QDir(documents).filePath("lasting.png");
    QFile(lasting).open(QIODevice::WriteOnly);
    QVERIFY(!::fileInTemp(lasting));
    // The same file written as a file: address has to give the same answer as its plain path.
    QVERIFY(!::fileInTemp(QUrl::fromLocalFile(lasting).toString()));

    // A link that leads into the temporary folder counts as temporary.
    const QString link = QDir(documents).filePath("link.png");
    // QFile::link() does not overwrite, so a link left by an interrupted run has to go first.
    QFile::remove(link);
    QVERIFY(QFile::link(inTemp, link));
    QVERIFY(::fileInTemp(link));
    QFile::remove(link);
    QFile::remove(lasting);
}

void TestFileUtils::fileInTempComparesWholeFolders_data()
{
    QTest::addColumn<QByteArray>("tmpDirSuffix");
    QTest::newRow("TMPDIR as is") << QByteArray();
    QTest::newRow("TMPDIR with trailing slash") << QByteArray("/");
}

void TestFileUtils::fileInTempComparesWholeFolders()
{
    QFETCH(QByteArray, tmpDirSuffix);
    const QByteArray previousTmpDir = qgetenv("TMPDIR");
    // Read before TMPDIR is changed, so both rows build their paths from the same folder, without
    // a trailing slash.
    const QString temp = QDir::tempPath();
    qputenv("TMPDIR", QFile::encodeName(temp) + tmpDirSuffix);

    // A sibling whose name merely starts with the temporary folder's name.
    const QString sibling = temp + QStringLiteral("data");
    QVERIFY(QDir().mkpath(sibling));
    const QString outside = sibling + QStringLiteral("/x.png");
    QFile(outside).open(QIODevice::WriteOnly);
    const QString inside = temp + QStringLiteral("/x.png");
    QFile(inside).open(QIODevice::WriteOnly);

    // The answers are collected first and checked only after the clean-up, because a failed check
    // returns at once and would leave the files and the changed TMPDIR behind.
    const bool outsideInTemp = ::fileInTemp(outside);
    const bool insideInTemp = ::fileInTemp(inside);
    const bool folderInTemp = ::fileInTemp(temp);
    QDir(sibling).removeRecursively();
    QFile::remove(inside);
    qputenv("TMPDIR", previousTmpDir);

    QVERIFY(!outsideInTemp);
    QVERIFY(insideInTemp);
    QVERIFY(folderInTemp);
}

void TestFileUtils::openFileLocation()
{
    m_revealed.clear();
    m_browser.urls.clear();

    // With an empty path there is nothing to name, so the message has no part in parentheses,
    // unlike the next case.
    Error error = ::openFileLocation(QString());
    QCOMPARE(error.code().toString(), QStringLiteral("opensrcmissing"));
    QCOMPARE(error.message(), QStringLiteral("Source not found."));

    error = ::openFileLocation(QStringLiteral("/no/such/file.png"));
    QCOMPARE(error.arguments(), QStringList{"/no/such/file.png"});
    QCOMPARE(error.message(), QStringLiteral("Source not found. (/no/such/file.png)"));

    // An existing file is revealed under the name the caller gave.
    const QString existing = QFINDTESTDATA("tst_fileutils.cpp");
    const QString asUrl = QUrl::fromLocalFile(existing).toString();
    QVERIFY(::openFileLocation(existing).isSuccess());
    QVERIFY(::openFileLocation(asUrl).isSuccess());
    QCOMPARE(m_revealed, QStringList({existing, asUrl}));

    // A web address goes to the browser; failures there are not reported.
    QVERIFY(::openFileLocation(QStringLiteral("https://example.com/a.png")).isSuccess());
    QCOMPARE(m_browser.urls, QList<QUrl>{QUrl("https://example.com/a.png")});

    // Other schemes are refused, and that is reported like a missing file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to open"));
    error = ::openFileLocation(QStringLiteral("smb://host/share/a.png"));
    QCOMPARE(error.code().toString(), QStringLiteral("opensrcmissing"));
    QCOMPARE(error.arguments(), QStringList{"smb://host/share/a.png"});
    // Still the one address and the two files from above: the refused address was neither opened
    // nor revealed.
    QCOMPARE(m_browser.urls.size(), 1);
    QCOMPARE(m_revealed.size(), 2);
}

void TestFileUtils::openFileWithOtherApp_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.com/x" << true;
    QTest::newRow("http") << "http://example.com/x" << true;
    // This file need not exist. Unlike openFileLocation(), this function hands the path on without
    // reporting a missing file.
    QTest::newRow("local file") << "/some/picture.png" << true;
    QTest::newRow("ftp refused") << "ftp://example.com/x" << false;
    QTest::newRow("script refused") << "javascript:alert(1)" << false;
}

void TestFileUtils::openFileWithOtherApp()
{
    QFETCH(QString, path);
    QFETCH(bool, opened);
    m_browser.urls.clear();
    if (!opened)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to open"));
    const Error error = ::openFileWithOtherApp(path);
    QCOMPARE(error.isSuccess(), opened);
    QCOMPARE(m_browser.urls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_browser.urls.first(), QUrl::fromUserInput(path));
    else
        QCOMPARE(error.arguments(), QStringList{path});
}

void TestFileUtils::revealRunsNoShell()
{
    // A stand-in for xdg-open that records its arguments, one per line.
    QTemporaryDir bin;
    const QString record = bin.filePath("record.txt");
    {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and then renames it, so the record appears only when
        // complete. The wait below tests just for its existence and could otherwise read half of
        // it.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
                         .arg(record).toLocal8Bit());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

    QTemporaryDir root;
    // A shell given this name unquoted or in double quotes would run the touch command and create
    // "pwned"; the spaces, quotes and semicolon would also break it into pieces.
    const QString folder = root.filePath(QStringLiteral("x $(touch pwned) \"q\"; y"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/a.png");
    QFile(file).open(QIODevice::WriteOnly);

    // Removing the recording handler lets the call take its real route. As initTestCase() set a
    // session bus address that leads nowhere, it ends up opening the folder through xdg-open.
    PlatformUtils::setFileExplorerHandler({});
    PlatformUtils::openInFileExplorer(file);
    // The script runs as a separate process, so its record has to be waited for.
    QTRY_VERIFY(QFileInfo::exists(record));
    // Puts back the same recording handler that initTestCase() installed.
    PlatformUtils::setFileExplorerHandler([this](const QString& path) { m_revealed.append(path); });
    qputenv("PATH", oldPath);

    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    // Exactly one line means that the folder arrived as a single, unchanged argument. It is the
    // folder that is passed, not the file in it.
    QCOMPARE(QString::fromLocal8Bit(recorded.readAll()), folder + QLatin1Char('\n'));
    // A command run by a shell would create the file in its working directory, so the current
    // folder is checked as well as the test's own.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned")));
    QVERIFY(!QFileInfo::exists(root.filePath("pwned")));
}

QTEST_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
