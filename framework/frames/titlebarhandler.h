#pragma once

#include <QObject>

class Frame;
class QWidget;
class Setting;

// Will fade the main window's header in and out by its visibility setting:
// always shown, shown on hover, shown on input, or never.
//
// For now the header always stays as the frame shows it: the mode is
// Always and there is no setting yet.
class TitleBarHandler : public QObject
{
    Q_OBJECT

public:
    enum FadeMode { Unset = 0, Always, MouseOver, MouseMove, Never };
    Q_ENUM(FadeMode)

    explicit TitleBarHandler(Frame* frame);

    FadeMode getFadeMode() const { return Always; }
    void setEnabled(bool enabled);
    // Hovering this widget will not count as hovering the header.
    void registerIgnoreWidget(QWidget* widget);
    Setting* visibilitySetting() const { return nullptr; }

private:
    Frame* frame;
    QWidget* ignoreWidget = nullptr;
    bool enabled = true;
};
