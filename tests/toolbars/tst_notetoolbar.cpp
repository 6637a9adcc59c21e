/*
 * Tests the note toolbar's base class through a small subclass that records the colours handed to
 * its hooks, in a fixture that supplies settings, actions and a plain container window. The tests
 * call the bar's public methods or emit its parts' signals, then read back geometry, box texts,
 * colour lists or the stored Note settings. The colour tests depend on order: updateColorButtons
 * with recording sets the starting colours, showColorSelector picks the type, and later updates
 * and commits are booked under that type. The fixture fills two global handler pointers, so only
 * one can be alive at a time.
 */
#include "tests/view/testutil_view.h"

#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/notetoolbar.h"
#include "framework/customize/colorselector.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionbinding.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/fontcombobox.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QScreen>
#include <QTextCharFormat>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

// What both note toolbars inherit: where the bar stands, what the size box
// and the colour buttons show, and the colour protocol's bookkeeping.
class TestNoteToolbar : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void followsTheAvailableArea();
    void fontButtons_data();
    void fontButtons();
    void typedSizeLandsInOrder();
    void colorButtonsRecord_data();
    void colorButtonsRecord();
    void commitBooksTheColor();
    void colorDialogOpensBesideTheNotes_data();
    void colorDialogOpensBesideTheNotes();
    void switchingTypeCommitsUnderTheOldType();
    void noteStylesFollowTheLanguage();
};

namespace {

// Answers both layout questions with one rectangle that a test may rewrite at will. Writing it
// tells nobody: a test that wants a visible bar to move must also emit availableRectChanged.
class AreaProvider : public OverlayLayoutProvider
{
public:
    using OverlayLayoutProvider::OverlayLayoutProvider;
    QRect availableOverlayRect() const override { return area; }
    QRect availableBottomBarRect(int) const override { return area; }
    QRect area;
};

// A note toolbar that records what the base asks of it.
class RecordingToolbar : public NoteToolbar
{
public:
    // One commitColor call, with the booked colour of that type as it stood while the hook ran.
    // This lets a test tell whether the base books a new colour before or after calling the hook.
    struct Commit
    {
        QColor color;
        QColor effective;
        ColorType type;
        QColor committedBefore;
    };

    RecordingToolbar(QWidget* parent, OverlayLayoutProvider* provider, CommandHandler& handler)
        : NoteToolbar(parent, provider, handler)
    {
        // The actions are pointer members of the base, so the array holds their addresses and one
        // loop can fill all four. They share one action name, which does no harm because the tests
        // reach them through the accessors below.
        Action** actions[] = {&boldAction, &italicAction, &underlineAction, &strikethroughAction};
        for (Action** action : actions) {
            *action = ActionHandler::instance->createAction(QStringLiteral("style"), TrString(), this,
                                                            ActionBinding(ActionBinding::Trigger));
            (*action)->setCheckable(true);
        }
        // Has to come before the addWidget calls, which use the boxes' pointers.
        createComboBoxes();
        addWidget(fontSizeComboBox);
        addWidget(fontComboBox);
        addWidget(noteStyleComboBox);
        // As the application's style sheet sets them.
        setProperty("xOffset", -5);
        setProperty("yOffset", -5);
        // These two are the fallbacks for notes without colours of their own: the data rows below
        // expect white as the effective text colour and 40, 40, 40 as the effective note colour.
        setProperty("noteTextColor", QColor(Qt::white));
        setProperty("noteBackgroundColor", QColor(40, 40, 40));
    }

    Action* bold() const { return boldAction; }
    Action* italic() const { return italicAction; }
    Action* underline() const { return underlineAction; }
    Action* strikethrough() const { return strikethroughAction; }

