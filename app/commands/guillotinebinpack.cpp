#include "app/commands/guillotinebinpack.h"

#include <cmath>
#include <limits>

namespace rbp {

namespace {

constexpr double Largest = std::numeric_limits<double>::max();

} // namespace

bool Fits(const RectSize& size, const Rect& rect)
{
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

void GuillotineBinPack::Init(double width, double height)
{
    binWidth = width;
    binHeight = height;
    usedRectangles.clear();
    freeRectangles.clear();
    freeRectangles.append(Rect{0, 0, width, height});
}

InsertResult GuillotineBinPack::Insert(double width, double height, bool merge, FreeRectChoiceHeuristic rectChoice,
                                       GuillotineSplitHeuristic splitMethod)
{
    int freeNodeIndex = 0;
    const InsertResult result = FindPositionForNewNode(width, height, rectChoice, &freeNodeIndex);
    if (result.status != InsertStatus::Placed)
        return result;

    SplitFreeRectByHeuristic(freeRectangles.at(freeNodeIndex), result.rect, splitMethod);
    freeRectangles.removeAt(freeNodeIndex);
    if (merge)
        MergeFreeList();
    usedRectangles.append(result.rect);
    return result;
}

void GuillotineBinPack::Insert(QList<RectSize>& rects, bool merge, FreeRectChoiceHeuristic rectChoice,
                               GuillotineSplitHeuristic splitMethod)
{
    while (!rects.isEmpty() && !freeRectangles.isEmpty()) {
        qsizetype bestFree = -1;
        qsizetype bestRect = -1;
        double bestScore = Largest;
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

        const Rect free = freeRectangles.at(bestFree);
        const Rect placed{free.x, free.y, rects.at(bestRect).width, rects.at(bestRect).height};
        SplitFreeRectByHeuristic(free, placed, splitMethod);
        freeRectangles.removeAt(bestFree);
        rects.removeAt(bestRect);
        if (merge)
            MergeFreeList();
        usedRectangles.append(placed);
    }
}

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
    result.overflow = std::min(dx, dy);
    return result;
}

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

    bool splitHorizontal = true;
    switch (method) {
    case SplitByShorterLeftover:
        splitHorizontal = w <= h;
        break;
    case SplitByLongerLeftover:
        splitHorizontal = w > h;
        break;
    case SplitForSmallerArea:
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
    Rect bottom{freeRect.x, freeRect.y + placedRect.height, 0, freeRect.height - placedRect.height};
    Rect right{freeRect.x + placedRect.width, freeRect.y, freeRect.width - placedRect.width, 0};
    if (splitHorizontal) {
        bottom.width = freeRect.width;
        right.height = placedRect.height;
    } else {
        bottom.width = placedRect.width;
        right.height = freeRect.height;
    }
    if (bottom.width > 0 && bottom.height > 0)
        freeRectangles.append(bottom);
    if (right.width > 0 && right.height > 0)
        freeRectangles.append(right);
}

void GuillotineBinPack::MergeFreeList()
{
    for (qsizetype i = 0; i < freeRectangles.size(); ++i) {
        for (qsizetype j = i + 1; j < freeRectangles.size(); ++j) {
            Rect& a = freeRectangles[i];
            const Rect& b = freeRectangles.at(j);
            bool merged = false;
            if (a.width == b.width && a.x == b.x) {
                if (a.y == b.y + b.height) {
                    a.y -= b.height;
                    a.height += b.height;
                    merged = true;
                } else if (a.y + a.height == b.y) {
                    a.height += b.height;
                    merged = true;
                }
            } else if (a.height == b.height && a.y == b.y) {
                if (a.x == b.x + b.width) {
                    a.x -= b.width;
                    a.width += b.width;
                    merged = true;
                } else if (a.x + a.width == b.x) {
                    a.width += b.width;
                    merged = true;
                }
            }
            if (merged) {
                freeRectangles.removeAt(j);
                // The rectangle that moved into j is examined next.
                --j;
            }
        }
    }
}

double GuillotineBinPack::Occupancy() const
{
    double used = 0;
    for (const Rect& rect : usedRectangles)
        used += rect.width * rect.height;
    return used / (binWidth * binHeight);
}

} // namespace rbp
