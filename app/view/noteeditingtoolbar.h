#pragma once

#include "app/view/notetoolbar.h"

class ActionState;
class CommandHandler;
class ConflictingBindingsActionState;
class GraphicsTextItem;
class GraphicsView;
class PlatformHandler;

// The toolbar over the note being edited. For now it only follows the note
// and keeps the scene folder that relative links start from; the text style
// controls come with note editing.
class NoteEditingToolbar : public NoteToolbar
{
    Q_OBJECT

public:
    enum NoteInitOption
    {
        DefaultsOnly = 0,
        WithLastUsedStyle = 1,
    };

    NoteEditingToolbar(QWidget* parent, GraphicsView* view, OverlayLayoutProvider* layoutProvider,
                       ActionState* editingText, ConflictingBindingsActionState* editingTextConflict,
                       PlatformHandler& platformHandler, CommandHandler& commandHandler);

    void show(GraphicsTextItem* note);
    void hide();
    GraphicsTextItem* getNote() const { return note; }
    void initNote(GraphicsTextItem* note, NoteInitOption option) const;
    void setCurrentScenePath(const QString& path) { currentScenePath = path; }
    QString getCurrentScenePath() const { return currentScenePath; }
    void beginNoteResize();
    void endNoteResize();

protected:
    // Placeholders until the colour buttons come with note editing.
    void updateColor(const QColor&, ColorType) override {}
    void commitColor(const QColor&, const QColor&, ColorType) override {}

private:
    GraphicsView* view;
    ActionState* editingText;
    ConflictingBindingsActionState* editingTextConflict;
    PlatformHandler& platformHandler;
    CommandHandler& commandHandler;
    GraphicsTextItem* note = nullptr;
    QString currentScenePath;
};
