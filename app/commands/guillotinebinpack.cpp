/*
 * Packs rectangles into a bin by tracking the free space as a list of rectangles. A placement
 * takes the corner of one free rectangle, cuts the remainder into at most two new ones and removes
 * the old one; MergeFreeList can then join neighbours back together. freeRectangles and
 * freeSerials run in parallel with rising serials, while edges finds rectangles by their sides and
 * unmerged names those to look at in the next merge. appendFree and removeFreeAt keep these four
 * in step, so changes to the free list must go through them or re-index as the merge does.
 */
#include "app/commands/guillotinebinpack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace rbp {

namespace {

// Serves as the score before anything fits; its negative marks an exact fit.
constexpr double Largest = std::numeric_limits<double>::max();

enum class Join { None, Up, Down, Left, Right };

// How the earlier-listed rectangle a takes in b, exactly as the pairwise
// pass has always decided it: a shared full vertical edge first, then a
// shared full horizontal one. Joining is symmetric: when a takes in b, b
// would take in a the opposite way.
Join joinOf(const Rect& a, const Rect& b)
{
    // The comparisons are exact, so edges apart by a rounding error don't join. Example: a at (0,
    // 0) sized 10 x 5 and b at (0, 5) sized 10 x 3 give Down, and a becomes 10 x 8.
    if (a.width == b.width && a.x == b.x) {
        if (a.y == b.y + b.height)
            return Join::Up;
        if (a.y + a.height == b.y)
            return Join::Down;
        return Join::None;
    }
    if (a.height == b.height && a.y == b.y) {
        if (a.x == b.x + b.width)
            return Join::Left;
        if (a.x + a.width == b.x)
            return Join::Right;
    }
    return Join::None;
}

void applyJoin(Rect& a, const Rect& b, Join join)
{
    switch (join) {
    // Up and Left must also move the origin, as b lies before a there; Down and Right just extend
    // the size.
    case Join::Up:
        a.y -= b.height;
        a.height += b.height;
        break;
    case Join::Down:
        a.height += b.height;
        break;
    case Join::Left:
        a.x -= b.width;
        a.width += b.width;
        break;
    case Join::Right:
        a.width += b.width;
        break;
    case Join::None:
        break;
    }
}

// A double as a hash key: equal numbers give equal bits once -0 is +0.
// NaN keys only ever meet themselves, and joinOf still refuses them.
quint64 keyBits(double value)
{
    if (value == 0)
        value = 0.0;
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

bool GuillotineBinPack::EdgeKey::operator==(const EdgeKey& other) const
{
    // Compares the same bits that qHash uses, so equal keys hash alike. Comparing the doubles
    // directly would make a NaN key unequal to itself, and its entry could never be found again
    // for removal.
    return side == other.side && keyBits(along) == keyBits(other.along) && keyBits(length) == keyBits(other.length)
           && keyBits(across) == keyBits(other.across);
}

size_t qHash(const GuillotineBinPack::EdgeKey& key, size_t seed)
{
    return qHashMulti(seed, key.side, keyBits(key.along), keyBits(key.length), keyBits(key.across));
}

bool Fits(const RectSize& size, const Rect& rect)
{
    // The size is tested as given and not turned by 90 degrees; equal sides count as fitting.
    return size.width <= rect.width && size.height <= rect.height;
}

bool FitsPerfectly(const RectSize& size, const Rect& rect)
{
    return size.width == rect.width && size.height == rect.height;
}

GuillotineBinPack::GuillotineBinPack() = default;

GuillotineBinPack::GuillotineBinPack(double width, double height)
{
    Init(width, height);
}

// nextSerial isn't reset: serials only have to rise, not to start over. They must not be 0, which
// firstMergePartner returns for no partner.
void GuillotineBinPack::Init(double width, double height)
{
    binWidth = width;
    binHeight = height;
    usedRectangles.clear();
    freeRectangles.clear();
    freeSerials.clear();
    edges.clear();
    unmerged.clear();
    mergeTests = 0;
    appendFree(Rect{0, 0, width, height});
}

InsertResult GuillotineBinPack::Insert(double width, double height, bool merge, FreeRectChoiceHeuristic rectChoice,
                                       GuillotineSplitHeuristic splitMethod)
{
    int freeNodeIndex = 0;
    const InsertResult result = FindPositionForNewNode(width, height, rectChoice, &freeNodeIndex);
    if (result.status != InsertStatus::Placed)
        return result;

    // freeNodeIndex means something only once the status is Placed, hence the return above.
    SplitFreeRectByHeuristic(freeRectangles.at(freeNodeIndex), result.rect, splitMethod);
    // The index is still right after the split, because new free rectangles go to the end of the
    // list.
    removeFreeAt(freeNodeIndex);
    if (merge)
        MergeFreeList();
    usedRectangles.append(result.rect);
    return result;
}

// Each round compares all remaining sizes with all free rectangles and places the best pair, so
// the order of placement is not that of rects. Placed sizes are removed from the caller's list;
// what is left in it at the end found no room.
void GuillotineBinPack::Insert(QList<RectSize>& rects, bool merge, FreeRectChoiceHeuristic rectChoice,
                               GuillotineSplitHeuristic splitMethod)
{
    while (!rects.isEmpty() && !freeRectangles.isEmpty()) {
        qsizetype bestFree = -1;
        qsizetype bestRect = -1;
        double bestScore = Largest;
        // The score test ends the outer loop after an exact fit, since the break below leaves just
        // the inner one.
        for (qsizetype i = 0; i < freeRectangles.size() && bestScore > -Largest; ++i) {
            const Rect& free = freeRectangles.at(i);
            for (qsizetype j = 0; j < rects.size(); ++j) {
                const RectSize& size = rects.at(j);
                if (FitsPerfectly(size, free)) {
                    bestFree = i;
                    bestRect = j;
                    // Nothing beats an exact fit.
                    bestScore = -Largest;
                    break;
                }
                if (Fits(size, free)) {
                    const double score = ScoreByHeuristic(size.width, size.height, free, rectChoice);
                    // Strictly less, so the pair found first wins a tie.
                    if (score < bestScore) {
                        bestFree = i;
                        bestRect = j;
                        bestScore = score;
                    }
                }
            }
        }
        if (bestFree < 0)
            return;

        // A copy, because the split appends to freeRectangles and could move its elements.
        const Rect free = freeRectangles.at(bestFree);
        const Rect placed{free.x, free.y, rects.at(bestRect).width, rects.at(bestRect).height};
        SplitFreeRectByHeuristic(free, placed, splitMethod);
        removeFreeAt(bestFree);
        rects.removeAt(bestRect);
        if (merge)
            MergeFreeList();
        usedRectangles.append(placed);
    }
}

// Changes nothing; it reports the place a rectangle would get or, failing that, which way the bin
// falls short. An empty free list gives GrowHeight with an overflow of Largest.
InsertResult GuillotineBinPack::FindPositionForNewNode(double width, double height,
                                                       FreeRectChoiceHeuristic rectChoice, int* nodeIndex) const
{
    InsertResult result;
    double bestScore = Largest;
    double dx = Largest;
    double dy = Largest;

    for (qsizetype i = 0; i < freeRectangles.size(); ++i) {
        const Rect& free = freeRectangles.at(i);
        if (free.width == width && free.height == height) {
            result.rect = Rect{free.x, free.y, width, height};
            if (nodeIndex)
                *nodeIndex = int(i);
            break;
        }
        if (width <= free.width && height <= free.height) {
            const double score = ScoreByHeuristic(width, height, free, rectChoice);
            if (score < bestScore) {
                result.rect = Rect{free.x, free.y, width, height};
                bestScore = score;
                if (nodeIndex)
                    *nodeIndex = int(i);
            }
        } else {
            // dx and dy keep the smallest shortfall per axis. For a 60 x 70 item, a free 100 x 50
            // lacks 20 in height and a free 40 x 80 lacks 20 in width; the tie goes to GrowHeight,
            // with an overflow of 20.
            const double ex = width - free.width;
            const double ey = height - free.height;
            if (ex > 0 && ex < dx)
                dx = ex;
            if (ey > 0 && ey < dy)
                dy = ey;
        }
    }

    // A placement of height 0 is no placement.
    if (result.rect.height != 0)
        result.status = InsertStatus::Placed;
    else {
        result.rect = Rect{};
        result.status = dy <= dx ? InsertStatus::GrowHeight : InsertStatus::GrowWidth;
    }
    // Also set on a placement, where it merely reflects the free rectangles that were tried and
    // missed.
    result.overflow = std::min(dx, dy);
    return result;
}

// The lowest score wins, so the Worst variants negate the Best ones. For an 80 x 45 item in a 100
// x 50 rectangle the leftovers are 20 and 5: area scores 1400, short side 5, long side 20.
double GuillotineBinPack::ScoreByHeuristic(double width, double height, const Rect& freeRect,
                                           FreeRectChoiceHeuristic rectChoice)
{
    switch (rectChoice) {
    case BestAreaFit:
        return ScoreBestAreaFit(width, height, freeRect);
    case BestShortSideFit:
        return ScoreBestShortSideFit(width, height, freeRect);
    case BestLongSideFit:
        return ScoreBestLongSideFit(width, height, freeRect);
    case WorstAreaFit:
        return ScoreWorstAreaFit(width, height, freeRect);
    case WorstShortSideFit:
        return ScoreWorstShortSideFit(width, height, freeRect);
    case WorstLongSideFit:
        return ScoreWorstLongSideFit(width, height, freeRect);
    }
    // For a value outside the enum; as callers ask for a score below Largest, it is never chosen.
    return Largest;
}

double GuillotineBinPack::ScoreBestAreaFit(double width, double height, const Rect& freeRect)
{
    return freeRect.width * freeRect.height - width * height;
}

double GuillotineBinPack::ScoreBestShortSideFit(double width, double height, const Rect& freeRect)
{
    return std::min(std::abs(freeRect.width - width), std::abs(freeRect.height - height));
}

double GuillotineBinPack::ScoreBestLongSideFit(double width, double height, const Rect& freeRect)
{
    return std::max(std::abs(freeRect.width - width), std::abs(freeRect.height - height));
}

double GuillotineBinPack::ScoreWorstAreaFit(double width, double height, const Rect& freeRect)
{
    return -ScoreBestAreaFit(width, height, freeRect);
}

double GuillotineBinPack::ScoreWorstShortSideFit(double width, double height, const Rect& freeRect)
{
    return -ScoreBestShortSideFit(width, height, freeRect);
}

double GuillotineBinPack::ScoreWorstLongSideFit(double width, double height, const Rect& freeRect)
{
    return -ScoreBestLongSideFit(width, height, freeRect);
}

void GuillotineBinPack::SplitFreeRectByHeuristic(const Rect& freeRect, const Rect& placedRect,
                                                 GuillotineSplitHeuristic method)
{
    const double w = freeRect.width - placedRect.width;
    const double h = freeRect.height - placedRect.height;

    // The methods come in pairs of exact opposites, ties included: with w equal to h,
    // SplitByShorterLeftover splits horizontally and SplitByLongerLeftover doesn't.
    bool splitHorizontal = true;
    switch (method) {
    case SplitByShorterLeftover:
        splitHorizontal = w <= h;
        break;
    case SplitByLongerLeftover:
        splitHorizontal = w > h;
        break;
    case SplitForSmallerArea:
        // The products are the areas of the two strips without the corner between them. With 60 x
        // 30 placed in 100 x 100, 60 * 70 = 4200 exceeds 40 * 30 = 1200, so the corner joins the
        // larger strip and the 1200 piece stays small.
        splitHorizontal = placedRect.width * h > w * placedRect.height;
        break;
    case SplitForLargerArea:
        splitHorizontal = placedRect.width * h <= w * placedRect.height;
        break;
    case SplitByShorterSide:
        splitHorizontal = freeRect.width <= freeRect.height;
        break;
    case SplitByLongerSide:
        splitHorizontal = freeRect.width > freeRect.height;
        break;
    }
    SplitFreeRectAlongAxis(freeRect, placedRect, splitHorizontal);
}

void GuillotineBinPack::SplitFreeRectAlongAxis(const Rect& freeRect, const Rect& placedRect, bool splitHorizontal)
{
    // The flag decides who gets the corner beyond the placed rectangle. For 60 x 30 in 100 x 100,
    // a horizontal split leaves 100 x 70 below and 40 x 30 beside it; otherwise it is 60 x 70 and
    // 40 x 100.
    Rect bottom{freeRect.x, freeRect.y + placedRect.height, 0, freeRect.height - placedRect.height};
    Rect right{freeRect.x + placedRect.width, freeRect.y, freeRect.width - placedRect.width, 0};
    if (splitHorizontal) {
        bottom.width = freeRect.width;
        right.height = placedRect.height;
    } else {
        bottom.width = placedRect.width;
        right.height = freeRect.height;
    }
    // Both strips must be complete before the first append: freeRect may refer into
    // freeRectangles, whose storage can move. Strips without area are dropped, so an exact fit
    // adds nothing.
    if (bottom.width > 0 && bottom.height > 0)
        appendFree(bottom);
    if (right.width > 0 && right.height > 0)
        appendFree(right);
}

void GuillotineBinPack::MergeFreeList()
{
    // The result is that of comparing every rectangle with every later one
    // in list order, growing the earlier over a joined later one and going
    // on from the place of the removed one. Comparing all pairs after every
    // placement made packing thousands of items take minutes; here only
    // the pairs that can join are looked at. A pair that did not join in
    // the last pass and has not changed since cannot join now, so every
    // join has a rectangle from `unmerged` on one side: the pass visits
    // those and the earlier-listed rectangles that join them, in list
    // order, and finds each one's partners through the edge table.
    std::set<quint64> visit;
    for (const quint64 serial : std::as_const(unmerged)) {
        const qsizetype index = indexOfSerial(serial);
        if (index < 0)
            continue;
        visit.insert(serial);
        const Rect rect = freeRectangles.at(index);
        const EdgeKey offered[4] = {{0, rect.x, rect.width, rect.y},
                                    {1, rect.x, rect.width, rect.y + rect.height},
                                    {2, rect.y, rect.height, rect.x},
                                    {3, rect.y, rect.height, rect.x + rect.width}};
        for (const EdgeKey& key : offered) {
            const auto found = edges.constFind(key);
            if (found == edges.constEnd())
                continue;
            for (const quint64 other : found.value()) {
                // Later-listed partners need no entry here: the visit to this rectangle finds them
                // itself.
                if (other >= serial)
                    continue;
                ++mergeTests;
                if (joinOf(freeRectangles.at(indexOfSerial(other)), rect) != Join::None)
                    visit.insert(other);
            }
        }
    }
    // Emptied before the joins, because the loop below fills it again for the next pass.
    unmerged.clear();

    while (!visit.empty()) {
        // The set is sorted by serial, so its first element is the earliest in list order.
        const quint64 serial = *visit.begin();
        visit.erase(visit.begin());
        const qsizetype index = indexOfSerial(serial);
        // An earlier visit may have taken this rectangle in already.
        if (index < 0)
            continue;
        quint64 after = serial;
        bool grown = false;
        // The search goes on past the last partner and doesn't start over, even though the grown
        // rectangle has new edges. Free rectangles at (60, 0) sized 40 x 30 and (60, 30) sized 40
        // x 70 become one of 40 x 100.
        while (const quint64 partner = firstMergePartner(index, after)) {
            const qsizetype partnerIndex = indexOfSerial(partner);
            Rect rect = freeRectangles.at(index);
            const Rect other = freeRectangles.at(partnerIndex);
            // Must come before the rectangle changes: the keys are computed from its values, and
            // the old entries couldn't be found with the new ones.
            unindexEdges(rect, serial);
            applyJoin(rect, other, joinOf(rect, other));
            freeRectangles[index] = rect;
            indexEdges(rect, serial);
            // The partner is listed later, so index stays valid.
            removeFreeAt(partnerIndex);
            after = partner;
            grown = true;
        }
        // A grown rectangle was not compared with what it now touches
        // before it: the next pass starts from it.
        if (grown)
            unmerged.insert(serial);
    }
}

qsizetype GuillotineBinPack::indexOfSerial(quint64 serial) const
{
    // Binary search works because serials are appended in rising order and removals keep that
    // order.
    const auto it = std::lower_bound(freeSerials.cbegin(), freeSerials.cend(), serial);
    if (it == freeSerials.cend() || *it != serial)
        return -1;
    return it - freeSerials.cbegin();
}

// Returns the lowest serial above after whose rectangle joins the one at index, or 0 if there is
// none. Taking the lowest across all four sides keeps the joins in list order.
quint64 GuillotineBinPack::firstMergePartner(qsizetype index, quint64 after)
{
    const Rect rect = freeRectangles.at(index);
    const quint64 self = freeSerials.at(index);
    // The edges a partner would offer: above, below, left, right.
    const EdgeKey wanted[4] = {{0, rect.x, rect.width, rect.y},
                               {1, rect.x, rect.width, rect.y + rect.height},
                               {2, rect.y, rect.height, rect.x},
                               {3, rect.y, rect.height, rect.x + rect.width}};
    quint64 best = 0;
    for (const EdgeKey& key : wanted) {
        const auto found = edges.constFind(key);
        if (found == edges.constEnd())
            continue;
        for (const quint64 other : found.value()) {
            if (other <= after || other == self || (best != 0 && other >= best))
                continue;
            ++mergeTests;
            if (joinOf(rect, freeRectangles.at(indexOfSerial(other))) != Join::None)
                best = other;
        }
    }
    return best;
}

void GuillotineBinPack::indexEdges(const Rect& rect, quint64 serial)
{
    // Each edge under the key a neighbour on that side asks for: its bottom
    // for the one below, its top for the one above, and so on.
    edges[EdgeKey{0, rect.x, rect.width, rect.y + rect.height}].append(serial);
    edges[EdgeKey{1, rect.x, rect.width, rect.y}].append(serial);
    edges[EdgeKey{2, rect.y, rect.height, rect.x + rect.width}].append(serial);
    edges[EdgeKey{3, rect.y, rect.height, rect.x}].append(serial);
}

void GuillotineBinPack::unindexEdges(const Rect& rect, quint64 serial)
{
    // These must be the same four keys as in indexEdges, or dead serials stay in the table and
    // their lookups give index -1.
    const EdgeKey keys[4] = {{0, rect.x, rect.width, rect.y + rect.height},
                             {1, rect.x, rect.width, rect.y},
                             {2, rect.y, rect.height, rect.x + rect.width},
                             {3, rect.y, rect.height, rect.x}};
    for (const EdgeKey& key : keys) {
        const auto found = edges.find(key);
        if (found == edges.end())
            continue;
        found.value().removeOne(serial);
        // Dropping empty lists keeps the table from growing with edges that no longer exist.
        if (found.value().isEmpty())
            edges.erase(found);
    }
}

void GuillotineBinPack::appendFree(const Rect& rect)
{
    // Serials aren't reused, so one that has left the list can't be mistaken for a newer
    // rectangle.
    const quint64 serial = nextSerial++;
    freeRectangles.append(rect);
    freeSerials.append(serial);
    indexEdges(rect, serial);
    unmerged.insert(serial);
}

void GuillotineBinPack::removeFreeAt(qsizetype index)
{
    const quint64 serial = freeSerials.at(index);
    // The edges go first, while the rectangle and its serial can still be read at this index.
    unindexEdges(freeRectangles.at(index), serial);
    unmerged.remove(serial);
    freeRectangles.removeAt(index);
    freeSerials.removeAt(index);
}

double GuillotineBinPack::Occupancy() const
{
    // The share of the bin's area in use: one 60 x 30 rectangle in a 100 x 100 bin gives 0.18. The
    // bin needs an area above 0.
    double used = 0;
    for (const Rect& rect : usedRectangles)
        used += rect.width * rect.height;
    return used / (binWidth * binHeight);
}

} // namespace rbp
