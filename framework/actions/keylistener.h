#pragma once

#include <QObject>

#include <memory>

// Watches key and mouse-button presses in every application and reports each
// new press with the keys, modifiers and buttons held. Keeps nothing but the
// input held at this moment, and logs none of it.
class KeyListener : public QObject
{
    Q_OBJECT

public:
    KeyListener();
    ~KeyListener() override;

    bool isListening() const { return listening; }

    // The state updates of the native event handler. Button numbers: 0 left,
    // 1 right, 2 middle, 3 forward, 4 back. Native flags are X modifier bits.
    void updateMouse(int buttonNumber, bool pressed);
    void updateKey(int nativeKey, int key, bool pressed);
    void updateModifiers(int nativeFlags);

public slots:
    void startListening();
    void emitBindingPress();

signals:
    void keysPressed(int nativeKey, Qt::Key key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

private:
    struct Native;

    void processNativeEvents();

    bool listening = false;
    int buttons = 0;
    int modifiers = 0;
    int nativeKey = -1;
    int key = 0;
    std::unique_ptr<Native> native;
};
