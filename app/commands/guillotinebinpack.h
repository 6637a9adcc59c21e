#pragma once

#include <QHash>
#include <QList>
#include <QSet>

// A packer of rectangles into a bin of fixed size by guillotine cuts: every
// placement cuts the free rectangle it lands in into at most two smaller
// ones. Sizes are doubles so that scene items of any fractional size pack.
// A request that does not fit reports in which direction and by how much
// the bin is too small, so that the caller can grow it and start again.
namespace rbp {

// In bin coordinates: origin at the top-left corner, y growing downwards.
struct Rect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct RectSize
{
    double width = 0;
    double height = 0;
};

enum class InsertStatus : int
{
    // Nothing fits; the bin is too small mainly in width.
    GrowWidth = 0,
    // Nothing fits; the bin is too small mainly in height.
    GrowHeight = 1,
    Placed = 2,
};

struct InsertResult
{
    InsertStatus status = InsertStatus::GrowHeight;
    Rect rect;
    // The smaller shortfall of the free rectangles that were too small.
    double overflow = 0;
};

bool Fits(const RectSize& size, const Rect& rect);
bool FitsPerfectly(const RectSize& size, const Rect& rect);

class GuillotineBinPack
{
public:
    // How a free rectangle is scored for a request; the lowest score wins.
    enum FreeRectChoiceHeuristic
    {
        BestAreaFit = 0,
        BestShortSideFit = 1,
        BestLongSideFit = 2,
        WorstAreaFit = 3,
        WorstShortSideFit = 4,
        WorstLongSideFit = 5,
    };

    // Which cut follows a placement.
    enum GuillotineSplitHeuristic
    {
        SplitByShorterLeftover = 0,
        SplitByLongerLeftover = 1,
        SplitForSmallerArea = 2,
        SplitForLargerArea = 3,
        SplitByShorterSide = 4,
        SplitByLongerSide = 5,
    };

    GuillotineBinPack();
    GuillotineBinPack(double width, double height);

    // Starts a new empty bin, keeping the allocated storage.
    void Init(double width, double height);

    // Places one request, or changes nothing and reports how to grow.
    InsertResult Insert(double width, double height, bool merge, FreeRectChoiceHeuristic rectChoice,
                        GuillotineSplitHeuristic splitMethod);
    // Places as many requests as fit, best pair first, removing each placed
    // one from the list.
    void Insert(QList<RectSize>& rects, bool merge, FreeRectChoiceHeuristic rectChoice,
                GuillotineSplitHeuristic splitMethod);

    InsertResult FindPositionForNewNode(double width, double height, FreeRectChoiceHeuristic rectChoice,
                                        int* nodeIndex) const;

    static double ScoreByHeuristic(double width, double height, const Rect& freeRect,
                                   FreeRectChoiceHeuristic rectChoice);
    static double ScoreBestAreaFit(double width, double height, const Rect& freeRect);
    static double ScoreBestShortSideFit(double width, double height, const Rect& freeRect);
    static double ScoreBestLongSideFit(double width, double height, const Rect& freeRect);
    static double ScoreWorstAreaFit(double width, double height, const Rect& freeRect);
    static double ScoreWorstShortSideFit(double width, double height, const Rect& freeRect);
    static double ScoreWorstLongSideFit(double width, double height, const Rect& freeRect);

    void SplitFreeRectByHeuristic(const Rect& freeRect, const Rect& placedRect, GuillotineSplitHeuristic method);
    void SplitFreeRectAlongAxis(const Rect& freeRect, const Rect& placedRect, bool splitHorizontal);
    // Joins free rectangles that share a whole edge.
    void MergeFreeList();
    // Pairs of free rectangles tested for a shared edge since the last Init.
    qint64 MergeTests() const { return mergeTests; }

    double Occupancy() const;

    const QList<Rect>& GetUsedRectangles() const { return usedRectangles; }
    const QList<Rect>& GetFreeRectangles() const { return freeRectangles; }

private:
    // One edge of a free rectangle as a neighbour would meet it: the side,
    // the position and length along it, and where across it lies.
    struct EdgeKey
    {
        int side = 0;
        double along = 0;
        double length = 0;
        double across = 0;
        bool operator==(const EdgeKey& other) const;
    };
    friend size_t qHash(const EdgeKey& key, size_t seed);

    void appendFree(const Rect& rect);
    void removeFreeAt(qsizetype index);
    void indexEdges(const Rect& rect, quint64 serial);
    void unindexEdges(const Rect& rect, quint64 serial);
    qsizetype indexOfSerial(quint64 serial) const;
    // The earliest free rectangle listed after `after` that merges with
    // the one at index; 0 when there is none.
    quint64 firstMergePartner(qsizetype index, quint64 after);

    double binWidth = 0;
    double binHeight = 0;
    QList<Rect> usedRectangles;
    QList<Rect> freeRectangles;
    // Beside each free rectangle a serial number that grows with every
    // append, so the list stays sorted by it and a rectangle keeps its name
    // while the ones before it are removed.
    QList<quint64> freeSerials;
    quint64 nextSerial = 1;
    // Free rectangles by the edges they offer to a neighbour: merging looks
    // up the few rectangles that can join one instead of comparing all pairs.
    QHash<EdgeKey, QList<quint64>> edges;
    // Free rectangles added or grown since the last merge. Two rectangles
    // outside this set were already found not to join, so a merge only
    // starts from these and their neighbours.
    QSet<quint64> unmerged;
    qint64 mergeTests = 0;
};

} // namespace rbp
