#pragma once

#include "app/commands/itembasecommand.h"
#include "app/commands/itemcommandutils.h"
#include "app/scene/graphicstextitem.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

// One property of several notes, changed by the caller: the values from
// before are recorded at construction, those after at the first execute;
// undo and redo replay them.
template<typename T>
class TextPropertyChangeCommand : public ItemBaseCommand
{
public:
    using Getter = std::function<T(GraphicsTextItem*)>;
    using Setter = std::function<void(GraphicsTextItem*, T)>;

    TextPropertyChangeCommand(QList<GraphicsTextItem*> notes, Getter getter, Setter setter)
        : ItemBaseCommand(asGraphicsItems(notes))
        , getter(std::move(getter))
        , setter(std::move(setter))
        , textItems(std::move(notes))
    {
        for (GraphicsTextItem* note : std::as_const(textItems))
            previousValues.append(this->getter(note));
    }

    void execute() override
    {
        if (newValues.isEmpty()) {
            for (GraphicsTextItem* note : std::as_const(textItems))
                newValues.append(getter(note));
        } else {
            apply(newValues);
        }
        BaseCommand::execute();
    }

    void undo() override
    {
        apply(previousValues);
        BaseCommand::undo();
    }

    bool hasChanged() const override
    {
        for (qsizetype i = 0; i < textItems.size(); ++i) {
            if (!(previousValues.value(i, T()) == newValues.value(i, T())))
                return true;
        }
        return false;
    }

private:
    void apply(const QList<T>& values)
    {
        for (qsizetype i = 0; i < textItems.size(); ++i)
            setter(textItems.at(i), values.value(i, T()));
    }

    Getter getter;
    Setter setter;
    QList<GraphicsTextItem*> textItems;
    QList<T> previousValues;
    QList<T> newValues;
};

// The notes' HTML (also their text colours, which live in it).
class TextHtmlChangeCommand : public TextPropertyChangeCommand<QString>
{
    Q_OBJECT

public:
    explicit TextHtmlChangeCommand(QList<GraphicsTextItem*> notes);
};

class TextBackgroundColorChangeCommand : public TextPropertyChangeCommand<QColor>
{
    Q_OBJECT

public:
    explicit TextBackgroundColorChangeCommand(QList<GraphicsTextItem*> notes);
};

// Kept out of the notes' own typing history.
class TextStyleChangeCommand : public TextPropertyChangeCommand<GraphicsTextItem::NoteStyle>
{
    Q_OBJECT

public:
    explicit TextStyleChangeCommand(QList<GraphicsTextItem*> notes);
};
