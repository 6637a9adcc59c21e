#pragma once

#include <QDialog>

// A dialog that Enter and Return do not close unless it asks for that;
// Escape always rejects. For dialogs with text fields and several buttons,
// where an early Enter would answer for the user.
class Dialog : public QDialog
{
public:
    using QDialog::QDialog;

    void setFinishWithEnter(bool finish) { finishWithEnter = finish; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool finishWithEnter = false;
};
