/*
 * Checks the labels and the path field by what they show and what can be copied from them. A label
 * keeps its full text apart from the text on display, so the tests set a long text or path, hold
 * the shown part to a pixel limit, and read the full text back from the tool tip, the selection
 * field or text(). The path test takes the result of elidePath first, then compares the label with
 * it exactly and the idle line edit by its file name. Mouse and focus checks wait until the window
 * is exposed.
 */
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/pathelision.h"
#include "framework/widgets/tooltip.h"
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
        // The qualified call skips the label's own text() and reads what QLabel really holds. The
        // style element is there even while the style is empty.
        QCOMPARE(label.QLabel::text(),
                 QStringLiteral("<style></style><a href=\"https://example.com\">link</a> & text"));
        QCOMPARE(label.textFormat(), Qt::AutoText);
        QVERIFY(label.openExternalLinks());
        QVERIFY(label.textInteractionFlags() & Qt::TextSelectableByMouse);

        label.setProperty("style", QStringLiteral("a { color: red; }"));
        QCOMPARE(label.getStyle(), QStringLiteral("a { color: red; }"));
        QCOMPARE(label.QLabel::text(),
                 QStringLiteral("<style>a { color: red; }</style><a href=\"https://example.com\">link</a> & text"));
        // A new text must not drop the style: it is put in front again, while text() still returns
        // just "plain".
        label.setText(QStringLiteral("plain"));
        QCOMPARE(label.text(), QStringLiteral("plain"));
        QCOMPARE(label.QLabel::text(), QStringLiteral("<style>a { color: red; }</style>plain"));
    }

    void truncatedLabelShortensLongText()
    {
        TruncatedLabel label;
        const QString longText = QString(200, QLatin1Char('W'));
        // The shortening checks below mean something only if the text is wider than 500 px in the
        // font at hand.
        QVERIFY(label.fontMetrics().horizontalAdvance(longText) > 500);
        label.setText(longText);
        QVERIFY(label.shortLabel()->text().endsWith(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.shortLabel()->text()) <= 500);
        QCOMPARE(label.toolTip(), ToolTip::plainText(longText));
        QCOMPARE(label.selectionField()->text(), longText);

        // A short text is shown whole and keeps the earlier tool tip.
        label.setText(QStringLiteral("short"));
        QCOMPARE(label.shortLabel()->text(), QStringLiteral("short"));
        QCOMPARE(label.toolTip(), ToolTip::plainText(longText));

        // Built with a long text: unshortened until setText.
        TruncatedLabel built(longText);
        QCOMPARE(built.shortLabel()->text(), longText);
        QVERIFY(built.toolTip().isEmpty());

        TruncatedLabel left;
        // Set before the text, because setText does the shortening. The cut then falls at the
        // front, which makes the ellipsis the first character.
        left.setElideMode(Qt::ElideLeft);
        left.setText(longText);
        QVERIFY(left.shortLabel()->text().startsWith(QChar(0x2026)));
    }

    // Paths shortened to a width keep the file name whole and the folders'
    // start, wherever they are shown: a readout's path label, a path field
    // without the focus.
    void pathsKeepTheirFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QString photo = QStringLiteral("/usr/share/opencv4/samples/data/starry_night.jpg");
        // The end includes the slash before the file name, so a name cut by even one letter fails.
        // At 200 px less of the start is asked for, /usr instead of /usr/share, but the file name
        // is still due in full.
        QTest::newRow("readout source, 320 px") << photo << 320 << QStringLiteral("/usr/share") << QStringLiteral("/starry_night.jpg");
        QTest::newRow("readout source, 200 px") << photo << 200 << QStringLiteral("/usr") << QStringLiteral("/starry_night.jpg");
        QTest::newRow("save location, 360 px")
            << QStringLiteral("/home/someone/Pictures/boards/references/2024/autumn/Untitled scene.png") << 360
            << QStringLiteral("/home/someone") << QStringLiteral("/Untitled scene.png");
        QTest::newRow("fits whole") << QStringLiteral("/tmp/a.png") << 300 << QStringLiteral("/tmp/a.png")
                                    << QStringLiteral("/tmp/a.png");
    }

    void pathsKeepTheirFileName()
    {
        QFETCH(QString, path);
        QFETCH(int, width);
        QFETCH(QString, start);
        QFETCH(QString, end);
        // Metrics of the application's default font. The label has to measure with the same font,
        // or its text would differ from this reference.
        const QFontMetrics metrics{QFont()};
        const QString shown = elidePath(path, metrics, width);
        QVERIFY2(shown.startsWith(start) && shown.endsWith(end), qPrintable(shown));
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));

        TruncatedLabel label;
        label.setProperty("maxWidth", width);
        label.setPathElision(true);
        label.setText(path);
        QCOMPARE(label.shortLabel()->text(), shown);

        // A path field at that width, without the focus, as the export
        // dialogs show their save location.
        QWidget window;
        auto* field = new LineEdit(LineEdit::ShowClearButton | LineEdit::ElideWhenIdle, &window);
        field->setText(path);
        field->resize(width, field->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString idle = field->displayedText();
        QVERIFY2(idle.endsWith(end), qPrintable(idle));
        // Some of the folders must be left beside the file name: "/starry_night.jpg" has 17
        // characters, so a shortened text needs at least 23. A path that fits whole is its own end
        // and passes by the first condition.
        QVERIFY2(idle == path || idle.size() >= end.size() + 6, qPrintable(idle));
    }

    // Follows one selection in order: a click starts it, a drag marks text, the copy key takes it,
    // and losing the focus ends it.
    void truncatedLabelSelectsAndCopies()
    {
        QWidget window;
        auto* label = new TruncatedLabel(QString(), &window);
        auto* other = new QLineEdit(&window);
        // Moved below the label, which gets 20 px of height; left at (0, 0) it would lie on top of
        // it and catch the mouse.
        other->move(0, 40);
        label->setText(QStringLiteral("first second third"));
        label->resize(label->sizeHint().width() + 10, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A click alone starts selecting but marks nothing yet, so the selected text found later
        // must come from the drag.
        QTest::mouseClick(label, Qt::RightButton, Qt::NoModifier, QPoint(5, 10));
        QVERIFY(label->isSelecting());
        QVERIFY(!label->selectionField()->hasSelectedText());

        QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        QTest::mouseMove(label, QPoint(label->width() - 2, 10));
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 2, 10));
        QVERIFY(label->selectionField()->hasSelectedText());
        const QString selected = label->selectionField()->selectedText();
        // How much the drag covers depends on the font, so any part of the text will do. An empty
        // selection would pass here too, which the check for selected text has ruled out.
        QVERIFY(QStringLiteral("first second third").contains(selected));

        // Emptied first, so that text already on the clipboard can't pass for the copy.
        QGuiApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QCoreApplication::sendEvent(label, &copy));
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);

        // The label must hold the focus first; otherwise there is no loss of focus to end the
        // selection.
        label->setFocus();
        other->setFocus();
        QVERIFY(!label->isSelecting());
    }
};

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
