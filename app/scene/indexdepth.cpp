#include "app/scene/indexdepth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The column (or row) of n equal ones across [origin, origin + size) that
// holds v; what lies outside goes to the first or the last, as in Qt's tree.
int cell(double v, double origin, double size, int n)
{
    const double at = std::floor((v - origin) / size * n);
    return int(std::clamp(at, 0.0, double(n - 1)));
}

} // namespace

int indexdepth::deepestFor(qsizetype count)
{
    if (count <= 1)
        return Shallowest;
    return std::clamp(int(std::ceil(std::log2(double(count)))), Shallowest, 30);
}

int indexdepth::fitting(const QList<QRectF>& rects, const QRectF& area, double* listedOut)
{
    const int deepest = deepestFor(rects.size());
    if (!(area.width() > 0) || !(area.height() > 0) || deepest == Shallowest) {
        // Unmeasured: about one leaf per item.
        if (listedOut)
            *listedOut = double(rects.size());
        return deepest;
    }

    // The leaves each depth would list the items in: the first cut is
    // across x, so a depth d has 2^ceil(d/2) columns and 2^floor(d/2) rows.
    std::vector<double> listed(deepest + 1, 0.0);
    for (const QRectF& rect : rects) {
        const QRectF r = rect.normalized();
        for (int depth = Shallowest; depth <= deepest; ++depth) {
            const int columns = 1 << ((depth + 1) / 2);
            const int rows = 1 << (depth / 2);
            const int across = cell(r.right(), area.left(), area.width(), columns)
                               - cell(r.left(), area.left(), area.width(), columns) + 1;
            const int down = cell(r.bottom(), area.top(), area.height(), rows)
                             - cell(r.top(), area.top(), area.height(), rows) + 1;
            listed[depth] += double(across) * double(down);
        }
    }

    // Moving every item scans each leaf once per item it lists: about
    // listed^2 / leaves in all, with the items spread evenly. Small items sit
    // in a leaf or two at any depth, and the deepest tree scans the fewest.
    // Items that each span much of the scene (groups around groups around
    // one picture) are listed in a share of all leaves: there the count of
    // entries, the memory and the scans grow with the leaves, and a shallow
    // tree keeps them in proportion to the items.
    int best = Shallowest;
    double bestCost = 0.0;
    for (int depth = Shallowest; depth <= deepest; ++depth) {
        const double cost = listed[depth] * listed[depth] / double(1LL << depth);
        if (depth == Shallowest || cost <= bestCost) {
            best = depth;
            bestCost = cost;
        }
    }
    if (listedOut)
        *listedOut = listed[best];
    return best;
}

qsizetype indexdepth::changesWorthRebuild(qsizetype count, double listed, int depth)
{
    const qsizetype never = std::numeric_limits<qsizetype>::max();
    if (count <= 0 || !(listed > 0) || depth < 0 || depth > 62)
        return never;
    const double leaves = double(1LL << depth);
    // An item taken out scans each of its leaves whole and is appended to
    // them again later: its share of the entries, times a leaf's length
    // plus one.
    const double perItem = listed / double(count) * (listed / leaves + 1.0);
    // A rebuild makes the leaves and lists every entry once.
    const double rebuild = listed + leaves;
    const double worth = std::ceil(rebuild / perItem);
    return worth >= double(never) ? never : std::max<qsizetype>(1, qsizetype(worth));
}
