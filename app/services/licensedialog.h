#pragma once

#include "framework/customize/customizewindow.h"

// The licences of the components the program is built with, one tab per
// component. Each folder under the root (":/licenses/" in the program) is a
// component; its files are the component's "info" file and its licence
// texts. A file lying directly in the root forms a tab named after the root.
class LicenseDialog : public CustomizeWindow
{
    Q_OBJECT

public:
    explicit LicenseDialog(QWidget* parent = nullptr, const QString& root = QStringLiteral(":/licenses/"));
};
