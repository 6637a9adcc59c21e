/*
 * Tests the appearance page as a user meets it: a swatch opens the colour selector, presets are
 * applied, saved and deleted, and a search narrows the rows. A test first publishes its own
 * settings, most then build a themed window and take the page from it, and results are read from
 * three places: the page's colours, its widgets and the settings file. Changes reach the widgets
 * and the style sheet partly through the event loop, so the tests turn it or flush the update
 * before they look.
 */
#include "testutil_customize.h"

#include "framework/core/setting.h"
#include "framework/customize/colorbutton.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorselector.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/slider.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// One turn may not be enough: handling an event can post others, such as a layout request after a
// show.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The name must be a registered colour, as the result is used without a null check.
QColor activeColor(ColorCustomizer& page, const QString& name)
{
    return page.getColor(name, QStringLiteral("Active"))->color;
}

// Answers the modal dialog that the next call opens.
void answerDialog(std::function<void(ConfirmDialog*)> action)
{
    // Has to be called before the click that opens the dialog. The timer then fires in the next
    // turn of an event loop, which is the dialog's own if the click waits for the answer. If no
    // such dialog is modal at that moment, the action is dropped.
    QTimer::singleShot(0, [action] {
        if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()))
            action(dialog);
    });
}

// Finds a button at any depth below parent by its exact label. Hidden buttons are passed over, so
// the parent must be on screen, and null means "not there or not visible".
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        // A dialog button keeps its label apart from QPushButton's text.
        auto* dialogButton = qobject_cast<DialogButton*>(button);
        const QString label = dialogButton ? dialogButton->text() : button->text();
        if (label == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

class TestAppearancePage : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. Resources linked from a static library need this call, or the
    // linker may leave them out.
    void initTestCase() { Q_INIT_RESOURCE(orvoframeworkskin); }

    void uncheckedBoxIsVisible()
    {
        // Declared before the window, so the registry is in place while the window is built and is
        // still there when the window goes: locals are destroyed in reverse order.
        SettingsFixture settings;
        ThemedWindow window;
        QWidget holder;
        auto* layout = new QHBoxLayout(&holder);
        auto* box = new CheckBox(&holder);
        // Focus shows the hover look.
        box->setFocusPolicy(Qt::NoFocus);
        // A row that stretches its editor must not stretch the box.
        layout->addWidget(box, 1);
        holder.resize(300, 40);
        holder.show();
        settle();
        QCOMPARE(box->size(), QSize(18, 18));

        const QImage image = box->grab().toImage();
        // The outline has the text's weight, not the border's: a border may
        // be as dark as the page.
        const QColor border = activeColor(window.colors(), QStringLiteral("Text")).darker(200);
        const QColor inside = activeColor(window.colors(), QStringLiteral("Input background"));
        // The first pixel of the middle row lies on the left outline, the centre pixel on the
        // unchecked fill. darker(200) halves the brightness of the text colour. rgb() leaves the
        // alpha out of the comparison.
        QCOMPARE(image.pixelColor(0, image.height() / 2).rgb(), border.rgb());
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), inside.rgb());
    }

    void opacityRow()
    {
        SettingsFixture settings;
        ColorCustomizer page;
        // The page is never shown here, so its widgets are asked for directly.
        page.ensurePage();
        const QList<Slider*> sliders = page.findChildren<Slider*>();
        QCOMPARE(sliders.size(), 1);
        QCOMPARE(sliders.first()->minimum(), 5);
        QCOMPARE(sliders.first()->maximum(), 100);
        // The slider counts in percent while the file holds a fraction: 40 is stored as 0.4.
        sliders.first()->setValue(40);
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Active/MasterOpacity")).toFloat(), 0.4f);
    }

    void deleteButtonOverCustomPresets_data()
    {
        // An empty answer marks a built-in preset, over which no delete button may appear. The
        // last column tells whether the preset ends up back at its default.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("reset");
        QTest::newRow("Custom1 deleted") << "Custom1" << "Delete" << true;
        QTest::newRow("Custom1 kept") << "Custom1" << "Cancel" << false;
        QTest::newRow("Custom4 deleted") << "Custom4" << "Delete" << true;
        QTest::newRow("Dark") << "Dark" << QString() << false;
        QTest::newRow("Glass") << "Glass" << QString() << false;
    }

    void deleteButtonOverCustomPresets()
    {
        QFETCH(QString, preset);
        QFETCH(QString, answer);
        QFETCH(bool, reset);

        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        // A custom preset that holds nothing hides its button, so it gets a colour first.
        page.setColor(QStringLiteral("Text"), QColor(255, 0, 0), preset);
        page.show();
        settle();

        QPushButton* presetButton = page.getPreset(preset)->getButton();
        QVERIFY(presetButton->isVisible());
        auto* deleteButton = page.findChild<IconButton*>(QStringLiteral("closeButton"));
        QVERIFY(deleteButton);
        // The hover is simulated with an event, which does not depend on where the real pointer
        // is. sendEvent() delivers it at once, so the result can be checked on the next line.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), presetButton->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(presetButton, &enter);
        if (answer.isEmpty()) {
            QVERIFY(deleteButton->isHidden());
            return;
        }
        QVERIFY(deleteButton->isVisible());
        // Top-right corners on one another.
        QCOMPARE(deleteButton->geometry().topRight(),
                 deleteButton->parentWidget()->mapFromGlobal(presetButton->mapToGlobal(presetButton->rect().topRight())));

        // Queued before the click, because the click opens the dialog.
        answerDialog([answer](ConfirmDialog* dialog) { dialog->getButton(answer)->click(); });
        deleteButton->click();
        settle();
        // The delete button goes away whichever answer was given. The three checks after it follow
        // the answer: a deleted preset is at its default, hidden and gone from the file, a kept
        // one is none of these.
        QVERIFY(deleteButton->isHidden());
        QCOMPARE(page.getPreset(preset)->isDefault(), reset);
        QCOMPARE(presetButton->isHidden(), reset);
        QCOMPARE(settings.storedKeys(QStringLiteral("Appearance/") + preset).isEmpty(), reset);
    }

    // Only the preset the window wears is marked, whichever was chosen last,
    // and none once a colour of its own was changed; the mark is drawn.
    void presetInUseIsMarked()
    {
        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        page.show();
        settle();
        // Collects the names of the presets whose button carries the "inUse" property, so a second
        // mark left behind would show up as a second name.
        const auto marked = [&page] {
            QStringList names;
            for (const char* name : {"Dark", "Light", "Glass", "Custom1"}) {
                if (page.getPreset(QLatin1String(name))->getButton()->property("inUse").toBool())
                    names.append(QLatin1String(name));
            }
            return names;
        };
        QCOMPARE(marked(), QStringList{"Dark"});
        QPushButton* light = page.getPreset(QStringLiteral("Light"))->getButton();
        // Grabbed while Dark is in use, to compare with the same button once it is marked.
        const QImage unmarked = light->grab().toImage();

        page.applyPreset(QStringLiteral("Light"));
        // The mark may follow the colours with a delay, so the check is repeated, with the event
        // loop turning, until it holds or times out.
        QTRY_COMPARE(marked(), QStringList{"Light"});
        settle();
        QVERIFY(light->grab().toImage() != unmarked);

        page.applyPreset(QStringLiteral("Dark"));
        QTRY_COMPARE(marked(), QStringList{"Dark"});
        // One colour changed in the active set is enough: it no longer equals any preset, so no
        // name may be left.
        page.setColor(QStringLiteral("Text"), QColor(1, 2, 3), QStringLiteral("Active"));
        QTRY_COMPARE(marked(), QStringList());
    }

    void saveDialogStoresIntoChosenPreset()
    {
        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        // Gives the active set a colour and an opacity that can be recognised in the file after
        // saving, as #ff010203 and 80 / 100 = 0.8.
        page.setColor(QStringLiteral("Text"), QColor(1, 2, 3), QStringLiteral("Active"));
        page.setMasterOpacity(80);
        page.show();
        settle();
        QVERIFY(page.getPreset(QStringLiteral("Custom3"))->getButton()->isHidden());

        QStringList offered;
        // Runs while the dialog is open: notes which presets it offers, makes sure that a built-in
        // one is not among them, and picks Custom3.
        answerDialog([&offered](ConfirmDialog* dialog) {
            // Also the presets that hold nothing yet and hide on the page.
            for (const char* name : {"Custom1", "Custom2", "Custom3", "Custom4"}) {
                if (buttonWithText(dialog, QLatin1String(name)))
                    offered.append(QLatin1String(name));
            }
            QVERIFY(!buttonWithText(dialog, QStringLiteral("Dark")));
            buttonWithText(dialog, QStringLiteral("Custom3"))->click();
        });
        auto* save = qobject_cast<DialogButton*>(buttonWithText(&page, QStringLiteral("Save current to preset")));
        QVERIFY(save);
        save->click();
        settle();

        QCOMPARE(offered, (QStringList{"Custom1", "Custom2", "Custom3", "Custom4"}));
        // Choosing a preset is the whole answer; no further button has to be pressed.
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Custom3/Colors/Text")).toString(),
                 QStringLiteral("#ff010203"));
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Custom3/MasterOpacity")).toFloat(), 0.8f);
        QVERIFY(page.getPreset(QStringLiteral("Custom3"))->getButton()->isVisible());
        // The presets that were not chosen must stay untouched.
        QVERIFY(page.getPreset(QStringLiteral("Custom2"))->isDefault());
    }

    void search()
    {
        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        page.show();
        QWidget* save = buttonWithText(&page, QStringLiteral("Save current to preset"));
        QVERIFY(save);
        QWidget* textRow = page.getColorButton(QStringLiteral("Text"))->parentWidget();
        QWidget* presetFrame = page.findChild<QWidget*>(QStringLiteral("presetFrame"));

        // filter() returns whether anything on the page matches and hides what does not.
        QVERIFY(page.filter(QStringLiteral("preset"), {}));
        // The button's own label contains "preset", yet it is not a search hit.
        QVERIFY(save->isHidden());
        QVERIFY(presetFrame->isVisible());
        QVERIFY(textRow->isHidden());

        // A colour row is found by its name, under the title of its section.
        QVERIFY(page.filter(QStringLiteral("text hov"), {}));
        // "text hov" matches "Text hover" but not the shorter "Text".
        QVERIFY(textRow->isHidden());
        QVERIFY(page.getColorButton(QStringLiteral("Text hover"))->isVisible());
        QVERIFY(!page.filter(QStringLiteral("nothing like it"), {}));

        // The whole tab matched by its title keeps everything.
        page.filter(QStringLiteral("appearance"), CustomizeWindowTab::TabNameMatches);
        QVERIFY(save->isVisible());
        // An empty search text brings every row back.
        QVERIFY(page.filter(QString(), {}));
        QVERIFY(save->isVisible() && textRow->isVisible());

        // A renamed row is found by its new name only; it keeps its key.
        page.changeColorDisplayName(QStringLiteral("Background"),
                                    TrString(QStringLiteral("Setting"), QStringLiteral("Canvas background")));
        QWidget* backgroundRow = page.getColorButton(QStringLiteral("Background"))->parentWidget();
        QVERIFY(page.filter(QStringLiteral("canvas"), {}));
        QVERIFY(backgroundRow->isVisible());
        page.filter(QStringLiteral("secondary back"), {});
        QVERIFY(backgroundRow->isHidden());
    }

    // The colours, the presets and the style sheet exist from the start; the
    // page's widgets wait for the first show, search or request, are made
    // once, and take what was registered or renamed before them.
    void pageBuiltWhenFirstNeeded_data()
    {
        QTest::addColumn<QString>("need");
        QTest::newRow("search") << "search";
        QTest::newRow("show") << "show";
        QTest::newRow("swatch asked for") << "swatch";
    }

    void pageBuiltWhenFirstNeeded()
    {
        QFETCH(QString, need);
        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        page.changeColorDisplayName(QStringLiteral("Background"),
                                    TrString(QStringLiteral("Setting"), QStringLiteral("Canvas background")));
        QVERIFY(!qApp->styleSheet().isEmpty());
        // Qt asks every new widget to polish itself at the next turn of the
        // event loop; that turn must not build the page either.
        QCoreApplication::sendPostedEvents();
        // Checked through the flag and again through the widgets themselves, so a page that builds
        // some of them early is caught too.
        QVERIFY(!page.isPageBuilt());
        QVERIFY(page.findChildren<QWidget*>(QStringLiteral("colorValueButton")).isEmpty());
        QVERIFY(page.findChildren<QWidget*>(QStringLiteral("presetButton")).isEmpty());
        QVERIFY(!page.findChild<Slider*>());
        // Until the page is built a preset exists without a button, so callers have to expect null
        // here.
        QVERIFY(!page.getPreset(QStringLiteral("Dark"))->getButton());

        if (need == QLatin1String("search")) {
            // Found by its new name on a page that was never shown.
            QVERIFY(page.filter(QStringLiteral("canvas"), {}));
        } else if (need == QLatin1String("show")) {
            page.show();
            settle();
        } else {
            // Asking for a swatch builds the page on the spot, without a turn of the event loop.
            QVERIFY(page.getColorButton(QStringLiteral("Text")));
        }
        QVERIFY(page.isPageBuilt());

        // The number of colours the framework registers for a main frame. It has to change
        // together with that list.
        const int colorCount = 15;
        QList<RichTextLabel*> labels = page.findChildren<RichTextLabel*>(QStringLiteral("colorValueLabel"));
        QCOMPARE(labels.size(), colorCount);
        // In the order the colours were added, under their shown names.
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Secondary background"));
        // After the search case the matching part of the name may be set in bold, so the tags are
        // taken out before comparing.
        QCOMPARE(labels.at(1)->text().remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")),
                 QStringLiteral("Canvas background"));
        QCOMPARE(labels.at(2)->text(), QStringLiteral("Border"));
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("presetButton")).size(), page.presetCount());
        for (int i = 0; i < page.presetCount(); ++i)
            QVERIFY(page.getPreset(i)->getButton());
        QCOMPARE(page.findChildren<Slider*>().size(), 1);
        // A swatch made late must start with the colour that is active now.
        QCOMPARE(page.getColorButton(QStringLiteral("Text"))->getColor(), activeColor(page, QStringLiteral("Text")));

        // Once: another show or request adds nothing; a colour added later
        // gets its row at once.
        page.ensurePage();
        page.show();
        settle();
        QCOMPARE(page.findChildren<RichTextLabel*>(QStringLiteral("colorValueLabel")).size(), colorCount);
        QCOMPARE(page.findChildren<Slider*>().size(), 1);
        // The source text of the name also serves as the key under which the colour is found on
        // the next line.
        page.addColor(TrString(QStringLiteral("Setting"), QStringLiteral("Item background")), QColor(1, 2, 3), 50);
        QVERIFY(page.getColorButton(QStringLiteral("Item background")));
        QCOMPARE(page.findChildren<RichTextLabel*>(QStringLiteral("colorValueLabel")).size(), colorCount + 1);
    }

    void editingAColor_data()
    {
        // What ends the choice after a live preview of red on "Text".
        QTest::addColumn<QString>("end");
        // An empty string means that the preview is dropped and nothing reaches the file. Apply
        // keeps the colour, and so does a click on a swatch; Cancel, Escape and hiding the page
        // give it up.
        QTest::addColumn<QString>("stored");
        // Only a click on another swatch leaves the selector open, now editing that colour.
        QTest::addColumn<bool>("selectorOpen");
        QTest::newRow("apply") << "apply" << "#ffff0000" << false;
        QTest::newRow("cancel") << "cancel" << QString() << false;
        QTest::newRow("escape") << "escape" << QString() << false;
        QTest::newRow("same swatch again") << "same swatch" << "#ffff0000" << false;
        QTest::newRow("another swatch") << "other swatch" << "#ffff0000" << true;
        QTest::newRow("page hidden") << "hide page" << QString() << false;
    }

    void editingAColor()
    {
        QFETCH(QString, end);
        QFETCH(QString, stored);
        QFETCH(bool, selectorOpen);

        SettingsFixture settings;
        ThemedWindow window;
        ColorCustomizer& page = window.colors();
        page.show();
        settle();
        // Remembered before the preview, as this is the colour the dropped cases must return to.
        const QColor before = activeColor(page, QStringLiteral("Text"));
        ColorButton* swatch = page.getColorButton(QStringLiteral("Text"));
        QCOMPARE(swatch->getColor(), before);

        swatch->click();
        auto* selector = page.findChild<ColorSelector*>();
        QVERIFY(selector);
        QVERIFY(selector->isVisible());
        // The title is made from the colour's name in lower case: "Text" gives "Select text
        // color".
        QCOMPARE(selector->getTitle().tr(), QStringLiteral("Select text color"));
        QCOMPARE(selector->getColor(), before);

        // The preview reaches the colour, its swatch and the style sheet, and
        // stores nothing.
        selector->setColor(QColor(255, 0, 0));
        QCOMPARE(activeColor(page, QStringLiteral("Text")), QColor(255, 0, 0));
        QCOMPARE(swatch->getColor(), QColor(255, 0, 0));
        // The style sheet is updated with a delay; this does it now, so that its text can be
        // searched.
        page.flushPendingUpdate();
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("color: #ff0000;")));
        QCOMPARE(settings.storedKeys(QStringLiteral("Appearance")), QStringList());

        // Ends the choice in the way the row names; everything after this block is the same for
        // all rows.
        if (end == QLatin1String("apply"))
            buttonWithText(selector, QStringLiteral("Apply"))->click();
        else if (end == QLatin1String("cancel"))
            buttonWithText(selector, QStringLiteral("Cancel"))->click();
        else if (end == QLatin1String("escape"))
            QTest::keyClick(selector, Qt::Key_Escape);
        else if (end == QLatin1String("same swatch"))
            swatch->click();
        else if (end == QLatin1String("other swatch"))
            page.getColorButton(QStringLiteral("Border"))->click();
        else if (end == QLatin1String("hide page"))
            page.hide();
        // Lets the selector close and the colour reach its final state before anything is checked.
        settle();

        QCOMPARE(selector->isVisible(), selectorOpen);
        const QString key = QStringLiteral("Appearance/Active/Colors/Text");
        QCOMPARE(settings.storedValue(key).toString(), stored);
        // A stored colour is also the one in use, and without one the old colour is back. Active
        // colour and swatch must agree in both cases.
        const QColor expected = stored.isEmpty() ? before : QColor(stored);
        QCOMPARE(activeColor(page, QStringLiteral("Text")), expected);
        QCOMPARE(swatch->getColor(), expected);
        if (selectorOpen) {
            QCOMPARE(selector->getTitle().tr(), QStringLiteral("Select border color"));
            // The selector must have taken over the border's own colour and not kept the red of
            // the preview.
            QCOMPARE(selector->getColor(), activeColor(page, QStringLiteral("Border")));
            // Closed here so that the click below opens the selector afresh, as it does in the
            // other rows.
            selector->close();
        }

        // A closed selector opens on any swatch, the last one edited too.
        page.show();
        // The page was shown again just before, which matters for the row that hid it.
        swatch->click();
        QVERIFY(selector->isVisible());
        QCOMPARE(selector->getColor(), expected);
        selector->close();
        // Opening and closing the selector without a choice must leave the file as it was.
        QCOMPARE(settings.storedValue(key).toString(), stored);
    }
};

QTEST_MAIN(TestAppearancePage)
#include "tst_appearancepage.moc"
