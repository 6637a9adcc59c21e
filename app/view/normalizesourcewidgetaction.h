#pragma once

#include <QWidgetAction>

class Setting;

// The two buttons that choose where size normalisation takes its target
// size from: the average of the selection or its first item. Every menu or
// toolbar that shows the action gets its own row; all follow the setting.
class NormalizeSourceWidgetAction : public QWidgetAction
{
    Q_OBJECT

public:
    NormalizeSourceWidgetAction(QObject* parent, Setting* sizeSource);

public slots:
    void updateButtons();

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    void markButtons(QWidget* row);

    Setting* sizeSource;
};