    QList<QPair<QColor, ColorType>> updates;
    QList<Commit> commits;

protected:
    // Both hooks only record and do not call the base, so the committed and effective lists the
    // tests read are the base's own work around the hook.
    void updateColor(const QColor& color, ColorType type) override { updates.append({color, type}); }
    void commitColor(const QColor& color, const QColor& effective, ColorType type) override
    {
        // The type serves as an index into the list; value() gives an invalid colour instead of
        // failing if the list has no such entry.
        commits.append({color, effective, type, committedColors.value(type)});
    }
};

// The store is declared first, so it is destroyed last and outlives the settings handler that
// holds a pointer to it.
struct Fixture
{
    MemorySettingsStore store;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    CommandHandler commands;
    QWidget container;
    AreaProvider* provider = nullptr;
    RecordingToolbar* toolbar = nullptr;

    Fixture()
    {
        // The settings handler comes first, then the action handler, then the toolbar, whose
        // constructor already creates actions through ActionHandler::instance. Each global pointer
        // is set before the next object is built.
        settings = std::make_unique<SettingsHandler>(&store, QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();
        actions = std::make_unique<ActionHandler>(nullptr);
        ActionHandler::instance = actions.get();
        container.resize(800, 600);
        provider = new AreaProvider(&container);
        // The area is in the container's coordinates and starts as the whole of it, 0, 0, 800,
        // 600. It does not follow later resizing of the container.
        provider->area = container.rect();
        toolbar = new RecordingToolbar(&container, provider, commands);
        container.show();
    }

    ~Fixture()
    {
        // Left to its parent, the toolbar would die with the container, after this body has
        // already removed both handlers. Deleting it here also takes it off the container's list
        // of children, so it is not deleted twice.
        delete toolbar;
        // The pointer is cleared before its handler is destroyed, so code that runs during the
        // destruction finds null, not a half-destroyed object.
        ActionHandler::instance = nullptr;
        actions.reset();
        SettingsHandler::instance = nullptr;
        settings.reset();
    }

    QString setting(const char* name) const
    {
        // The name must be an existing setting of the Note group: an unknown key yields an empty
        // list, and first() needs an element.
        return settings->getSettings().value(QStringLiteral("Note/") + QString::fromLatin1(name)).first()->get().toString();
    }

    // The bar itself, without its shadow margin.
    QRect content(const QRect& geometry) const
    {
        // The margin goes off all four sides. With a shadow of 10, a 120 by 60 geometry at 0, 0
        // becomes a 100 by 40 bar at 10, 10.
        const int shadow = toolbar->getDropShadow();
        return geometry.adjusted(shadow, shadow, -shadow, -shadow);
    }
};

QStringList sizes(ComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}

// Compares as numbers, since as text "9" would sort after "10". Equal neighbours fail too, so a
// duplicated size is caught as well as a misplaced one. An empty list or a single entry passes.
bool ascending(const QStringList& list)
{
    for (int i = 1; i < list.size(); ++i) {
        if (list.at(i - 1).toInt() >= list.at(i).toInt())
            return false;
    }
    return true;
}

} // namespace

void TestNoteToolbar::placement_data()
{
    QTest::addColumn<QRectF>("track");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("place");

    const QRect whole(0, 0, 800, 600);
    // The fractions test the rounding: the left edge is 200 - 5 = 195, and the bar ends at 300.5 -
    // 15 = 285.5, rounded to 286.
    QTest::newRow("room above") << QRectF(200.4, 300.5, 200, 100) << whole << "above";
    // Above, the bar would have to end at y = 5, which leaves no room for it. Below, it starts at
    // 120 + 15 = 135.
    QTest::newRow("near the top") << QRectF(200, 20, 200, 100) << whole << "below";
    // Above, the bar would have to end at 115, only 15 px under the area's top at 100. Below, it
    // starts at 230 + 15 = 245.
    QTest::newRow("under a bar that takes the top") << QRectF(200, 130, 200, 100) << QRect(0, 100, 800, 500)
                                                    << "below";
    QTest::newRow("room nowhere") << QRectF(0, 0, 800, 600) << whole << "clamped above";
}

void TestNoteToolbar::placement()
{
    QFETCH(QRectF, track);
    QFETCH(QRect, area);
    QFETCH(QString, place);

    Fixture f;
    f.provider->area = area;
    f.toolbar->show();
    f.toolbar->setTrackRect(track);
    // Twice: the first takes the bar to its full size, which the second
    // places from.
    const QRect result = f.toolbar->reposition(f.toolbar->reposition(f.toolbar->geometry()));
    const QRect bar = f.content(result);

    if (place == QLatin1String("above")) {
        // The shift of 5 px to the left matches the xOffset property set by RecordingToolbar.
        QCOMPARE(bar.left(), qRound(track.x()) - 5);
        // bottom() of an integer QRect is its last row of pixels, one less than top plus height,
        // hence the + 1. The bottom() of the QRectF track, used further down, is the true edge and
        // needs no such correction.
        QCOMPARE(bar.bottom() + 1, qRound(track.y() - 15));
    } else if (place == QLatin1String("below")) {
        QCOMPARE(bar.left(), qRound(track.x()) - 5);
        QCOMPARE(bar.top(), qRound(track.bottom() + 15));
    } else {
        // Kept inside the area, over the notes.
        QCOMPARE(bar.topLeft(), area.topLeft() + QPoint(10, 10));
    }
    // Here the shadow margin counts too: even the shadow stays off the notes, except in the row
    // where the notes fill the whole area and the bar has to lie over them.
    QCOMPARE(QRectF(result).intersects(track), place == QLatin1String("clamped above"));
}

void TestNoteToolbar::followsTheAvailableArea()
{
    Fixture f;
    f.toolbar->show();
    f.toolbar->setTrackRect(QRectF(200, 150, 200, 100));
    // The bar is moved by the toolbar itself here, not by a call to reposition, so the test waits
    // for the result.
    QTRY_VERIFY(f.content(f.toolbar->geometry()).bottom() < 150);
    // A bar now takes the top: the place above is gone.
    f.provider->area = QRect(0, 140, 800, 460);
    // Changing the field alone moves nothing; this signal makes the bar look for a place again.
    emit f.provider->availableRectChanged();
    // The notes end at 150 + 100 = 250, and 15 px below that is 265. Above, the bar would have to
    // end at 135, outside the area that now starts at 140.
    QTRY_COMPARE(f.content(f.toolbar->geometry()).top(), 265);
}

void TestNoteToolbar::fontButtons_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QList<bool>>("checked"); // bold, italic, underline, strikethrough

