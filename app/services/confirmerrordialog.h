#pragma once

#include "framework/frames/confirmdialog.h"

class Error;

// A question that follows an error: the question above the error's text,
// whose links reveal the files they name in the file manager. The caller
// chooses the title and the buttons.
class ConfirmErrorDialog : public ConfirmDialog
{
    Q_OBJECT

public:
    using ConfirmDialog::ConfirmDialog;

    int execError(const QString& question, const Error& error, Setting* setting);
    int execHtml(const QString& question, const QString& html, Setting* setting);

    // Reveals a linked file; replaceable so that tests see the request
    // instead of a file manager.
    static Error (*revealFile)(const QString& path);

    static constexpr int ContentWidth = 464;
};
