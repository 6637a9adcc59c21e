/*
 * Checks the key translation helpers against fixed values and drives held-key tracking and the
 * listener with hand-made input, so no key has to be pressed. Where a function has a partner
 * ending in _data, the partner fills a table and Qt Test runs the function once per row. Held keys
 * are kept by static KeyUtils calls and so outlive a single call, while listener tests build their
 * own KeyListener. In the tracking and listener tests each step starts from the state the step
 * before left, so their order matters.
 */
#include "framework/actions/keylistener.h"
#include "framework/actions/keyutils.h"

#include <QKeyEvent>
#include <QtTest>

class TestKeyUtils : public QObject
{
    Q_OBJECT

private slots:
    void keysymToQtKey_data()
    {
        // The types here must match both the values streamed into the rows and the QFETCH calls.
        // That is why keysyms carry a u suffix and Qt keys are cast to int.
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("key");
        QTest::newRow("nothing") << 0u << 0;
        QTest::newRow("a is upper-cased") << 0x61u << int(Qt::Key_A);
        QTest::newRow("A") << 0x41u << int(Qt::Key_A);
        QTest::newRow("exclam") << 0x21u << int(Qt::Key_Exclam);
        QTest::newRow("adiaeresis") << 0xe4u << int(Qt::Key_Adiaeresis);
        // The keysym is the small letter, U+0430; the expected 0x410 is its capital, as with a and
        // A.
        QTest::newRow("cyrillic a") << 0x6c1u << 0x410;
        // Taking 0x1000000 off leaves U+0101, the small letter, which upper-cases to 0x100.
        QTest::newRow("unicode keysym") << 0x1000101u << 0x100; // a with macron
        QTest::newRow("keypad digit") << 0xffb1u << int(Qt::Key_1);
        QTest::newRow("keypad enter") << 0xff8du << int(Qt::Key_Enter);
        QTest::newRow("return") << 0xff0du << int(Qt::Key_Return);
        QTest::newRow("backspace") << 0xff08u << int(Qt::Key_Backspace);
        QTest::newRow("delete") << 0xffffu << int(Qt::Key_Delete);
        QTest::newRow("F1") << 0xffbeu << int(Qt::Key_F1);
        QTest::newRow("F20") << 0xffd1u << int(Qt::Key_F20);
        QTest::newRow("shift") << 0xffe1u << int(Qt::Key_Shift);
        QTest::newRow("super is meta") << 0xffebu << int(Qt::Key_Meta);
        QTest::newRow("left tab") << 0xfe20u << int(Qt::Key_Backtab);
        QTest::newRow("volume up") << 0x1008ff13u << int(Qt::Key_VolumeUp);
        // A dead key gives 0, the same result as no keysym at all.
        QTest::newRow("dead grave") << 0xfe50u << 0;
    }

    void keysymToQtKey()
    {
        QFETCH(uint, keysym);
        QFETCH(int, key);
        QCOMPARE(KeyUtils::keysymToQtKey(keysym), key);
    }

    // Offscreen there is no layout to ask; the event's keysym decides.
    void nativeToQtKeyWithoutLayout()
    {
        // Both calls pass keycode 38, so only the keysym can make the difference: 0x61 gives A,
        // and 0 leaves nothing to translate.
        QCOMPARE(KeyUtils::nativeToQtKey(0x61, 38, 0), int(Qt::Key_A));
        QCOMPARE(KeyUtils::nativeToQtKey(0, 38, 0), 0);
    }