    // One font is changed from row to row and each row stores a copy, so settings carry over. The
    // 30 px size set for the third row is why all later rows expect "22".
    QFont font;
    // The expected sizes are in points and fit 96 dots per inch: 13 px is 9.75 pt, shown as 10,
    // and 30 px is 22.5 pt, shown as 22.
    font.setPixelSize(13);
    QTest::newRow("13 px") << font << "10" << QList<bool>{false, false, false, false};
    // A QFont holds either a point size or a pixel size; setting one discards the other.
    font.setPointSize(12);
    QTest::newRow("12 pt") << font << "12" << QList<bool>{false, false, false, false};
    font.setPixelSize(30);
    QTest::newRow("a size the list lacks") << font << "22" << QList<bool>{false, false, false, false};
    font.setWeight(QFont::Medium);
    QTest::newRow("weight 500") << font << "22" << QList<bool>{false, false, false, false};
    // This row and the one before it enclose the limit for the bold button: 500 leaves it
    // unchecked, 600 checks it.
    font.setWeight(QFont::DemiBold);
    font.setItalic(true);
    QTest::newRow("weight 600 and italic") << font << "22" << QList<bool>{true, true, false, false};
    // Weight and italic go back to normal so that the last row tests underline and strike-out
    // alone.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(true);
    font.setStrikeOut(true);
    QTest::newRow("underline and strike-out") << font << "22" << QList<bool>{false, false, true, true};
}

