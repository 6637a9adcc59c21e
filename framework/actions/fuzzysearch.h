#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Ranks candidate texts against a typed filter, as the command palette does
// while the user types. The matcher tolerates one missing character and
// words in any order, ignores letter case, prefers matches at the start of
// the text and long runs of consecutive characters, and reports which bytes
// matched so that they can be highlighted.
//
// It works on the UTF-8 bytes of the texts without Qt types, so that one
// filtering pass over hundreds of rows allocates almost nothing: positions
// are byte offsets into the candidate text.
namespace FuzzySearch {

// A non-owning view of consecutive elements.
template<typename T>
class Span
{
public:
    Span() = default;
    Span(T* data, std::size_t size)
        : first(data)
        , count(size)
    {
    }
    template<typename U>
    Span(std::vector<U>& elements)
        : first(elements.data())
        , count(elements.size())
    {
    }

    T* data() const { return first; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](std::size_t index) const { return first[index]; }
    T* begin() const { return first; }
    T* end() const { return first + count; }

private:
    T* first = nullptr;
    std::size_t count = 0;
};

// A score with the matched byte positions in the candidate text: one run of
// a pattern, or a whole match.
struct PatternMatch
{
    int score = 0;
    std::vector<int> positions;
};

enum MatchMode : int {
    // Every byte counts alike; the only mode the program uses.
    PlainMatch = 0,
};

// The filter text prepared for one filtering pass. Its per-byte entries and
// scratch space keep their storage from one candidate to the next; the
// caller keeps the pattern's bytes alive while the pattern is used.
class InputPattern
{
public:
    InputPattern() = default;
    explicit InputPattern(std::string_view pattern);

    std::string_view text() const { return pattern; }

private:
    friend PatternMatch FuzzyMatch(InputPattern& pattern, std::string_view text, MatchMode mode);

    std::string_view pattern;
    // The best run found for the run starting at each pattern byte.
    std::vector<PatternMatch> matches;
    // The positions of the run under test.
    std::vector<int> scratch;
};

struct SearchResult
{
    std::string_view text;
    int score = 0;
};

// The total score (0 when the text does not match) and the matched
// positions in pattern order; a position may repeat when the next pattern
// byte matched the same text byte again.
PatternMatch FuzzyMatch(InputPattern& pattern, std::string_view text, MatchMode mode);

// The score of one run of consecutive matched positions; positions before
// start do not count.
int CalculateSequentialMatchScore(std::string_view text, int start, MatchMode mode, const Span<int>& positions);

// Sums the runs that begin at each pattern byte, skipping the pattern bytes
// a run covered.
PatternMatch CalculatePatternScore(std::string_view pattern, const Span<PatternMatch>& matches);

// The higher score goes first; among equal scores the shorter text.
bool SearchResultComparator(const SearchResult& a, const SearchResult& b);

} // namespace FuzzySearch
