#pragma once

#include "framework/core/trstring.h"
#include "framework/customize/customizesettings.h"

#include <QString>

#include <functional>

class Action;
class ActionHandler;
class CheckBox;
class CustomizeWindow;
class CustomizeWindowTab;
class PlatformHandler;
class QFrame;
class QObject;
class QWidget;
class SettingsFooterWidget;
class SettingsHandler;

// Adds the application's pages to the settings window; the window's owner
// fills the pages with its settings. Every tab has an action
// "<name> Settings" that opens the window on it, made apart from the tab:
// the actions are registered at start, the tabs only when first needed.
class SettingsPageBuilder
{
public:
    explicit SettingsPageBuilder(CustomizeWindow& settingsWindow);

    // The tab's action, with actionOwner as its parent; open runs in
    // context when it is triggered.
    static Action* createTabAction(ActionHandler& actions, const TrString& name, QWidget* actionOwner,
                                   QObject* context, std::function<void()> open);

    void addTab(CustomizeWindowTab* tab, const TrString& name, const QString& iconPath);
    // A scrollable page of setting rows.
    CustomizeSettings* addPage(const char* name, const char* iconPath);
    // The footer under the tabs that restores, imports and exports the
    // settings; preferencesGroup is the settings window's own group.
    SettingsFooterWidget* addFooter(SettingsHandler& settings, PlatformHandler& platform,
                                    const QString& preferencesGroup);

    // A page's or a row's name, translated in the settings' context.
    static TrString settingText(const char* text);
    // Row options that place a row under the check box parent.
    static CustomizeSettings::SettingsOptions childOf(CheckBox* parent);
    // A row of its own group that lines up with the child rows above it.
    static void indent(CheckBox* row);
    // The System tab's rows of buttons sit at the right edge; spacing < 0
    // keeps the layout's own.
    static QFrame* buttonRowFrame(QWidget* parent, int spacing);

private:
    CustomizeWindow& settingsWindow;
};
