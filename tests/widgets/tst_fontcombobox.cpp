// Runs against Debian's DejaVu fonts and the IPA Gothic family, which the
// dependency script installs.

#include "framework/widgets/fontcombobox.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QStringListModel>
#include <QtTest>

// Checks an editable combo box for font families. The box keeps a whole font while its text shows
// the family alone, so several checks make sure that size and weight survive a change of family.
// Others cover the lookup of a family among names that carry a foundry, and the delegate that
// draws and measures the rows of the list.
class TestFontComboBox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests when it fails, so a missing font is
    // reported once by name and not as a series of puzzling mismatches.
    void initTestCase()
    {
        for (const char* family : {"DejaVu Sans", "DejaVu Serif", "IPAGothic"}) {
            if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
                QFAIL(qPrintable(QStringLiteral("the font family %1 is not installed").arg(family)));
        }
    }

    void sameAndOtherFont()
    {
        FontComboBox box;
        QSignalSpy changed(&box, &FontComboBox::currentFontChanged);
        // Setting the font the box already has must stay silent, otherwise two objects that keep
        // each other up to date could go on notifying.
        box.setCurrentFont(box.getCurrentFont());
        QCOMPARE(changed.count(), 0);

        QFont serif(QStringLiteral("DejaVu Serif"));
        // The size isn't part of the text in the box, so it can come back only from the font the
        // box stores.
        serif.setPointSize(17);
        box.setCurrentFont(serif);
        QCOMPARE(box.currentText(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().value<QFont>(), serif);
        QCOMPARE(box.getCurrentFont(), serif);
    }

    void pickingAndTyping()
    {
        FontComboBox box;
        QFont start(QStringLiteral("DejaVu Serif"));
        start.setPointSize(17);
        start.setBold(true);
        box.setCurrentFont(start);
        QSignalSpy changed(&box, &FontComboBox::currentFontChanged);

        // Picking a family keeps size and weight.
        box.setCurrentIndex(box.findText(QStringLiteral("DejaVu Sans")));
        QCOMPARE(changed.count(), 1);
        const QFont picked = changed.last().first().value<QFont>();
        QCOMPARE(picked.families(), QStringList{QStringLiteral("DejaVu Sans")});
        QCOMPARE(picked.pointSize(), 17);
        QVERIFY(picked.bold());

        // Every keystroke reports, also a text that names no family.
        box.lineEdit()->clear();
        // Emptying the field may itself be reported, so the spy is reset to count just the three
        // keys: X, Xy and Xyz.
        changed.clear();
        QTest::keyClicks(box.lineEdit(), QStringLiteral("Xyz"));
        QCOMPARE(changed.count(), 3);
        // The typed text becomes the family as it stands, without being checked against the
        // installed ones.
        QCOMPARE(box.getCurrentFont().families(), QStringList{QStringLiteral("Xyz")});
    }

    void familyWithItsFoundry_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<int>("index");
        QTest::newRow("plain") << QStringList{"Alpha", "Beta", "Gamma"} << 1;
        QTest::newRow("with its foundry") << QStringList{"Alpha", "Beta [Acme]", "Gamma"} << 1;
        // When several foundries offer the same family, the last match wins, so index 1 and not 0.
        QTest::newRow("the last of several") << QStringList{"Beta [Acme]", "Beta [Other]", "Gamma"} << 1;
        // A name matches when it is equal or followed by a foundry in brackets. Beta Sans and
        // Betamax are neither, and the result without a match is 0, which a caller can't tell from
        // a hit in the first row.
        QTest::newRow("a longer name is another family") << QStringList{"Alpha", "Beta Sans", "Betamax"} << 0;
    }

    void familyWithItsFoundry()
    {
        QFETCH(QStringList, families);
        QFETCH(int, index);
        QCOMPARE(FontComboBox::indexForFamily(families, QStringLiteral("Beta")), index);
    }

    void rowsAndSamples_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("japaneseSample");
        // A family that covers Latin among other scripts gets no sample text, while one with
        // Japanese gets Qt's sample for that script.
        QTest::newRow("Latin, Greek and Russian script") << "DejaVu Sans" << false;
        QTest::newRow("Latin and Japanese") << "IPAGothic" << true;
    }

    void rowsAndSamples()
    {
        QFETCH(QString, family);
        QFETCH(bool, japaneseSample);
        FontComboBox box;
        auto* delegate = dynamic_cast<FontFamilyDelegate*>(box.itemDelegate());
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        // The option's font is neither of the tested families, so a name font with the right
        // family proves that the delegate replaced it.
        option.font = QFont(QStringLiteral("DejaVu Serif"));
        const FontFamilyDelegate::FontInfo info = delegate->getFontInfo(family, option);
        QCOMPARE(info.sampleText,
                 japaneseSample ? QFontDatabase::writingSystemSample(QFontDatabase::Japanese) : QString());
        // Both cover Latin: the name is shown in the family's own face.
        QCOMPARE(info.nameFont.families().value(0), family);
        QCOMPARE(info.sampleFont.families(), QStringList{family});

        const int row = box.findText(family);
        QVERIFY(row >= 0);
        // Rows have a fixed height of 25 whatever the font. A row with a sample must be at least
        // as wide as the sample text plus 10.
        const QSize hint = delegate->sizeHint(option, box.model()->index(row, 0));
        QCOMPARE(hint.height(), 25);
        if (japaneseSample)
            QVERIFY(hint.width() >= QFontMetrics(info.sampleFont).horizontalAdvance(info.sampleText) + 10);
    }

    void sizeHints()
    {
        FontComboBox box;
        // These widths are fixed and don't grow with the family names, so a long name in the list
        // can't widen the dialog around the box.
        QCOMPARE(box.sizeHint().width(), 100);
        QCOMPARE(box.minimumSizeHint().width(), 20);
        QVERIFY(qobject_cast<QStringListModel*>(box.model()));
        QVERIFY(box.isEditable());
    }
};

QTEST_MAIN(TestFontComboBox)
#include "tst_fontcombobox.moc"
