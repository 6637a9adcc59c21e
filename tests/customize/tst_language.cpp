#include "testutil_customize.h"

#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/language.h"
#include "framework/widgets/combobox.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QtTest>

namespace {

// What the test language says for the label of the language row.
QString languageLabel()
{
    return QCoreApplication::translate("Setting", "Language");
}

QString fixture(const QString& name)
{
    return QStringLiteral(MIRABO_TEST_SOURCE_DIR "/data/") + name;
}

// Copies a test translation into "lang/" beside the test program (the test
// has a folder of its own, so no other test sees it).
void putTranslation(const QString& source, const QString& relativePath)
{
    const QString target = getApplicationDir().filePath(QStringLiteral("lang/") + relativePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    QVERIFY(QFile::copy(fixture(source), target));
}

// Replaces a file the way editors save: a new file renamed over the old one.
void replaceByRename(const QString& source, const QString& target)
{
    const QString temporary = target + QStringLiteral(".new");
    QFile::remove(temporary);
    QVERIFY(QFile::copy(fixture(source), temporary));
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0);
}

ComboBox* languageBox(ColorCustomizer& page)
{
    page.ensurePage();
    const QList<ComboBox*> boxes = page.findChildren<ComboBox*>();
    return boxes.size() == 1 ? boxes.first() : nullptr;
}

void chooseLanguage(const QString& value)
{
    Setting(QStringLiteral("Language"), QStringLiteral("english"), Setting::UserOption, Setting::NotSensitive,
            QStringLiteral("Appearance"))
        .set(value);
}

class LanguageChangeCounter : public QWidget
{
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(event);
    }
};

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(orvoframeworkskin);
    }

    void cleanup() { QDir(getApplicationDir().filePath(QStringLiteral("lang"))).removeRecursively(); }

    void freshStartOffersNoRow()
    {
        SettingsFixture settings;
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Failed to load language")));
        ColorCustomizer page;
        QVERIFY(!languageBox(page));
        QVERIFY(!page.labelFor(QStringLiteral("Language")));
        QVERIFY(!page.findChild<QFileSystemWatcher*>());
        QCOMPARE(languageLabel(), QStringLiteral("Language"));
        QCOMPARE(settings.storedKeys(QStringLiteral("Appearance")), QStringList());
        // English holds no messages and changed nothing: the blocker waits for
        // the first real change, and lets those sent to single widgets pass.
        QVERIFY(page.findChild<LanguageInitBlocker*>());
        LanguageChangeCounter widget;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&widget, &change);
        QCOMPARE(widget.changes, 1);
        QVERIFY(page.findChild<LanguageInitBlocker*>());
    }

    void externalLanguageLoadsAndFollowsItsFile()
    {
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("german.qm"));
        SettingsFixture settings;
        ColorCustomizer page;

        ComboBox* box = languageBox(page);
        QVERIFY(box);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("English"));
        QCOMPARE(box->itemText(1), QStringLiteral("German"));

        box->setCurrentIndex(1);
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Language")).toString(), QStringLiteral("german"));
        QCOMPARE(languageLabel(), QStringLiteral("Sprache 1"));
        auto* watcher = page.findChild<QFileSystemWatcher*>();
        QVERIFY(watcher);

        // Each save of an editor replaces the file; each one must reload.
        const QString path = getApplicationDir().filePath(QStringLiteral("lang/german.qm"));
        replaceByRename(QStringLiteral("german2.qm"), path);
        QTRY_COMPARE_WITH_TIMEOUT(languageLabel(), QStringLiteral("Sprache 2"), 20000);
        replaceByRename(QStringLiteral("german1.qm"), path);
        QTRY_COMPARE_WITH_TIMEOUT(languageLabel(), QStringLiteral("Sprache 1"), 20000);

        // A deleted file leaves the translation in force.
        QSignalSpy changed(watcher, &QFileSystemWatcher::fileChanged);
        QVERIFY(QFile::remove(path));
        QVERIFY(changed.wait(20000));
        QCoreApplication::processEvents();
        QCOMPARE(languageLabel(), QStringLiteral("Sprache 1"));

        // Back to English: nothing is watched any more.
        box->setCurrentIndex(0);
        QCOMPARE(languageLabel(), QStringLiteral("Language"));
        QVERIFY(!page.findChild<QFileSystemWatcher*>());
        QCOMPARE(settings.storedKeys(QStringLiteral("Appearance")), QStringList());
    }

    void storedLanguageLoadsAtConstruction()
    {
        putTranslation(QStringLiteral("german2.qm"), QStringLiteral("german.qm"));
        SettingsFixture settings({{QStringLiteral("Appearance/Language"), QStringLiteral("german")}});
        ColorCustomizer page;
        QCOMPARE(languageLabel(), QStringLiteral("Sprache 2"));
        // The start-up language's change went nowhere, and only that one.
        QTRY_VERIFY(!page.findChild<LanguageInitBlocker*>());
        QCOMPARE(languageBox(page)->currentText(), QStringLiteral("German"));
        chooseLanguage(QStringLiteral("english"));
    }

    void keysAndLabels()
    {
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("english.qm"));
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("sub/english.qm"));
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("sub/french.qm"));
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("FRENCH.QM"));
        putTranslation(QStringLiteral("german1.qm"), QStringLiteral("pt.BR.qm"));
        SettingsFixture settings;
        ColorCustomizer page;

        ComboBox* box = languageBox(page);
        QVERIFY(box);
        // The built-in one first; the folder's files in the order the walk
        // finds them.
        QCOMPARE(box->itemData(0).toString(), QStringLiteral("english"));
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries.append(box->itemData(i).toString() + QLatin1Char('=') + box->itemText(i));
        entries.sort();
        QCOMPARE(entries, (QStringList{"english - 1=English", "english - 2=English", "english=English",
                                       "french=French", "pt=Pt"}));
    }

    void pathValues()
    {
        putTranslation(QStringLiteral("german2.qm"), QStringLiteral("elsewhere/any name.qm"));
        SettingsFixture settings;
        ColorCustomizer page;

        // A value that is no key is a path: loaded and watched.
        const QString path = getApplicationDir().filePath(QStringLiteral("lang/elsewhere/any name.qm"));
        chooseLanguage(path);
        QCOMPARE(languageLabel(), QStringLiteral("Sprache 2"));
        QVERIFY(page.findChild<QFileSystemWatcher*>());

        // Neither a key nor a file: said in the log, texts untranslated, the
        // value kept.
        const QString missing = QDir::temp().filePath(QStringLiteral("no such language.qm"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to load language from '%1'").arg(missing)));
        chooseLanguage(missing);
        QCOMPARE(languageLabel(), QStringLiteral("Language"));
        QVERIFY(!page.findChild<QFileSystemWatcher*>());
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Language")).toString(), missing);
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
