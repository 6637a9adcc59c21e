#include "framework/customize/mainframe.h"

#include "framework/actions/actionhandler.h"
#include "framework/core/platformutils.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizewindow.h"
#include "framework/frames/stylesheetinstaller.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFrame>
#include <QVBoxLayout>

namespace {

TrString settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

struct ThemeColor
{
    const char* name;
    int id;
    QColor color;
};

struct PresetColor
{
    const char* name;
    QColor color;
};

// In the order they are registered; the defaults are the "Dark" look.
const ThemeColor themeColors[] = {
    {"Secondary background", 6, QColor(29, 29, 29)},
    {"Background", 5, QColor(24, 24, 24)},
    {"Border", 7, QColor(17, 17, 17)},
    {"Selection", 15, QColor(46, 132, 170)},
    {"Text", 8, QColor(224, 224, 224)},
    {"Text hover", 9, QColor(255, 255, 255)},
    {"Disabled", 11, QColor(95, 95, 95)},
    {"Menu background", 12, QColor(34, 34, 34)},
    {"Menu border", 13, QColor(17, 17, 17)},
    {"Primary", 0, QColor(46, 132, 170)},
    {"Secondary", 1, QColor(51, 51, 51)},
    {"Success", 2, QColor(51, 186, 146)},
    {"Warning", 3, QColor(246, 152, 57)},
    {"Danger", 4, QColor(202, 68, 94)},
    {"Input background", 14, QColor(24, 24, 24)},
};

const PresetColor lightColors[] = {
    {"Secondary", QColor(195, 195, 195)},
    {"Background", QColor(215, 215, 215)},
    {"Secondary background", QColor(231, 231, 231)},
    {"Border", QColor(183, 183, 183)},
    {"Text", QColor(0, 0, 0)},
    {"Text hover", QColor(26, 26, 26)},
    {"Disabled", QColor(112, 112, 112)},
    {"Menu background", QColor(248, 248, 248)},
    {"Menu border", QColor(215, 215, 215)},
    {"Input background", QColor(224, 224, 224)},
    // The same as the default, but "Light" states it for itself.
    {"Selection", QColor(46, 132, 170)},
};

const PresetColor glassColors[] = {
    {"Background", QColor(0, 0, 0, 0)},
    {"Secondary background", QColor(0, 0, 0, 0)},
    {"Border", QColor(0, 0, 0, 50)},
};

} // namespace

MainFrame::MainFrame(QWidget* parent)
    : Frame(parent)
{
}

void MainFrame::setupUi(QWidget* window, const TrString& title)
{
    Frame::setupUi(window, title);

    viewContainer = new QFrame(contentWidget);
    viewContainer->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(viewContainer);
    layout->setContentsMargins(0, 0, 0, 0);

    customizeWindow = new CustomizeWindow(window, TrString(QStringLiteral("MainFrame"), QStringLiteral("Settings")));
    customizeWindow->hide();

    if (ActionHandler* actions = ActionHandler::instance) {
        openSettingsAction = actions->createAction(
            QStringLiteral("Settings"), TrString(QStringLiteral("Action"), QStringLiteral("Settings")), TrString(),
            this, ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_U), ActionBinding::ApplicationShortcut,
                                ActionBinding::Trigger),
            {}, Action::UserAction | Action::AllowSystemGlobal);
        // Where a platform has an application menu, this is its preferences
        // entry.
        openSettingsAction->setMenuRole(QAction::PreferencesRole);
        connect(openSettingsAction, &QAction::triggered, this, &MainFrame::showCustomize);
    }
}

QWidget* MainFrame::createAppearance()
{
    colorCustomizer = new ColorCustomizer();
    return colorCustomizer;
}

void MainFrame::showCustomize()
{
    if (!customizeWindow)
        return;
    if (customizeWindow->isVisible())
        customizeWindow->raise();
    else
        customizeWindow->show();
}

void MainFrame::setupColors()
{
    ColorCustomizer* customizer = getColorCustomizer();
    if (!customizer)
        return;

    // A preset starts from the colours registered before it, so the colours
    // come first and each preset's own values right after the preset.
    for (const ThemeColor& color : themeColors)
        customizer->addColor(settingText(color.name), color.color, color.id);
    customizer->addStyleBaseFile(QStringLiteral(":/ov/style.qss"));

    const QString light = QStringLiteral("Light");
    const QString glass = QStringLiteral("Glass");
    customizer->addPreset(settingText("Dark"), false);
    customizer->addPreset(settingText("Light"), false);
    for (const PresetColor& color : lightColors)
        customizer->setDefaultColor(QString::fromUtf8(color.name), color.color, light);
    customizer->addPreset(settingText("Glass"), false);
    for (const PresetColor& color : glassColors)
        customizer->setDefaultColor(QString::fromUtf8(color.name), color.color, glass);
    for (const char* name : {"Custom1", "Custom2", "Custom3", "Custom4"})
        customizer->addPreset(settingText(name), true);

    // Installing a style sheet re-polishes every widget; a rebuild that
    // comes out the same (a preset button refreshed, a preset's colour
    // changed) need not, and widgets that never showed yet wait for their
    // first polish.
    connect(customizer, &ColorCustomizer::styleUpdated, this,
            [](const QString& style) { StyleSheetInstaller::install(style); });
    // Not installed here but left pending, so that it is installed once,
    // after the caller has added its own colours and base files.
    customizer->emitStyleUpdate();
    connect(customizer, &ColorCustomizer::masterOpacityUpdated, this, &MainFrame::setMasterOpacity);
    setMasterOpacity(customizer->currentMasterOpacity());
}

void MainFrame::setMasterOpacity(double opacity)
{
    // Where the compositor owns the window's opacity, Qt only warns.
    if (!PlatformUtils::hasWindowFeature(PlatformUtils::WindowFeature::WindowOpacity))
        return;
    if (QWidget* window = getWindow())
        window->setWindowOpacity(opacity);
}
