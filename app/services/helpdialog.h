#pragma once

#include "framework/frames/htmldisplaydialog.h"

// The basic mouse controls, with links to the key binder (":/keybinder")
// and the About dialog (":/about"), both answered by the window.
class HelpDialog : public HtmlDisplayDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);

private:
    void retranslate();

    TrString text;
};
