// Settings written by older versions, carried forward at start: the table of
// moved and converted keys, and the carry-over of custom colour themes from
// the old colour scheme to the current presets.

#include "app/mainwindow/settingsmigrations.h"

#include "app/mainwindow/mainwindow.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/keybinder.h"
#include "framework/widgets/menuutils.h"

#include <QColor>
#include <QPointer>

#include <array>

namespace {

using MigratorFunction = SettingsHandler::MigratorFunction;

const QStringList PresetNames{QStringLiteral("Active"), QStringLiteral("Custom1"), QStringLiteral("Custom2"),
                              QStringLiteral("Custom3"), QStringLiteral("Custom4")};

// Old name of a colour, its name today.
const std::array<std::pair<const char*, const char*>, 8> RenamedColors{{
    {"Background Color", "Background"},
    {"Secondary Background Color", "Secondary background"},
    {"Border Color", "Border"},
    {"Text Color", "Text"},
    {"Text Hover Color", "Text hover"},
    {"Menu Background Color", "Menu background"},
    {"Menu Border Color", "Menu border"},
    {"Selection Color", "Selection"},
}};

// Old files wrote booleans as text in any case, or as numbers.
bool readsAsTrue(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    return isNumber && number != 0;
}

// The old preference of what the middle mouse button does: 1 pans (today's
// default), 2 zooms, 0 deletes.
void convertScrollPreference(MainWindow* window, const QVariant& value)
{
    if (!value.isValid() || !window)
        return;
    bool isNumber = false;
    const int preference = value.toString().trimmed().toInt(&isNumber);
    // Anything else is not a preference this program ever wrote: binding
    // the middle button to something on a guess could delete items.
    if (!isNumber || preference == 1)
        return;
    KeyBinder* binder = window->getKeyBinder();
    GraphicsView* view = window->getView();
    Action* pan = view ? view->getPanAction() : nullptr;
    if (!binder || !pan)
        return;

    // The middle button's row of the pan action, as the set-up made it.
    ActionBinding middleButton = pan->getBinding(0);
    middleButton.sequence = QKeySequence();
    middleButton.buttons = Qt::MiddleButton;
    middleButton.context = ActionBinding::WindowShortcut;
    middleButton.type = ActionBinding::Continuous;
    binder->unbind(pan, middleButton);

    if (preference == 2) {
        binder->addAlias(view->getZoomAction(), middleButton);
    } else if (preference == 0 && ActionHandler::instance) {
        if (Action* remove = MenuUtils::getActionByName(*ActionHandler::instance, QStringLiteral("Delete"), window))
            binder->addAlias(remove, ActionBinding(QKeySequence(), Qt::MiddleButton, ActionBinding::WindowShortcut,
                                                   ActionBinding::Trigger));
    }
}

// The old colour as the eight-digit text the colour settings read; nothing
// when it does not read as a colour, so that the new key keeps its default.
QVariant convertColor(const QVariant& value)
{
    if (!value.isValid())
        return value;
    QColor color = value.typeId() == QMetaType::QColor ? value.value<QColor>()
                                                        : QColor::fromString(value.toString().trimmed());
    if (!color.isValid())
        return QVariant();
    return color.name(QColor::HexArgb);
}

} // namespace

void addSettingsMigrators(MainWindow* window)
{
    SettingsHandler* handler = SettingsHandler::instance;
    if (!handler)
        return;
    const QPointer<MainWindow> target(window);

    handler->addMigrator(QStringLiteral("General Settings/ScrollFunctionality"), QStringLiteral("1.8.0"),
                         [target](const QString&, const QVariant& value, const QString&, const QString&,
                                  const QVariant&, const QString&) {
                             convertScrollPreference(target.data(), value);
                             return QVariant();
                         });

    const MigratorFunction color = [target](const QString&, const QVariant& value, const QString&, const QString&,
                                            const QVariant&, const QString&) {
        if (target)
            target->scheduleColorMigration();
        return convertColor(value);
    };
    const QString colorVersion = QStringLiteral("1.12.0.beta1");
    for (const QString& preset : PresetNames) {
        const QString oldGroup = QStringLiteral("Color_Settings/") + preset + QLatin1Char('/');
        const QString newGroup = QStringLiteral("Appearance/") + preset;
        for (const auto& [oldName, newName] : RenamedColors)
            handler->addMigrator(oldGroup + QLatin1String(oldName),
                                 newGroup + QStringLiteral("/Colors/") + QLatin1String(newName), colorVersion, color);
        handler->addMigrator(oldGroup + QStringLiteral("Secondary Text Color"), colorVersion);
        handler->addMigrator(oldGroup + QStringLiteral("MasterOpacity"), newGroup + QStringLiteral("/MasterOpacity"),
                             colorVersion);
        handler->addMigrator(oldGroup + QStringLiteral("Font"), colorVersion);
        handler->addMigrator(QStringLiteral("Color_Settings/MainWindowBorder"),
                             QStringLiteral("Appearance/MainWindowBorder"), colorVersion);
    }

    handler->addMigrator(QStringLiteral("General Settings/CanvasLockedIconPlacement"),
                         QStringLiteral("General Settings/SceneStatusIconPlacement"), QStringLiteral("2.0.0.beta1"));
    handler->addMigrator(QStringLiteral("General Settings/SlideshowShuffle"),
                         QStringLiteral("General Settings/SlideshowStepMode"), QStringLiteral("2.0.1"),
                         [](const QString&, const QVariant& value, const QString&, const QString&,
                            const QVariant& defaultValue, const QString&) {
                             return readsAsTrue(value) ? QVariant(QStringLiteral("Random")) : defaultValue;
                         });
    handler->addMigrator(QStringLiteral("General Settings/SingleApplication"),
                         QStringLiteral("General Settings/OpenFilesIn"), QStringLiteral("2.0.1"),
                         [](const QString&, const QVariant& value, const QString&, const QString&,
                            const QVariant& defaultValue, const QString&) {
                             return readsAsTrue(value) ? QVariant(QStringLiteral("CurrentWindow")) : defaultValue;
                         });
}

