#pragma once

#include <QObject>

#include <functional>

// Watches an object for language changes and calls back once per burst, from
// the event loop, so that the object can re-apply its texts. Lives as a child
// of the watched object.
class Translator : public QObject
{
    Q_OBJECT

public:
    Translator(QObject* watched, std::function<void()> callback);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Q_INVOKABLE void runCallback();

    std::function<void()> m_callback;
    bool m_pending = false;
};
