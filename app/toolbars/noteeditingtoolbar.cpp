/*
 * Drives the toolbar for the one note being edited: shortcuts, buttons, combo boxes and a link
 * popup all act on the attached note, mostly on its selected text. The constructor registers the
 * actions, the widgets are built at the first show(), and from then on show() attaches a note and
 * hide() lets it go. Signals from the note come back through one queued refresh that sets the
 * controls to the format at the cursor. While a note is attached, a key and mouse filter decides
 * whether input goes to the actions or to the note. Live colours are counted in undo steps, so
 * that a commit can take them back and leave a single one.
 */
#include "noteeditingtoolbar.h"

#include "app/scene/graphicstextitem.h"
#include "app/startup/applicationutils.h"
#include "app/startup/platformhandler.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/linklineedit.h"
#include "app/toolbars/noteundoitems.h"
#include "app/toolbars/toolbarcanvas.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/actions/keyutils.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/core/trstring.h"
#include "framework/core/urlutils.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/fontcombobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbarbutton.h"

#include <QGraphicsView>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextDocument>

namespace {

// The source text of this string is also the name of the action group: the constructor and
// filterKey() look the actions up by it, so an action made with another category would miss the
// editing condition and the key filter. The string is built on the first call and shared after
// that.
const TrString& noteCategory()
{
    static const TrString category(QStringLiteral("Note"), QStringLiteral("Note"));
    return category;
}

// The plain editing commands take their names under "Action", the formatting actions theirs under
// "Note" through noteText().
TrString actionText(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

TrString noteText(const char* text)
{
    return TrString(QStringLiteral("Note"), QString::fromUtf8(text));
}

// In Qt 6 a modifier joined to a key with | is a QKeyCombination, and a bare key such as Escape
// converts to one, so both kinds of shortcut can be written the same way.
QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

// A positive size typed or picked in the size box, in points; 0 otherwise.
int positivePointSize(const QString& text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    // The fraction is cut off: "12.7" gives 12. "0.5" is positive but becomes 0, which callers
    // treat like text that is no number, so no size is applied.
    return ok && value > 0 ? int(value) : 0;
}

} // namespace

// Without an action handler the constructor stops before it makes any action, content or filter.
// That is why later methods test an action pointer before they use it.
NoteEditingToolbar::NoteEditingToolbar(QWidget* parent, ToolbarCanvas* view, OverlayLayoutProvider* layoutProvider,
                                       ActionState* editingText, ConflictingBindingsActionState* editingTextConflict,
                                       PlatformHandler& platformHandler, CommandHandler& commandHandler)
    : NoteToolbar(parent, layoutProvider, commandHandler)
    , view(view)
    , editingText(editingText)
    , editingTextConflict(editingTextConflict)
    , platformHandler(platformHandler)
{
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;

    // Must come first: the tooltip connections, the conflict list and the button row below all
    // work on actions that exist by then.
    createEditingActions();
    // The combo boxes show the shortcuts of these five actions in their tooltips, so a change to
    // one of the actions has to rewrite them.
    for (Action* action : {increaseFontSizeAction, decreaseFontSizeAction, nextFontAction, previousFontAction,
                           toggleStyleAction})
        connect(action, &QAction::changed, this, &NoteEditingToolbar::updateComboBoxToolTips);
    // The widgets come at the first show; the actions, their keys and the
    // settings are all registered by now.
    setContentBuilder([this] {
        // The order matters. The boxes must exist before they are connected and placed in the row,
        // and the link action must have moved to its popup before the row makes a button from it.
        createComboBoxes();
        connectComboBoxes();
        createLinkEditor();
        createButtonRow();
    });

    // The note's chords win over the canvas's and the window's while a note
    // is edited, and exist only then.
    for (Action* action : handler->getActionsByGroup(noteCategory().sourceText()))
        editingTextConflict->addPossibleConflictAction(action);
    // The condition is set on the group, so the actions have to be in it already. It needs both
    // states at once: a note is being edited, and the conflict state allows the note's bindings.
    handler->addConditionToGroup(noteCategory().sourceText(), ActionCondition(editingText, true)
                                                                  && ActionCondition(editingTextConflict, true));

    // These texts come from tr() and sit on widgets, so they have to be set again for another
    // language. Both functions return early while the widgets do not exist, so a call before the
    // first show changes nothing.
    new Translator(parent, [this] {
        retranslateLinkEditor();
        updateComboBoxToolTips();
    });
}

NoteEditingToolbar::~NoteEditingToolbar()
{
    // The actions go with the toolbar's children and change state as they
    // leave their groups; the combo boxes they would retitle may be gone.
    for (Action* action : findChildren<Action*>())
        disconnect(action, nullptr, this, nullptr);
    // The popup belongs to the parent widget, which may have taken it
    // already; then destroyed() has cleared the pointer.
    delete linkPopup;
}

// Makes an action that belongs to the toolbar and to the note group. The slot may take the checked
// state or nothing, because Qt lets a slot ignore trailing signal arguments; the lambdas in
// createEditingActions() use both forms.
template<typename F>
Action* NoteEditingToolbar::createToolbarAction(const QString& name, const TrString& displayName,
                                                const TrString& longDisplayName, const QString& iconPath,
                                                const QKeySequence& sequence, F slot)
{
    Action* action = ActionHandler::instance->createAction(name, displayName, longDisplayName, this,
                                                           ActionBinding(sequence, ActionBinding::Trigger), {},
                                                           Action::UserAction, noteCategory());
    connect(action, &QAction::triggered, this, slot);
    action->setIconPath(iconPath);
    return action;
}

// Two factories share the work: the local editing() makes commands that get no button, and
// createToolbarAction() makes the formatting actions. Both put their actions in the note group,
// where filterKey() finds their key chords. The slots read the note when they are triggered, not
// now, so one set of connections serves each note attached later.
void NoteEditingToolbar::createEditingActions()
{
    ActionHandler* handler = ActionHandler::instance;
    const Action::ActionFlags editingFlags = Action::UserAction | Action::AllowSystemGlobal;
    auto editing = [&](const char* name, const char* displayName, const QKeySequence& sequence, auto slot) {
        Action* action = handler->createAction(QString::fromLatin1(name), actionText(displayName), TrString(), this,
                                               ActionBinding(sequence, ActionBinding::Trigger), {}, editingFlags,
                                               noteCategory());
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // The note's own operations, when a note is attached.
    auto onNote = [this](void (GraphicsTextItem::*operation)()) {
        // Captures the operation but not the note: the pointer is read at each trigger, and a
        // trigger without a note does nothing.
        return [this, operation] {
            if (note)
                (note->*operation)();
        };
    };

    // Undo and redo run on the note's text document. Its stack also takes the size and background
    // items appended further down, so text, size and background changes are undone in the order
    // they were made.
    editing("Undo", "Undo", keys(Qt::CTRL | Qt::Key_Z), [this] {
        if (note)
            note->document()->undo();
    });
    editing("Redo", "Redo", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] {
        if (note)
            note->document()->redo();
    });
    editing("Copy", "Copy", keys(Qt::CTRL | Qt::Key_C), onNote(&GraphicsTextItem::copy));
    editing("Copy formatting", "Copy text formatting", keys(Qt::CTRL | Qt::ALT | Qt::Key_C),
            onNote(&GraphicsTextItem::copyFormatting));
    editing("Cut", "Cut", keys(Qt::CTRL | Qt::Key_X), onNote(&GraphicsTextItem::cut));
    // Created before the two paste actions, since pasteChecked() passes it on at each paste.
    hidePasteWarning = Setting::create(QStringLiteral("HidePasteWarning"), false, Setting::DialogChoice,
                                       Setting::NotSensitive, QStringLiteral("General"));
    editing("Paste", "Paste", keys(Qt::CTRL | Qt::Key_V), [this] { pasteChecked(&GraphicsTextItem::paste); });
    editing("Paste without formatting", "Paste without formatting", keys(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
            [this] { pasteChecked(&GraphicsTextItem::pasteWithoutFormatting); });
    editing("Paste formatting", "Paste text formatting", keys(Qt::CTRL | Qt::ALT | Qt::Key_V),
            onNote(&GraphicsTextItem::pasteFormatting));
    editing("Select All", "Select all", keys(Qt::CTRL | Qt::Key_A), onNote(&GraphicsTextItem::selectAllText));
    // Kept in a member because filterKey() compares keys with its binding. Ending the edit is left
    // to the view; this toolbar does not detach the note here.
    finishEditingAction = editing("Finish Editing", "Finish editing note", keys(Qt::Key_Escape), [this] {
        if (note && view)
            view->stopEditingText();
    });

    // The three colour actions open the same selector and differ only in the type they pass. That
    // type comes back in updateColor() and commitColor(), where it picks what is coloured.
    Action* textColorAction =
        createToolbarAction(QStringLiteral("Change Text Foreground Color"), noteText("Text color"), TrString(),
                            QStringLiteral(":/icons/text_color.svg"), keys(Qt::CTRL | Qt::Key_T),
                            [this] { showColorSelector(TextColor); });
    Action* highlightColorAction = createToolbarAction(
        QStringLiteral("Change Text Highlight Color"), noteText("Text highlight color"), TrString(),
        QStringLiteral(":/icons/text_highlight_color.svg"), keys(Qt::CTRL | Qt::Key_H),
        [this] { showColorSelector(HighlightColor); });
    Action* backgroundColorAction = createToolbarAction(
        QStringLiteral("Change Text Background Color"), noteText("Text background color"), TrString(),
        QStringLiteral(":/icons/text_background_color.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
        [this] { showColorSelector(BackgroundColor); });
    // Kept for the button row.
    textColorAction->setObjectName(QStringLiteral("textColorAction"));
    highlightColorAction->setObjectName(QStringLiteral("highlightColorAction"));
    backgroundColorAction->setObjectName(QStringLiteral("backgroundColorAction"));

    // A checkable QAction flips its mark before it emits triggered, so the slots receive the state
    // the user wants, not the old one. setChecked() emits toggled but not triggered, so the
    // refresh can set these marks without editing the note.
    auto checkable = [this](Action* action) {
        action->setCheckable(true);
        return action;
    };
    boldAction = checkable(createToolbarAction(QStringLiteral("Toggle Bold Text"), noteText("Bold"),
                                               noteText("Toggle bold text"), QStringLiteral(":/icons/font_bold.svg"),
                                               keys(Qt::CTRL | Qt::Key_B), [this](bool checked) {
                                                   if (note)
                                                       note->setSelectedTextBold(checked);
                                               }));
    italicAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Italic Text"), noteText("Italic"), noteText("Toggle italic text"),
        QStringLiteral(":/icons/font_italic.svg"), keys(Qt::CTRL | Qt::Key_I), [this](bool checked) {
            if (note)
                note->setSelectedTextItalic(checked);
        }));
    underlineAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Underline Text"), noteText("Underline"), noteText("Toggle text underline"),
        QStringLiteral(":/icons/font_underline.svg"), keys(Qt::CTRL | Qt::Key_U), [this](bool checked) {
            if (note)
                note->setSelectedTextUnderline(checked);
        }));
    strikethroughAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Strikethrough Text"), noteText("Strikethrough"), noteText("Toggle text strikethrough"),
        QStringLiteral(":/icons/font_strikethrough.svg"), keys(Qt::CTRL | Qt::ALT | Qt::Key_S), [this](bool checked) {
            if (note)
                note->setSelectedTextStrikethrough(checked);
        }));

    createLinkAction();

    // Pressing a list action that is not marked sets its style, also over another one; pressing
    // the marked one ends the list. In a numbered list, the bullet action arrives with true and
    // gives bullets, and pressing it again arrives with false and gives NoList.
    auto list = [this](GraphicsTextItem::ListStyle style) {
        return [this, style](bool checked) {
            if (note)
                note->setSelectedList(checked ? style : GraphicsTextItem::NoList);
        };
    };
    bulletListAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Bulleted List"), noteText("Bulleted list"), noteText("Toggle bulleted list"),
        QStringLiteral(":/icons/bullet_list.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
        list(GraphicsTextItem::BulletedList)));
    bulletListAction->setDescription(noteText("Type '* ' to start a new bulleted list."));
    numberedListAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Numbered List"), noteText("Numbered list"), noteText("Toggle numbered list"),
        QStringLiteral(":/icons/ordered_list.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
        list(GraphicsTextItem::NumberedList)));
    numberedListAction->setDescription(noteText("Type '1. ' to start a new numbered list."));
    checkListAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Check List"), noteText("Checklist"), noteText("Toggle checklist"),
        QStringLiteral(":/icons/checked_list.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        list(GraphicsTextItem::Checklist)));
    checkListAction->setDescription(noteText("Type '[ ] ' to start a new checklist."));

    Action* indentAction = createToolbarAction(QStringLiteral("Indent Text"), noteText("Increase indentation"),
                                               TrString(), QStringLiteral(":/icons/text_indent.svg"),
                                               keys(Qt::CTRL | Qt::Key_Tab), onNote(&GraphicsTextItem::indentSelectedText));
    indentAction->setObjectName(QStringLiteral("indentAction"));
    Action* outdentAction = createToolbarAction(
        QStringLiteral("Unindent Text"), noteText("Decrease indentation"), TrString(),
        QStringLiteral(":/icons/text_unindent.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
        onNote(&GraphicsTextItem::outdentSelectedText));
    outdentAction->setObjectName(QStringLiteral("outdentAction"));

    // Takes no checked argument: an alignment is chosen, not switched off, so pressing a marked
    // one sets the same value again.
    auto align = [this](Qt::Alignment alignment) {
        return [this, alignment] {
            if (note)
                note->setSelectedTextAlignment(alignment);
        };
    };
    alignLeftAction = checkable(createToolbarAction(
        QStringLiteral("Align Text Left"), noteText("Align left"), noteText("Align text left"),
        QStringLiteral(":/icons/text_align_left.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_L), align(Qt::AlignLeft)));
    // AlignCenter, not AlignHCenter: the note stores and compares the whole
    // value.
    alignCenterAction = checkable(createToolbarAction(
        QStringLiteral("Align Text Center"), noteText("Align center"), noteText("Align text center"),
        QStringLiteral(":/icons/text_align_center.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        align(Qt::AlignCenter)));
    alignJustifyAction = checkable(createToolbarAction(
        QStringLiteral("Align Text Justify"), noteText("Align justify"), noteText("Align text justify"),
        QStringLiteral(":/icons/text_align_justify.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_J),
        align(Qt::AlignJustify)));
    alignRightAction = checkable(createToolbarAction(
        QStringLiteral("Align Text Right"), noteText("Align right"), noteText("Align text right"),
        QStringLiteral(":/icons/text_align_right.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
        align(Qt::AlignRight)));

    Action* clearAction = createToolbarAction(
        QStringLiteral("Clear Text Formatting"), noteText("Clear formatting"), noteText("Clear text formatting"),
        QStringLiteral(":/icons/text_clear_format.svg"), keys(Qt::CTRL | Qt::Key_Backslash),
        onNote(&GraphicsTextItem::clearSelectedTextFormatting));
    clearAction->setObjectName(QStringLiteral("clearFormattingAction"));

    // The note is not tested here because stepComboBox() calls this only when there is one. The
    // box lists points while the note takes pixels, hence the conversion.
    auto applySize = [this](const QString& text) {
        if (const int points = positivePointSize(text))
            note->setSelectedTextSize(pointSizeToPixelSize(points));
    };
    auto applyFamily = [this](const QString& family) { note->setSelectedTextFont(QFont(family)); };
    // The box is read through the toolbar when the key is pressed, since it does not exist before
    // the first show. Until then the pointer is null and stepComboBox() returns.
    increaseFontSizeAction = createToolbarAction(
        QStringLiteral("Increase Font Size"), noteText("Increase font size"), TrString(), QString(),
        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Period), [this, applySize] { stepComboBox(fontSizeComboBox, 1, applySize); });
    decreaseFontSizeAction = createToolbarAction(
        QStringLiteral("Decrease Font Size"), noteText("Decrease font size"), TrString(), QString(),
        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma), [this, applySize] { stepComboBox(fontSizeComboBox, -1, applySize); });
    nextFontAction = createToolbarAction(QStringLiteral("Select Next Font"), noteText("Select next font"), TrString(),
                                         QString(), keys(Qt::CTRL | Qt::ALT | Qt::Key_Period),
                                         [this, applyFamily] { stepComboBox(fontComboBox, 1, applyFamily); });
    previousFontAction = createToolbarAction(
        QStringLiteral("Select Previous Font"), noteText("Select previous font"), TrString(), QString(),
        keys(Qt::CTRL | Qt::ALT | Qt::Key_Comma), [this, applyFamily] { stepComboBox(fontComboBox, -1, applyFamily); });

    autoSizeAction = checkable(createToolbarAction(
        QStringLiteral("Toggle Note Auto Size"), noteText("Auto size"), noteText("Toggle note auto size"),
        QStringLiteral(":/icons/auto_size.svg"), keys(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
        [this](bool checked) { toggleAutoSize(checked); }));
    // Starts with an empty key sequence. The new style is worked out from the note itself, not
    // from the style box, so it is right even while a refresh of the box is still queued.
    toggleStyleAction = createToolbarAction(QStringLiteral("Toggle Note Style"), noteText("Toggle style"),
                                            noteText("Toggle note style"), QString(), QKeySequence(), [this] {
                                                if (note)
                                                    note->setNoteStyle(note->getNoteStyle() == GraphicsTextItem::Comfortable
                                                                           ? GraphicsTextItem::Compact
                                                                           : GraphicsTextItem::Comfortable,
                                                                       true);
                                            });
}

// The state has to exist before the action, whose condition refers to it. It starts as false, and
// applyTextFormat() turns it on when the cursor is in a link or text is selected, so the shortcut
// works only when there is something to link.
void NoteEditingToolbar::createLinkAction()
{
    ActionHandler* handler = ActionHandler::instance;
    linkState = handler->createActionState<ActionState>(QStringLiteral("Text Selection Has Link Or Anchor"), false);
    // Until the link editor is made, the toolbar holds the action; then the
    // editor's popup does.
    linkAction = handler->createAction(QStringLiteral("Toggle Text Link"), noteText("Insert link"), TrString(), this,
                                       ActionBinding(keys(Qt::CTRL | Qt::Key_K), ActionBinding::Trigger),
                                       ActionCondition(linkState, true), Action::UserAction, noteCategory());
    linkAction->setCheckable(true);
    linkAction->setIconPath(QStringLiteral(":/icons/link.svg"));
    connect(linkAction, &QAction::triggered, this, &NoteEditingToolbar::triggerLinkAction);
}

// Builds the popup with its path field and three buttons. The popup belongs to the toolbar's
// parent widget, so its life is separate from the toolbar's, and a second call keeps the popup
// that is already there.
void NoteEditingToolbar::createLinkEditor()
{
    if (linkPopup)
        return;
    QWidget* popupParent = parentWidget();
    linkPopup = new PopupWidget(popupParent, this);
    linkPopup->setObjectName(QStringLiteral("linkedit"));
    // Other methods take a null pointer to mean that there is no popup. This keeps that true when
    // the parent widget destroys the popup before the toolbar goes.
    connect(linkPopup, &QObject::destroyed, this, [this] { linkPopup = nullptr; });

    auto* frame = new QFrame;
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, frame);
    layout->setContentsMargins(0, 0, 0, 0);
    linkBrowseButton = new IconButton(QStringLiteral(":/ov/icons/folder.svg"), frame);
    linkBrowseButton->setObjectName(QStringLiteral("linkBrowse"));
    linkEdit = new LinkLineEdit(frame);
    // Lets eventFilter() see Return and Escape before the field handles them.
    linkEdit->installEventFilter(this);
    linkApplyButton = new IconButton(QStringLiteral(":/ov/icons/check.svg"), frame);
    linkApplyButton->setObjectName(QStringLiteral("linkApply"));
    linkRemoveButton = new IconButton(QStringLiteral(":/icons/break_link.svg"), frame);
    linkRemoveButton->setObjectName(QStringLiteral("linkRemove"));
    layout->addWidget(linkBrowseButton);
    layout->addWidget(linkEdit);
    layout->addWidget(linkApplyButton);
    layout->addWidget(linkRemoveButton);
    linkPopup->setContentWidget(frame);
    // Focus given to the popup lands in the path field, so the user can type at once.
    linkPopup->setFocusProxy(linkEdit);
    // Needs the popup pointer and all three buttons to be set, as they are by now; with a null
    // popup it would return without setting any tooltip.
    retranslateLinkEditor();

    connect(linkBrowseButton, &QAbstractButton::clicked, this, &NoteEditingToolbar::browseLink);
    connect(linkApplyButton, &QAbstractButton::clicked, this, &NoteEditingToolbar::applyLink);
    connect(linkRemoveButton, &QAbstractButton::clicked, this, &NoteEditingToolbar::removeLink);

    // Escape and Return close and apply the editor; as action keys they would
    // also end the note's editing ("Finish Editing" is Escape).
    ActionHandler::ShortcutFilter editorKeys;
    // Besides the three editor keys, keys that edit text are held back from the actions, so that
    // they work on the path and not on the note behind it. Other keys go on to the actions as
    // usual.
    editorKeys.keyFilter = [](Qt::KeyboardModifiers modifiers, Qt::Key key) {
        const bool editorKey = key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
        return editorKey || KeyUtils::isTextEditShortcut(modifiers, key) ? ActionHandler::BlockActions
                                                                         : ActionHandler::Continue;
    };
    ActionHandler::instance->setShortcutFilter(linkPopup, linkPopup, editorKeys);

    // The popup is the action's widget: the link button finds the popup to
    // open through it.
    linkAction->setParent(linkPopup);
}

void NoteEditingToolbar::retranslateLinkEditor()
{
    if (!linkPopup)
        return;
    linkBrowseButton->setToolTip(tr("Browse for local file"));
    linkApplyButton->setToolTip(tr("Apply"));
    linkRemoveButton->setToolTip(tr("Remove link"));
}

// Listens to the activated signals, which QComboBox emits for a choice by the user but not when
// code changes the index. With the index signals, a refresh that moves a box to the cursor's
// format would format the note in turn.
void NoteEditingToolbar::connectComboBoxes()
{
    connect(fontSizeComboBox, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!note)
            return;
        // A text that gives no usable size leaves the note alone, but the focus still returns to
        // the parent widget.
        if (const int points = positivePointSize(text))
            note->setSelectedTextSize(pointSizeToPixelSize(points));
        focusParent();
    });
    connect(fontComboBox, &QComboBox::textActivated, this, [this](const QString& family) {
        if (!note)
            return;
        note->setSelectedTextFont(QFont(family));
        focusParent();
    });
    // The index is used directly as the style value, so the entries of this box must stand in the
    // order of the NoteStyle values.
    connect(noteStyleComboBox, &QComboBox::activated, this, [this](int index) {
        if (note)
            note->setNoteStyle(GraphicsTextItem::NoteStyle(index), true);
    });
    updateComboBoxToolTips();
}

// The early return tests one pointer of each kind: toggleStyleAction is the last of the five
// actions to be made, and the size box stands for the three boxes. This covers calls that come
// before the first show.
void NoteEditingToolbar::updateComboBoxToolTips()
{
    if (!toggleStyleAction || !fontSizeComboBox)
        return;
    // Builds a bold title and adds a line for each action that has a shortcut. If the increase
    // action's shortcut string is "X" and the decrease action has none, the size box shows "Font
    // size" in bold and "(Increase X)" below it.
    auto tip = [](const QString& title, std::initializer_list<std::pair<const char*, Action*>> steps) {
        QString text = QStringLiteral("<b>") + title + QStringLiteral("</b>");
        for (const auto& [format, action] : steps) {
            if (action->hasShortcut())
                text += QString::fromLatin1(format).arg(action->getShortcutString());
        }
        return text;
    };
    fontSizeComboBox->setToolTip(tip(tr("Font size"), {{"<br>(Increase %0)", increaseFontSizeAction},
                                                       {"<br>(Decrease %0)", decreaseFontSizeAction}}));
    fontComboBox->setToolTip(
        tip(tr("Font"), {{"<br>(Next %0)", nextFontAction}, {"<br>(Previous %0)", previousFontAction}}));
    noteStyleComboBox->setToolTip(tip(tr("Font style"), {{"<br>(%0)", toggleStyleAction}}));
}

void NoteEditingToolbar::createButtonRow()
{
    // Finds an action by the object name given in createEditingActions(). The two spellings must
    // stay the same, or the search returns null and that null goes to addButton().
    auto named = [this](const char* name) { return findChild<Action*>(QString::fromLatin1(name)); };
    textColorButton = addButton(named("textColorAction"));
    highlightColorButton = addButton(named("highlightColorAction"));
    backgroundColorButton = addButton(named("backgroundColorAction"));
    addSeparator();
    addButton(boldAction);
    addButton(italicAction);
    addButton(underlineAction);
    addSeparator();
    // Kept because triggerLinkAction() and browseLink() open the link popup through this button.
    linkButton = addButton(linkAction);
    addSeparator();
    addButton({bulletListAction, numberedListAction, checkListAction}, ToolbarButton::SplitButton);
    addButton({alignLeftAction, alignCenterAction, alignJustifyAction, alignRightAction},
              ToolbarButton::PopupWithArrow);
    addSeparator();
    addWidget(fontSizeComboBox);
    addWidget(fontComboBox);
    addSeparator();
    addButton(autoSizeAction);
    addButton(strikethroughAction);
    addSeparator();
    addWidget(noteStyleComboBox);
    addSeparator();
    addButton(named("indentAction"));
    addButton(named("outdentAction"));
    addSeparator();
    addButton(named("clearFormattingAction"));
    // The row above adds 17 entries besides its separators, more than this limit.
    setMaxVisibleButtons(12);
}

// ---------------------------------------------------------------- attaching

void NoteEditingToolbar::show(GraphicsTextItem* newNote)
{
    // The buttons first: the note's format is shown on them.
    ensureContent();
    // A second show() can come without a hide() between. If the old connections stayed, the
    // previous note would still drive the controls and the count of preview steps.
    for (const QMetaObject::Connection& connection : std::as_const(noteConnections))
        disconnect(connection);
    noteConnections.clear();

    note = newNote;
    if (autoSizeAction && note)
        autoSizeAction->setChecked(note->autoSize());

    if (note) {
        noteConnections.append(connect(note, &GraphicsTextItem::fixedSizeChanged, this, [this] {
            // While this flag is set toggleAutoSize() returns at once, so a size change that comes
            // from elsewhere, such as an undo, updates the mark without adding a size step of its
            // own.
            syncingAutoSize = true;
            if (autoSizeAction)
                autoSizeAction->setChecked(note->autoSize());
            syncingAutoSize = false;
        }));
        // Changes made by the toolbar's own colour code run with applyingColor set and keep the
        // count. Any other change, such as typing, puts a step on top of the previews; the count
        // is dropped then, because undoing that many steps would take back the typing instead.
        noteConnections.append(connect(note, &GraphicsTextItem::contentsChanged, this, [this] {
            updateTextFormat();
            if (!applyingColor) {
                previewUndoSteps = 0;
                note->resetEditState();
            }
        }));
        // One keystroke can raise several of these signals. updateTextFormat() merges them, so
        // connecting them all costs no extra refreshes.
        for (auto signal : {&GraphicsTextItem::currentCharFormatChanged, &GraphicsTextItem::cursorPositionChanged,
                            &GraphicsTextItem::selectionChanged})
            noteConnections.append(connect(note, signal, this, &NoteEditingToolbar::updateTextFormat));
    }
    updateTextFormat();
    if (note) {
        // Counts the steps the document really adds, not the calls to updateColor(), since
        // undoPreviewSteps() has to undo exactly that many.
        noteConnections.append(connect(note, &GraphicsTextItem::undoCommandAdded, this, [this] {
            if (applyingColor)
                ++previewUndoSteps;
        }));
        // Typing or clicking into the note ends the colour choice.
        noteConnections.append(connect(note, &GraphicsTextItem::inputAboutToBeHandled, colorSelectorManager,
                                       &ColorSelectorCommandManager::closeSelector));
        // The sender is the colour selector and not the note, yet the connection is kept with the
        // note's, so that show() and hide() drop it with the others.
        noteConnections.append(connect(colorSelectorManager, &ColorSelectorCommandManager::selectorClosed, this,
                                       [this] {
                                           if (note)
                                               note->resetEditState();
                                       }));
    }

    if (ActionHandler* actions = ActionHandler::instance) {
        ActionHandler::ShortcutFilter filter;
        // The filter is registered under this toolbar, the same key with which hide() removes it,
        // and is tied to the canvas widget when there is a view.
        filter.keyFilter = [this](Qt::KeyboardModifiers modifiers, Qt::Key key) { return filterKey(modifiers, key); };
        filter.mouseFilter = [this](Qt::KeyboardModifiers, Qt::MouseButtons buttons, QPointF position, QPointF) {
            return filterMouse(buttons, position);
        };
        actions->setShortcutFilter(this, view ? view->canvasWidget() : nullptr, filter);
    }
    // Qualified because the show() of this class takes a note and hides the one inherited from
    // QWidget.
    QWidget::show();
}

void NoteEditingToolbar::hide()
{
    // Removed first, so that no further input is divided up for a note that is about to be
    // detached.
    if (ActionHandler* actions = ActionHandler::instance)
        actions->removeShortcutFilter(this);
    // Comes before the connections are cut and the note is cleared, so that what closing the
    // selector sets off, such as the reset of the note's edit state, can still reach the note.
    colorSelectorManager->closeSelector();
    for (const QMetaObject::Connection& connection : std::as_const(noteConnections))
        disconnect(connection);
    noteConnections.clear();
    // A refresh may still be queued at this point; applyTextFormat() finds no note and returns.
    // The action slots test the same pointer.
    note = nullptr;
    QWidget::hide();
}

// ---------------------------------------------------------------- input division

ActionHandler::ShortcutFilterResult NoteEditingToolbar::filterKey(Qt::KeyboardModifiers modifiers, Qt::Key key) const
{
    // The standard editing keys go to the note's actions, which also keep
    // the note's history in step with the toolbar's own steps.
    const QKeyCombination combination(modifiers, key);
    // Tested before the text-editing check at the end, which returns the opposite answer: in the
    // other order, a copy or undo key that counts as text editing would go to the note and pass
    // the actions by.
    for (QKeySequence::StandardKey standard : {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
                                               QKeySequence::Redo, QKeySequence::Undo, QKeySequence::SelectAll}) {
        if (KeyUtils::matches(combination, standard))
            return ActionHandler::BlockInput;
    }
    const QKeySequence sequence(combination);
    // Has a test of its own because Escape carries no modifier, so the chord search below would
    // not look at it.
    if (finishEditingAction && sequence == finishEditingAction->getBinding(0).sequence)
        return ActionHandler::BlockInput;
    // A chord of the note's own actions is theirs alone: passed on to the
    // note as well, it would count as typing there and close the colour
    // dialog that Ctrl+T has just opened. Ctrl+Alt chords are also what
    // AltGr types on some systems, which would give them to the note.
    const bool chord = modifiers.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift alone does not make a chord, since Shift with a letter is ordinary typing.
    if (chord && ActionHandler::instance) {
        // Asks the handler for the group instead of searching the toolbar's children, because the
        // link action has moved to its popup. The bindings are read at each key press, so a
        // changed shortcut counts from the next one.
        for (Action* action : ActionHandler::instance->getActionsByGroup(noteCategory().sourceText())) {
            for (const ActionBinding& binding : action->getBindings()) {
                if (binding.sequence == sequence)
                    return ActionHandler::BlockInput;
            }
        }
    }
    // What remains is no key of the note's actions. Keys that edit text go to the note and are
    // kept from the actions; the rest is left to the normal handling.
    return KeyUtils::isTextEditShortcut(modifiers, key) ? ActionHandler::BlockActions : ActionHandler::Continue;
}

// Claims a press for the note only when the left button is down alone, no gizmo is hovered and the
// item picked at that point is the note being edited. With left and right held together the
// buttons differ from LeftButton and the press passes on.
ActionHandler::ShortcutFilterResult NoteEditingToolbar::filterMouse(Qt::MouseButtons buttons, QPointF globalPos) const
{
    if (!note || buttons != Qt::LeftButton || !view)
        return ActionHandler::Continue;
    if (!view->gizmoHoverState()->compare(false))
        return ActionHandler::Continue;
    // The filter receives global coordinates, while the view picks items in those of its canvas
    // widget.
    const QPoint point = view->canvasWidget()->mapFromGlobal(globalPos.toPoint());
    return view->getPickableItemAt(point, nullptr) == note ? ActionHandler::BlockActions : ActionHandler::Continue;
}

// ---------------------------------------------------------------- following the text

void NoteEditingToolbar::updateTextFormat()
{
    // At most one refresh waits in the queue. Typing one letter can change the contents, move the
    // cursor and change the format, and still refresh the controls once, after the note has
    // finished emitting its signals.
    if (updatePending)
        return;
    updatePending = true;
    QMetaObject::invokeMethod(this, &NoteEditingToolbar::applyTextFormat, Qt::QueuedConnection);
}

void NoteEditingToolbar::applyTextFormat()
{
    // Cleared before the work, so that a change arriving during the refresh can queue another one.
    updatePending = false;
    if (!note)
        return;
    const QTextCharFormat format = note->getCurrentTextFormat();
    updateColorButtons(format, note->getBackgroundColor(), !colorSelectorManager->isVisible());
    updateFontButtons(format.font());
    updateListButtons();
    updateAlignmentButtons(note->getCurrentBlockFormat());
    // The target found here is used later by triggerLinkAction(), both as the text of the editor
    // and to decide whether the remove button shows. Outside a link the property is missing, which
    // QTextFormat returns as an empty string.
    if (linkAction) {
        const bool anchor = format.boolProperty(QTextFormat::IsAnchor);
        linkAction->setChecked(anchor);
        linkState->setState(anchor || note->hasSelection());
        currentLinkHref = format.stringProperty(QTextFormat::AnchorHref);
    }
    updateNoteStyle(note->getNoteStyle());
}

// At most one of the three marks is set; outside these three list styles all are cleared.
void NoteEditingToolbar::updateListButtons()
{
    if (!bulletListAction)
        return;
    const GraphicsTextItem::ListStyle style = note->getCurrentListStyle();
    bulletListAction->setChecked(style == GraphicsTextItem::BulletedList);
    numberedListAction->setChecked(style == GraphicsTextItem::NumberedList);
    checkListAction->setChecked(style == GraphicsTextItem::Checklist);
}

void NoteEditingToolbar::updateAlignmentButtons(const QTextBlockFormat& format)
{
    if (!alignLeftAction)
        return;
    // Bits, not values: a block may carry several, and each shows.
    const int alignment = format.intProperty(QTextFormat::BlockAlignment);
    // A block with no alignment of its own reads as 0 and counts as left. AlignCenter joins two
    // bits, 0x80 and 0x04: a block with 0x84 shares none with left (0x01), right (0x02) or justify
    // (0x08), so only the centre action is marked.
    alignLeftAction->setChecked(alignment == 0 || (alignment & Qt::AlignLeft));
    alignCenterAction->setChecked(alignment & Qt::AlignCenter);
    alignJustifyAction->setChecked(alignment & Qt::AlignJustify);
    alignRightAction->setChecked(alignment & Qt::AlignRight);
}

// ---------------------------------------------------------------- action slots

void NoteEditingToolbar::stepComboBox(QComboBox* box, int step, const std::function<void(const QString&)>& apply)
{
    if (!note || !box)
        return;
    // With ten entries, a step of 1 goes from index 8 to 9 and stops there. When the box shows
    // none of its entries the index is -1: a step up then gives entry 0, a step down gives
    // nothing, and an empty box gives nothing either way.
    const int index = box->currentIndex() + step;
    // At either end there is nothing to step to.
    if ((step > 0 && box->currentIndex() >= box->count() - 1) || (step < 0 && box->currentIndex() <= 0))
        return;
    // Only the note is changed. The box follows when the note's signals bring the next refresh, so
    // it shows what the note really took on.
    apply(box->itemText(index));
}

// Both paste actions come through here and differ only in the note method they pass. If
// validatePaste() refuses the clipboard data, the note stays unchanged.
void NoteEditingToolbar::pasteChecked(void (GraphicsTextItem::*paste)())
{
    if (!note)
        return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!validatePaste(clipboard->mimeData(QClipboard::Clipboard), parentWidget(), hidePasteWarning.get()))
        return;
    (note->*paste)();
}

void NoteEditingToolbar::focusParent()
{
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- sizing and history

void NoteEditingToolbar::initNote(GraphicsTextItem* newNote, NoteInitOption option) const
{
    if (!newNote)
        return;
    if (option == DefaultsOnly) {
        // Notes that arrive by the thousand (an opened scene): their text
        // controls are made when first needed.
        newNote->initDeferred(defaultTextStyle);
        return;
    }
    // Only a note made in full gets the style, font and colours used last. init() comes before the
    // calls that format the note, and the style is set before the font and colours that go on top
    // of it.
    newNote->init();
    newNote->setDefaultStyle(defaultTextStyle);
    newNote->setNoteStyle(GraphicsTextItem::NoteStyle(lastStyle->get<int>()), false);
    const QString family = lastFontFamily->get<QString>();
    if (!family.isEmpty()) {
        // A copy of the start font with only the family replaced, so its other properties stay.
        // With no family remembered, the font is left as the default style set it.
        QFont font = startFont;
        font.setFamilies({family});
        newNote->setSelectedTextFont(font);
    }
    newNote->setSelectedTextColor(lastTextColor->get<QColor>());
    newNote->setBackgroundColor(lastBackgroundColor->get<QColor>());
    // Must stay last: the formatting above is how the note starts, not an edit, and the first undo
    // would otherwise begin to take it back.
    newNote->clearUndo();
}

void NoteEditingToolbar::toggleAutoSize(bool checked)
{
    if (syncingAutoSize || !note)
        return;
    // Switching automatic size off freezes the note at its present size.
    const QSizeF target = checked ? QSizeF(-1, -1) : note->minSize();
    // Size and transform are read before the change because they are the state the undo item
    // returns to.
    const QSizeF before = note->getFixedSize();
    const QTransform transformBefore = note->transform();
    note->setFixedSize(target);
    // Read back: the note may have widened the size to its text.
    note->document()->appendUndoItem(
        new NoteSizeUndoItem(note, before, note->getFixedSize(), transformBefore, note->transform()));
}

// Pairs with endNoteResize(): the values saved here become the "before" side of its undo item, so
// this has to run before the size first changes.
void NoteEditingToolbar::beginNoteResize()
{
    if (!note)
        return;
    sizeBeforeResize = note->getFixedSize();
    transformBeforeResize = note->transform();
}

// Appends one item that spans the whole resize, from the values saved by beginNoteResize() to the
// present ones.
void NoteEditingToolbar::endNoteResize()
{
    if (!note)
        return;
    // A step also when nothing changed: the user did resize.
    note->document()->appendUndoItem(new NoteSizeUndoItem(note, sizeBeforeResize, note->getFixedSize(),
                                                          transformBeforeResize, note->transform()));
}

// Expects a note; both callers have tested for it. The text and highlight colours go to the
// selected text, the background to the note as a whole.
void NoteEditingToolbar::applyColor(const QColor& color, ColorType type)
{
    switch (type) {
    case TextColor:
        note->setSelectedTextColor(color);
        break;
    case HighlightColor:
        note->setSelectedHighlightColor(color);
        break;
    case BackgroundColor:
        note->setBackgroundColor(color);
        break;
    }
}

void NoteEditingToolbar::updateColor(const QColor& color, ColorType type)
{
    if (!note)
        return;
    // The flag tells the handlers connected in show() that the change is a preview: its undo steps
    // are counted, and the count is not dropped as it is for typing.
    applyingColor = true;
    applyColor(color, type);
    applyingColor = false;
}

// Must run with applyingColor set. Otherwise the first undo would look like a foreign edit, and
// the contentsChanged handler would set the count to 0: with three previews the loop would stop
// after one pass and leave two of them in the history.
void NoteEditingToolbar::undoPreviewSteps()
{
    for (int i = 0; i < previewUndoSteps; ++i)
        note->document()->undo();
}

void NoteEditingToolbar::commitColor(const QColor& color, const QColor&, ColorType type)
{
    if (!note)
        return;
    // The background gets its undo step as an item of its own, also when no preview steps were
    // counted. The text and highlight colours below get theirs from the document when they are
    // applied.
    if (type == BackgroundColor) {
        applyingColor = true;
        undoPreviewSteps();
        note->setBackgroundColor(color);
        // The committed list still holds the background from before the
        // choice: the base updates it after this returns.
        note->document()->appendUndoItem(new NoteBackgroundUndoItem(note, committedColors.value(BackgroundColor), color));
        previewUndoSteps = 0;
        applyingColor = false;
        return;
    }
    // However many colours were previewed, the history keeps one step.
    if (previewUndoSteps == 0)
        return;
    // If red, green and blue were previewed in three steps, all three are undone and blue is
    // applied once, so a single undo returns to the colour from before the choice.
    applyingColor = true;
    undoPreviewSteps();
    applyColor(color, type);
    // Applying the colour has just added a step that was counted as well, since applyingColor is
    // set. If the count stayed, the next commit would undo this one.
    previewUndoSteps = 0;
    applyingColor = false;
}

// ---------------------------------------------------------------- links

void NoteEditingToolbar::triggerLinkAction(bool checked)
{
    // The link button opens the popup below.
    ensureContent();
    // The mark shows whether the cursor is in a link, not a toggled state.
    linkAction->setChecked(!checked);
    // Needs the toolbar's content to be built, which the call above takes care of.
    if (!linkPopup)
        return;
    // With the popup open, the trigger works as a close: moving the focus to the parent takes it
    // from the popup.
    if (linkPopup->isVisible()) {
        focusParent();
    } else {
        // The editor starts with the target of the link at the cursor. Without one, selected text
        // is offered if it is a URL; selecting an ordinary word leaves the editor empty.
        QString text = currentLinkHref;
        if (text.isEmpty() && note) {
            const QString selected = note->selectedText();
            if (isUrl(selected))
                text = selected;
        }
        linkEdit->setText(text);
        linkEdit->selectAll();
        linkRemoveButton->setVisible(!currentLinkHref.isEmpty());
    }
    // A press on the link button opens and closes the popup by itself.
    if (linkAction->getTriggerSource() != Action::Other && linkButton)
        linkButton->popup();
}

void NoteEditingToolbar::applyLink()
{
    if (!note || !linkEdit)
        return;
    const QString target = linkEdit->text();
    // An empty field changes nothing in the note but still closes the popup; taking a link off is
    // the work of removeLink().
    if (!target.isEmpty())
        note->setSelectedLink(target, linkColor);
    if (linkPopup)
        linkPopup->close();
    focusParent();
}

// Uses the same note call as applyLink(), but passes neither a target nor a colour.
void NoteEditingToolbar::removeLink()
{
    if (!note || !linkEdit)
        return;
    linkEdit->clear();
    note->setSelectedLink(QString(), QColor());
    if (linkPopup)
        linkPopup->close();
    focusParent();
}

void NoteEditingToolbar::browseLink()
{
    const QList<QString> paths = platformHandler.browse(QFileDialog::ExistingFile, tr("Select file to link"),
                                                        QFileDialog::AcceptOpen, {});
    // A cancelled dialog leaves the path field as it was.
    if (paths.isEmpty())
        return;
    QString path = paths.first();
    // Inside the scene's folder a link stays valid when the folder moves
    // with its scene; anywhere else only the absolute path does.
    if (!currentScenePath.isEmpty()) {
        const QString relative = QDir(currentScenePath).relativeFilePath(path);
        // With the scene in /work/plan, the file /work/plan/img/a.png becomes img/a.png.
        // /work/other/a.png would become ../other/a.png, which leads out of the folder, so its
        // absolute path is kept.
        if (!relative.contains(QStringLiteral("..")))
            path = relative;
    }
    // The file dialog took the focus, which closed the popup.
    if (linkButton && linkPopup && !linkPopup->isVisible())
        linkButton->popup();
    // Only fills the field; the note changes when the user applies the link.
    linkEdit->setText(path);
}

// Handles Return, keypad Enter and Escape in the path field and leaves other events to the base
// class.
bool NoteEditingToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == linkEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        bool handled = true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Clicks the button instead of calling applyLink(), so the key and the mouse take the
            // same path.
            linkApplyButton->click();
        } else if (key == Qt::Key_Escape) {
            if (linkPopup)
                linkPopup->close();
            focusParent();
        } else {
            handled = false;
        }
        // The base class sees the key even when it was handled above, and its answer can only add
        // to the result, never undo it.
        const bool filtered = NoteToolbar::eventFilter(watched, event);
        // Kept from the widgets around the editor: passed up to the window,
        // Escape would also end the note's editing.
        return handled || filtered;
    }
    return NoteToolbar::eventFilter(watched, event);
}
