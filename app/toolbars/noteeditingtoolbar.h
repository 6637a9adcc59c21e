#pragma once

#include "app/toolbars/notetoolbar.h"
#include "framework/actions/actionhandler.h"

#include <QSizeF>
#include <QString>
#include <QTextBlockFormat>
#include <QTransform>

#include <functional>
#include <memory>

class Action;
class ActionState;
class CommandHandler;
class ConflictingBindingsActionState;
class GraphicsTextItem;
class ToolbarCanvas;
class IconButton;
class LinkLineEdit;
class PlatformHandler;
class PopupWidget;
class QComboBox;
class QKeySequence;
class Setting;
class ToolbarButton;
class TrString;

// The toolbar over the note being edited. Its "Note" actions format the
// note's text and walk the note's own history; while a note is edited they
// win over the canvas's and the window's actions bound to the same keys.
// Every change it makes is an edit of the note's document, so that the view
// can turn the whole edit into one step when editing ends.
class NoteEditingToolbar : public NoteToolbar
{
    Q_OBJECT
    Q_PROPERTY(QString defaultTextStyle MEMBER defaultTextStyle)

public:
    enum NoteInitOption
    {
        DefaultsOnly = 0,
        WithLastUsedStyle = 1,
    };

    NoteEditingToolbar(QWidget* parent, ToolbarCanvas* view, OverlayLayoutProvider* layoutProvider,
                       ActionState* editingText, ConflictingBindingsActionState* editingTextConflict,
                       PlatformHandler& platformHandler, CommandHandler& commandHandler);
    ~NoteEditingToolbar() override;

    void show(GraphicsTextItem* note);
    void hide();
    GraphicsTextItem* getNote() const { return note; }

    // Queues one refresh of every control from the format at the cursor;
    // bursts of cursor and format signals give one refresh.
    void updateTextFormat();

    // Prepares a new note: its text control, the link style and, unless
    // only the defaults are asked for, the last-used style, font and
    // colours. The note starts with an empty history.
    void initNote(GraphicsTextItem* note, NoteInitOption option) const;
    // Around a gizmo resize of the edited note: the resize becomes one step
    // of the note's own history.
    void beginNoteResize();
    void endNoteResize();

    // The folder of the open scene file, empty for an unsaved scene; links
    // to files inside it are kept relative.
    void setCurrentScenePath(const QString& path) { currentScenePath = path; }
    QString getCurrentScenePath() const { return currentScenePath; }

    // The link editor, for the view's tests and the style sheet; null until
    // the toolbar's widgets are made.
    PopupWidget* getLinkPopup() const { return linkPopup; }
    LinkLineEdit* getLinkEdit() const { return linkEdit; }
    QString getCurrentLinkHref() const { return currentLinkHref; }
    int getPreviewUndoSteps() const { return previewUndoSteps; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void updateColor(const QColor& color, ColorType type) override;
    void commitColor(const QColor& color, const QColor& effectiveColor, ColorType type) override;

private:
    template<typename F>
    Action* createToolbarAction(const QString& name, const TrString& displayName, const TrString& longDisplayName,
                                const QString& iconPath, const QKeySequence& sequence, F slot);
    void createEditingActions();
    void createLinkAction();
    void createLinkEditor();
    void connectComboBoxes();
    void createButtonRow();
    void retranslateLinkEditor();

    // Input division while a note is edited (see show()).
    ActionHandler::ShortcutFilterResult filterKey(Qt::KeyboardModifiers modifiers, Qt::Key key) const;
    ActionHandler::ShortcutFilterResult filterMouse(Qt::MouseButtons buttons, QPointF globalPos) const;

    void applyTextFormat();
    void updateListButtons();
    void updateAlignmentButtons(const QTextBlockFormat& format);
    void stepComboBox(QComboBox* box, int step, const std::function<void(const QString&)>& apply);
    void applyFontSize(const QString& text);
    void pasteChecked(void (GraphicsTextItem::*paste)());
    void toggleAutoSize(bool checked);
    void applyColor(const QColor& color, ColorType type);
    void undoPreviewSteps();

    void triggerLinkAction(bool checked);
    void applyLink();
    void removeLink();
    void browseLink();
    void focusParent();
    void updateComboBoxToolTips();

    QString defaultTextStyle;
    ToolbarCanvas* view;
    ActionState* editingText;
    ConflictingBindingsActionState* editingTextConflict;
    PlatformHandler& platformHandler;
    Action* finishEditingAction = nullptr;
    Action* bulletListAction = nullptr;
    Action* numberedListAction = nullptr;
    Action* checkListAction = nullptr;
    Action* alignLeftAction = nullptr;
    Action* alignCenterAction = nullptr;
    Action* alignJustifyAction = nullptr;
    Action* alignRightAction = nullptr;
    Action* autoSizeAction = nullptr;
    Action* linkAction = nullptr;
    Action* increaseFontSizeAction = nullptr;
    Action* decreaseFontSizeAction = nullptr;
    Action* nextFontAction = nullptr;
    Action* previousFontAction = nullptr;
    Action* toggleStyleAction = nullptr;
    ActionState* linkState = nullptr;
    PopupWidget* linkPopup = nullptr;
    LinkLineEdit* linkEdit = nullptr;
    IconButton* linkBrowseButton = nullptr;
    IconButton* linkApplyButton = nullptr;
    IconButton* linkRemoveButton = nullptr;
    QString currentLinkHref;
    QString currentScenePath;
    GraphicsTextItem* note = nullptr;
    bool applyingColor = false;
    int previewUndoSteps = 0;
    ToolbarButton* linkButton = nullptr;
    bool updatePending = false;
    bool syncingAutoSize = false;
    QSizeF sizeBeforeResize = QSizeF(-1, -1);
    QTransform transformBeforeResize;
    std::unique_ptr<Setting> hidePasteWarning;
    // Connections from the attached note and the colour manager, dropped
    // when the toolbar leaves the note.
    QList<QMetaObject::Connection> noteConnections;
};
