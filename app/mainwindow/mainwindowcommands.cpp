// The commands scripts run with the option "command"; the same table feeds
// the command help.

#include "mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/saveload/saveloadhandler.h"

#include <QStringList>

// Fills the executor's command table with the scene commands a script can run: each entry pairs
// declared arguments with a handler that reads them by position, and the ones that start
// background work also name the loaders to wait for. The loader pointers are copied into the
// entries here, so the executor, the loaders and the exporter must exist before this runs. The
// handlers capture this window and must not be called once it is gone. A handler given the wrong
// number of values returns without doing anything or reporting an error.
void MainWindow::registerCommandLineCommands()
{
    using Command = CommandLineExecutor::Command;
    using Arg = CommandLineExecutor::CommandArg;
    // The default travels as a QVariant, so a list, number, flag or string fits the same field.
    // Its type should match the conversion the handler applies to that position.
    auto arg = [](const QVariant& value, const QString& name, bool optional, const QString& description) {
        Arg a;
        a.defaultValue = value;
        a.name = name;
        a.description = description;
        a.optional = optional ? 1 : 0;
        return a;
    };

    Command load;
    load.description = QStringLiteral("Loads given files. Additionally, If the files are images, you can provide x and "
                                      "y coordinates for where to place the loaded images.");
    // The order here is the contract with the handler below: position 0 is the path list, 1 is X
    // and 2 is Y. Inserting an argument means shifting those indexes and the size check.
    load.args = {arg(QStringList{QString()}, QStringLiteral("Paths"), false, QStringLiteral("Files to load.")),
                 arg(0, QStringLiteral("X"), true, QStringLiteral("X-coordinate of the center of the loaded images")),
                 arg(0, QStringLiteral("Y"), true, QStringLiteral("Y-coordinate of the center of the loaded images"))};
    load.loaders = {imageLoader, saveFileLoader};
    load.function = [this](QList<QVariant> values) {
        // Optional arguments count too: a list holding only the paths is dropped here, so defaults
        // must already be filled in.
        if (values.size() != 3)
            return;
        const QList<QString> paths = values.at(0).toStringList();
        const float x = values.at(1).toFloat();
        const float y = values.at(2).toFloat();
        // The loader, paths and coordinates are captured by value, so the job stays valid even if
        // it runs after this handler has returned.
        scheduleLoad(imageLoader, [loader = imageLoader, paths, x, y] { loader->load(paths, x, y, nullptr); });
    };
    // What a failed load named is not overwritten by a later save of the run.
    load.failed = [this](QList<QVariant> values) {
        if (!values.isEmpty())
            saveLoadHandler->keepUnread(values.at(0).toStringList());
    };
    commandLineExecutor->registerCommand(QStringLiteral("load"), load);
    // A scene file among the paths reaches the save/load controller through
    // the loader's mrbFileFound (connected by the set-up); its load is the
    // scene-file loader's job that the command waits for second.

    Command save;
    save.description = QStringLiteral("Saves the current scene.");
    save.args = {arg(QString(), QStringLiteral("Path"), false, QStringLiteral("Output file path."))};
    // A save first renders its thumbnail on the exporter and only then
    // hands the scene to the scene-file loader: waiting for the save's job
    // alone, the start window could run out during the render, and a
    // following "exit" would end the program before the file is written.
    save.loaders = {imageExporter, saveFileLoader};
    save.function = [this](QList<QVariant> values) {
        if (values.size() != 1)
            return;
        saveLoadHandler->save(values.at(0).toString());
    };
    // Unlike at(0), value(0) accepts an empty list: it yields an invalid QVariant, which becomes
    // an empty string. The lambda captures nothing, so both save and exportScene can use it.
    const auto firstValue = [](const QList<QVariant>& values) { return values.value(0).toString(); };
    save.target = firstValue;
    commandLineExecutor->registerCommand(QStringLiteral("save"), save);

    Command exportScene;
    exportScene.description = QStringLiteral("Exports the current scene.");
    exportScene.args = {
        arg(QString(), QStringLiteral("Path"), false, QStringLiteral("Output file path.")),
        arg(-1, QStringLiteral("Width"), true,
            QStringLiteral("Width of the output image (1-20000). If set to -1 it will try to use the width of the scene.")),
        arg(-1, QStringLiteral("Height"), true,
            QStringLiteral("Height of the output image (1-20000). If set to -1 it will try to use the height of the "
                           "scene.")),
        arg(true, QStringLiteral("Canvas background"), true, QStringLiteral("Include canvas background.")),
        arg(true, QStringLiteral("Image borders"), true, QStringLiteral("Include image borders.")),
        arg(true, QStringLiteral("Include children"), true, QStringLiteral("Include child items."))};
    // The render, then the writing of the file.
    exportScene.loaders = {imageExporter, imageExporter};
    exportScene.function = [this](QList<QVariant> values) {
        if (values.size() < 6)
            return;
        // Starts with no flag set and adds one for each true value. With the declared defaults
        // (true, true, true) the three flags are set; with false at position 3 only the canvas
        // background is left out.
        ImageExporter::GraphicsItemsRenderOptions options;
        if (values.at(4).toBool())
            options |= ImageExporter::ImageBorders;
        if (values.at(3).toBool())
            options |= ImageExporter::CanvasBackground;
        if (values.at(5).toBool())
            options |= ImageExporter::IncludeChildren;
        // Width and height are passed on unchecked, including the -1 that stands for the scene's
        // own size.
        imageExporter->exportScene(values.at(0).toString(), values.at(1).toInt(), values.at(2).toInt(), options, {});
    };
    exportScene.target = firstValue;
    commandLineExecutor->registerCommand(QStringLiteral("exportScene"), exportScene);

    Command exportImages;
    exportImages.description = QStringLiteral("Exports all images in the current scene to individual png files.");
    exportImages.args = {
        arg(QString(), QStringLiteral("Output directory"), false,
            QStringLiteral("The directory must exist for the export to succeed.")),
        arg(true, QStringLiteral("Export cropping"), true,
            QStringLiteral("If this is set to false the images will be exported unmodified.")),
        arg(QString(), QStringLiteral("Name override"), true,
            QStringLiteral("If this is provided all exported images will be named according to this string. %0 = "
                           "Original name, %1 = Sequence number, %2 = Sequence number with leading zeroes, and %3 = "
                           "Scene name. An empty template will result in the original name."))};
    exportImages.loaders = {imageExporter};
    exportImages.function = [this](QList<QVariant> values) {
        if (values.size() < 3)
            return;
        // The scene name is read when the command runs, not when it is registered, so a load or
        // save earlier in the script can affect it.
        imageExporter->exportAllImages(values.at(0).toString(), values.at(1).toBool(), values.at(2).toString(),
                                       sceneName);
    };
    commandLineExecutor->registerCommand(QStringLiteral("exportImages"), exportImages);

    Command exit;
    exit.description = QStringLiteral("Closes the application.");
    exit.args = {arg(0, QStringLiteral("Exit code"), true, QString())};
    exit.function = [this](QList<QVariant> values) {
        if (values.size() != 1)
            return;
        // The executor turns the requested code into the one the run ends with. hardExit then
        // clears the scene without asking and changes a 0 to 1 if the settings cannot be written;
        // a 3 stays 3.
        hardExit(commandLineExecutor->exitCode(values.at(0).toInt()));
    };
    commandLineExecutor->registerCommand(QStringLiteral("exit"), exit);

    // This local hides the member function clearScene() for the rest of the method.
    Command clearScene;
    clearScene.description = QStringLiteral("Clears the current scene.");
    clearScene.function = [this](QList<QVariant> values) {
        // No arguments are declared, so a call that brings any value is ignored.
        if (!values.isEmpty())
            return;
        // The member clearScene() would ask about unsaved changes, which a script cannot answer.
        // This call drops them at once, and the undo history with them.
        forceClear();
    };
    commandLineExecutor->registerCommand(QStringLiteral("clearScene"), clearScene);
}
