#include "app/images/imagemagicksetup.h"
#include "app/startup/application.h"
#include "app/startup/sentryhandler.h"
#include "framework/core/orvostyle.h"

#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QStandardPaths>

// The built-in resources live in static libraries, whose registration the
// linker would otherwise drop. (Resource initialisation must not sit in a
// namespace.)
static void initResources()
{
    Q_INIT_RESOURCE(orvoframeworkskin);
    Q_INIT_RESOURCE(mirabo_resources);
}

int main(int argc, char** argv)
{
    // Taken before the names are set, so the location has none of them in it.
    const QString crashDataFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Mirabo/crash-data");
    SentryHandler sentry(crashDataFolder, argc, argv);

    qputenv("OPENSSL_CONF", ".");
    // Qt's own limit (256 MB) would refuse large scans that ImageMagick reads
    // fine; lift it to the program's own largest picture instead of removing
    // it, so that a few bytes of header cannot claim unbounded memory.
    QImageReader::setAllocationLimit(int(imagemagicksetup::MaxPixels * 4 / (1024 * 1024)) + 1);

    QCoreApplication::setOrganizationName(QStringLiteral("Brightmoss"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirabo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.3"));

    initResources();
    Application app(argc, argv);
    sentry.setupSettingsConnection();
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &app, [&sentry]() { sentry.destroySettingsConnection(); },
        Qt::DirectConnection);

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/OpenSans-Light.ttf"));
    const int regularFont = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/OpenSans-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/OpenSans-Bold.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(regularFont);
    const QString family = families.isEmpty() ? QStringLiteral("Open Sans") : families.first();
    QFont font(family, -1, -1, false);
    font.setPixelSize(13);
    QApplication::setFont(font);

    QApplication::setStyle(new OrvoStyle());

    QMetaObject::invokeMethod(&app, &Application::setupUi, Qt::QueuedConnection);
    return app.exec();
}
