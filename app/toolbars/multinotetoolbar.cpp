#include "multinotetoolbar.h"

#include "app/commands/textpropertychangecommand.h"
#include "app/scene/graphicstextitem.h"
#include "app/startup/applicationutils.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/trstring.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/fontcombobox.h"

#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {
TrString noteText(const char* text)
{
    return TrString(QStringLiteral("Note"), QString::fromUtf8(text));
}

// The format the controls show for a note: that of its first character that
// is not white space, so that indentation and empty lines at the top don't
// hide how the text looks.
QTextCharFormat representativeFormat(GraphicsTextItem* note)
{
    QTextDocument* document = note->document();
    QTextCursor cursor(document);
    while (document->characterAt(cursor.position()).isSpace()) {
        const int before = cursor.position();
        if (!cursor.movePosition(QTextCursor::NextWord) || cursor.position() == before)
            break;
    }
    // A cursor reports the format of the character before it (at a block's
    // start, the one after it); one step on, that is the character found.
    if (!cursor.atBlockEnd())
        cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}
} // namespace

template<typename Slot>
Action* MultiNoteToolbar::createToolbarAction(const QString& name, const TrString& displayName,
                                              const TrString& longDisplayName, const QString& iconPath,
                                              const QKeySequence& sequence, Slot slot)
{
    static const TrString category = noteText("Multi Note");
    Action* action = ActionHandler::instance->createAction(name, displayName, longDisplayName, this,
                                                           ActionBinding(sequence, ActionBinding::Trigger), {},
                                                           Action::UserAction, category);
    connect(action, &QAction::triggered, this, slot);
    action->setIconPath(iconPath);
    return action;
}

MultiNoteToolbar::MultiNoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider,
                                   CommandHandler& commandHandler)
    : NoteToolbar(parent, layoutProvider, commandHandler)
    , commandHandler(commandHandler)
{
    const TrString none;
    const QKeySequence noKeys;
    auto style = [this](void (GraphicsTextItem::*setter)(bool)) {
        return [this, setter](bool checked) {
            editNotes([setter, checked](GraphicsTextItem* note) { (note->*setter)(checked); });
        };
    };

    Action* textColor = createToolbarAction(QStringLiteral("Multi Change Text Foreground Color"),
                                            noteText("Text color"), none, QStringLiteral(":/icons/text_color.svg"),
                                            noKeys, [this] { showColorSelector(TextColor); });
    Action* highlightColor = createToolbarAction(
        QStringLiteral("Multi Change Text Highlight Color"), noteText("Text highlight color"), none,
        QStringLiteral(":/icons/text_highlight_color.svg"), noKeys, [this] { showColorSelector(HighlightColor); });
    Action* backgroundColor = createToolbarAction(
        QStringLiteral("Multi Change Text Background Color"), noteText("Text background color"), none,
        QStringLiteral(":/icons/text_background_color.svg"), noKeys, [this] { showColorSelector(BackgroundColor); });
    boldAction = createToolbarAction(QStringLiteral("Multi Toggle Bold Text"), noteText("Bold"),
                                     noteText("Toggle bold text"), QStringLiteral(":/icons/font_bold.svg"), noKeys,
                                     style(&GraphicsTextItem::setSelectedTextBold));
    italicAction = createToolbarAction(QStringLiteral("Multi Toggle Italic Text"), noteText("Italic"),
                                       noteText("Toggle italic text"), QStringLiteral(":/icons/font_italic.svg"),
                                       noKeys, style(&GraphicsTextItem::setSelectedTextItalic));
    underlineAction = createToolbarAction(QStringLiteral("Multi Toggle Underline Text"), noteText("Underline"),
                                          noteText("Toggle text underline"),
                                          QStringLiteral(":/icons/font_underline.svg"), noKeys,
                                          style(&GraphicsTextItem::setSelectedTextUnderline));
    strikethroughAction = createToolbarAction(QStringLiteral("Multi Toggle Strikethrough Text"),
                                              noteText("Strikethrough"), noteText("Toggle text strikethrough"),
                                              QStringLiteral(":/icons/font_strikethrough.svg"), noKeys,
                                              style(&GraphicsTextItem::setSelectedTextStrikethrough));
    Action* clearFormatting = createToolbarAction(
        QStringLiteral("Multi Clear Text Formatting"), noteText("Clear formatting"), noteText("Clear text formatting"),
        QStringLiteral(":/icons/text_clear_format.svg"), noKeys,
        [this] { editNotes([](GraphicsTextItem* note) { note->clearSelectedTextFormatting(); }); });
    for (Action* action : {boldAction, italicAction, underlineAction, strikethroughAction})
        action->setCheckable(true);

    setContentBuilder([this, textColor, highlightColor, backgroundColor, clearFormatting] {
        createComboBoxes();
        connect(fontSizeComboBox, &QComboBox::textActivated, this, &MultiNoteToolbar::changeFontSize);
        connect(fontComboBox, &QComboBox::textActivated, this, &MultiNoteToolbar::changeFontFamily);
        connect(noteStyleComboBox, qOverload<int>(&QComboBox::activated), this, &MultiNoteToolbar::changeNoteStyle);
        textColorButton = addButton(textColor);
        highlightColorButton = addButton(highlightColor);
        backgroundColorButton = addButton(backgroundColor);
        addSeparator();
        addButton(boldAction);
        addButton(italicAction);
        addButton(underlineAction);
        addSeparator();
        addWidget(fontSizeComboBox);
        addWidget(fontComboBox);
        setMaxVisibleButtons(8);
        addButton(strikethroughAction);
        addSeparator();
        addWidget(noteStyleComboBox);
        addSeparator();
        addButton(clearFormatting);
    });
}

