/*
 * Checks a check box that can be toggled through a separate label and that treats keyboard focus
 * like hover. Rows of button, modifier and link state are turned into simulated clicks on the
 * label, and the resulting checked state is compared. The second check walks through focus,
 * checked and inverted in a fixed order, since each step builds on the state the previous one
 * left. It ends with a fresh, parentless check box whose style properties are still at their
 * defaults.
 */
#include "framework/widgets/checkbox.h"

#include <QLabel>
#include <QtTest>

class TestCheckBox : public QObject
{
    Q_OBJECT

private slots:
    void registeredLabelToggles_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onLink");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("left click") << int(Qt::LeftButton) << 0 << false << true;
        QTest::newRow("right click") << int(Qt::RightButton) << 0 << false << false;
        QTest::newRow("shift and left") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << false << false;
        QTest::newRow("on a link") << int(Qt::LeftButton) << 0 << true << false;
    }

    void registeredLabelToggles()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(bool, onLink);
        QFETCH(bool, toggles);
        QWidget window;
        auto* box = new CheckBox(&window);
        auto* label = new QLabel(QStringLiteral("Remember <a href=\"https://example.com\">why</a>"), &window);
        label->move(30, 0);
        box->registerLabel(label);
        QVERIFY(label->hasMouseTracking());
        QSignalSpy clicked(box, &QAbstractButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The signal is emitted by hand, so the result doesn't depend on where the font places the
        // link.
        if (onLink)
            emit label->linkHovered(QStringLiteral("https://example.com"));
        QTest::mouseClick(label, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), QPoint(3, 3));
        QCOMPARE(box->isChecked(), toggles);
        // Toggling through the label changes the state without emitting clicked, so code listening
        // to clicked alone doesn't notice it.
        QCOMPARE(clicked.count(), 0);
        // An empty link name says that the pointer has left the link. The same plain click that
        // was ignored before must now toggle the box.
        if (onLink) {
            emit label->linkHovered(QString());
            QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
            QVERIFY(box->isChecked());
        }
    }

    void hoverLookAndMark()
    {
        QWidget window;
        auto* box = new CheckBox(&window);
        // Away from where the pointer rests.
        window.setGeometry(300, 300, 100, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus alone counts as hover, so it has to be taken away before the unhovered state can
        // be checked.
        box->clearFocus();
        QVERIFY(!box->isHovered());
        box->setFocus();
        QVERIFY(box->hasFocus());
        QVERIFY(box->isHovered());

        QVERIFY(!box->isMarkShown());
        box->setChecked(true);
        QVERIFY(box->isMarkShown());
        // The mark shows when checked and inverted differ: true and true hides it, false and true
        // shows it.
        box->setInverted(true);
        QVERIFY(!box->isMarkShown());
        box->setChecked(false);
        QVERIFY(box->isMarkShown());

        // Defaults the skin overrides.
        CheckBox plain;
        QCOMPARE(plain.property("hoverColor").value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(plain.property("borderColor").value<QColor>(), QColor(0, 0, 0));
        QCOMPARE(plain.property("borderRadius").toInt(), 0);
        QVERIFY(plain.setProperty("padding", 2));
    }
};

QTEST_MAIN(TestCheckBox)
#include "tst_checkbox.moc"
