#pragma once

#include "framework/frames/htmldisplaydialog.h"

// The licences of the libraries and fonts the program is built with.
class LicenseDialog : public HtmlDisplayDialog
{
    Q_OBJECT

public:
    explicit LicenseDialog(QWidget* parent = nullptr);
};
