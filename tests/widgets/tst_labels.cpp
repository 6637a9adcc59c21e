#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/truncatedlabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

class TestLabels : public QObject
{
    Q_OBJECT

private slots:
    void richTextLabelPutsTheStyleInFront()
    {
        RichTextLabel label(QStringLiteral("<a href=\"https://example.com\">link</a> & text"));
        QCOMPARE(label.text(), QStringLiteral("<a href=\"https://example.com\">link</a> & text"));
        QCOMPARE(label.QLabel::text(),
                 QStringLiteral("<style></style><a href=\"https://example.com\">link</a> & text"));
        QCOMPARE(label.textFormat(), Qt::AutoText);
        QVERIFY(label.openExternalLinks());
        QVERIFY(label.textInteractionFlags() & Qt::TextSelectableByMouse);

        label.setProperty("style", QStringLiteral("a { color: red; }"));
        QCOMPARE(label.getStyle(), QStringLiteral("a { color: red; }"));
        QCOMPARE(label.QLabel::text(),
                 QStringLiteral("<style>a { color: red; }</style><a href=\"https://example.com\">link</a> & text"));
        label.setText(QStringLiteral("plain"));
        QCOMPARE(label.text(), QStringLiteral("plain"));
        QCOMPARE(label.QLabel::text(), QStringLiteral("<style>a { color: red; }</style>plain"));
    }

    void truncatedLabelShortensLongText()
    {
        TruncatedLabel label;
        const QString longText = QString(200, QLatin1Char('W'));
        QVERIFY(label.fontMetrics().horizontalAdvance(longText) > 500);
        label.setText(longText);
        QVERIFY(label.shortLabel()->text().endsWith(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.shortLabel()->text()) <= 500);
        QCOMPARE(label.toolTip(), longText);
        QCOMPARE(label.selectionField()->text(), longText);

        // A short text is shown whole and keeps the earlier tool tip.
        label.setText(QStringLiteral("short"));
        QCOMPARE(label.shortLabel()->text(), QStringLiteral("short"));
        QCOMPARE(label.toolTip(), longText);

        // Built with a long text: unshortened until setText.
        TruncatedLabel built(longText);
        QCOMPARE(built.shortLabel()->text(), longText);
        QVERIFY(built.toolTip().isEmpty());

        TruncatedLabel left;
        left.setElideMode(Qt::ElideLeft);
        left.setText(longText);
        QVERIFY(left.shortLabel()->text().startsWith(QChar(0x2026)));
    }

    void truncatedLabelSelectsAndCopies()
    {
        QWidget window;
        auto* label = new TruncatedLabel(QString(), &window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        label->setText(QStringLiteral("first second third"));
        label->resize(label->sizeHint().width() + 10, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(label, Qt::RightButton, Qt::NoModifier, QPoint(5, 10));
        QVERIFY(label->isSelecting());
        QVERIFY(!label->selectionField()->hasSelectedText());

        QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        QTest::mouseMove(label, QPoint(label->width() - 2, 10));
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 2, 10));
        QVERIFY(label->selectionField()->hasSelectedText());
        const QString selected = label->selectionField()->selectedText();
        QVERIFY(QStringLiteral("first second third").contains(selected));

        QGuiApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QCoreApplication::sendEvent(label, &copy));
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);

        label->setFocus();
        other->setFocus();
        QVERIFY(!label->isSelecting());
    }
};

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
