#pragma once

#include <QString>
#include <QWidget>

// Will be the settings window: its pages side by side with a search field
// that filters their rows.
//
// For now it has no pages, and selecting or filtering does nothing.
class CustomizeWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CustomizeWindow(QWidget* parent = nullptr);

    void setActiveTab(int index);
    void setActiveTab(QWidget* page);
    void setFilter(const QString& filter);
};
