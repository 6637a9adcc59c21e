#pragma once

#include "framework/core/error.h"

#include <QObject>

// Owns the one KeyListener that reports key and button presses while any
// application is in front, for bindings of the system-wide context. Its error
// says when such presses cannot be observed; the listener is made anyway, so
// that a later reload can pick up a changed situation.
class GlobalKeyEventHandler : public QObject
{
    Q_OBJECT

public:
    explicit GlobalKeyEventHandler(QObject* parent);
    ~GlobalKeyEventHandler() override;

    // Replaces the listener and starts it; sets the error.
    void reload();
    Error getError() const { return error; }

signals:
    void keysPressed(int nativeKey, Qt::Key key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void startListening();

private:
    Error error;
};
