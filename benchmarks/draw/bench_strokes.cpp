// Feeds pointer runs of 500, 2000 and 8000 samples one by one through the
// draw toolbar's stroke pipeline on an offscreen canvas: each accepted
// sample is smoothed, the whole run is refitted and the stroke path rebuilt.
// The reference, measured in the same run, is what every accepted sample
// costs anyway: repainting the drawing with that stroke on the canvas. The
// program prints the mean and worst milliseconds per sample, the repaint
// time and their ratio; the aim at 2000 samples is at most 4 ms per sample
// and a ratio of at most 1.

#include "app/scene/graphicsdrawitem.h"
#include "app/toolbars/drawtoolbar.h"
#include "tests/view/testutil_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A hand's wandering line: a slowly turning heading with jitter, one or two
// whole pixels per sample as a mouse reports them, kept inside the canvas.
std::vector<QPointF> pointerRun(int count, QSize area, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<QPointF> run;
    QPointF p(area.width() / 2.0, area.height() / 2.0);
    double heading = 0;
    const double margin = 60;
    for (int i = 0; i < count; ++i) {
        heading += random.bounded(0.3) - 0.15;
        const double step = 1.0 + random.bounded(1.5);
        QPointF next = p + QPointF(std::cos(heading), std::sin(heading)) * step;
        if (next.x() < margin || next.x() > area.width() - margin || next.y() < margin
            || next.y() > area.height() - margin) {
            heading += M_PI / 2;
            next = p;
        }
        p = next;
        run.emplace_back(std::round(p.x()), std::round(p.y()));
    }
    return run;
}

double ms(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QSize size(1200, 900);
    ViewFixture f(size);
    // Content far away, so that the first stroke does not start a new
    // scene's centring.
    f.addItem(1, QRectF(-5000, -5000, 10, 10));
    f.view->toggleDraw(nullptr);
    DrawToolbar* bar = f.view->getDrawToolbar();
    QCoreApplication::processEvents();

    std::printf("%-8s %12s %12s %14s %14s %8s\n", "samples", "mean ms", "worst ms", "late mean ms", "repaint ms",
                "ratio");
    for (int count : {500, 2000, 8000}) {
        const std::vector<QPointF> run = pointerRun(count, size, 7 + count);
        auto global = [&](QPointF viewPoint) { return QPointF(f.view->mapToGlobal(viewPoint)); };

        bar->drawBegin(global(run.front()), nullptr);
        GraphicsDrawItem* drawing = bar->getItemPtr();
        QElapsedTimer timer;
        qint64 total = 0;
        qint64 worst = 0;
        qint64 late = 0;
        int lateCount = 0;
        Action::ContinuousUpdateData data;
        data.beginPos = global(run.front());
        data.previousPos = data.beginPos;
        for (int i = 1; i < count; ++i) {
            data.currentPos = global(run[i]);
            timer.start();
            bar->drawUpdate(data);
            const qint64 spent = timer.nsecsElapsed();
            data.previousPos = data.currentPos;
            total += spent;
            worst = std::max(worst, spent);
            if (i >= count * 9 / 10) {
                late += spent;
                ++lateCount;
            }
        }

        // The repaint an accepted sample causes: the drawing's area of the
        // canvas, painted now, with the stroke at its full length.
        const QRect area = f.view->mapFromScene(drawing->sceneBoundingRect()).boundingRect().adjusted(-2, -2, 2, 2);
        constexpr int Repaints = 20;
        f.view->viewport()->repaint(area);
        timer.start();
        for (int i = 0; i < Repaints; ++i)
            f.view->viewport()->repaint(area);
        const double repaint = ms(timer.nsecsElapsed()) / Repaints;

        bar->drawEnd(data, nullptr);
        const double mean = ms(total) / (count - 1);
        std::printf("%-8d %12.4f %12.4f %14.4f %14.4f %8.3f\n", count, mean, ms(worst),
                    ms(late) / std::max(1, lateCount), repaint, mean / repaint);
        std::fflush(stdout);
    }
    return 0;
}