void TestNoteToolbar::fontButtons()
{
    QFETCH(QFont, font);
    QFETCH(QString, size);
    QFETCH(QList<bool>, checked);

    Fixture f;
    f.toolbar->updateFontButtons(font);
    ComboBox* box = f.toolbar->getFontSizeComboBox();
    QCOMPARE(box->currentText(), size);
    // Exactly one entry: a size the list lacks is added, and one it already has is not added
    // again.
    QCOMPARE(sizes(box).count(size), 1);
    // An added size moves into order once the box is done with it.
    QTRY_VERIFY(ascending(sizes(box)));
    // Moving the entry into order must not change which size is selected.
    QCOMPARE(box->currentText(), size);
    const QList<bool> actual = {f.toolbar->bold()->isChecked(), f.toolbar->italic()->isChecked(),
                                f.toolbar->underline()->isChecked(), f.toolbar->strikethrough()->isChecked()};
    QCOMPARE(actual, checked);
    // QFontInfo gives the family really used, which can differ from the one the QFont asks for;
    // the setting keeps the former.
    QCOMPARE(f.setting("LastFontFamily"), QFontInfo(font).family());
}

void TestNoteToolbar::typedSizeLandsInOrder()
{
    Fixture f;
    ComboBox* box = f.toolbar->getFontSizeComboBox();
    const QStringList standard = sizes(box);
    // The test needs a gap at 15 between two listed sizes. Without it, typing 15 would add nothing
    // and the order check would prove nothing.
    QVERIFY(standard.contains(QStringLiteral("14")) && standard.contains(QStringLiteral("16")));
    QVERIFY(!standard.contains(QStringLiteral("15")));

    QSignalSpy activated(box, &QComboBox::textActivated);
    // Emptied first, or the typed digits would join the size already shown.
    box->lineEdit()->clear();
    QTest::keyClicks(box, QStringLiteral("15"));
    QTest::keyClick(box, Qt::Key_Return);
    // value(0) yields an empty default when no signal came, so a missing signal fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(activated.value(0).value(0).toString(), QStringLiteral("15"));
    // The entry may reach its place only after the key event is done, so the position is polled.
    QTRY_COMPARE(box->findText(QStringLiteral("15")), box->findText(QStringLiteral("14")) + 1);
    QVERIFY(ascending(sizes(box)));
    QCOMPARE(box->currentText(), QStringLiteral("15"));

    // The validator keeps sizes between 1 and 72.
    box->lineEdit()->clear();
    QTest::keyClicks(box, QStringLiteral("99"));
    QTest::keyClick(box, Qt::Key_Return);
    // Still only the signal from 15: pressing Return on 99 activates nothing and adds nothing.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(box->findText(QStringLiteral("99")), -1);
}

