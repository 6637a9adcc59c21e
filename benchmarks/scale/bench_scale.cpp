// How the cost of the common steps grows with the number of items, offscreen.
//
// For each kind of scene (one-word notes, image items sharing one picture,
// empty groups, chains of groups 1,000 deep with a picture at the bottom) and
// each size, one run in a process of its own:
//   add     the items made, stored and added to a window's scene
//   save    SaveLoadHandler::save to saveFinished
//   open    the saved file opened in a fresh window, until every item is
//           placed and the load has finished, without the time spent
//           painting frames meanwhile
//   paint   from the start of the open to the end of the first frame painted
//           with every item placed
//   select  GraphicsView::selectAll
//   move    the selection moved by the view's move action, and the frame after
//   deselect  the scene's selection cleared, and the events it queued
//   delete  everything selected again and deleted by the view, and the frame
//           after
//   memory  resident memory the opened scene added, per item
// and folders of small distinct PNGs loaded as `mirabo -c "load;folder/"`
// loads them ("load"): the window made with that command line, shown as the
// command line shows it, until every image item is placed, the command has
// ended and the window is idle.
//
// The table prints each figure with its ratio to the previous size's (for
// folders, to the first size's); linear growth shows a ratio near the size
// ratio.
//
// Usage:
//   bench_scale                      every kind and size (each a process)
//   bench_scale --max 10000          the same, sizes up to 10,000
//   bench_scale KIND COUNT           one run: notes, images, groups, nested
//                                    or folder; prints one RESULT line
//   bench_scale KIND COUNT STEP      the same run, ended after STEP (add,
//                                    save, open, paint, select, move,
//                                    deselect or delete) without tearing the
//                                    windows down, so that a profile reaches no
//                                    further and profiles of two steps differ
//                                    by the later one only; under valgrind
//                                    --tool=callgrind --instr-atstart=no only
//                                    save, select, move, deselect or delete
//                                    is counted
//
// Folders of pictures are made once and kept in /tmp/mirabo-bench-scale; all
// else goes into a temporary folder that is removed at the end.

#include "benchmarks/benchutil_measure.h"
#include "benchmarks/benchutil_window.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/loadsource.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <utility>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

const char* const PictureFolder = "/tmp/mirabo-bench-scale";
constexpr int ChainDepth = 1000;

double seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

bool waitIdle(MainWindow* window, int timeoutMs)
{
    return waitIdle(window, timeoutMs, 100);
}

// A small picture of its own colour for each index, so that every file of a
// folder is a picture of its own.
QImage smallPicture(int index, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(quint32(0xff000000u | (quint32(index) * 2654435761u >> 8))));
    image.setPixel(index % side, (index / side) % side, qRgb(index & 0xff, 0, 255));
    return image;
}

