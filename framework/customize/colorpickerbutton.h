#pragma once

#include "framework/actions/action.h"
#include "framework/widgets/iconbutton.h"

#include <QColor>

class ActionState;
class ColorPickPortal;

// The eyedropper of the colour dialog: press on it, hold and drag anywhere
// over the screen, also over other programs' windows where the desktop lets
// the screen be read, and it reports the colour of the pixel under the
// pointer on every move and once more at the release. The drag runs as a continuous action of the registry, which keeps
// following the pointer outside the button; a state that follows the
// button's visibility keeps the action to the shown button, and hiding the
// button ends a drag in progress.
class ColorPickerButton : public IconButton
{
    Q_OBJECT

public:
    explicit ColorPickerButton(QWidget* parent = nullptr);

    // For the dialog's owners and tests; null without an action registry.
    Action* pickAction() const { return action; }
    ActionState* visibleState() const { return visible; }

signals:
    // Only colours read where the pointer is: where nothing can be read
    // (outside the program's windows in a Wayland session) the drag reports
    // nothing. A release there commits nothing: in a Wayland session it
    // hands over to the desktop's own pick; where there is none, or
    // elsewhere, it ends with pickUnavailable and its text, also shown as a
    // tip at the button.
    void colorPicked(QColor color);
    void colorCommitted(QColor newColor);
    void pickUnavailable(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pickBegin();
    void pickUpdate(QPointF pointer);
    void pickEnd(QPointF pointer);
    void retranslate();
    void pickThroughDesktop();
    void showUnavailable();

    ActionState* visible = nullptr; // owned by the action registry
    Action* action = nullptr;
    bool picking = false;
    ColorPickPortal* portal = nullptr;
};
