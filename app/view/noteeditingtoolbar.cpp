/*
 * Tracks the note being edited and, while the toolbar is shown, steers keyboard and mouse input
 * between that note and the application's actions. show installs a shortcut filter through the
 * ActionHandler, if there is one, and hide removes it under the same key, this. The mouse filter
 * reads the note member on each call, so it follows whichever note was shown last.
 */
#include "noteeditingtoolbar.h"

#include "app/scene/graphicstextitem.h"
#include "app/view/graphicsview.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/actions/keyutils.h"

NoteEditingToolbar::NoteEditingToolbar(QWidget* parent, GraphicsView* view, OverlayLayoutProvider* layoutProvider,
                                       ActionState* editingText, ConflictingBindingsActionState* editingTextConflict,
                                       PlatformHandler& platformHandler, CommandHandler& commandHandler)
    : NoteToolbar(parent, layoutProvider, commandHandler)
    , view(view)
    , editingText(editingText)
    , editingTextConflict(editingTextConflict)
    , platformHandler(platformHandler)
    , commandHandler(commandHandler)
{
}

void NoteEditingToolbar::show(GraphicsTextItem* editedNote)
{
    note = editedNote;
    // What is typed goes to the note, not to the canvas's keys (Space,
    // Delete, letters); the standard editing keys stay with the actions.
    if (ActionHandler* actions = ActionHandler::instance) {
        ActionHandler::ShortcutFilter filter;
        filter.keyFilter = [](Qt::KeyboardModifiers modifiers, Qt::Key key) {
            const QKeyCombination combination(modifiers, key);
            // Checked first, so a combination that also counts as a text edit shortcut still gets
            // BlockInput; keys that match neither test continue as usual.
            for (QKeySequence::StandardKey standard : {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
                                                       QKeySequence::Redo, QKeySequence::Undo,
                                                       QKeySequence::SelectAll}) {
                if (KeyUtils::matches(combination, standard))
                    return ActionHandler::BlockInput;
            }
            return KeyUtils::isTextEditShortcut(modifiers, key) ? ActionHandler::BlockActions
                                                                 : ActionHandler::Continue;
        };
        filter.mouseFilter = [this](Qt::KeyboardModifiers, Qt::MouseButtons buttons, QPointF, QPointF globalPos) {
            // Input is kept from the actions only with the left button alone, with the gizmo not
            // hovered and with the edited note under the pointer; left and right held together
            // compare unequal and continue.
            if (!note || buttons != Qt::LeftButton || !view || !view->gizmoHoverState()->compare(false))
                return ActionHandler::Continue;
            const QPoint point = view->mapFromGlobal(globalPos.toPoint());
            return view->getPickableItemAt(point, nullptr) == note ? ActionHandler::BlockActions
                                                                  : ActionHandler::Continue;
        };
        actions->setShortcutFilter(this, view, filter);
    }
    QWidget::show();
    updatePosition();
}

void NoteEditingToolbar::hide()
{
    if (ActionHandler* actions = ActionHandler::instance)
        actions->removeShortcutFilter(this);
    note = nullptr;
    QWidget::hide();
}

// The parameter hides the member of the same name, so the note set up here need not be the one
// being edited; null is ignored.
void NoteEditingToolbar::initNote(GraphicsTextItem* note, NoteInitOption) const
{
    // The remembered style and font come with the toolbar's style controls;
    // until then every note starts from its own defaults.
    if (note)
        note->init();
}

void NoteEditingToolbar::beginNoteResize()
{
}

void NoteEditingToolbar::endNoteResize()
{
}
