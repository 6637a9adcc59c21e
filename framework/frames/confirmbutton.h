#pragma once

#include "framework/core/trstring.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class DialogButton;
class QFrame;
class QWidget;

// One button of a question: its label (whose source text is the button's
// key, also in remembered answers), the result it gives, its look, an
// optional slot, whether it closes the dialog and whether its answer may be
// remembered.
class ConfirmButton
{
public:
    enum Role : int {
        Primary = 0,   // the recommended action
        Normal = 1,    // neutral answers such as cancelling
        Dangerous = 2, // discarding, deleting, overwriting
    };

    // The row made by createDialogButtons; the caller places its frame.
    struct ButtonRow
    {
        QFrame* frame = nullptr;
        QHash<QString, DialogButton*> buttonsByText;
        QHash<DialogButton*, ConfirmButton> confirmButtons;
        int width = 0;
    };

    ConfirmButton() = default;
    ConfirmButton(const TrString& text, QDialog::DialogCode code, Role role);

    void setSlot(std::function<void()> newSlot) { slot = std::move(newSlot); }
    void setFinish(bool newFinish) { finish = newFinish; }
    void setRememberable(bool newRememberable) { rememberable = newRememberable; }
    // Asked before this answer is remembered; empty buttons mean OK and
    // Cancel.
    void setSaveWarning(const TrString& warning, QList<ConfirmButton> buttons = {});

    // Builds a row of equally wide buttons. onFinish runs, after the
    // button's slot, for every button that closes the dialog.
    static ButtonRow createDialogButtons(QWidget* context, QList<ConfirmButton> buttons,
                                         std::function<void(DialogButton*, int)> onFinish, int minimumWidth = 0);

    TrString text;
    std::function<void()> slot;
    QDialog::DialogCode code = QDialog::Accepted;
    Role role = Normal;
    bool finish = true;
    bool rememberable = true;
    TrString saveWarning;
    QList<ConfirmButton> saveWarningButtons;
};
