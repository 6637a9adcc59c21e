#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/magickmodule.h"

#include <QTemporaryDir>
#include <QtTest>

// Without its ImageMagick module (not installed, or not this program's), the
// program keeps working: the formats that need ImageMagick fail with an
// error that says so, the others are written as before. The module is
// opened once per process, so this process never finds it.
class TestMagickModuleMissing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        magickmodule::setModulePath(m_dir.filePath(QStringLiteral("libmirabo_magick.so")));
        // The set-up writes its policy and carries on without the module.
        QVERIFY(imagemagicksetup::initialize(2, m_dir.path()));
        QVERIFY(!magickmodule::isOpen());
    }

    void formatsThatNeedImageMagickFail_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("needsImageMagick");
        QTest::newRow("TIFF") << QStringLiteral("TIFF") << true;
        QTest::newRow("WEBP") << QStringLiteral("WEBP") << true;
        QTest::newRow("PNG") << QStringLiteral("PNG") << false;
        QTest::newRow("JPG") << QStringLiteral("JPG") << false;
    }

    void formatsThatNeedImageMagickFail()
    {
        QFETCH(QString, format);
        QFETCH(bool, needsImageMagick);
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(30, 60, 90, 255));

        Result<QByteArray> const written = writeImage(image, format);
        QCOMPARE(written.isError(), needsImageMagick);
        if (needsImageMagick) {
            QString const text = written.error().errorString();
            QVERIFY2(text.contains(QStringLiteral("ImageMagick could not be loaded")), qPrintable(text));
            QVERIFY2(text.contains(m_dir.filePath(QStringLiteral("libmirabo_magick.so"))), qPrintable(text));
        } else {
            QVERIFY(!written.value().isEmpty());
        }

        QString const path = m_dir.filePath(QStringLiteral("picture.") + format.toLower());
        Result<EmptyResultType> const saved = saveImage(image, path);
        QCOMPARE(saved.isError(), needsImageMagick);
        QCOMPARE(QFile::exists(path), !needsImageMagick);
        QVERIFY(!magickmodule::isOpen());
    }

    void cleanupTestCase() { imagemagicksetup::terminate(); }
};

QTEST_GUILESS_MAIN(TestMagickModuleMissing)
#include "tst_magickmodulemissing.moc"