QString pictureFolder(int count)
{
    const QString folder = QStringLiteral("%1/folder-%2").arg(QString::fromLatin1(PictureFolder)).arg(count);
    // The mark of a finished folder sits beside it, not among its pictures.
    const QString mark = folder + QStringLiteral(".complete");
    if (QFileInfo::exists(mark))
        return folder;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        smallPicture(i, 8).save(QStringLiteral("%1/p%2.png").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
    QFile complete(mark);
    complete.open(QIODevice::WriteOnly);
    return folder;
}

int countItems(MainWindow* window)
{
    return int(window->getScene()->items().size());
}

QPointF gridPoint(int index, double spacing)
{
    constexpr int Columns = 200;
    return QPointF((index % Columns) * spacing, (index / Columns) * spacing);
}

// Loads the one picture that image items share; null on failure.
GraphicsImageItem* loadSharedPicture(MainWindow* window, const QString& folder)
{
    const QString path = folder + QStringLiteral("/shared.png");
    smallPicture(7, 64).save(path);
    LoadSource source;
    source.urls << QUrl::fromLocalFile(path);
    window->loadImage(source);
    if (!runUntil([&] { return countItems(window) == 1; }, 60000) || !waitIdle(window, 60000))
        return nullptr;
    return qobject_cast<GraphicsImageItem*>(window->getScene()->items().constFirst());
}

// The items of one kind, not yet in a scene; top-level items only.
QList<GraphicsItem*> makeItems(const QString& kind, int count, GraphicsImageItem* shared)
{
    QList<GraphicsItem*> items;
    if (kind == QLatin1String("notes")) {
        for (int i = 0; i < count; ++i) {
            auto* note = new GraphicsTextItem(gridPoint(i, 200));
            note->setPlainText(QStringLiteral("word"));
            items << note;
        }
    } else if (kind == QLatin1String("images")) {
        for (int i = 1; i < count; ++i) {
            auto* image = new GraphicsImageItem();
            image->setImage(shared->getImage());
            image->setPos(gridPoint(i, 100));
            items << image;
        }
    } else if (kind == QLatin1String("groups")) {
        for (int i = 0; i < count; ++i) {
            auto* group = new GraphicsGroupItem();
            group->setPos(gridPoint(i, 100));
            items << group;
        }
    } else if (kind == QLatin1String("nested")) {
        for (int chain = 0; chain < count / ChainDepth; ++chain) {
            QList<GraphicsItem*> links;
            for (int depth = 0; depth < ChainDepth; ++depth) {
                auto* group = new GraphicsGroupItem();
                if (depth == 0)
                    group->setPos(gridPoint(chain, 200));
                links << group;
            }
            auto* image = new GraphicsImageItem();
            image->setImage(shared->getImage());
            links << image;
            items << links;
        }
    }
    return items;
}

// Puts the chains together after storing (parents are stored before their
// children, so the list order is kept), and fits the groups bottom up.
void linkChains(const QList<GraphicsItem*>& stored)
{
    for (int i = 0; i + 1 < stored.size(); ++i) {
        if ((i + 1) % (ChainDepth + 1) != 0)
            stored.at(i + 1)->setParentItem(stored.at(i));
    }
    for (int i = int(stored.size()) - 1; i >= 0; --i) {
        if (auto* group = qobject_cast<GraphicsGroupItem*>(stored.at(i)))
            group->updateBounds();
    }
}

struct Figures
{
    double add = -1, save = -1, open = -1, paint = -1, select = -1, move = -1, deselect = -1, remove = -1, load = -1;
    double memoryPerItem = -1;
};

// The figures measured so far, as one RESULT line.
void printFigures(const QString& kind, int count, const Figures& figures)
{
    std::printf("RESULT %s %d add %.4f save %.4f", qPrintable(kind), count, figures.add, figures.save);
    const std::pair<const char*, double> later[] = {
        {"open", figures.open},         {"paint", figures.paint}, {"select", figures.select},
        {"move", figures.move},         {"deselect", figures.deselect}, {"delete", figures.remove},
        {"memory", figures.memoryPerItem},
    };
    for (const auto& [name, value] : later) {
        if (value >= 0)
            std::printf(" %s %.4f", name, value);
    }
    std::printf("\n");
}

// Counts instructions under callgrind for the step a run ends after; a
// no-op elsewhere.
void profileStep(const QString& lastStep, const char* step, bool on)
{
    if (lastStep != QLatin1String(step))
        return;
    if (on) {
        CALLGRIND_START_INSTRUMENTATION;
    } else {
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

// Ends a run cut short at once, with its temporary folder removed: tearing
// down a window of 100,000 items would otherwise fill the end of the profile.
[[noreturn]] void endNow(const QString& folder, int code)
{
    QDir(folder).removeRecursively();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// lastStep names the step after which the run ends; empty runs every step.
int runScene(const QString& kind, int count, const QString& folder, const QString& lastStep)
{
    Figures figures;
    // Ends the run here, when it is the step asked for.
    const auto endsAfter = [&](const char* step, bool succeeded = true) {
        if (lastStep != QLatin1String(step))
            return;
        printFigures(kind, count, figures);
        endNow(folder, succeeded ? 0 : 1);
    };
    const QString scenePath = folder + QStringLiteral("/scene.mrb");
    auto host = std::make_unique<WindowHost>();
    MainWindow* first = host->open();
    if (!waitIdle(first, 60000)) {
        std::fprintf(stderr, "the first window did not settle\n");
        return 1;
    }
    GraphicsImageItem* shared = nullptr;
    if (kind == QLatin1String("images") || kind == QLatin1String("nested")) {
        shared = loadSharedPicture(first, folder);
        if (!shared) {
            std::fprintf(stderr, "the shared picture did not load\n");
            return 1;
        }
    }

    QElapsedTimer clock;
    clock.start();
    QList<GraphicsItem*> made = makeItems(kind, count, shared);
    QList<Error> errors;
    const QList<GraphicsItem*> stored =
        storeItems(made, [](GraphicsItem*, int) { return true; }, *first->getSerializer(), errors);
    if (stored.size() != made.size()) {
        std::fprintf(stderr, "stored %lld items of %lld\n", qint64(stored.size()), qint64(made.size()));
        return 1;
    }
    QList<GraphicsItem*> topLevel;
    if (kind == QLatin1String("nested")) {
        linkChains(stored);
        for (int i = 0; i < stored.size(); i += ChainDepth + 1)
            topLevel << stored.at(i);
    } else {
        topLevel = stored;
    }
    first->getScene()->addItems(topLevel, false);
    first->getScene()->updateSceneRect();
    figures.add = seconds(clock.nsecsElapsed());
    endsAfter("add");
    const int expected = countItems(first);

    bool saved = false;
    bool saveEnded = false;
    QObject::connect(first->getSaveLoadHandler(), &SaveLoadHandler::saveFinished, first,
                     [&](QString, qint64, bool success) {
                         saved = success;
                         saveEnded = true;
                     });
    profileStep(lastStep, "save", true);
    clock.restart();
    first->getSaveLoadHandler()->save(scenePath, SaveLoadHandler::SkipTargetChecks);
    runUntil([&] { return saveEnded; }, 3600000);
    figures.save = seconds(clock.nsecsElapsed());
    profileStep(lastStep, "save", false);
    if (!saved) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    endsAfter("save");

    host.reset();
    malloc_trim(0);
    host = std::make_unique<WindowHost>();
    MainWindow* second = host->open();
    second->resize(1280, 800);
    second->show();
    if (!waitIdle(second, 60000)) {
        std::fprintf(stderr, "the second window did not settle\n");
        return 1;
    }
    malloc_trim(0);
    const qint64 memoryBefore = residentMemory();
    bool loadEnded = false;
    bool loaded = false;
    QObject::connect(second->getSaveLoadHandler(), &SaveLoadHandler::loadFinished, second,
                     [&](QString, qint64, bool success, bool) {
                         loadEnded = true;
                         loaded = success;
                     });
    const auto placed = [&] { return countItems(second) == expected; };
    PaintWatcher paints(clock, placed);
    second->getView()->viewport()->installEventFilter(&paints);
    clock.restart();
    second->getSaveLoadHandler()->load(scenePath);
    runUntil([&] { return loadEnded && placed(); }, 3600000);
    // Without the frames painted in between: a large open lets the window
    // paint before the load reports its end, a small one does not.
    figures.open = seconds(clock.nsecsElapsed() - paints.paintNanoseconds);
    endsAfter("open", loaded && placed());
    second->getView()->viewport()->update();
    runUntil([&] { return paints.firstPlacedPaintEnd >= 0; }, 3600000);
    figures.paint = seconds(paints.firstPlacedPaintEnd);
    second->getView()->viewport()->removeEventFilter(&paints);
    if (!loaded || !placed()) {
        std::fprintf(stderr, "open failed: %d items of %d\n", countItems(second), expected);
        return 1;
    }
    endsAfter("paint");
    waitIdle(second, 3600000);
    malloc_trim(0);
    figures.memoryPerItem = double(residentMemory() - memoryBefore) / double(count);

    GraphicsView* view = second->getView();
    profileStep(lastStep, "select", true);
    clock.restart();
    view->selectAll();
    figures.select = seconds(clock.nsecsElapsed());
    profileStep(lastStep, "select", false);
    endsAfter("select");

    const QPointF start = view->viewport()->mapToGlobal(view->viewport()->rect().center());
    Action::ContinuousUpdateData data;
    data.beginPos = start;
    data.previousPos = start;
    data.currentPos = start + QPointF(40, 30);
    profileStep(lastStep, "move", true);
    clock.restart();
    view->moveBegin(start, nullptr);
    view->moveUpdate(data);
    view->moveEnd(data, nullptr);
    view->viewport()->repaint();
    figures.move = seconds(clock.nsecsElapsed());
    profileStep(lastStep, "move", false);
    endsAfter("move");

    profileStep(lastStep, "deselect", true);
    clock.restart();
    second->getScene()->clearSelection();
    QCoreApplication::processEvents();
    figures.deselect = seconds(clock.nsecsElapsed());
    profileStep(lastStep, "deselect", false);
    endsAfter("deselect");

    view->selectAll();
    QCoreApplication::processEvents();
    profileStep(lastStep, "delete", true);
    clock.restart();
    view->deleteSelection();
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    figures.remove = seconds(clock.nsecsElapsed());
    profileStep(lastStep, "delete", false);
    endsAfter("delete");

    printFigures(kind, count, figures);
    host.reset();
    return 0;
}

int runFolder(int count)
{
    const QString folder = pictureFolder(count);
    auto host = std::make_unique<WindowHost>();
    malloc_trim(0);
    const qint64 memoryBefore = residentMemory();
    MainWindow* window = nullptr;
    const auto placed = [&] { return window && countItems(window) == count; };
    QElapsedTimer clock;
    PaintWatcher paints(clock, placed);
    clock.start();
    // The load is scheduled while the window is made; the window shows
    // itself, and paints the items as they arrive.
    window = host->open({QStringLiteral("-c"), QStringLiteral("load;%1/").arg(folder)});
    window->getView()->viewport()->installEventFilter(&paints);
    bool commandsDone = false;
    QObject::connect(window->getCommandLineExecutor(), &CommandLineExecutor::finished, window,
                     [&] { commandsDone = true; });
    if (!runUntil([&] { return placed() && commandsDone; }, 3600000) || !waitIdle(window, 3600000)) {
        std::fprintf(stderr, "the folder made %d items of %d\n", countItems(window), count);
        return 1;
    }
    const double load = seconds(clock.nsecsElapsed());
    window->getView()->viewport()->update();
    runUntil([&] { return paints.firstPlacedPaintEnd >= 0; }, 3600000);
    const double paint = seconds(paints.firstPlacedPaintEnd);
    window->getView()->viewport()->removeEventFilter(&paints);
    malloc_trim(0);
    const double memory = double(residentMemory() - memoryBefore) / double(count);
    std::printf("RESULT folder %d load %.4f paint %.4f memory %.0f\n", count, load, paint, memory);
    host.reset();
    return 0;
}

// Runs one kind and size in a process of its own; the figures by name.
QHash<QString, double> runChild(const QString& program, const QString& kind, int count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {kind, QString::number(count)});
    child.waitForFinished(-1);
    QHash<QString, double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        const QList<QByteArray> words = line.split(' ');
        for (int i = 3; i + 1 < words.size(); i += 2)
            figures.insert(QString::fromLatin1(words.at(i)), words.at(i + 1).toDouble());
    }
    return figures;
}

int runAll(const QString& program, int largest)
{
    struct Kind
    {
        const char* name;
        QList<int> sizes;
        QStringList figures;
        // Ratios to the first size rather than to the previous one.
        bool toFirst = false;
    };
    const QStringList sceneFigures = {QStringLiteral("add"), QStringLiteral("save"), QStringLiteral("open"),
                                      QStringLiteral("paint"), QStringLiteral("select"), QStringLiteral("move"),
                                      QStringLiteral("deselect"), QStringLiteral("delete")};
    const QList<Kind> kinds = {
        {"notes", {1000, 10000, 100000}, sceneFigures},
        {"images", {1000, 10000, 100000}, sceneFigures},
        {"groups", {1000, 10000, 100000}, sceneFigures},
        {"nested", {1000, 10000, 100000}, sceneFigures},
        {"folder", {500, 4000, 5000}, {QStringLiteral("load"), QStringLiteral("paint")}, true},
    };
    for (const Kind& kind : kinds) {
        QHash<QString, double> previous;
        int previousCount = 0;
        for (int count : kind.sizes) {
            if (count > largest)
                break;
            const QHash<QString, double> figures = runChild(program, QString::fromLatin1(kind.name), count);
            if (figures.isEmpty()) {
                std::printf("%-7s %7d failed\n", kind.name, count);
                break;
            }
            std::printf("%-7s %7d", kind.name, count);
            for (const QString& name : kind.figures) {
                const double value = figures.value(name, -1);
                std::printf("  %s %8.3f s", qPrintable(name), value);
                if (previousCount > 0 && previous.value(name) > 0)
                    std::printf(" (x%5.1f)", value / previous.value(name));
                else
                    std::printf("         ");
            }
            std::printf("  memory/item %6.0f B", figures.value(QStringLiteral("memory")));
            if (previousCount > 0)
                std::printf("  (size x%.0f)", double(count) / previousCount);
            std::printf("\n");
            if (!kind.toFirst || previousCount == 0) {
                previous = figures;
                previousCount = count;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto home = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/bench-scale-XXXXXX"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home->filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    int result = 0;
    if ((arguments.size() == 2 || arguments.size() == 3) && arguments.at(0) != QLatin1String("--max")) {
        const QString kind = arguments.at(0);
        const int count = qMax(1, arguments.at(1).toInt());
        const QString lastStep = arguments.size() == 3 ? arguments.at(2) : QString();
        result = kind == QLatin1String("folder") ? runFolder(count) : runScene(kind, count, home->path(), lastStep);
    } else {
        const int largest = arguments.size() == 2 ? arguments.at(1).toInt() : 100000;
        std::printf("time in seconds; (xN) the ratio to the previous size (folders: to the first), next to the size ratio\n");
        result = runAll(QCoreApplication::applicationFilePath(), largest);
    }
    home.reset();
    return result;
}
