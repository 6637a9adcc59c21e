#pragma once

#include "framework/frames/htmldisplaydialog.h"

// The program's name and version, with a link to the licences.
class AboutDialog : public HtmlDisplayDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