void TestNoteToolbar::colorButtonsRecord_data()
{
    QTest::addColumn<QTextCharFormat>("format");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("record");
    // Both lists run in the order text, highlight, note background. Committed holds what the notes
    // themselves carry, effective what is shown once the fallbacks are filled in.
    QTest::addColumn<QList<QColor>>("committed");
    QTest::addColumn<QList<QColor>>("effective");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<QString>("lastBackground");

    const QColor themeText(Qt::white);
    const QColor themeNote(40, 40, 40);
    // An invalid colour means that none is set. It is not equal to the transparent colour below,
    // which is valid and has an alpha of 0.
    const QColor none;
    const QColor transparent(0, 0, 0, 0);
    const QString red = QColor(Qt::red).name(QColor::HexArgb);

    QTextCharFormat plain;
    QTest::newRow("no colours") << plain << none << true << QList<QColor>{none, none, none}
                                << QList<QColor>{themeText, transparent, themeNote} << QString() << QString();

    // Looks the same as the row above but differs in the books: a white set on the text itself is
    // committed and remembered, although the effective colours are identical.
    QTextCharFormat themeColoured;
    themeColoured.setForeground(themeText);
    QTest::newRow("the theme's colour set on the text")
        << themeColoured << none << true << QList<QColor>{themeText, none, none}
        << QList<QColor>{themeText, transparent, themeNote} << themeText.name(QColor::HexArgb) << QString();

    QTextCharFormat coloured;
    coloured.setForeground(QColor(Qt::red));
    coloured.setBackground(QColor(Qt::yellow));
    QTest::newRow("text, highlight and note colours")
        << coloured << QColor(Qt::blue) << true << QList<QColor>{Qt::red, Qt::yellow, Qt::blue}
        << QList<QColor>{Qt::red, Qt::yellow, Qt::blue} << red << QColor(Qt::blue).name(QColor::HexArgb);

    // A copy of the coloured format turned into a link. Its red is still committed and effective;
    // only LastTextColor is left alone.
    QTextCharFormat link = coloured;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.com"));
    QTest::newRow("a link's colour is not remembered")
        << link << none << true << QList<QColor>{Qt::red, Qt::yellow, none}
        << QList<QColor>{Qt::red, Qt::yellow, themeNote} << QString() << QString();

    // Without recording (while the dialog is open) only the buttons change.
    QTest::newRow("not recorded") << coloured << QColor(Qt::blue) << false << QList<QColor>{none, none, none}
                                  << QList<QColor>{none, none, none} << QString() << QString();
}

void TestNoteToolbar::colorButtonsRecord()
{
    QFETCH(QTextCharFormat, format);
    QFETCH(QColor, background);
    QFETCH(bool, record);
    QFETCH(QList<QColor>, committed);
    QFETCH(QList<QColor>, effective);
    QFETCH(QString, lastText);
    QFETCH(QString, lastBackground);

    Fixture f;
    // The fixture and its store are new for each row, so nothing remembered by an earlier row can
    // show up here.
    f.toolbar->updateColorButtons(format, background, record);
    QCOMPARE(f.toolbar->getCommittedColors(), committed);
    QCOMPARE(f.toolbar->getEffectiveColors(), effective);
    QCOMPARE(f.setting("LastTextColor"), lastText);
    QCOMPARE(f.setting("LastBackgroundColor"), lastBackground);
}

void TestNoteToolbar::colorDialogOpensBesideTheNotes_data()
{
    QTest::addColumn<QRectF>("track");
    QTest::addColumn<bool>("roomBesideTheBar");
    QTest::newRow("notes at the window's right") << QRectF(600, 250, 120, 60) << true;
    QTest::newRow("notes at the window's left") << QRectF(40, 250, 120, 60) << true;
    // The test's screen is small: near its bottom no place beside the notes
    // is clear of the bar too; the dialog then covers the bar, not the notes.
    QTest::newRow("notes at the bottom") << QRectF(300, 470, 120, 60) << false;
}

