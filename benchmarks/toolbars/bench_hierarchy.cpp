// Times the hierarchy panel over scenes of 1000 and 10000 items, flat and in
// groups of 20: showing it, following a select-all made on the canvas (with
// the scene's own work in that turn of the event loop on both sides), and
// scrolling it from top to bottom with every group expanded. The same tree
// in a QStandardItemModel under a plain QTreeView is the reference; the
// program prints the best of three rounds of both and their ratio.

#include "tests/scene/testutil_items.h"
#include "tests/view/testutil_view.h"

#include "app/files/savefileloader.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/toolbars/graphicsitemmodel.h"
#include "app/toolbars/graphicsitemtreeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextStream>
#include <QThreadPool>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

constexpr int GroupSize = 20;

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Scrolls from the top to the bottom a page at a time, painting each page.
void scrollThrough(QTreeView& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    view.viewport()->repaint();
    const int step = qMax(1, bar->pageStep());
    for (int value = step; value <= bar->maximum() + step - 1; value += step) {
        bar->setValue(qMin(value, bar->maximum()));
        view.viewport()->repaint();
    }
}

constexpr int Rounds = 3;

struct Figures
{
    double show = 0;
    double select = 0;
    double scroll = 0;
};

Figures best(const Figures& a, const Figures& b)
{
    return {qMin(a.show, b.show), qMin(a.select, b.select), qMin(a.scroll, b.scroll)};
}

// Builds the scene: `count` items at the top level, or in groups.
QList<GraphicsItem*> buildScene(GraphicsScene& scene, int count, bool grouped)
{
    QList<GraphicsItem*> all;
    qint64 id = 1;
    if (!grouped) {
        for (int i = 0; i < count; ++i) {
            auto* item = new TestItem(id++, QRectF(0, 0, 10, 10));
            item->setPos(QPointF(i * 12, 0));
            scene.addItem(item, false);
            all.append(item);
        }
        return all;
    }
    for (int g = 0; g < count / GroupSize; ++g) {
        auto* group = new GraphicsGroupItem();
        group->setId(id++);
        for (int i = 0; i < GroupSize; ++i) {
            auto* item = new TestItem(id++, QRectF(0, 0, 10, 10));
            item->setParentItem(group);
            item->setPos(QPointF(i * 12, g * 12));
            all.append(item);
        }
        scene.addItem(group, false);
        all.append(group);
    }
    return all;
}

// The same tree as plain rows.
void fillReference(QStandardItemModel& model, GraphicsScene& scene)
{
    std::function<void(QStandardItem*, GraphicsItem*)> add = [&](QStandardItem* parentRow, GraphicsItem* parent) {
        for (GraphicsItem* child : scene.childItems(parent)) {
            auto* row = new QStandardItem(child->getDisplayName());
            row->setData(child->getIconPath(), Qt::UserRole + 2);
            parentRow->appendRow(row);
            add(row, child);
        }
    };
    add(model.invisibleRootItem(), nullptr);
}

Figures measurePanel(ViewFixture& f, SaveFileLoader& loader, MemorySceneSerializer& store,
                     const QList<GraphicsItem*>& items)
{
    Figures figures;
    std::unique_ptr<GraphicsItemTreeView> panel;
    figures.show = timeMs([&] {
        panel = std::make_unique<GraphicsItemTreeView>(nullptr, *f.view, *f.scene, f.commands, loader, store,
                                                       *f.toasts);
        panel->resize(260, 700);
        panel->show();
        QCoreApplication::processEvents();
        panel->viewport()->repaint();
    });

    // The canvas's select-all: every item's selection changes, then the
    // panel catches up in the next turn of the event loop. The canvas is
    // hidden, so that its own repaint stays out of the figure.
    f.container.hide();
    for (GraphicsItem* item : items)
        item->setSelected(true);
    figures.select = timeMs([&] {
        QCoreApplication::processEvents();
        panel->viewport()->repaint();
    });
    f.scene->clearSelection();
    QCoreApplication::processEvents();
    f.container.show();

    panel->expandAll();
    figures.scroll = timeMs([&] { scrollThrough(*panel); });
    return figures;
}

Figures measureReference(ViewFixture& f, const QList<GraphicsItem*>& items)
{
    Figures figures;
    QStandardItemModel model;
    fillReference(model, *f.scene);
    std::unique_ptr<QTreeView> view;
    figures.show = timeMs([&] {
        view = std::make_unique<QTreeView>();
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setModel(&model);
        view->resize(260, 700);
        view->show();
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    });

    // Every row selected on its own, as a sync that does not know about
    // neighbouring rows would do it.
    QItemSelection selection;
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            selection.select(index, index);
            collect(index);
        }
    };
    collect(QModelIndex());
    // The same select-all on the canvas: the turn of the event loop after it
    // is part of both figures.
    f.container.hide();
    for (GraphicsItem* item : items)
        item->setSelected(true);
    figures.select = timeMs([&] {
        QCoreApplication::processEvents();
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        view->viewport()->repaint();
    });
    view->selectionModel()->clear();
    f.scene->clearSelection();
    QCoreApplication::processEvents();
    f.container.show();

    view->expandAll();
    figures.scroll = timeMs([&] { scrollThrough(*view); });
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(mirabo_resources);
    QTextStream out(stdout);
    out << "Hierarchy panel next to a plain QTreeView over a QStandardItemModel (ms; ratio = panel / plain)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("scene"), -22)
               .arg(QStringLiteral("measure"), -10)
               .arg(QStringLiteral("panel"), 10)
               .arg(QStringLiteral("plain"), 10)
               .arg(QStringLiteral("ratio"), 8);
    out.flush();

    for (int count : {1000, 10000}) {
        for (bool grouped : {false, true}) {
            ViewFixture f;
            MemorySceneSerializer store;
            QThreadPool pool;
            SaveFileLoader loader(pool, store);
            const QList<GraphicsItem*> items = buildScene(*f.scene, count, grouped);
            // The best of three rounds, the two sides taking turns, so that
            // neither pays alone for what the first run warms up.
            Figures plain;
            Figures panel;
            for (int round = 0; round < Rounds; ++round) {
                const Figures p = measureReference(f, items);
                const Figures o = measurePanel(f, loader, store, items);
                plain = round == 0 ? p : best(plain, p);
                panel = round == 0 ? o : best(panel, o);
            }
            const QString scene = QStringLiteral("%1 items %2").arg(count).arg(grouped ? "in groups" : "flat");
            const auto line = [&](const char* name, double ours, double theirs) {
                out << QStringLiteral("%1 %2 %3 %4 %5\n")
                           .arg(scene, -22)
                           .arg(QString::fromLatin1(name), -10)
                           .arg(ours, 10, 'f', 1)
                           .arg(theirs, 10, 'f', 1)
                           .arg(theirs > 0 ? ours / theirs : 0.0, 8, 'f', 2);
            };
            line("show", panel.show, plain.show);
            line("select", panel.select, plain.select);
            line("scroll", panel.scroll, plain.scroll);
            out.flush();
        }
    }
    return 0;
}
