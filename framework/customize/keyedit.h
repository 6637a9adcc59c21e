#pragma once

#include "framework/widgets/lineedit.h"

#include <QKeySequence>

// A field that captures one key chord instead of text: the next key press
// becomes the chord (with its modifiers), shown in the platform's notation,
// and the focus moves on to the dialog's default button, where Return
// confirms (to the parent where there is none). Tab is captured like any
// key, except in a field that Tab itself brought the focus to: there Tab
// moves on, so the keyboard can pass through the field.
class KeyEdit : public LineEdit
{
    Q_OBJECT

public:
    KeyEdit(const QKeySequence& sequence, QWidget* parent, bool modifierOnlyAllowed);

    void setSequence(const QKeySequence& newSequence, bool notify);
    void setSequence(const QKeySequence& newSequence) { setSequence(newSequence, true); }
    QKeySequence getSequence() const { return sequence; }
    void setModifierOnlyAllowed(bool allowed) { modifierOnlyAllowed = allowed; }
    // The shown text only; the sequence stays.
    void setText(const QString& text) { QLineEdit::setText(text); }

    void clearPressed() override;

signals:
    void keySequenceChanged(const QKeySequence& newSequence);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void captureDone();

    bool modifierOnlyAllowed = false;
    bool enteredByTab = false;
    QKeySequence sequence;
};
