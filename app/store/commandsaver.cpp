/*
 * Maps the class name of a command to a writer and runs the writers inside store transactions. The
 * constructor fills the table and then listens to commandsExecuted; saveCommand() writes a
 * reported step, adds the saved flag and commits, or reverts on a writer's error.
 * rememberFailure() keeps the failed step, which retry() hands to saveCommand() again.
 * saveInProgress() takes its own path: it writes rows directly, without the table, and leaves the
 * remembered step alone.
 */
#include "app/store/commandsaver.h"

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/store/addcommandwriter.h"
#include "app/store/deletecommandwriter.h"
#include "app/store/orderchangecommandwriter.h"
#include "app/store/propertycommandwriter.h"
#include "app/store/sceneserializer.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/unsavedchangesinterface.h"
#include "framework/core/ovassert.h"

#include <QDebug>

namespace {

// Turns a value into its string form by way of QVariant, so T must be a type that QVariant can
// hold.
template<typename T>
QVariant text(const T& value)
{
    return qvariantToString(QVariant::fromValue(value));
}

QVariant transformText(GraphicsItem* item)
{
    return text(item->transform());
}

// The accessors of the item class a command acts on; an item of another
// class gives no values, which the store reports as a mismatch.
template<typename T>
PropertyCommandWriter::ValueFunction valuesOf(std::function<QList<QVariant>(T*)> read)
{
    return [read](GraphicsItem* item) {
        T* typed = qobject_cast<T*>(item);
        return typed ? read(typed) : QList<QVariant>();
    };
}

// The order must match cropColumns in the constructor, as values are paired with columns by
// position.
QList<QVariant> cropValues(GraphicsImageItem* item)
{
    return {transformText(item), text(item->getImageTransform()), text(item->getImageBounds())};
}

// Leaves out the item's own transform, so a pan does not write that column; the order is that of
// cropPanColumns.
QList<QVariant> cropPanValues(GraphicsImageItem* item)
{
    return {text(item->getImageTransform()), text(item->getImageBounds())};
}

} // namespace

