#pragma once

#include "framework/frames/htmldisplaydialog.h"

// A short guide to the program: how to reach its commands and their main
// key chords. Its links (":/keybinder", ":/settings", ":/licenses",
// ":/about") are answered by the window.
class HelpDialog : public HtmlDisplayDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);
};