void MainWindow::scheduleColorMigration()
{
    colorMigrationScheduled = true;
}

void MainWindow::migrateColors()
{
    ColorCustomizer* colors = frame.getColorCustomizer();
    if (!colorMigrationScheduled || !colors)
        return;

    const QStringList oldNames{QStringLiteral("Background"),      QStringLiteral("Secondary background"),
                               QStringLiteral("Border"),          QStringLiteral("Text"),
                               QStringLiteral("Text hover"),      QStringLiteral("Menu background"),
                               QStringLiteral("Menu border"),     QStringLiteral("Selection")};
    const QStringList furtherNames{QStringLiteral("Disabled"), QStringLiteral("Primary"),
                                   QStringLiteral("Secondary"), QStringLiteral("Success"),
                                   QStringLiteral("Warning"), QStringLiteral("Danger"),
                                   QStringLiteral("Input background"), QStringLiteral("Item background")};
    // The defaults of the old scheme, per old name: dark, light, glass.
    const QList<std::array<QColor, 3>> oldDefaults{
        {QColor(32, 32, 32, 255), QColor(224, 224, 224, 255), QColor(0, 0, 0, 0)},
        {QColor(42, 42, 42, 255), QColor(234, 234, 234, 255), QColor(0, 0, 0, 0)},
        {QColor(13, 13, 13, 255), QColor(200, 200, 200, 255), QColor(0, 0, 0, 50)},
        {QColor(122, 122, 122, 255), QColor(111, 111, 111, 255), QColor(30, 30, 30, 255)},
        {QColor(193, 193, 193, 255), QColor(30, 30, 30, 255), QColor(70, 70, 70, 255)},
        {QColor(32, 32, 32, 255), QColor(224, 224, 224, 255), QColor(224, 224, 224, 255)},
        {QColor(13, 13, 13, 255), QColor(200, 200, 200, 255), QColor(0, 0, 0, 50)},
        {QColor(22, 142, 153, 255), QColor(255, 0, 0, 255), QColor(22, 142, 153, 255)},
    };
    const QStringList schemes{QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("Glass")};

    // Which old scheme the colours in use came from is judged once, before
    // the active set itself is brought forward: otherwise its own change
    // would decide the custom presets' fate.
    QList<QColor> inUse;
    for (const QString& name : oldNames) {
        const ColorValue* value = colors->getColor(name, QStringLiteral("Active"));
        inUse.append(value ? value->color : QColor());
    }
    std::array<QStringList, 3> matches;
    for (int n = 0; n < oldNames.size(); ++n) {
        for (int scheme = 0; scheme < 3; ++scheme) {
            if (inUse.at(n).isValid() && inUse.at(n) == oldDefaults.at(n)[scheme])
                matches[scheme].append(oldNames.at(n));
        }
    }
    int winner = -1;
    for (int scheme = 0; scheme < 3; ++scheme) {
        const qsizetype size = matches[scheme].size();
        if (size > matches[(scheme + 1) % 3].size() && size > matches[(scheme + 2) % 3].size())
            winner = scheme;
    }
    if (winner < 0)
        return;

    // A light or glass theme takes the further colours of today's preset as
    // well; a dark one keeps them.
    QStringList names = matches[winner];
    if (winner != 0)
        names += furtherNames;
    for (const QString& preset : PresetNames) {
        const ColorPreset* set = colors->getPreset(preset);
        if (!set || set->isDefault())
            continue;
        for (const QString& name : std::as_const(names)) {
            if (const ColorValue* value = colors->getColor(name, schemes.at(winner)))
                colors->setColor(name, value->color, preset);
        }
    }
}
