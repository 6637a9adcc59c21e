#include "app/images/imagemagicksetup.h"
#include "app/startup/application.h"
#include "app/startup/sentryhandler.h"
#include "app/startup/updatepolicy.h"
#include "framework/core/orvostyle.h"

#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QResource>
#include <QStandardPaths>

// The built-in resources live in static libraries, whose registration the
// linker would otherwise drop. (Resource initialisation must not sit in a
// namespace.)
static void initResources()
{
    Q_INIT_RESOURCE(orvoframeworkskin);
    Q_INIT_RESOURCE(mirabo_resources);
}

// Whether the command line only asks for text or files (help, version, the
// JSON dumps, command-line commands), which need no window. So does an update
// run where the package manager brings the updates: it only says so.
static bool windowlessRequest(int argc, char** argv)
{
    static const char* const options[] = {"-h", "--help", "--help-all", "-v", "--version", "-C", "--command-help",
                                          "-c", "--command", "--print-keybindings", "--print-settings",
                                          "--print-errors"};
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = QByteArray(argv[i]).split('=').first();
        for (const char* option : options) {
            if (argument == option)
                return true;
        }
        if (!updaterInstallsUpdates() && (argument == "-u" || argument == "--update"))
            return true;
    }
    return false;
}

// The fonts lie uncompressed in the program's resources: handed over in
// place, they are not copied out of them at every start.
static int addBuiltInFont(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return QFontDatabase::addApplicationFont(path);
    return QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
}

int main(int argc, char** argv)
{
    // Taken before the names are set, so the location has none of them in it.
    const QString crashDataFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Mirabo/crash-data");
    SentryHandler sentry(crashDataFolder, argc, argv);

    // On a machine without a display (a terminal over ssh, a build server),
    // what needs no window must still work instead of failing to find a
    // platform; a normal start keeps Qt's message about the missing display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && windowlessRequest(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");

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

    addBuiltInFont(QStringLiteral(":/fonts/OpenSans-Light.ttf"));
    const int regularFont = addBuiltInFont(QStringLiteral(":/fonts/OpenSans-Regular.ttf"));
    addBuiltInFont(QStringLiteral(":/fonts/OpenSans-Bold.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(regularFont);
    const QString family = families.isEmpty() ? QStringLiteral("Open Sans") : families.first();
    QFont font(family, -1, -1, false);
    font.setPixelSize(13);
    QApplication::setFont(font);

    QApplication::setStyle(new OrvoStyle());

    QMetaObject::invokeMethod(&app, &Application::setupUi, Qt::QueuedConnection);
    return app.exec();
}
