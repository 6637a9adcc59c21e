#pragma once

#include "framework/frames/frame.h"

class ColorCustomizer;
class CustomizeWindow;
class QFrame;

// The frame of the main window. It also owns the application's appearance:
// it registers the framework's theme colours, their presets and its
// style-sheet template with the colour customizer, and makes the whole
// application wear the resulting style sheet and the window its opacity.
class MainFrame : public Frame
{
    Q_OBJECT

public:
    explicit MainFrame(QWidget* parent = nullptr);

    void setupUi(QWidget* window, const TrString& title) override;
    // Runs once, after setupUi. The style sheet follows with the colour
    // customizer's pending update: at the next turn of the event loop, or
    // at once with its flushPendingUpdate().
    void setupColors();

    void setMasterOpacity(double opacity);

    // Opens the settings window, or raises it when it is open.
    void showCustomize();
    // The application's one settings window, made hidden by setupUi.
    CustomizeWindow* getCustomizeWindow() const { return customizeWindow; }
    Action* settingsAction() const { return openSettingsAction; }
    // The appearance page, made by setupUi.
    ColorCustomizer* getColorCustomizer() const { return colorCustomizer; }

    // Holds the canvas; the window places it (in its splitter), so it is in
    // no layout of the frame.
    QFrame* viewContainer = nullptr;

protected:
    QWidget* createAppearance() override;

private:
    ColorCustomizer* colorCustomizer = nullptr;
    CustomizeWindow* customizeWindow = nullptr;
    Action* openSettingsAction = nullptr;
};
