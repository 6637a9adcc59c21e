#pragma once

#include <QObject>

class QWidget;

// Services of the desktop the window runs on. On this platform there is
// nothing to add yet; the note toolbar will ask it for text services.
class PlatformHandler : public QObject
{
    Q_OBJECT

public:
    explicit PlatformHandler(QWidget* window);

private:
    QWidget* window;
};
