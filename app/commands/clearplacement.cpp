#include "app/commands/clearplacement.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>
#include <vector>

namespace {

// Moves looked at before the search settles for going beside everything: a
// crowded board has a candidate for every pair of edges.
constexpr int MaxTries = 200000;

bool overlaps(const QRectF& a, const QRectF& b)
{
    // Touching edges leave the spacing whole: they do not count.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// The moves along one axis that put the block's edge on an obstacle's far
// edge, nearest first, and no move at all.
std::vector<double> axisMoves(double low, double high, const std::vector<std::pair<double, double>>& spans)
{
    std::vector<double> moves{0.0};
    moves.reserve(2 * spans.size() + 1);
    for (const auto& [from, to] : spans) {
        moves.push_back(to - low);
        moves.push_back(from - high);
    }
    std::sort(moves.begin(), moves.end(), [](double a, double b) {
        return std::abs(a) != std::abs(b) ? std::abs(a) < std::abs(b) : a > b;
    });
    moves.erase(std::unique(moves.begin(), moves.end()), moves.end());
    return moves;
}

} // namespace

QPointF clearPlacementOffset(const QRectF& block, const QList<QRectF>& occupied, double spacing)
{
    const QRectF b = block.normalized();
    if (!(b.width() >= 0) || !(b.height() >= 0))
        return {};
    std::vector<QRectF> obstacles;
    obstacles.reserve(std::size_t(occupied.size()));
    for (const QRectF& rect : occupied) {
        const QRectF r = rect.normalized();
        if (r.isEmpty() || !std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top())
            || !std::isfinite(r.bottom()))
            continue;
        obstacles.push_back(r.adjusted(-spacing, -spacing, spacing, spacing));
    }

    // The obstacle that stopped the last try stops the next one most often:
    // it is asked first.
    std::size_t lastBlocker = 0;
    const auto fits = [&](QPointF offset) {
        const QRectF moved = b.translated(offset);
        if (lastBlocker < obstacles.size() && overlaps(moved, obstacles[lastBlocker]))
            return false;
        for (std::size_t i = 0; i < obstacles.size(); ++i) {
            if (overlaps(moved, obstacles[i])) {
                lastBlocker = i;
                return false;
            }
        }
        return true;
    };
    if (fits(QPointF()))
        return {};

    std::vector<std::pair<double, double>> xSpans;
    std::vector<std::pair<double, double>> ySpans;
    QRectF all;
    for (const QRectF& r : obstacles) {
        xSpans.emplace_back(r.left(), r.right());
        ySpans.emplace_back(r.top(), r.bottom());
        all = all.united(r);
    }
    const std::vector<double> dx = axisMoves(b.left(), b.right(), xSpans);
    const std::vector<double> dy = axisMoves(b.top(), b.bottom(), ySpans);

    // The pairs of moves by their length, shortest first: every pair (i, j)
    // is reached once, from (i, j - 1), or from (i - 1, 0) on the first row.
    using Entry = std::tuple<double, std::size_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto push = [&](std::size_t i, std::size_t j) {
        if (i < dx.size() && j < dy.size())
            queue.emplace(dx[i] * dx[i] + dy[j] * dy[j], i, j);
    };
    push(0, 0);
    for (int tries = 0; !queue.empty() && tries < MaxTries; ++tries) {
        const auto [length, i, j] = queue.top();
        queue.pop();
        const QPointF offset(dx[i], dy[j]);
        if (fits(offset))
            return offset;
        if (j == 0)
            push(i + 1, 0);
        push(i, j + 1);
    }

    // Beside everything, on the nearest side.
    const QPointF sides[] = {{all.right() - b.left(), 0}, {all.left() - b.right(), 0},
                             {0, all.bottom() - b.top()}, {0, all.top() - b.bottom()}};
    return *std::min_element(std::begin(sides), std::end(sides), [](QPointF p, QPointF q) {
        return std::hypot(p.x(), p.y()) < std::hypot(q.x(), q.y());
    });
}
