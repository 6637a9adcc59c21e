#include "app/services/autoupdater.h"
#include "app/services/updateicon.h"
#include "app/startup/localserver.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void updateIconStatus_data();
    void updateIconStatus();
    void versionCheckEndsAfterItStarted();

private:
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
};

void TestServices::initTestCase()
{
    store = std::make_unique<SettingsStore>(nullptr, QDir::temp().filePath(QStringLiteral("services.ini")));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    server = std::make_unique<LocalServer>(pool);
}

void TestServices::cleanupTestCase()
{
    server.reset();
    SettingsHandler::instance = nullptr;
    settings.reset();
}

void TestServices::updateIconStatus_data()
{
    QTest::addColumn<UpdateIcon::Status>("status");
    QTest::addColumn<QString>("icon");
    QTest::newRow("none") << UpdateIcon::None << QString();
    QTest::newRow("failed") << UpdateIcon::Failed << QStringLiteral(":/icons/failed.svg");
    QTest::newRow("not found") << UpdateIcon::NotFound << QStringLiteral(":/icons/notfound.svg");
    QTest::newRow("success") << UpdateIcon::Success << QStringLiteral(":/icons/success.svg");
}

void TestServices::updateIconStatus()
{
    QFETCH(UpdateIcon::Status, status);
    QFETCH(QString, icon);

    UpdateIcon widget;
    widget.resize(16, 16);
    widget.setStatus(UpdateIcon::Success);
    widget.setStatus(status);
    QCOMPARE(widget.status(), status);
    QCOMPARE(UpdateIcon::iconPath(status), icon);

    // Without its icon in the resources (and for None) nothing is drawn.
    if (icon.isEmpty() || !QFile::exists(icon)) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixel(8, 8), qRgba(0, 0, 0, 0));
    }
}

void TestServices::versionCheckEndsAfterItStarted()
{
    LoggingHandler logging;
    AutoUpdater updater(*server, logging, nullptr);
    QSignalSpy started(&updater, &AutoUpdater::versionCheckStarted);
    QSignalSpy finished(&updater, &AutoUpdater::versionCheckFinished);

    updater.checkForUpdates(false, false, true, QString(), QStringLiteral("https://example.invalid/version"),
                            QString());
    QCOMPARE(started.size(), 1);
    // The answer comes from the event loop, as a real check's would.
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).value<AutoUpdater::VersionCheckResult>(), AutoUpdater::Failed);
    QCOMPARE(finished.first().at(1).toString(),
             QStringLiteral("Checking for updates is not available in this version."));

    // Every check answers.
    updater.checkForUpdates(false, false, false, QString(), QString(), QString());
    QTRY_COMPARE(finished.size(), 2);
}

QTEST_MAIN(TestServices)
#include "tst_services.moc"
