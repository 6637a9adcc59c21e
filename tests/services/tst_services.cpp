/*
 * Checks the small mark that shows the state of an update: icon, colour and size for four
 * statuses, and that its SVG renderer exists only once there is a status. The fixture sets up
 * settings and a local server once for the whole run, while each widget test builds its own widget
 * and tooltip handler. Painted pixels are compared with the status's colour, so the icon path, the
 * style sheet's properties and the drawing are tested together.
 */
#include "app/services/autoupdater.h"
#include "app/services/updateicon.h"
#include "app/startup/localserver.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/tooltiphandler.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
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
    void updateIconRendererOnlyForAStatus();

private:
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
};

void TestServices::initTestCase()
{
    // Resources in a static library may stay unregistered without this call, and the icon paths
    // below would then find nothing.
    Q_INIT_RESOURCE(mirabo_resources);
    store = std::make_unique<SettingsStore>(nullptr, QDir::temp().filePath(QStringLiteral("services.ini")));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    server = std::make_unique<LocalServer>(pool);
}

void TestServices::cleanupTestCase()
{
    // The server was given the pool by reference, so it goes before the pool does; the global
    // instance is cleared before the settings it points to are freed.
    server.reset();
    SettingsHandler::instance = nullptr;
    settings.reset();
}

void TestServices::updateIconStatus_data()
{
    QTest::addColumn<UpdateIcon::Status>("status");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("colour");
    // Without a status the expected path is empty and the colour invalid.
    QTest::newRow("none") << UpdateIcon::NoStatus << QString() << QColor();
    QTest::newRow("failed") << UpdateIcon::Failed << QStringLiteral(":/icons/failed.svg") << QColor(200, 0, 0);
    QTest::newRow("unknown") << UpdateIcon::Unknown << QStringLiteral(":/icons/notfound.svg") << QColor(0, 0, 200);
    QTest::newRow("success") << UpdateIcon::Success << QStringLiteral(":/icons/success.svg") << QColor(0, 200, 0);
}

void TestServices::updateIconStatus()
{
    QFETCH(UpdateIcon::Status, status);
    QFETCH(QString, icon);
    QFETCH(QColor, colour);

    ToolTipHandler tips(nullptr);
    UpdateIcon widget(nullptr, tips);
    widget.setStyleSheet(QStringLiteral("UpdateIcon { qproperty-failColor: #c80000; qproperty-unknownColor: #0000c8; "
                                        "qproperty-successColor: #00c800; }"));
    widget.ensurePolished();
    // Starts from a visible mark, so that the "none" row has to clear something.
    widget.setStatus(UpdateIcon::Success);
    widget.setStatus(status);
    QCOMPARE(widget.getStatus(), status);
    QCOMPARE(widget.iconPathFromStatus(), icon);
    QCOMPARE(widget.colorFromStatus(), colour);
    QCOMPARE(widget.size(), QSize(16, 16));

    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's background, which could add solid pixels of
    // another colour.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QSet<QRgb> painted;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Antialiased edge pixels have partial alpha, so only full alpha counts.
            if (qAlpha(image.pixel(x, y)) == 255)
                painted.insert(image.pixel(x, y));
        }
    }
    if (status == UpdateIcon::NoStatus) {
        QVERIFY(painted.isEmpty());
    } else {
        // Every solid pixel of the mark has the status's colour.
        QVERIFY(!painted.isEmpty());
        QCOMPARE(painted, QSet<QRgb>({colour.rgb()}));
    }
}

void TestServices::updateIconRendererOnlyForAStatus()
{
    ToolTipHandler tips(nullptr);
    UpdateIcon widget(nullptr, tips);
    widget.setFailColor(Qt::red);
    widget.setSuccessColor(Qt::green);
    QVERIFY(!widget.getRenderer());
    widget.setStatus(UpdateIcon::Failed);
    QSvgRenderer* renderer = widget.getRenderer();
    QVERIFY(renderer && renderer->isValid());
    // A theme change reloads the same renderer.
    widget.setFailColor(Qt::blue);
    QCOMPARE(widget.getRenderer(), renderer);
}

QTEST_MAIN(TestServices)
#include "tst_services.moc"