CommandSaver::CommandSaver(CommandHandler& commandHandler, SceneSerializer& serializer,
                           UnsavedChangesInterface& saveState, QObject* parent)
    : QObject(parent)
    , commandHandler(commandHandler)
    , serializer(serializer)
    , saveState(saveState)
{
    const auto add = [this](const char* name, CommandWriter* writer) {
        // The table takes ownership at once. A second entry under the same name would replace and
        // delete the first writer.
        commandWriters[QString::fromUtf8(name)] = std::unique_ptr<CommandWriter>(writer);
    };
    // Captures add by reference, which works because neither lambda is kept past the constructor.
    // this->serializer names the member, as the parameter of the same name is not captured.
    const auto property = [this, &add](const char* name, QList<QString> columns,
                                       PropertyCommandWriter::ValueFunction values) {
        add(name, new PropertyCommandWriter(this->serializer, std::move(columns), std::move(values)));
    };
    const QList<QString> cropColumns{QStringLiteral("transform"), QStringLiteral("image_transform"),
                                     QStringLiteral("image_bounds")};
    const QList<QString> cropPanColumns{QStringLiteral("image_transform"), QStringLiteral("image_bounds")};
    const QList<QString> transformColumn{QStringLiteral("transform")};
    const auto transformValues = [](GraphicsItem* item) { return QList<QVariant>{transformText(item)}; };
    const auto opacityValues = [](GraphicsItem* item) { return QList<QVariant>{item->getItemOpacity()}; };

    // The names must equal what metaObject()->className() returns, since saveCommand() looks them
    // up by that string. A renamed command class, or a new one without an entry, shows up there at
    // run time and not at build time.
    add("AddCommand", new AddCommandWriter(serializer));
    property("CommentCommand", {QStringLiteral("comment")},
             [](GraphicsItem* item) { return QList<QVariant>{item->getComment()}; });
    property("CropCommand", cropColumns, valuesOf<GraphicsImageItem>(cropValues));
    property("GizmoCropCommand", cropColumns, valuesOf<GraphicsImageItem>(cropValues));
    property("CropPanCommand", cropPanColumns, valuesOf<GraphicsImageItem>(cropPanValues));
    // Zooming scales the item under its crop, so its transform is written
    // too; without it a restored scene would show the crop elsewhere.
    property("CropZoomCommand", cropColumns, valuesOf<GraphicsImageItem>(cropValues));
    add("DeleteCommand", new DeleteCommandWriter(serializer));
    property("DrawCommand", {QStringLiteral("strokes")}, valuesOf<GraphicsDrawItem>([](GraphicsDrawItem* item) {
                 return QList<QVariant>{text(item->getStrokes())};
             }));
    property("DepthChangeCommand", {QStringLiteral("z")},
             [](GraphicsItem* item) { return QList<QVariant>{item->zValue()}; });
    add("OrderChangeCommand",
        new OrderChangeCommandWriter(serializer,
                                     {QStringLiteral("parent"), QStringLiteral("sort_order"),
                                      QStringLiteral("transform")},
                                     [](GraphicsItem* item) {
                                         const GraphicsItem* parent = item->parentItem();
                                         // An item without a parent stores InvalidId, so moving it
                                         // out of a group overwrites the old parent's id.
                                         return QList<QVariant>{parent ? parent->getId() : GraphicsItem::InvalidId,
                                                                text(item->orderValue()), transformText(item)};
                                     }));
    property("FilterCommand", {QStringLiteral("flags")}, valuesOf<GraphicsImageItem>([](GraphicsImageItem* item) {
                 return QList<QVariant>{int(item->getRenderFlags().toInt())};
             }));
    property("LockCommand", {QStringLiteral("locked")},
             [](GraphicsItem* item) { return QList<QVariant>{item->getLocked()}; });
    property("OpacityCommand", {QStringLiteral("opacity")}, opacityValues);
    property("OpacityDiscreteCommand", {QStringLiteral("opacity")}, opacityValues);
    property("NameCommand", {QStringLiteral("name")},
             [](GraphicsItem* item) { return QList<QVariant>{item->getName()}; });
    property("RelinkCommand", {QStringLiteral("image")}, valuesOf<GraphicsImageItem>([](GraphicsImageItem* item) {
                 return QList<QVariant>{item->getImage().getResourceId()};
             }));
    property("ResetCropCommand", cropColumns, valuesOf<GraphicsImageItem>(cropValues));
    property("TextChangeCommand",
             {QStringLiteral("transform"), QStringLiteral("text"), QStringLiteral("background_color"),
              QStringLiteral("style"), QStringLiteral("fixed_size")},
             valuesOf<GraphicsTextItem>([](GraphicsTextItem* item) {
                 // Five values for the five columns above, in the same order; one added here needs
                 // its column there too.
                 return QList<QVariant>{transformText(item), item->text(), text(item->getBackgroundColor()),
                                        int(item->getNoteStyle()), text(item->getFixedSize())};
             }));
    property("TextHtmlChangeCommand", {QStringLiteral("text")},
             valuesOf<GraphicsTextItem>([](GraphicsTextItem* item) { return QList<QVariant>{item->text()}; }));
    property("TextBackgroundColorChangeCommand", {QStringLiteral("background_color")},
             valuesOf<GraphicsTextItem>(
                 [](GraphicsTextItem* item) { return QList<QVariant>{text(item->getBackgroundColor())}; }));
    property("TextStyleChangeCommand", {QStringLiteral("style")},
             valuesOf<GraphicsTextItem>([](GraphicsTextItem* item) { return QList<QVariant>{int(item->getNoteStyle())}; }));
    property("TransformCommand", transformColumn, transformValues);
    property("AlignCommand", transformColumn, transformValues);
    property("GroupColorCommand", {QStringLiteral("background_color")},
             valuesOf<GraphicsGroupItem>(
                 [](GraphicsGroupItem* item) { return QList<QVariant>{text(item->getBackgroundColor())}; }));
    property("GroupLockModeCommand", {QStringLiteral("lock_mode")},
             valuesOf<GraphicsGroupItem>(
                 [](GraphicsGroupItem* item) { return QList<QVariant>{int(item->getLockMode())}; }));

    // Connected last, when the table is complete, since saveCommand() treats a missing entry as a
    // programming error.
    connect(&commandHandler, &CommandHandler::commandsExecuted, this, &CommandSaver::saveCommand);
}

// Defined here, where CommandWriter is a complete type: unique_ptr needs that to delete the
// writers, and the header only declares the class.
CommandSaver::~CommandSaver() = default;