// The colour dialog opens next to the notes it colours, covering neither
// them nor the bar, not beside or over the middle of the window.
void TestNoteToolbar::colorDialogOpensBesideTheNotes()
{
    QFETCH(QRectF, track);
    QFETCH(bool, roomBesideTheBar);
    Fixture f;
    const QRect screen = f.container.screen()->availableGeometry();
    // The window nearly fills the screen, so that the dialog has room around the notes. The
    // provider's area stays at 800 by 600, and the bar is placed within that part.
    f.container.setGeometry(screen.adjusted(20, 20, -20, -20));
    QVERIFY(QTest::qWaitForWindowExposed(&f.container));
    f.toolbar->show();
    f.toolbar->setTrackRect(track);
    // reposition only returns a rectangle, so it is applied by hand. It is called twice for the
    // same reason as in placement().
    f.toolbar->setGeometry(f.toolbar->reposition(f.toolbar->reposition(f.toolbar->geometry())));
    f.toolbar->showColorSelector(NoteToolbar::TextColor);
    ColorSelector* dialog = f.toolbar->getColorSelectorManager()->getSelector();
    QTRY_VERIFY(dialog->isVisible());
    const QRect placed = dialog->frameGeometry();
    // The track is in the container's coordinates and the dialog is a window placed on the screen,
    // so notes and bar are both mapped to global coordinates before comparing. toAlignedRect grows
    // the track to whole pixels.
    const QRect notes(f.container.mapToGlobal(track.toAlignedRect().topLeft()), track.toAlignedRect().size());
    const QRect bar(f.toolbar->mapToGlobal(QPoint(0, 0)), f.toolbar->size());
    QVERIFY2(!placed.intersects(notes), qPrintable(QStringLiteral("dialog at %1,%2").arg(placed.x()).arg(placed.y())));
    if (roomBesideTheBar)
        QVERIFY(!f.content(bar).intersects(placed));
    // Beside them: the gap to the notes is a small margin, on either axis.
    const int gapX = std::max({0, notes.left() - placed.right() - 1, placed.left() - notes.right() - 1});
    const int gapY = std::max({0, notes.top() - placed.bottom() - 1, placed.top() - notes.bottom() - 1});
    // The larger of the two gaps counts, so a dialog 10 px to the side but 60 px lower would fail.
    QVERIFY2(std::max(gapX, gapY) <= 40,
             qPrintable(QStringLiteral("dialog at %1,%2, %3 px from the notes")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(std::max(gapX, gapY))));
    QVERIFY(screen.contains(placed));
    f.toolbar->getColorSelectorManager()->closeSelector();
}

void TestNoteToolbar::commitBooksTheColor()
{
    Fixture f;
    RecordingToolbar* toolbar = f.toolbar;
    ColorSelectorCommandManager* manager = toolbar->getColorSelectorManager();
    QTextCharFormat format;
    format.setForeground(QColor(Qt::red));
    // Books red for the text and blue for the note, the state that the later steps must change or
    // leave alone.
    toolbar->updateColorButtons(format, QColor(Qt::blue), true);

    // A background choice ends in "no colour" (the dialog's Clear).
    toolbar->showColorSelector(NoteToolbar::BackgroundColor);
    QCOMPARE(toolbar->getCurrentColorType(), NoteToolbar::BackgroundColor);
    // The manager's signals are emitted directly, in place of clicks in the dialog: two updates
    // while choosing, then one commit that ends the choice.
    emit manager->colorUpdated(QColor(Qt::green));
    emit manager->colorUpdated(QColor());
    emit manager->colorCommitted(QColor());
    QCOMPARE(toolbar->updates.size(), 2);
    QCOMPARE(toolbar->updates.last().second, NoteToolbar::BackgroundColor);
    QCOMPARE(toolbar->commits.size(), 1);
    const RecordingToolbar::Commit commit = toolbar->commits.first();
    QCOMPARE(commit.color, QColor());
    // The committed colour is invalid, so the effective one falls back to the theme's note colour.
    QCOMPARE(commit.effective, QColor(40, 40, 40));
    QCOMPARE(commit.type, NoteToolbar::BackgroundColor);
    // The derived toolbar still saw the colour from before the choice.
    QCOMPARE(commit.committedBefore, QColor(Qt::blue));
    // Once the hook has returned, the base has replaced blue in its own list.
    QCOMPARE(toolbar->getCommittedColors().value(NoteToolbar::BackgroundColor), QColor());
    QCOMPARE(toolbar->getEffectiveColors().value(NoteToolbar::BackgroundColor), QColor(40, 40, 40));
    QCOMPARE(f.setting("LastBackgroundColor"), QString());

    // A highlight is never remembered.
    toolbar->showColorSelector(NoteToolbar::HighlightColor);
    emit manager->colorUpdated(QColor(Qt::yellow));
    emit manager->colorCommitted(QColor(Qt::yellow));
    QCOMPARE(toolbar->commits.last().type, NoteToolbar::HighlightColor);
    QCOMPARE(toolbar->getCommittedColors().value(NoteToolbar::HighlightColor), QColor(Qt::yellow));
    // The red from the first updateColorButtons call is still remembered: neither the background
    // choice nor the highlight touched it.
    QCOMPARE(f.setting("LastTextColor"), QColor(Qt::red).name(QColor::HexArgb));
    QCOMPARE(f.setting("LastBackgroundColor"), QString());
}

