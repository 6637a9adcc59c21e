/*
 * Gives the customize tests a settings registry on a temporary file, a language that writes in
 * capitals, and a themed main window. Each helper installs something process-wide in its
 * constructor and takes it back in its destructor, so a test needs only local objects. The
 * settings come first, since the window is built on top of them.
 */
#include "testutil_customize.h"

#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/mainframe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QVBoxLayout>

SettingsFixture::SettingsFixture(const QHash<QString, QVariant>& stored)
{
    if (!stored.isEmpty()) {
        // This object lives only in this block: its destructor writes the values out before the
        // store opens the same file.
        QSettings file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            file.setValue(it.key(), it.value());
    }
    store = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
    handler = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = handler.get();
}

SettingsFixture::~SettingsFixture()
{
    // The handler works on the store through a plain pointer, so it goes first.
    handler.reset();
    SettingsHandler::instance = nullptr;
    store.reset();
}

QStringList SettingsFixture::storedKeys(const QString& prefix) const
{
    // Pending values must reach the file first, because the keys are read back from there and not
    // from the registry.
    handler->sync();
    QSettings file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QStringList keys;
    for (const QString& key : file.allKeys()) {
        if (key.startsWith(prefix))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

QVariant SettingsFixture::storedValue(const QString& key) const
{
    handler->sync();
    QSettings file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    return file.value(key);
}

CapitalsLanguage::CapitalsLanguage(QStringList contexts)
    : contexts(std::move(contexts))
{
    // The contexts are already set here, so texts asked for as soon as the language change is
    // announced come out right.
    QCoreApplication::installTranslator(this);
}

CapitalsLanguage::~CapitalsLanguage()
{
    QCoreApplication::removeTranslator(this);
}

QString CapitalsLanguage::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (!contexts.contains(QString::fromUtf8(context)))
        return QString();
    return QString::fromUtf8(sourceText).toUpper();
}

ThemedWindow::ThemedWindow()
{
    frame = new MainFrame(this);
    frame->setupUi(this, TrString(QStringLiteral("Test"), QStringLiteral("Main")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    frame->setupColors();
    // The style sheet is otherwise applied later; flushing it lets a test look at the colours at
    // once.
    frame->getColorCustomizer()->flushPendingUpdate();
}

ThemedWindow::~ThemedWindow()
{
    // The style sheet belongs to the application and would colour the next test's widgets.
    qApp->setStyleSheet(QString());
}

ColorCustomizer& ThemedWindow::colors()
{
    return *frame->getColorCustomizer();
}
