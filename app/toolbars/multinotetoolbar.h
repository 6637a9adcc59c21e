#pragma once

#include "app/scene/orderedpointerset.h"
#include "app/toolbars/notetoolbar.h"

#include <QList>

#include <functional>

class Action;
class BaseCommand;
class CommandHandler;
class GraphicsTextItem;
class QKeySequence;
class TrString;

// The toolbar over selected notes that are not being edited: it formats each
// note as a whole. Every change is one undo step: the notes are snapshot by a
// text command, changed directly, and the command is executed, which keeps
// the states before and after (and leaves no step when nothing changed).
// The controls show the format of the last held note.
class MultiNoteToolbar : public NoteToolbar
{
    Q_OBJECT

public:
    MultiNoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider, CommandHandler& commandHandler);
    ~MultiNoteToolbar() override;

    // Holds the notes (at least one) and shows the toolbar; called again
    // whenever the selection changes. A live colour still pending goes to
    // the notes held before.
    void show(const QList<GraphicsTextItem*>& notes);
    void hide();
    const QList<GraphicsTextItem*>& getNotes() const { return notes.list(); }

    // Refreshes every control from the last held note.
    void updateTextFormat();
    void enableItemCache();

signals:
    // A change of the notes' text left out notes shown only in part: it
    // would have kept only what they show.
    void editRefused();

protected:
    void updateColor(const QColor& color, ColorType type) override;
    void commitColor(const QColor& color, const QColor& effectiveColor, ColorType type) override;

private:
    template<typename Slot>
    Action* createToolbarAction(const QString& name, const TrString& displayName, const TrString& longDisplayName,
                                const QString& iconPath, const QKeySequence& sequence, Slot slot);

    // Snapshot, change every held note's whole text, execute.
    void editNotes(const std::function<void(GraphicsTextItem*)>& edit);
    void changeFontSize(const QString& text);
    void changeFontFamily(const QString& family);
    void changeNoteStyle(int style);
    void executePendingColor();
    // Commits a live colour before the notes change otherwise.
    void settleColor();
    void returnFocus();

    // A set, not a list: when thousands of held notes are deleted at once,
    // each leaves in constant time instead of a search of the list.
    OrderedPointerSet<GraphicsTextItem> notes;
    // From the first live colour of a colour choice to its commit; owned
    // until it is executed.
    BaseCommand* pendingColorCommand = nullptr;
    // A live colour of the pending choice left a note shown in part alone.
    bool colorRefused = false;
    CommandHandler& commandHandler;
};
