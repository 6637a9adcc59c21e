#pragma once

#include "framework/widgets/lineedit.h"

// A field that captures the mouse buttons pressed in it instead of text.
// It never takes the keyboard focus; keys typed over it change nothing.
class MouseButtonEdit : public LineEdit
{
    Q_OBJECT

public:
    MouseButtonEdit(Qt::MouseButtons buttons, QWidget* parent);

    // Shows the buttons; emits nothing.
    void setButtons(Qt::MouseButtons newButtons);
    Qt::MouseButtons getButtons() const { return buttons; }
    void setText(const QString& text) { QLineEdit::setText(text); }

    void clearPressed() override;

signals:
    void buttonsChanged(Qt::MouseButtons newButtons);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Qt::MouseButtons buttons;
};