    void isTextEditShortcut_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("letter") << 0 << int(Qt::Key_A) << true;
        QTest::newRow("escape") << 0 << int(Qt::Key_Escape) << true;
        QTest::newRow("shift left") << int(Qt::ShiftModifier) << int(Qt::Key_Left) << true;
        // Windows reports AltGr as Control plus Alt, so this pair has to count as typing a
        // character and not as a shortcut.
        QTest::newRow("altgr letter") << int(Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_Q) << true;
        QTest::newRow("F1") << 0 << int(Qt::Key_F1) << false;
        QTest::newRow("page up") << 0 << int(Qt::Key_PageUp) << false;
        QTest::newRow("copy") << int(Qt::ControlModifier) << int(Qt::Key_C) << true;
        QTest::newRow("select all") << int(Qt::ControlModifier) << int(Qt::Key_A) << true;
        // Control alone does not decide: C and A are taken by a text field, K is left for the
        // application's shortcuts.
        QTest::newRow("ctrl k") << int(Qt::ControlModifier) << int(Qt::Key_K) << false;
        QTest::newRow("keypad copy") << int(Qt::ControlModifier | Qt::KeypadModifier) << int(Qt::Key_C) << true;
    }

    void isTextEditShortcut()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(bool, consumed);
        QCOMPARE(KeyUtils::isTextEditShortcut(Qt::KeyboardModifiers::fromInt(modifiers), Qt::Key(key)), consumed);
    }

    void modifiers()
    {
        QVERIFY(KeyUtils::isModifier(Qt::Key_Shift));
        QVERIFY(KeyUtils::isModifier(Qt::Key_Meta));
        QVERIFY(!KeyUtils::isModifier(Qt::Key_CapsLock));
        QVERIFY(!KeyUtils::isModifier(Qt::Key_AltGr));
        // These are X11 state bits: 0x1 Shift, 0x4 Control, 0x8 Alt and 0x40 Meta. Bits without a
        // Qt counterpart, as in the next check, must be dropped.
        QCOMPARE(KeyUtils::nativeToQtModifiers(0x1 | 0x4 | 0x8 | 0x40),
                 Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QCOMPARE(KeyUtils::nativeToQtModifiers(0x10 | 0x2000), Qt::NoModifier); // Num Lock, group
        QCOMPARE(KeyUtils::keyboardModifierToString(Qt::SHIFT), QStringLiteral("Shift"));
    }

    void heldKeysAreTrackedByScanCode()
    {
        // Shift changes the keysym of a key but not its keycode.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, 10, 0x31, 0);
        // Press and release share scan code 10 but name different keys, 1 and Exclam. Tracking by
        // Qt key would never match them, and the key would stay held.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x21, 1);
        KeyUtils::trackKeyEvent(press);
        QVERIFY(KeyUtils::isKeyPressed(10));
        // The final true marks an auto-repeat. X11 can send such releases while the key is still
        // down, so this one must not end the hold.
        QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, 10, 0x31, 0, QString(), true);
        KeyUtils::trackKeyEvent(repeatedRelease);
        QVERIFY(KeyUtils::isKeyPressed(10));
        KeyUtils::trackKeyEvent(release);
        QVERIFY(!KeyUtils::isKeyPressed(10));
        KeyUtils::trackKeyEvent(press);
        // The reset has to forget key 10 although no release for it arrived.
        KeyUtils::forceResetInputState();
        QVERIFY(!KeyUtils::isKeyPressed(10));
    }

    void listenerReportsNewPressesOnly()
    {
        KeyListener listener;
        QSignalSpy spy(&listener, &KeyListener::keysPressed);

        // The signal carries scan code, key, modifiers and mouse buttons, in that order; the
        // checks below index into it.
        listener.updateKey(38, Qt::Key_A, true);
        listener.updateKey(38, Qt::Key_A, true); // auto-repeat
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toInt(), 38);
        QCOMPARE(spy.last().at(1).value<Qt::Key>(), Qt::Key_A);
        listener.updateKey(56, Qt::Key_B, true);
        QCOMPARE(spy.count(), 2);
        // Releases change the state silently; the next signal shows the result, here a scan code
        // of -1.
        listener.updateKey(38, Qt::Key_A, false);
        QCOMPARE(spy.count(), 2);
        // Any key up clears the stored key.
        listener.updateModifiers(0x1);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toInt(), -1);
        QCOMPARE(spy.last().at(2).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);

        // Modifier keys never become the stored key.
        listener.updateKey(50, Qt::Key_Shift, true);
        QCOMPARE(spy.count(), 3);

        listener.updateModifiers(0x1 | 0x4); // Control added
        QCOMPARE(spy.count(), 4);
        // Only an added modifier is reported. Going from 0x5 to 0x1 and then to 0 loses one each
        // time, so the count stays at 4.
        listener.updateModifiers(0x1); // Control released
        listener.updateModifiers(0);
        QCOMPARE(spy.count(), 4);

        // Button 5 is ignored, while 3 stands for Forward and 4 for Back. Their two presses raise
        // the count from 4 to 6, and the releases add nothing.
        listener.updateMouse(5, true);
        QCOMPARE(spy.count(), 4);
        listener.updateMouse(3, true);
        QCOMPARE(spy.last().at(3).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::ForwardButton));
        listener.updateMouse(4, true);
        QCOMPARE(spy.last().at(3).value<Qt::MouseButtons>(), Qt::ForwardButton | Qt::BackButton);
        listener.updateMouse(3, false);
        listener.updateMouse(4, false);
        QCOMPARE(spy.count(), 6);
        // Sends the current state on request. The last signal still held both buttons, so reading
        // NoButton proves that a new one came and that the releases were recorded.
        listener.emitBindingPress();
        QCOMPARE(spy.last().at(3).value<Qt::MouseButtons>(), Qt::NoButton);
    }

    void noListeningOffscreen()
    {
        KeyListener listener;
        // Starting may fail without an error; isListening() tells the outcome.
        listener.startListening();
        QVERIFY(!listener.isListening());
    }
};

QTEST_MAIN(TestKeyUtils)
#include "tst_keyutils.moc"
