/*
 * Checks when validatePaste() asks before a paste and what it returns for each answer. The call
 * blocks while its modal dialog is open, so every test first queues a reply with answer() and then
 * makes the call; the reply runs inside the dialog's own event loop. The number of dialogs seen is
 * kept in a counter that init() sets back to 0. Each test gets its own settings file in a
 * temporary folder, so a remembered answer can't reach the next test.
 */
#include "app/startup/applicationutils.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The question before an over-long paste into a note is the framework's
// confirmation dialog, with its remembered answer.
class TestPasteWarning : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<Setting> remember;
    int shown = 0;

    // Answers the question once it shows.
    void answer(std::function<void(ConfirmDialog*)> action)
    {
        // The zero timer can't fire before an event loop runs: either the dialog's, or
        // processEvents() when no dialog came. In the latter case there is no modal widget, and
        // the counter stays as it is.
        QTimer::singleShot(0, [this, action] {
            if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())) {
                ++shown;
                action(dialog);
            }
        });
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();
        remember = Setting::create(QStringLiteral("PasteWarning"), false, Setting::DialogChoice,
                                   Setting::NotSensitive, QStringLiteral("Dialogs"));
        shown = 0;
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): the setting before its handler, and the
        // handler before the store it was given by pointer.
        remember.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        store.reset();
        dir.reset();
    }

    void shortTextsPassWithoutAsking()
    {
        answer([](ConfirmDialog* dialog) { dialog->reject(); });
        // Exactly 10000 characters is the longest text that passes; longTextsAsk() uses 10001, the
        // first that asks.
        QVERIFY(validatePaste(QString(10000, QLatin1Char('x')), nullptr, remember.get()));
        // Lets the queued reply run out here. Left pending, it would answer the dialog of the next
        // test.
        QCoreApplication::processEvents();
        QCOMPARE(shown, 0);
    }

    void longTextsAsk_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("paste") << "Paste" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }

    void longTextsAsk()
    {
        QFETCH(QString, button);
        QFETCH(bool, pasted);
        answer([button](ConfirmDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Paste warning"));
            QCOMPARE(dialog->getButton(QStringLiteral("Paste"))->objectName(), QStringLiteral("dangerous"));
            QCOMPARE(dialog->getButton(QStringLiteral("Cancel"))->objectName(), QString());
            auto* question = qobject_cast<RichTextLabel*>(dialog->getContent());
            QVERIFY(question);
            QVERIFY(question->text().contains(QStringLiteral("10001 characters")));
            dialog->getButton(button)->click();
        });
        QCOMPARE(validatePaste(QString(10001, QLatin1Char('x')), nullptr, remember.get()), pasted);
        QCOMPARE(shown, 1);
    }

    void richTextIsMeasuredOnItsMarkup()
    {
        QMimeData data;
        // The markup is 3 + 9995 + 4 = 10002 characters and so over the limit, although the plain
        // text beside it has only 5.
        data.setHtml(QStringLiteral("<b>") + QString(9995, QLatin1Char('x')) + QStringLiteral("</b>"));
        data.setText(QStringLiteral("short"));
        answer([](ConfirmDialog* dialog) { dialog->getButton(QStringLiteral("Cancel"))->click(); });
        QVERIFY(!validatePaste(&data, nullptr, remember.get()));
        QCOMPARE(shown, 1);
    }

    void rememberedAnswerApplies()
    {
        answer([](ConfirmDialog* dialog) {
            dialog->dontShowAgainCheckBox()->setChecked(true);
            dialog->getButton(QStringLiteral("Paste"))->click();
        });
        QVERIFY(validatePaste(QString(20000, QLatin1Char('x')), nullptr, remember.get()));
        QCOMPARE(shown, 1);
        QCOMPARE(remember->get(), QVariant(true));

        // From now on the paste goes through without the question.
        answer([](ConfirmDialog* dialog) { dialog->reject(); });
        // The queued reply would reject, so a true result shows that the remembered answer was
        // used.
        QVERIFY(validatePaste(QString(20000, QLatin1Char('x')), nullptr, remember.get()));
        QCoreApplication::processEvents();
        QCOMPARE(shown, 1);
    }
};

QTEST_MAIN(TestPasteWarning)
#include "tst_pastewarning.moc"
