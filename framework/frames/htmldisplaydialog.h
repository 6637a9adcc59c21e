#pragma once

#include "framework/core/trstring.h"
#include "framework/frames/baseframe.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

class HtmlBrowser;

// A frameless dialog with a title and one HTML view, filled from a string or
// from an HTML file with arguments.
class HtmlDisplayDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HtmlDisplayDialog(const TrString& title, QWidget* parent = nullptr);
    ~HtmlDisplayDialog() override;

    void setHtml(const QString& html);
    // Tabs of the file vanish before the arguments fill its placeholders
    // "%1", "%2", ... in order; a file that cannot be read leaves the dialog
    // empty.
    void setHtmlFromFile(const QString& path, const QList<QString>& arguments = {});
    void setStylable(bool stylable);
    HtmlBrowser* getTextBrowser() const { return browser; }
    BaseFrame& getFrame() { return frame; }

signals:
    void linkClicked(QUrl link);

private:
    BaseFrame frame;
    HtmlBrowser* browser = nullptr;
};