MultiNoteToolbar::~MultiNoteToolbar()
{
    delete pendingColorCommand;
}

void MultiNoteToolbar::show(const QList<GraphicsTextItem*>& selectedNotes)
{
    // The buttons first: the refresh below paints the colour buttons.
    ensureContent();
    // The dialog stays open for the new notes; what it showed so far belongs
    // to the old ones.
    settleColor();
    colorSelectorManager->saveRecentColor();
    for (GraphicsTextItem* note : notes.list())
        disconnect(note, &QObject::destroyed, this, nullptr);
    notes.clear();
    for (GraphicsTextItem* note : selectedNotes) {
        if (!notes.append(note))
            continue;
        // Formatting needs the note's text control; notes on the canvas have
        // theirs already.
        note->init();
        // A note deleted before the view's next refresh is no longer served.
        connect(note, &QObject::destroyed, this, [this, note] { notes.remove(note); });
    }
    connect(&commandHandler, &CommandHandler::commandsExecuted, this, &MultiNoteToolbar::updateTextFormat,
            Qt::UniqueConnection);
    updateTextFormat();
    QWidget::show();
    updatePosition();
}

void MultiNoteToolbar::hide()
{
    // Closing commits a live colour, which still reaches the held notes.
    colorSelectorManager->closeSelector();
    settleColor();
    disconnect(&commandHandler, &CommandHandler::commandsExecuted, this, &MultiNoteToolbar::updateTextFormat);
    for (GraphicsTextItem* note : notes.list())
        disconnect(note, &QObject::destroyed, this, nullptr);
    notes.clear();
    QWidget::hide();
}

void MultiNoteToolbar::updateTextFormat()
{
    if (notes.isEmpty())
        return;
    GraphicsTextItem* note = notes.list().last();
    const QTextCharFormat format = representativeFormat(note);
    updateColorButtons(format, note->getBackgroundColor(), true);
    updateFontButtons(format.font());
    updateNoteStyle(note->getNoteStyle());
}

void MultiNoteToolbar::enableItemCache()
{
    for (GraphicsTextItem* note : notes.list())
        note->setCacheEnabled(true);
}

void MultiNoteToolbar::editNotes(const std::function<void(GraphicsTextItem*)>& edit)
{
    if (notes.isEmpty())
        return;
    // A live colour is a step of its own, before this one: taken into this
    // snapshot, its redo would bring back this change too.
    settleColor();
    auto* command = commandHandler.create<TextHtmlChangeCommand>(notes.list());
    bool refused = false;
    for (GraphicsTextItem* note : notes.list())
        refused = !note->editAllText([&edit, note] { edit(note); }) || refused;
    commandHandler.execute(command);
    if (refused)
        emit editRefused();
}

void MultiNoteToolbar::changeFontSize(const QString& text)
{
    bool ok = false;
    const double points = text.toDouble(&ok);
    if (ok && points > 0) {
        const int pixels = pointSizeToPixelSize(int(points));
        editNotes([pixels](GraphicsTextItem* note) { note->setSelectedTextSize(pixels); });
    }
    returnFocus();
}

void MultiNoteToolbar::changeFontFamily(const QString& family)
{
    // A font naming only the family: merged, it leaves size and style alone.
    const QFont font(family);
    editNotes([&font](GraphicsTextItem* note) { note->setSelectedTextFont(font); });
    returnFocus();
}

void MultiNoteToolbar::changeNoteStyle(int style)
{
    if (notes.isEmpty())
        return;
    settleColor();
    auto* command = commandHandler.create<TextStyleChangeCommand>(notes.list());
    // Kept out of the notes' own typing histories: the step is the scene's.
    for (GraphicsTextItem* note : notes.list())
        note->setNoteStyle(GraphicsTextItem::NoteStyle(style), false);
    commandHandler.execute(command);
}

void MultiNoteToolbar::updateColor(const QColor& color, ColorType type)
{
    if (!pendingColorCommand) {
        // The state before the first live colour of this choice.
        if (type == BackgroundColor)
            pendingColorCommand = commandHandler.create<TextBackgroundColorChangeCommand>(notes.list());
        else
            pendingColorCommand = commandHandler.create<TextHtmlChangeCommand>(notes.list());
    }
    for (GraphicsTextItem* note : notes.list()) {
        switch (type) {
        case TextColor:
            // A cached image would show the old colour until the choice ends.
            note->setCacheEnabled(false);
            colorRefused = !note->editAllText([note, &color] { note->setSelectedTextColor(color); }) || colorRefused;
            break;
        case HighlightColor:
            note->setCacheEnabled(false);
            colorRefused =
                !note->editAllText([note, &color] { note->setSelectedHighlightColor(color); }) || colorRefused;
            break;
        case BackgroundColor:
            note->setBackgroundColor(color);
            break;
        }
    }
}

void MultiNoteToolbar::commitColor(const QColor&, const QColor&, ColorType type)
{
    // The last live colour is applied already; the command takes the notes'
    // state as its after state, spanning every live colour of the choice.
    executePendingColor();
    if (type == TextColor || type == HighlightColor)
        enableItemCache();
}

void MultiNoteToolbar::executePendingColor()
{
    if (!pendingColorCommand)
        return;
    BaseCommand* command = pendingColorCommand;
    pendingColorCommand = nullptr;
    commandHandler.execute(command);
    if (std::exchange(colorRefused, false))
        emit editRefused();
}

void MultiNoteToolbar::settleColor()
{
    colorSelectorManager->commitColor();
    // A choice the dialog left without a commit still becomes a step.
    if (pendingColorCommand) {
        executePendingColor();
        enableItemCache();
    }
}

void MultiNoteToolbar::returnFocus()
{
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::OtherFocusReason);
}