void TestNoteToolbar::switchingTypeCommitsUnderTheOldType()
{
    Fixture f;
    RecordingToolbar* toolbar = f.toolbar;
    ColorSelectorCommandManager* manager = toolbar->getColorSelectorManager();
    toolbar->updateColorButtons(QTextCharFormat(), QColor(), true);

    toolbar->showColorSelector(NoteToolbar::TextColor);
    QVERIFY(manager->isVisible());
    // Setting a colour in the dialog reports an update but no commit, so the choice stays pending
    // while the dialog is open.
    manager->getSelector()->setColor(QColor(Qt::red));
    QCOMPARE(toolbar->updates.size(), 1);
    QVERIFY(toolbar->commits.isEmpty());

    // The red still pending is the text's, though the highlight asked next.
    toolbar->showColorSelector(NoteToolbar::HighlightColor);
    QCOMPARE(toolbar->commits.size(), 1);
    QCOMPARE(toolbar->commits.first().type, NoteToolbar::TextColor);
    QCOMPARE(toolbar->commits.first().color, QColor(Qt::red));
    QCOMPARE(toolbar->getCommittedColors(), (QList<QColor>{Qt::red, QColor(), QColor()}));
    QCOMPARE(f.setting("LastTextColor"), QColor(Qt::red).name(QColor::HexArgb));
    QCOMPARE(toolbar->getCurrentColorType(), NoteToolbar::HighlightColor);
    // No highlight yet: the dialog starts at opaque black, not transparent.
    QVERIFY(manager->isVisible());
    QCOMPARE(manager->getSelector()->getColor(), QColor(0, 0, 0));

    // The same button again closes the dialog.
    toolbar->showColorSelector(NoteToolbar::HighlightColor);
    QVERIFY(!manager->isVisible());
    // Nothing was chosen for the highlight, so closing the dialog adds no commit to the one for
    // the text.
    QCOMPARE(toolbar->commits.size(), 1);
}

namespace {
// Translates one style name. The null string returned for everything else makes Qt fall back to
// the source text. isEmpty() must say false, because installTranslator announces no language
// change for an empty translator and this one has no loaded file.
class GermanStyles : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "NoteToolbar") == 0 && qstrcmp(sourceText, "Compact") == 0)
            return QStringLiteral("Kompakt");
        return QString();
    }
};
} // namespace

void TestNoteToolbar::noteStylesFollowTheLanguage()
{
    Fixture f;
    ComboBox* styles = f.toolbar->getNoteStyleComboBox();
    QCOMPARE(styles->itemText(1), QStringLiteral("Compact"));
    GermanStyles german;
    QCoreApplication::installTranslator(&german);
    // Qt passes the language change on to the windows as posted events, so the new text appears
    // only after the event loop has run.
    QTRY_COMPARE(styles->itemText(1), QStringLiteral("Kompakt"));
    // The translator does not know this entry, so it keeps its source text while its neighbour
    // changes.
    QCOMPARE(styles->itemText(0), QStringLiteral("Comfortable"));
    QCoreApplication::removeTranslator(&german);
    QTRY_COMPARE(styles->itemText(1), QStringLiteral("Compact"));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNoteToolbar)
#include "tst_notetoolbar.moc"
