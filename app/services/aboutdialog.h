#pragma once

#include "framework/frames/htmldisplaydialog.h"

// The program's name, version and build, what it is for, a link to the
// licences (":/licenses", answered by the window) and the copyright line.
class AboutDialog : public HtmlDisplayDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Eight lower-case hex digits fixed when the program was configured: the
    // commit it was built from, or "00000000" outside a checkout.
    static QString buildId();
    // The text block of the version line, which shows the build on hover.
    static constexpr int VersionBlock = 1;

private:
    void retranslate();

    TrString text;
};
