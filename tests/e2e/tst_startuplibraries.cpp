// ImageMagick and the libraries it brings cost every start their loading and
// relocations, so the program maps them only when a picture needs them: a
// start maps none, a PNG (which the program reads itself) maps none, and a
// BMP (which ImageMagick reads) maps its module and ImageMagick.

#include "testutil_run.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What the dynamic loader opened during a run, by file name stem.
QStringList loadedLibraries(const QString& output)
{
    static const QRegularExpression loaded(QStringLiteral("file=(\\S+)\\s+\\[\\d+\\];\\s+generating link map"));
    QStringList names;
    for (auto match = loaded.globalMatch(output); match.hasNext();) {
        const QString path = match.next().captured(1);
        names << path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return names;
}

// ImageMagick's module and the chain it maps.
QStringList imageMagickChain(const QStringList& libraries)
{
    static const QRegularExpression chain(
        QStringLiteral("^(libmirabo_magick|libMagick|liblcms2|libfftw3|liblqr|libltdl|libbz2)"));
    QStringList found;
    for (const QString& library : libraries) {
        if (chain.match(library).hasMatch())
            found << library;
    }
    return found;
}

QByteArray encoded(const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestStartupLibraries : public QObject
{
    Q_OBJECT

private slots:
    void imageMagickIsMappedOnlyWhenAPictureNeedsIt_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("needsImageMagick");
        QTest::newRow("start and exit") << QStringList{QStringLiteral("exit")} << false;
        QTest::newRow("PNG") << QStringList{QStringLiteral("load;a.png"), QStringLiteral("save;s.mrb"),
                                            QStringLiteral("exit")}
                             << false;
        QTest::newRow("BMP") << QStringList{QStringLiteral("load;b.bmp"), QStringLiteral("save;s.mrb"),
                                            QStringLiteral("exit")}
                             << true;
    }

    void imageMagickIsMappedOnlyWhenAPictureNeedsIt()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, needsImageMagick);
        QVERIFY2(!ProgramRunner::programPath().isEmpty(), "the program is not built");
        ProgramRunner runner;
        QVERIFY(runner.write(QStringLiteral("a.png"), encoded("PNG")));
        QVERIFY(runner.write(QStringLiteral("b.bmp"), encoded("BMP")));

        ProgramRunner::Options options;
        options.wrapper = {QStringLiteral("env"), QStringLiteral("LD_DEBUG=files")};
        const ProgramRunner::Result run = runner.run(commandArguments(commands), options);
        QVERIFY2(run.finished, qPrintable(run.output.right(4000)));
        QCOMPARE(run.exitCode, 0);

        const QStringList libraries = loadedLibraries(run.output);
        // The loader's report was read: Qt itself is always among it.
        QVERIFY2(libraries.filter(QStringLiteral("libQt6Core")).size() == 1, qPrintable(libraries.join(' ')));
        const QStringList chain = imageMagickChain(libraries);
        if (needsImageMagick) {
            QVERIFY2(chain.contains(QStringLiteral("libmirabo_magick.so")), qPrintable(libraries.join(' ')));
            QVERIFY2(!chain.filter(QStringLiteral("libMagickCore")).isEmpty(), qPrintable(libraries.join(' ')));
            // The picture was imported and saved with the scene.
            QVERIFY(runner.read(QStringLiteral("s.mrb")).size() > 1000);
        } else {
            QVERIFY2(chain.isEmpty(), qPrintable(chain.join(' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestStartupLibraries)
#include "tst_startuplibraries.moc"
