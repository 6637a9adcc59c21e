#include "app/images/decodedsize.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestDecodedSize : public QObject
{
    Q_OBJECT

private slots:
    void drawingIsSizedAtItsBound_data();
    void drawingIsSizedAtItsBound();
    void drawingsNamedFilesAreNotRead();
    void claimedSizesSaturate_data();
    void claimedSizesSaturate();
};

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

void TestDecodedSize::drawingIsSizedAtItsBound_data()
{
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("no bound") << QSize() << qint64(400) * 300 * 4;
    QTest::newRow("a smaller bound") << QSize(200, 200) << qint64(200) * 150 * 4;
}

void TestDecodedSize::drawingIsSizedAtItsBound()
{
    QFETCH(QSize, bound);
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("d.svg"),
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
                                   "<rect width='400' height='300' fill='teal'/></svg>");
    QVERIFY(!path.isEmpty());
    QCOMPARE(decodedBytesFromHeader(path, bound), bytes);
}

void TestDecodedSize::drawingsNamedFilesAreNotRead()
{
    // A pipe named by an <image>: a reader that opens it waits there until
    // something writes to it, and is seen waiting by a writer's open.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    const QString path = writeFile(
        dir, QStringLiteral("d.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='400' "
        "height='300'><image x='0' y='0' width='10' height='10' xlink:href='"
            + QFile::encodeName(pipe) + "'/></svg>");
    QVERIFY(!path.isEmpty());

    std::future<qint64> probe =
        std::async(std::launch::async, [path] { return decodedBytesFromHeader(path, QSize()); });
    bool pipeOpened = false;
    // Waits for the probe itself; a probe stuck on the pipe is let go by
    // opening and closing its other end.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                pipeOpened = true;
                ::close(writer);
            }
            return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }(),
        60000);
    QVERIFY(!pipeOpened);
    QCOMPARE(probe.get(), qint64(400) * 300 * 4);
}

void TestDecodedSize::claimedSizesSaturate_data()
{
    QTest::addColumn<QByteArray>("side");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("2e9 squared") << QByteArray("2000000000") << UnboundedDecodedBytes;
    QTest::newRow("1.5e9 squared") << QByteArray("1500000000") << UnboundedDecodedBytes;
    QTest::newRow("2^24 squared") << QByteArray("16777216") << UnboundedDecodedBytes;
    QTest::newRow("just below") << QByteArray("16777215") << qint64(16777215) * 16777215 * 4;
}

// A drawing's size is a number in its text: its bytes, and a run's sum of
// them, stay positive and bounded however large it says it is.
void TestDecodedSize::claimedSizesSaturate()
{
    QFETCH(QByteArray, side);
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("d.svg"),
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='" + side + "' height='" + side
                                       + "'/>");
    QVERIFY(!path.isEmpty());
    const qint64 decoded = decodedBytesFromHeader(path, QSize());
    QCOMPARE(decoded, bytes);
    QVERIFY(decoded * 1024 > 0);
}

QTEST_GUILESS_MAIN(TestDecodedSize)
#include "tst_decodedsize.moc"
