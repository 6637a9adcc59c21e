#pragma once

#include "framework/actions/action.h"
#include "framework/widgets/iconbutton.h"

#include <QColor>

class ActionState;

// The eyedropper of the colour dialog: press on it, hold and drag anywhere
// over the screen, also over other programs' windows, and it reports the
// colour of the pixel under the pointer on every move and once more at the
// release. The drag runs as a continuous action of the registry, which keeps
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
    void colorPicked(QColor color);
    void colorCommitted(QColor newColor);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pickBegin();
    void pickUpdate();
    void pickEnd();
    void retranslate();

    ActionState* visible = nullptr; // owned by the action registry
    Action* action = nullptr;
    bool picking = false;
};
