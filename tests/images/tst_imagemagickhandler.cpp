#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/magickmodule.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <Magick++.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <omp.h>

// The application's set-up of ImageMagick: one per process, so one test.
class TestImageMagickHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SettingsHandler> m_settings;

private slots:
    void initTestCase()
    {
        m_store = std::make_unique<SettingsStore>(nullptr, m_dir.filePath(QStringLiteral("settings.ini")));
        m_settings = std::make_unique<SettingsHandler>(m_store.get(), QStringLiteral("2.0.3"));
        SettingsHandler::instance = m_settings.get();
    }

    void lifecycle()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("unregistered resource")));
        QThreadPool pool;
        LocalServer server(pool);
        QString temporaryPath;
        {
            ImageMagickHandler handler(server, 6);
            // ImageMagick is set up when its module opens, the first time a
            // picture needs it: not at start.
            QVERIFY(!magickmodule::isOpen());
            QVERIFY(magickmodule::functions());
            // ImageMagick never goes above the number of processors.
            QCOMPARE(qint64(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource)),
                     qint64(qMin(6, omp_get_num_procs())));
            QCOMPARE(omp_get_max_threads(), 6);

            MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
            auto* path = static_cast<char*>(
                MagickCore::GetImageRegistry(MagickCore::StringRegistryType, "temporary-path", exception));
            MagickCore::DestroyExceptionInfo(exception);
            QVERIFY(path);
            temporaryPath = QString::fromLocal8Bit(path);
            MagickCore::RelinquishMagickMemory(path);
            QVERIFY(temporaryPath.startsWith(server.getTempFolderPath(QStringLiteral("imagemagick"))));
            QVERIFY(QFile::exists(temporaryPath + QStringLiteral("/config/policy.xml")));

            // The program's limits apply, not the system's 16000 pixels a side.
            QImage wide(20000, 100, QImage::Format_RGB32);
            wide.fill(Qt::darkGreen);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(wide.save(&buffer, "png"));
            QString format;
            QSize size, originalSize;
            Result<QImage> const decoded = loadImageFromData(png, format, size, originalSize);
            QVERIFY2(decoded.isSuccess(), qPrintable(decoded.error().errorString()));
            QCOMPARE(originalSize, QSize(20000, 100));

            QFile leftover(temporaryPath + QStringLiteral("/magick-leftover"));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        QVERIFY(!QDir(temporaryPath).exists());
    }
};

QTEST_GUILESS_MAIN(TestImageMagickHandler)
#include "tst_imagemagickhandler.moc"
