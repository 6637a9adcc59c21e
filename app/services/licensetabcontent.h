#pragma once

#include "framework/customize/customizewindowtab.h"

#include <QFrame>
#include <QList>
#include <QString>

class QPlainTextEdit;
class RichTextLabel;

// One component's page of the licences window: its name, its version and
// website (from the component's "info" file: version on the first line,
// address on the second) and its licence files one after the other in one
// read-only text.
class LicenseTabContent : public QFrame, public CustomizeWindowTab
{
    Q_OBJECT

public:
    LicenseTabContent(const QString& name, QList<QString> paths, QWidget* parent);

    // Licence texts are not searched.
    bool filter(const QString& text, CustomizeWindowTab::FilterOptions options) override;

    RichTextLabel* titleLabel() const { return title; }
    RichTextLabel* versionLabel() const { return version; }
    RichTextLabel* websiteLabel() const { return website; }
    QPlainTextEdit* licenseText() const { return text; }

private:
    RichTextLabel* title = nullptr;
    RichTextLabel* version = nullptr;
    RichTextLabel* website = nullptr;
    QPlainTextEdit* text = nullptr;
};
