#include "app/images/hashutils.h"
#include "app/images/imagedata.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

QStringList capturedMessages;

void captureHandler(QtMsgType, QMessageLogContext const&, QString const& message)
{
    capturedMessages.append(message);
}

void writeFile(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString codeOf(Error const& error)
{
    return error.code().toString();
}

} // namespace

class TestImageData : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init()
    {
        capturedMessages.clear();
        qInstallMessageHandler(captureHandler);
    }

    void cleanup() { qInstallMessageHandler(nullptr); }

    void fromFileReadsBytesAndSuffix()
    {
        QString const path = m_dir.filePath(QStringLiteral("pic.JpEg"));
        writeFile(path, "bytes");
        ImageData data;
        data.size = QSize(10, 10);
        QVERIFY(data.fromFile(path).isSuccess());
        QCOMPARE(data.data, QByteArray("bytes"));
        QCOMPARE(data.format, QStringLiteral("JpEg"));
        QCOMPARE(data.source, path);
        QCOMPARE(data.origin, path);
        QCOMPARE(data.size, QSize(10, 10));
    }

    void linkedFileStillInPlaceIsReadWithoutSearching()
    {
        QString const path = m_dir.filePath(QStringLiteral("here/a.png"));
        writeFile(path, "A");
        ImageData data;
        data.source = path;
        data.sourceType = 1;
        QVERIFY(data.loadData(QStringLiteral("/nowhere"), QString()).isSuccess());
        QCOMPARE(data.data, QByteArray("A"));
        for (QString const& message : capturedMessages)
            QVERIFY(!message.contains(QLatin1String("Searching")));
    }

    void movedFileFoundByLongestTail()
    {
        // The scene folder moved together with its images folder.
        QString const scene = m_dir.filePath(QStringLiteral("tail/new/scene"));
        writeFile(scene + QStringLiteral("/images/a.png"), "deep");
        writeFile(scene + QStringLiteral("/a.png"), "shallow");
        ImageData data;
        data.source = QStringLiteral("/gone/old/scene/images/a.png");
        data.origin = QStringLiteral("http://example.org/a.png");
        QVERIFY(data.loadData(scene, QStringLiteral("/gone/old/scene")).isSuccess());
        QCOMPARE(data.data, QByteArray("deep"));
        QCOMPARE(data.source, scene + QStringLiteral("/images/a.png"));
        QCOMPARE(data.origin, data.source);
        QCOMPARE(capturedMessages,
                 QStringList{QStringLiteral("Missing linked image /gone/old/scene/images/a.png found at %1/images/a.png")
                                 .arg(scene)});
    }

    void searchOfAPathWithManyComponentsIsBounded_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("not found") << false;
        QTest::newRow("found by its file name") << true;
    }

    // 40,000 components: each tried tail used to be logged whole, gigabytes
    // of log for one image.
    void searchOfAPathWithManyComponentsIsBounded()
    {
        QFETCH(bool, present);
        QString const scene = m_dir.filePath(QStringLiteral("many/%1").arg(QTest::currentDataTag()));
        QDir().mkpath(scene);
        if (present)
            writeFile(scene + QStringLiteral("/z.png"), "z");
        QStringList parts(40000, QStringLiteral("d"));
        parts.append(QStringLiteral("z.png"));
        ImageData data;
        data.source = QLatin1Char('/') + parts.join(QLatin1Char('/'));
        data.sourceType = 1;
        QCOMPARE(data.loadData(scene, QStringLiteral("/elsewhere")).isSuccess(), present);
        QCOMPARE(capturedMessages.size(), 1);
        QVERIFY(capturedMessages.first().size() < 1000);
        QVERIFY(capturedMessages.first().contains(present ? QStringLiteral("found at") : QStringLiteral("64 places")));
    }

    void movedFileFoundRelativeToSavedFolder_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("savedFolder");
        QTest::addColumn<QString>("relative");
        QTest::newRow("sibling folder") << "/gone/work/images/b.png"
                                        << "/gone/work/scene" << "../images/b.png";
        QTest::newRow("drive prefix") << "C:/work/refs/c.png"
                                      << "C:/work" << "refs/c.png";
    }

    void movedFileFoundRelativeToSavedFolder()
    {
        QFETCH(QString, source);
        QFETCH(QString, savedFolder);
        QFETCH(QString, relative);
        QString const scene = m_dir.filePath(QStringLiteral("rel/%1/scene").arg(QTest::currentDataTag()));
        QDir().mkpath(scene);
        QString const expected = QDir::cleanPath(scene + QLatin1Char('/') + relative);
        writeFile(expected, "found");
        ImageData data;
        data.source = source;
        QVERIFY(data.loadData(scene, savedFolder).isSuccess());
        QCOMPARE(data.source, expected);
        QCOMPARE(data.data, QByteArray("found"));
    }

    void missingFile()
    {
        ImageData data;
        data.source = QStringLiteral("/gone/x.png");
        data.format = QStringLiteral("png");
        Result<EmptyResultType> const result = data.loadData(m_dir.path(), QStringLiteral("/gone"));
        QVERIFY(result.isError());
        QCOMPARE(int(result.error().type()), 2);
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdatafileerr"));
        QCOMPARE(result.error().arguments(), QList<QString>{});
        QCOMPARE(result.error().subErrors().size(), 1);
        QCOMPARE(codeOf(result.error().subErrors()[0]), QStringLiteral("imgdatafilemissing"));
        QCOMPARE(result.error().subErrors()[0].arguments(), QList<QString>{QStringLiteral("/gone/x.png")});
        QCOMPARE(data.source, QStringLiteral("/gone/x.png"));
        QVERIFY(data.data.isNull());
        QCOMPARE(data.format, QStringLiteral("png"));
    }

    void emptyButLoadedDataIsNotRead()
    {
        ImageData data;
        data.data = QByteArray("");
        data.source = QStringLiteral("/gone/x.png");
        QVERIFY(data.loadData(QString(), QString()).isSuccess());
        QVERIFY(!data.isValid());
        data.sourceType = 1;
        QVERIFY(data.isValid());
        data.source.clear();
        QVERIFY(!data.isValid());
        data.data = "x";
        QVERIFY(data.isValid());
    }

    void nonRegularFilesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << m_dir.path();
        QTest::newRow("device") << QStringLiteral("/dev/zero");
    }

    void nonRegularFilesAreRefused()
    {
        QFETCH(QString, path);
        ImageData data;
        Result<EmptyResultType> const result = data.fromFile(path);
        QVERIFY(result.isError());
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdatafileerr"));
        QCOMPARE(result.error().subErrors().size(), 1);
        QVERIFY(codeOf(result.error().subErrors()[0]) != QStringLiteral("imgdatafilemissing"));
        QVERIFY(data.data.isNull());
    }

    void unreadableFile()
    {
        if (geteuid() == 0)
            QSKIP("permissions do not apply to root");
        QString const path = m_dir.filePath(QStringLiteral("locked.png"));
        writeFile(path, "x");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        ImageData data;
        Result<EmptyResultType> const result = data.fromFile(path);
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdatafileerr"));
        QCOMPARE(codeOf(result.error().subErrors().value(0)), QStringLiteral("filerr"));
        QCOMPARE(int(result.error().type()), 4);
    }

    void streamRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("null") << QByteArray();
        QTest::newRow("bytes") << QByteArray("\x89PNG\0\1", 6);
    }

    void streamRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        ImageData out;
        out.origin = QStringLiteral("http://a/b.png");
        out.source = QStringLiteral("/b.png");
        out.format = QStringLiteral("png");
        out.data = bytes;
        out.size = QSize(3, 4);
        out.originalSize = QSize(30, 40);
        out.sourceType = 1;
        QByteArray buffer;
        {
            QDataStream stream(&buffer, QIODevice::WriteOnly);
            stream << out;
        }
        ImageData in;
        in.originalSize = QSize(7, 7);
        QDataStream stream(buffer);
        stream >> in;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(in.origin, out.origin);
        QCOMPARE(in.source, out.source);
        QCOMPARE(in.format, out.format);
        QCOMPARE(in.data, out.data);
        QCOMPARE(in.data.isNull(), out.data.isNull());
        QCOMPARE(in.size, out.size);
        QCOMPARE(in.sourceType, 1);
        QCOMPARE(in.originalSize, QSize(7, 7));
    }

    void hashes()
    {
        QCOMPARE(hashData("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        QString const text = QStringLiteral("Grüße");
        QCOMPARE(hashString(text), hashData(text.toUtf8()));

        QBuffer device;
        device.setData("abcdef");
        QCOMPARE(hashFile(&device), QString()); // closed
        device.open(QIODevice::ReadOnly);
        device.read(3);
        QCOMPARE(hashFile(&device), hashData("def"));

        QImage image(3, 2, QImage::Format_RGB888); // rows are padded to 4 bytes
        image.fill(Qt::red);
        QCOMPARE(hashImage(image),
                 hashData(QByteArray(reinterpret_cast<char const*>(image.constBits()), image.sizeInBytes())));
        QCOMPARE(image.sizeInBytes(), 24);
    }

    // The digests are stored (image rows, level files, scene files): every
    // length, across MD5's 64-byte blocks and the file reader's chunks, gives
    // the digest Qt's MD5 gives.
    void hashesAreMd5_data()
    {
        QTest::addColumn<qsizetype>("size");
        for (qsizetype size : {0, 1, 55, 56, 63, 64, 65, 1000, 65535, 65536, 65537, 3 * 65536 + 17, 4 * 1024 * 1024 + 5})
            QTest::addRow("%lld bytes", static_cast<long long>(size)) << size;
    }
    void hashesAreMd5()
    {
        QFETCH(qsizetype, size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 977) & 0xff);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());

        QCOMPARE(hashData(bytes), expected);
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        QCOMPARE(hashFile(&device), expected);
    }
};

QTEST_GUILESS_MAIN(TestImageData)
#include "tst_imagedata.moc"
