#pragma once

#include <functional>

class QDialog;
class QString;
class QWidget;
class TrString;

// Asks, in a modal dialog, whether to go ahead with something that cannot be
// taken back: a dangerous answer (QDialog::Accepted, the default) and a
// normal one (QDialog::Rejected). The confirmation dialog is built on these
// widgets, one folder up, so a widget asks through this interface; the
// frames' confirmation dialog installs itself as the instance when it is
// linked in.
class ConfirmationAsker
{
public:
    virtual ~ConfirmationAsker() = default;

    // Shows the question over parent and returns the answer. `opened` gets
    // the dialog while it is open; on return the dialog is gone (the parent
    // may have taken it, and the caller with it).
    virtual int ask(QWidget* parent, const TrString& title, const QString& question, const TrString& dangerousAnswer,
                    const TrString& normalAnswer, const std::function<void(QDialog*)>& opened) = 0;

    static ConfirmationAsker* instance;
};