void CommandSaver::saveCommand(QList<BaseCommand*> commands, CommandHandler::ExecuteType type)
{
    // One transaction spans all commands of the step. With three commands and an error in the
    // third, the rows of the first two are reverted as well.
    Result<EmptyResultType> result = serializer.transaction();
    if (result.isError()) {
        rememberFailure(commands, type, result.error());
        return;
    }

    for (BaseCommand* command : std::as_const(commands)) {
        auto* itemCommand = qobject_cast<ItemBaseCommand*>(command);
        // The name comes from the run-time class, so a subclass with its own Q_OBJECT is looked up
        // under its own name and does not inherit the writer of its base.
        const QString className = command ? QString::fromUtf8(command->metaObject()->className()) : QString();
        if (!itemCommand) {
            ::ovassert::fail("saveCommand", "itemCommand",
                             QStringLiteral("The command writer only supports writing item commands, not '%0'")
                                 .arg(className));
            // Unlike after a failed write, the step is not remembered: a retry would meet the same
            // command and stop at the same place.
            serializer.revert();
            return;
        }
        const auto writerIt = commandWriters.find(className);
        if (writerIt == commandWriters.end()) {
            ::ovassert::fail("saveCommand", "writerIt != commandWriters.end()",
                             QStringLiteral("No database writer function was found for command type '%0'")
                                 .arg(className));
            serializer.revert();
            return;
        }
        CommandWriter& writer = *writerIt->second;
        // firstExecute() forwards to executed() unless a writer overrides it, which lets a writer
        // treat the first run differently from a redo.
        switch (type) {
        case CommandHandler::Execute:
            result = writer.firstExecute(itemCommand);
            break;
        case CommandHandler::Redo:
            result = writer.executed(itemCommand);
            break;
        // Whatever is neither Execute nor Redo is written as an undo, so a new ExecuteType would
        // need its own case.
        default:
            result = writer.undone(itemCommand);
            break;
        }
        if (result.isError()) {
            // Reverted before the report, since a slot connected directly to saveFailed may call
            // retry(), which opens a transaction of its own.
            serializer.revert();
            rememberFailure(commands, type, result.error());
            return;
        }
    }

    // The flag joins the rows in the same transaction: the file never says
    // "saved" for rows it does not hold.
    result = serializer.markSaved(!saveState.hasUnsavedChanges());
    if (result.isError()) {
        serializer.revert();
        rememberFailure(commands, type, result.error());
        return;
    }
    result = serializer.commit();
    if (result.isError())
        rememberFailure(commands, type, result.error());
}

bool CommandSaver::saveInProgress(ItemBaseCommand* edit)
{
    if (!edit)
        return false;
    Result<EmptyResultType> result = serializer.transaction();
    if (!result.isError()) {
        // Only the items the edit itself lists are written, without a walk through their children,
        // and the first error ends the loop.
        for (GraphicsItem* item : edit->getItems()) {
            result = serializer.updateItem(item);
            if (result.isError())
                break;
        }
        if (!result.isError())
            result = serializer.markSaved(!saveState.hasUnsavedChanges());
        if (result.isError())
            serializer.revert();
        else
            result = serializer.commit();
    }
    // By now the result covers the commit too, so the merge is asked for only once the rows are in
    // the store.
    if (!result.isError())
        serializer.flushSoon();
    if (result.isError()) {
        qWarning().noquote() << QStringLiteral("An edit in progress could not be written to the store: ")
                                    + result.error().errorString();
        return false;
    }
    return true;
}

void CommandSaver::retry()
{
    // The separate list is needed: saveCommand() may fail again and reach rememberFailure(), which
    // clears failedCommands while the list passed in is still in use.
    QList<BaseCommand*> commands;
    commands.reserve(failedCommands.size());
    bool allAlive = true;
    for (const QPointer<BaseCommand>& command : std::as_const(failedCommands)) {
        if (!command)
            allAlive = false;
        commands.append(command.data());
    }
    // A deleted command means the history has moved on past it anyway.
    const bool unchanged = !commands.isEmpty() && allAlive && commandHandler.cursorId() == commands.back()->getUuid();
    // The order of the tests above matters: back() needs a filled list, and the pointer it gives
    // is used only after allAlive has ruled out null.
    if (!unchanged) {
        ::ovassert::fail("retry", "!failedCommands.isEmpty() && commandHandler.cursorId() == failedCommands.back()->uuid()",
                         QStringLiteral("Retrying failed save of command data but the command history has changed "
                                        "since the failure."));
        return;
    }
    saveCommand(commands, failedExecuteType);
}

void CommandSaver::rememberFailure(const QList<BaseCommand*>& commands, CommandHandler::ExecuteType type,
                                   const Error& error)
{
    // Only the latest failure is kept; an earlier failed step is dropped here.
    failedCommands.clear();
    for (BaseCommand* command : commands)
        failedCommands.append(QPointer<BaseCommand>(command));
    failedExecuteType = type;
    // Emitted last, so a directly connected slot already sees the new step in hasFailedCommands()
    // and retry().
    emit saveFailed(error);
}
