#pragma once

#include <QObject>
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

// Tells the menu or toolbar that hosts a row of source buttons that the
// pointer came onto the row, as a mouse move at that point, so that the
// host's hover state follows; the enter event itself goes on.
class NormalizeSourceWidgetHoverFilterer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
