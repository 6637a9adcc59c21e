/*
 * Checks the keys of Dialog, the size and rich text of DialogButton, the button row built by
 * ConfirmButton, and how ConfirmDialog asks, remembers and reports an answer. Since exec() blocks
 * in a modal loop, a test first queues an action with WhenShown; the loop runs it, and it finds
 * the open dialog and clicks a button. After exec() returns, the test compares the exit code, the
 * stored setting, the slot runs and the reported answers. The settings instance and the dialogs'
 * callbacks are static, so each test has to leave them cleared for the next.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <functional>

namespace {

// The source text also serves as a key: buttons are looked up by it, and a remembered answer is
// stored as it.
TrString text(const char* source)
{
    return TrString(QStringLiteral("Test"), QString::fromLatin1(source));
}

// Runs an action inside the next modal loop; counts the loops it saw.
struct WhenShown
{
    // Stays 0 when no ConfirmDialog was modal as the timer fired. Tests use this to prove that
    // exec() answered without asking.
    int shown = 0;
    // One entry for each dialog seen, in order; an empty one means that the check box row was
    // hidden.
    QStringList boxTexts;

    // Call it before exec(), which does not return until the dialog is closed. The zero timer then
    // fires in the first event loop that runs, the dialog's own. The timer holds a pointer to this
    // object, so the object must still exist when it fires.
    void operator()(std::function<void(ConfirmDialog*)> action)
    {
        QTimer::singleShot(0, [this, action] {
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Counted and read before the action runs, because the action usually closes the
            // dialog and the row would no longer be visible.
            ++shown;
            boxTexts.append(dialog->dontShowAgainRow()->isVisible() ? dialog->dontShowAgainTextLabel()->text()
                                                                   : QString());
            action(dialog);
        });
    }
};

// A missing button fails the test but returns only from this helper. The dialog then stays open
// and exec() goes on waiting.
void click(ConfirmDialog* dialog, const char* button)
{
    DialogButton* b = dialog->getButton(QString::fromLatin1(button));
    QVERIFY(b);
    b->click();
}

// Red pixels in a column range of an image: where bold text was drawn.
int reddish(const QImage& image, int fromX, int toX)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The right edge is cut to the image width, so toX may lie beyond it; fromX must not be
        // negative.
        for (int x = fromX; x < qMin(toX, image.width()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits let in slightly blended edge pixels. Pure red mixed with a fifth of white
            // is (255, 51, 51) and counts; mixed half and half it is about (255, 127, 127) and
            // does not.
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionRegistry> registry;
    std::unique_ptr<QTemporaryDir> dir;
    // The settings handler gets a plain pointer to the store, and the store's file lies in the
    // temporary directory, so the directory must outlive the store and the store the handler.
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    // Made by the tests that need one; cleanup() drops it while the handler still exists.
    std::unique_ptr<Setting> setting;
    std::function<void(const QString&, const QString&)> noCallback;
    // Pairs of dialog title and button text, in the order reported; the button text is empty when
    // the dialog was closed without a button.
    QList<QPair<QString, QString>> reported;
    int slotRuns = 0;

    // Overwrite (accepts, dangerous), Rename (accepts, primary, with a
    // slot) and Cancel (rejects).
    QList<ConfirmButton> threeButtons()
    {
        ConfirmButton rename(text("Rename"), QDialog::Accepted, ConfirmButton::Primary);
        // Rename alone has a slot, so slotRuns tells whether that answer took effect, clicked or
        // remembered.
        rename.setSlot([this] { ++slotRuns; });
        return {ConfirmButton(text("Overwrite"), QDialog::Accepted, ConfirmButton::Dangerous), rename,
                ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)};
    }

private slots:
    void init()
    {
        registry = std::make_unique<ActionRegistry>();
        dir = std::make_unique<QTemporaryDir>();
        // The file lies in a temporary directory, so no test reads or changes settings of the
        // user.
        store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        // A plain pointer to an object the fixture owns, so cleanup() has to set it back to null.
        SettingsHandler::instance = settings.get();
        reported.clear();
        slotRuns = 0;
        // The callback is static and captures this fixture; it stays installed until cleanup()
        // replaces it.
        ConfirmDialog::setConfirmCallback(
            [this](const QString& title, const QString& button) { reported.append({title, button}); });
    }

    void cleanup()
    {
        // Taken down in the reverse of the order of creation: the callback that refers to the
        // fixture, the setting, the handler, the store the handler points to, and last the
        // directory with the store's file.
        ConfirmDialog::setConfirmCallback(nullptr);
        setting.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        store.reset();
        dir.reset();
        registry.reset();
    }

    void dialogKeys()
    {
        Dialog dialog;
        auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
        button->setDefault(true);
        // A plain QDialog would click its default button on Return and so be accepted. That the
        // dialog stays open below shows that Dialog holds these keys back.
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        // Escape closes the dialog only without a modifier.
        QTest::keyClick(&dialog, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // The result is still Rejected from the first round, so the Accepted below can come only
        // from this Return.
        dialog.setFinishWithEnter(true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void dialogButtonSizeHint()
    {
        DialogButton button(QStringLiteral("Save"));
        const int label = button.fontMetrics().horizontalAdvance(QStringLiteral("Save"));
        // The padding counts on both sides: 20 each by default makes 40, and with the property at
        // 10 it makes 20.
        QCOMPARE(button.sizeHint().width(), label + 40);
        QCOMPARE(button.sizeHint().height(), QPushButton().sizeHint().height());
        QCOMPARE(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        button.setProperty("padding", 10);
        QCOMPARE(button.sizeHint().width(), label + 20);

        // An icon without a path takes no room.
        DialogButton noIcon(QStringLiteral("Save"), QString());
        QCOMPARE(noIcon.sizeHint().width(), label + 40);
        // A 16 pixel icon plus the gap.
        QTemporaryDir icons;
        QFile svg(icons.filePath("icon.svg"));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
                  "height=\"16\"/></svg>");
        // Closing writes the buffered text to disk before the button loads the file.
        svg.close();
        DialogButton withIcon(QStringLiteral("Save"), svg.fileName());
        QCOMPARE(withIcon.sizeHint().width(), label + 40 + 16 + 5);
    }

    void dialogButtonRichLabel()
    {
        // Given to the constructor, markup stays plain text.
        DialogButton button(QStringLiteral("<b>Keep</b> both"));
        QVERIFY(!button.richTextDocument());
        QCOMPARE(button.text(), QStringLiteral("<b>Keep</b> both"));

        // This colour goes into the default style sheet of the rich text. It has to be set before
        // the text, because setText() creates the document and the document keeps the colour it
        // started with.
        button.setProperty("iconHoverColor", QColor(255, 0, 0));
        QPalette palette = button.palette();
        // Black text on white leaves the bold part as the one source of red pixels in the picture.
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::ButtonText, Qt::black);
        palette.setColor(QPalette::Button, Qt::white);
        palette.setColor(QPalette::Window, Qt::white);
        button.setPalette(palette);
        // Unlike the constructor, setText() recognises markup and creates the document.
        button.setText(QStringLiteral("<b>MMMM</b> mmmmmmmm"));
        QVERIFY(button.richTextDocument());
        QVERIFY(button.richTextDocument()->defaultStyleSheet().contains(QStringLiteral("#ff0000")));
        // With rich text the document's width, cut to whole pixels, takes the place of the label's
        // advance; the padding of 40 stays.
        QCOMPARE(button.sizeHint().width(), int(button.richTextDocument()->size().width()) + 40);

        button.resize(button.sizeHint().width(), 40);
        const QImage image = button.grab().toImage();
        // An estimate of where the bold word ends, measured in the button's font with the space
        // after it. The four columns behind it are left unchecked.
        const int boldEnd = button.fontMetrics().horizontalAdvance(QStringLiteral("MMMM ")) + 10;
        QVERIFY(reddish(image, 0, boldEnd) > 0);
        QCOMPARE(reddish(image, boldEnd + 4, image.width()), 0);

        // A later colour reaches no existing renderer.
        button.setProperty("iconHoverColor", QColor(0, 0, 255));
        button.setText(QStringLiteral("<b>again</b>"));
        QVERIFY(button.richTextDocument()->defaultStyleSheet().contains(QStringLiteral("#ff0000")));

        // Plain text drops the document, so the button goes back to its ordinary label.
        button.setText(QStringLiteral("plain"));
        QVERIFY(!button.richTextDocument());
    }

    void buttonRow()
    {
        QWidget context;
        QList<QPair<DialogButton*, int>> finished;
        // An empty button list yields the default pair, OK and Cancel.
        ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
            &context, {}, [&finished](DialogButton* b, int code) { finished.append({b, code}); }, 0);
        // The row comes back with a plain pointer. Declared after context, this owner is destroyed
        // first, so the context cannot delete the same frame again.
        std::unique_ptr<QFrame> frame(row.frame);
        QCOMPARE(frame->objectName(), QStringLiteral("buttonFrame"));
        QCOMPARE(row.buttonsByText.keys().size(), 2);
        DialogButton* ok = row.buttonsByText.value(QStringLiteral("OK"));
        DialogButton* cancel = row.buttonsByText.value(QStringLiteral("Cancel"));
        QVERIFY(ok && cancel);
        QCOMPARE(ok->width(), cancel->width());
        // Only the accepting button of the pair may be remembered; this is why a ticked Cancel
        // stores nothing in rememberedAnswers().
        QVERIFY(row.confirmButtons.value(ok).rememberable);
        QVERIFY(!row.confirmButtons.value(cancel).rememberable);
        cancel->click();
        // The 0 is QDialog::Rejected, the code of the button that was clicked.
        QCOMPARE(finished, (QList<QPair<DialogButton*, int>>{{cancel, 0}}));

        // Three buttons no wider than 100: 3 x (100 + 15) - 15.
        ConfirmButton::ButtonRow three = ConfirmButton::createDialogButtons(
            &context, threeButtons(), [](DialogButton*, int) {}, 100);
        std::unique_ptr<QFrame> threeFrame(three.frame);
        // The 15 is a gap counted with each button and taken off once for the last: 345 - 15 =
        // 330.
        QCOMPARE(three.width, 330);
        QCOMPARE(three.buttonsByText.value(QStringLiteral("Rename"))->width(), 100);
        // The button's kind shows up as its object name, which a style sheet can select by; a
        // normal button has none.
        QCOMPARE(three.buttonsByText.value(QStringLiteral("Overwrite"))->objectName(), QStringLiteral("dangerous"));
        QCOMPARE(three.buttonsByText.value(QStringLiteral("Rename"))->objectName(), QStringLiteral("primary"));
        QCOMPARE(three.buttonsByText.value(QStringLiteral("Cancel"))->objectName(), QString());
    }

    void contentWidthFollowsTheButtonRow()
    {
        ConfirmDialog narrow(nullptr, text("Question"), {});
        WhenShown whenShown;
        // The width is read inside the loop because exec() creates the content from the message.
        whenShown([](ConfirmDialog* shown) {
            QCOMPARE(shown->getContent()->width(), 300);
            click(shown, "OK");
        });
        narrow.exec(QStringLiteral("x"), nullptr, QDialog::Accepted);
        QCOMPARE(whenShown.shown, 1);

        QList<ConfirmButton> wide;
        for (const char* label : {"First answer", "Second answer", "Third answer", "Fourth answer"})
            wide.append(ConfirmButton(text(label), QDialog::Accepted, ConfirmButton::Normal));
        ConfirmDialog dialog(nullptr, text("Question"), wide);
        // Guards the next check: a row no wider than 300 would not show that the text width
        // follows the buttons.
        QVERIFY(dialog.getButtonRowWidth() > 300);
        QCOMPARE(dialog.property("labelMaxWidth").toInt(), dialog.getButtonRowWidth());
    }

    // The type of the default value decides what is remembered. A bool says only that the question
    // is not to be shown again, a table holds one button text for each dialog id, and a text holds
    // a single button text. The answer column is a button's text, or "escape" for the key; it is
    // empty where the dialog must not appear.
    void rememberedAnswers_data()
    {
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("boxText"); // empty: not shown
        QTest::addColumn<int>("result");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("slotCount");

        const QVariant no(false);
        const QVariant yes(true);
        const QString dontShow = QStringLiteral("Don't show this again");
        const QString remember = QStringLiteral("Remember my choice");
        const QVariant hash = QVariant::fromValue(QVariantHash());
        const QVariantHash other {{QStringLiteral("other"), QStringLiteral("Overwrite")}};
        const QVariantHash mine {{QStringLiteral("dialog"), QStringLiteral("Rename")}};
        const QVariantHash both {{QStringLiteral("other"), QStringLiteral("Overwrite")},
                                 {QStringLiteral("dialog"), QStringLiteral("Rename")}};
        const QVariant noText = QVariant(QString());

        QTest::newRow("bool: ticked answer is remembered")
            << no << no << false << true << "Overwrite" << dontShow << 1 << yes << 0;
        QTest::newRow("bool: unticked answer writes false")
            << no << no << false << false << "Overwrite" << dontShow << 1 << no << 0;
        // A bool does not tell which button was chosen, so the code comes from the last argument
        // of exec(), Rejected in this test, hence 0.
        QTest::newRow("bool: true answers with the default code")
            << no << yes << false << false << "" << "" << 0 << yes << 0;
        // The question appears although true is stored, and an accepted answer with the box
        // unticked takes the old "don't show" back.
        QTest::newRow("bool: ignored, unticked answer writes false")
            << no << yes << true << false << "Overwrite" << dontShow << 1 << no << 0;
        QTest::newRow("bool: Cancel never writes")
            << no << no << false << true << "Cancel" << dontShow << 0 << no << 0;
        QTest::newRow("table: ticked answer under the id, others kept")
            << hash << QVariant(other) << false << true << "Rename" << remember << 1 << QVariant(both) << 1;
        QTest::newRow("table: remembered answer runs its slot")
            << hash << QVariant(mine) << false << false << "" << "" << 1 << QVariant(mine) << 1;
        // The box is ticked, but the answer is Cancel, so the table stays as it was.
        QTest::newRow("table: another id still shows")
            << hash << QVariant(QVariantHash {{QStringLiteral("other"), QStringLiteral("Rename")}}) << false
            << true << "Cancel" << remember << 0
            << QVariant(QVariantHash {{QStringLiteral("other"), QStringLiteral("Rename")}}) << 0;
        QTest::newRow("table: unticked stores nothing")
            << hash << hash << false << false << "Rename" << remember << 1 << hash << 1;
        QTest::newRow("text: ticked answer stored as its source text")
            << noText << noText << false << true << "Overwrite" << remember << 1 << QVariant("Overwrite") << 0;
        QTest::newRow("text: remembered answer")
            << noText << QVariant("Rename") << false << false << "" << "" << 1 << QVariant("Rename") << 1;
        QTest::newRow("text: ignored remembered answer shows")
            << noText << QVariant("Rename") << true << false << "Cancel" << remember << 0 << QVariant("Rename") << 0;
        // "Gone" is the text of no button, so the dialog has to ask; Escape then leaves the stored
        // text alone.
        QTest::newRow("text: unknown answer shows")
            << noText << QVariant("Gone") << false << false << "escape" << remember << 0 << QVariant("Gone") << 0;
    }

    void rememberedAnswers()
    {
        QFETCH(QVariant, defaultValue);
        QFETCH(QVariant, initial);
        QFETCH(bool, ignore);
        QFETCH(bool, tick);
        QFETCH(QString, answer);
        QFETCH(QString, boxText);
        QFETCH(int, result);
        QFETCH(QVariant, stored);
        QFETCH(int, slotCount);

        setting = Setting::create(QStringLiteral("Question"), defaultValue, Setting::DialogChoice,
                                  Setting::NotSensitive, QStringLiteral("Dialogs"));
        setting->set(initial);
        // Makes sure the setting took the initial value, so that a refused one is not mistaken for
        // the dialog's doing.
        QCOMPARE(setting->get(), initial);

        ConfirmDialog dialog(nullptr, text("Question"), threeButtons());
        dialog.setDialogId(QStringLiteral("dialog"));
        dialog.setIgnoreDontShowAgain(ignore);
        WhenShown whenShown;
        whenShown([&](ConfirmDialog* shown) {
            // The box starts unticked even when an answer is remembered and the dialog was told to
            // ignore it.
            QVERIFY(!shown->dontShowAgainCheckBox()->isChecked());
            if (tick)
                shown->dontShowAgainCheckBox()->setChecked(true);
            if (answer == QLatin1String("escape"))
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                click(shown, answer.toLatin1().constData());
        });
        const int code = dialog.exec(QStringLiteral("Replace the file?"), setting.get(), QDialog::Rejected);
        // A remembered answer lets exec() return without a loop, so the queued timer is still
        // waiting and refers to locals of this test. It has to fire before they go out of scope,
        // and before the count below is read.
        QCoreApplication::processEvents();

        QCOMPARE(whenShown.shown, boxText.isEmpty() ? 0 : 1);
        if (!boxText.isEmpty())
            QCOMPARE(whenShown.boxTexts.first(), boxText);
        QCOMPARE(code, result);
        QCOMPARE(setting->get(), stored);
        QCOMPARE(slotRuns, slotCount);
        // Only answers given in the dialog are reported.
        QCOMPARE(reported.size(), whenShown.shown);
    }

    void callerTextForTheCheckBox()
    {
        setting = Setting::create(QStringLiteral("Question"), false, Setting::DialogChoice, Setting::NotSensitive);
        ConfirmDialog dialog(nullptr, text("Question"), {});
        dialog.setDontShowAgainLabel(QStringLiteral("Never ask"));
        WhenShown whenShown;
        whenShown([](ConfirmDialog* shown) { click(shown, "OK"); });
        QCOMPARE(dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Accepted), 1);
        QCOMPARE(whenShown.boxTexts, QStringList {QStringLiteral("Never ask")});

        // No setting: no check box.
        WhenShown again;
        again([](ConfirmDialog* shown) { click(shown, "OK"); });
        QCOMPARE(dialog.exec(QStringLiteral("?"), nullptr, QDialog::Accepted), 1);
        QCOMPARE(again.boxTexts, QStringList {QString()});
    }

    void clickingTheLabelTicksTheBox()
    {
        setting = Setting::create(QStringLiteral("Question"), false, Setting::DialogChoice, Setting::NotSensitive);
        ConfirmDialog dialog(nullptr, text("Question"), {});
        WhenShown whenShown;
        whenShown([](ConfirmDialog* shown) {
            // The text is a widget apart from the check box, so a click on it has to be passed on.
            QTest::mouseClick(shown->dontShowAgainTextLabel(), Qt::LeftButton);
            QVERIFY(shown->dontShowAgainCheckBox()->isChecked());
            click(shown, "OK");
        });
        dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Accepted);
        QCOMPARE(setting->get(), QVariant(true));
    }

    void declinedSaveChoiceStoresNothing()
    {
        setting = Setting::create(QStringLiteral("Question"), QString(), Setting::DialogChoice, Setting::NotSensitive);
        ConfirmButton discard(text("Discard"), QDialog::Accepted, ConfirmButton::Dangerous);
        // With a warning set, a ticked answer from this button leads to a second question before
        // it is stored.
        discard.setSaveWarning(text("Always discard without asking?"));
        ConfirmDialog dialog(nullptr, text("Question"),
                             {discard, ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
        WhenShown first;
        WhenShown nested;
        first([&nested](ConfirmDialog* shown) {
            shown->dontShowAgainCheckBox()->setChecked(true);
            // Queued before the click: the nested question runs a modal loop of its own, and only
            // an action that is already waiting can answer it.
            nested([](ConfirmDialog* question) {
                QCOMPARE(question->windowTitle(), QStringLiteral("Save choice"));
                click(question, "Cancel");
            });
            click(shown, "Discard");
        });
        // Declining to save does not take back the answer: Discard still returns 1, it is just not
        // remembered.
        QCOMPARE(dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Rejected), 1);
        QCOMPARE(nested.shown, 1);
        QCOMPARE(setting->get(), QVariant(QString()));
        // The nested question reports its own answer, first.
        QCOMPARE(reported, (QList<QPair<QString, QString>>{{QStringLiteral("Save choice"), QStringLiteral("Cancel")},
                                                           {QStringLiteral("Question"), QStringLiteral("Discard")}}));

        // Accepted, the choice is stored.
        WhenShown again;
        WhenShown nestedAgain;
        again([&nestedAgain](ConfirmDialog* shown) {
            shown->dontShowAgainCheckBox()->setChecked(true);
            // This time the nested question is accepted. That is the single difference from the
            // first round, so the stored text below is owed to it.
            nestedAgain([](ConfirmDialog* question) { click(question, "OK"); });
            click(shown, "Discard");
        });
        QCOMPARE(dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Rejected), 1);
        QCOMPARE(setting->get(), QVariant(QStringLiteral("Discard")));
    }

    void buttonsThatDoNotFinishOrGiveOtherCodes()
    {
        int applied = 0;
        QStringList order;
        ConfirmButton apply(text("Apply"), QDialog::Accepted, ConfirmButton::Normal);
        // A click on Apply runs its slot but leaves the dialog open for another button.
        apply.setFinish(false);
        apply.setSlot([&applied] { ++applied; });
        // A code of 2 is neither Accepted nor Rejected, which lets the test tell an asked answer
        // from a remembered one.
        ConfirmButton later(text("Later"), QDialog::DialogCode(2), ConfirmButton::Normal);
        later.setSlot([&order] { order.append(QStringLiteral("slot")); });
        ConfirmDialog dialog(nullptr, text("Question"), {apply, later});
        QObject::connect(&dialog, &QDialog::finished, [&order] { order.append(QStringLiteral("finished")); });

        WhenShown whenShown;
        whenShown([&applied](ConfirmDialog* shown) {
            click(shown, "Apply");
            // Checked while the dialog is still open, so the slot must have run during the click
            // itself.
            QCOMPARE(applied, 1);
            QVERIFY(shown->isVisible());
            click(shown, "Later");
        });
        // Neither Accepted nor Rejected: the dialog rejects.
        QCOMPARE(dialog.exec(QStringLiteral("?"), nullptr, QDialog::Accepted), 0);
        // The slot runs before the dialog reports that it has finished, so a slot can still count
        // on an open dialog.
        QCOMPARE(order, (QStringList {QStringLiteral("slot"), QStringLiteral("finished")}));

        // Remembered, the button's own code comes back.
        setting = Setting::create(QStringLiteral("Question"), QString(), Setting::DialogChoice, Setting::NotSensitive);
        setting->set(QStringLiteral("Later"));
        QCOMPARE(dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Accepted), 2);
    }

    void closingWithoutAButton_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("escape") << false;
        QTest::newRow("close button") << true;
    }

    void closingWithoutAButton()
    {
        QFETCH(bool, closeButton);
        setting = Setting::create(QStringLiteral("Question"), false, Setting::DialogChoice, Setting::NotSensitive);
        ConfirmDialog dialog(nullptr, text("Question"), threeButtons());
        WhenShown whenShown;
        whenShown([closeButton](ConfirmDialog* shown) {
            // Ticked on purpose: closing without a button must store nothing even so.
            shown->dontShowAgainCheckBox()->setChecked(true);
            if (closeButton)
                shown->getFrame().closeButton()->click();
            else
                QTest::keyClick(shown, Qt::Key_Escape);
        });
        // exec() was given Accepted as its default code, so the 0 comes from the closing and not
        // from that default.
        QCOMPARE(dialog.exec(QStringLiteral("?"), setting.get(), QDialog::Accepted), 0);
        QCOMPARE(setting->get(), QVariant(false));
        QCOMPARE(reported, (QList<QPair<QString, QString>>{{QStringLiteral("Question"), QString()}}));
    }

    void suppressedCallback()
    {
        ConfirmDialog dialog(nullptr, text("Question"), {});
        // Silences this one dialog although the callback installed by init() is still in place.
        dialog.setSuppressCallback(true);
        WhenShown whenShown;
        whenShown([](ConfirmDialog* shown) { click(shown, "OK"); });
        QCOMPARE(dialog.exec(QStringLiteral("?"), nullptr, QDialog::Accepted), 1);
        QVERIFY(reported.isEmpty());
    }

    // Nobody to answer: a question without a remembered answer ends at once
    // as if closed, and the hook learns what was asked; a remembered answer
    // still stands. An error dialog hands its error over and is counted.
    void unattendedDialogsDoNotWait_data()
    {
        QTest::addColumn<QVariant>("remembered");
        QTest::addColumn<int>("expected");
        // Tells whether the question goes to the unattended callback; a remembered answer needs no
        // handing over.
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("asked") << QVariant(QString()) << 0 << true;
        QTest::newRow("remembered") << QVariant(QStringLiteral("Rename")) << 1 << false;
    }

    void unattendedDialogsDoNotWait()
    {
        QFETCH(QVariant, remembered);
        QFETCH(int, expected);
        QFETCH(bool, handedOver);

        QList<QPair<QString, QString>> questions;
        QList<Error> errors;
        QList<Error> counted;
        ConfirmDialog::setUnattendedCallback(
            [&questions](const QString& title, const QString& asked) { questions.append({title, asked}); });
        ErrorDialog::setUnattendedCallback([&errors](const Error& error) { errors.append(error); });
        ErrorDialog::setErrorCallback([&counted](const Error& error) { counted.append(error); });
        // The callbacks are static and capture lists local to this test, and a failed check
        // returns early. The guard clears them on each way out, and being declared after the lists
        // it runs before they are destroyed.
        const auto restore = qScopeGuard([] {
            ConfirmDialog::setUnattendedCallback({});
            ErrorDialog::setUnattendedCallback({});
            ErrorDialog::setErrorCallback({});
        });

        // The remembered value is given as the setting's default, so no set() is needed, and the
        // check further down still shows whether the dialog changed it.
        setting = Setting::create(QStringLiteral("Question"), remembered, Setting::DialogChoice,
                                  Setting::NotSensitive);
        ConfirmDialog dialog(nullptr, text("Question"), threeButtons());
        // Should a modal loop start after all, it ends with Overwrite.
        WhenShown whenShown;
        whenShown([](ConfirmDialog* shown) { click(shown, "Overwrite"); });
        // A question nobody answers ends with 0 although the default is Accepted, just like one
        // that was closed.
        QCOMPARE(dialog.exec(QStringLiteral("Replace <b>a.png</b>?"), setting.get(), QDialog::Accepted), expected);
        // Its look for a modal dialog runs now, not in a later test's.
        QCoreApplication::processEvents();
        QCOMPARE(whenShown.shown, 0);
        // The remembered Rename still runs its slot, here without a window.
        QCOMPARE(slotRuns, handedOver ? 0 : 1);
        QCOMPARE(setting->get(), remembered);
        if (handedOver) {
            // The hook receives the question as plain text: the bold markup around the file name
            // is gone.
            QCOMPARE(questions, (QList<QPair<QString, QString>>{{QStringLiteral("Question"),
                                                                 QStringLiteral("Replace a.png?")}}));
            QCOMPARE(reported, (QList<QPair<QString, QString>>{{QStringLiteral("Question"), QString()}}));
        } else {
            QVERIFY(questions.isEmpty());
        }

        const Error shown(Error::Code("unattendedtesterr"), {QStringLiteral("detail")});
        ErrorDialog errorDialog;
        // Should exec() block after all, this ends it. With the dialog as context the timer dies
        // with it and cannot fire on a destroyed object.
        QTimer::singleShot(0, &errorDialog, [&errorDialog] { errorDialog.reject(); });
        errorDialog.exec(shown);
        // One call to exec() reaches both callbacks, the one for unattended runs and the one that
        // counts errors, each once.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(counted.size(), 1);
        QVERIFY(!errorDialog.isVisible());
    }

    void dialogIsFramedAndFixed()
    {
        ConfirmDialog dialog(nullptr, text("Question"), {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Question"));
        QCOMPARE(dialog.getFrame().resizableState()->getState(), QVariant(false));
        QVERIFY(dialog.getFrame().isDialogLike());
        QCOMPARE(dialog.dontShowAgainCheckBox()->objectName(), QStringLiteral("dontShowAgain"));
        QCOMPARE(dialog.dontShowAgainRow()->objectName(), QStringLiteral("dontShowAgainFrame"));
        QCOMPARE(dialog.dontShowAgainTextLabel()->font().pixelSize(), 11);
        // An unknown text yields a null pointer, which is what click() checks for.
        QVERIFY(!dialog.getButton(QStringLiteral("Nothing")));

        // Each run replaces the content; the old one goes.
        QPointer<QWidget> first;
        WhenShown whenShown;
        whenShown([&first](ConfirmDialog* shown) {
            first = shown->getContent();
            QCOMPARE(qobject_cast<RichTextLabel*>(first.data())->text(), QStringLiteral("one"));
            click(shown, "OK");
        });
        dialog.exec(QStringLiteral("one"), nullptr, QDialog::Accepted);
        WhenShown again;
        again([](ConfirmDialog* shown) { click(shown, "OK"); });
        dialog.exec(QStringLiteral("two"), nullptr, QDialog::Accepted);
        // A widget released with deleteLater() goes only when its deferred delete event is
        // handled, so those events are sent by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
    }
};

// Supplies main() with the application object that widgets and modal loops need. The moc output
// follows because the class is declared in a source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
