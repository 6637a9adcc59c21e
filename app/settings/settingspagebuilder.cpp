/*
 * Makes the parts a settings window is put together from: tab actions, tabs, pages of rows, the
 * footer and small layout helpers. Control runs one way: addPage() makes a page and hands it to
 * addTab(), which passes it on to the window. The only state is a reference to that window, so the
 * window must outlive the builder, while the builder itself can be a short-lived local.
 */
#include "app/settings/settingspagebuilder.h"

#include "app/settings/settingsfooterwidget.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/setting.h"
#include "framework/customize/customizewindow.h"
#include "framework/widgets/checkbox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLayout>
#include <QSpacerItem>

SettingsPageBuilder::SettingsPageBuilder(CustomizeWindow& settingsWindow)
    : settingsWindow(settingsWindow)
{
}

Action* SettingsPageBuilder::createTabAction(ActionHandler& actions, const TrString& name, QWidget* actionOwner,
                                             QObject* context, std::function<void()> open)
{
    // The first argument uses the untranslated source text, so a tab named "Window" gives "Window
    // Settings" in each language; the shown text takes the name as a TrString in place of %0.
    Action* action = actions.createAction(
        name.sourceText() + QStringLiteral(" Settings"),
        TrString(QStringLiteral("Action"), QStringLiteral("%0 settings"), {name}), TrString(), actionOwner,
        ActionBinding(QKeySequence(), ActionBinding::ApplicationShortcut, ActionBinding::Trigger), {},
        Action::UserAction | Action::AllowSystemGlobal);
    // Qt drops this connection when context is destroyed, so open may hold a pointer to context.
    QObject::connect(action, &QAction::triggered, context, std::move(open));
    action->setDescription(
        TrString(QStringLiteral("Action"), QStringLiteral("Open the %0 tab in the settings menu."), {name}));
    return action;
}

void SettingsPageBuilder::addTab(CustomizeWindowTab* tab, const TrString& name, const QString& iconPath)
{
    settingsWindow.addTab(tab, name, iconPath, -1);
}

CustomizeSettings* SettingsPageBuilder::addPage(const char* name, const char* iconPath)
{
    auto* page = new CustomizeSettings(nullptr, CustomizeSettings::StretchAtEnd | CustomizeSettings::Scrollable);
    addTab(page, settingText(name), QString::fromUtf8(iconPath));
    return page;
}

SettingsFooterWidget* SettingsPageBuilder::addFooter(SettingsHandler& settings, PlatformHandler& platform,
                                                    const QString& preferencesGroup)
{
    // The first two entries have the same group and differ in the setting type, which alone keeps
    // their settings apart. The group strings are prefixes matched against the settings, not
    // labels, so they must stay untranslated.
    auto* footer = new SettingsFooterWidget(
        settings, platform,
        {{preferencesGroup, settingText("Preferences"),
          settingText("Restores all settings available in the settings dialog to default."), Setting::UserOption,
          true},
         {preferencesGroup, settingText("Warning dialogs"),
          settingText("This will reset all 'don't show again' and 'remember my choice' checkboxes in warning "
                      "dialogs."),
          Setting::DialogChoice, false},
         {QStringLiteral("Appearance"), settingText("Appearance"),
          settingText("Restores the default color theme and window appearance settings."), Setting::UserOption,
          false},
         {QStringLiteral("Key_Bindings"), settingText("Keyboard shortcuts"),
          settingText("Restores the default keyboard shortcuts."), Setting::UserOption, false}},
        &settingsWindow);
    settingsWindow.setTabBarBottomWidget(footer);
    return footer;
}

TrString SettingsPageBuilder::settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

CustomizeSettings::SettingsOptions SettingsPageBuilder::childOf(CheckBox* parent)
{
    CustomizeSettings::SettingsOptions options;
    options.parent = parent;
    return options;
}

void SettingsPageBuilder::indent(CheckBox* row)
{
    // The margin belongs to the layout of the row's parent, so the row must already sit in one. A
    // null row is skipped.
    if (row && row->parentWidget() && row->parentWidget()->layout())
        row->parentWidget()->layout()->setContentsMargins(15, 0, 0, 0);
}

QFrame* SettingsPageBuilder::buttonRowFrame(QWidget* parent, int spacing)
{
    auto* frame = new QFrame(parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    // The stretch goes in first, so widgets added to the frame later end up at its right edge.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return frame;
}
