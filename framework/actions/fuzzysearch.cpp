#include "framework/actions/fuzzysearch.h"

#include <algorithm>

namespace FuzzySearch {

namespace {

// Equal once bit 0x20 is cleared: ASCII letters match in either case. The
// rule is applied to every byte alike, which also pairs "[" with "{"; the
// palette's texts are names, where that costs nothing.
bool bytesMatch(char patternByte, char textByte)
{
    return ((static_cast<unsigned char>(patternByte) ^ static_cast<unsigned char>(textByte)) & 0xDF) == 0;
}

} // namespace

InputPattern::InputPattern(std::string_view pattern)
    : pattern(pattern)
    , matches(pattern.size())
    , scratch(pattern.size())
{
}

PatternMatch FuzzyMatch(InputPattern& pattern, std::string_view text, MatchMode mode)
{
    const std::string_view p = pattern.pattern;
    const std::size_t n = p.size();
    const std::size_t length = text.size();
    // A pattern whose storage was not prepared for it (the default pattern
    // given a text later) would overrun the entries.
    if (pattern.matches.size() < n)
        pattern.matches.resize(n);
    if (pattern.scratch.size() < n)
        pattern.scratch.resize(n);

    std::size_t searchStart = 0;
    int misses = 0;
    std::size_t i = 0;
    while (i < n) {
        PatternMatch& entry = pattern.matches[i];
        entry.score = 0;
        entry.positions.clear();

        if (p[i] == ' ') {
            // Each word is searched from the start of the text again.
            searchStart = 0;
            ++i;
            continue;
        }

        std::size_t s = searchStart;
        while (s < length) {
            if (!bytesMatch(p[i], text[s])) {
                ++s;
                continue;
            }
            std::size_t f = 1;
            while (i + f < n && s + f < length && bytesMatch(p[i + f], text[s + f]))
                ++f;
            for (std::size_t k = 0; k < f; ++k)
                pattern.scratch[k] = int(s + k);
            const Span<int> run(pattern.scratch.data(), f);
            const int score = CalculateSequentialMatchScore(text, 0, mode, run);
            // Equal scores keep the earlier run.
            if (score > entry.score) {
                entry.score = score;
                entry.positions.assign(pattern.scratch.begin(), pattern.scratch.begin() + std::ptrdiff_t(f));
                s += f;
            } else {
                ++s;
            }
        }

        if (entry.score > 0) {
            // The next pattern byte may match the run's last text byte again.
            searchStart = std::size_t(entry.positions.back());
            i += entry.positions.size();
        } else {
            if (misses > 0)
                return {};
            ++misses;
            ++i;
        }
    }
    return CalculatePatternScore(p, Span<PatternMatch>(pattern.matches.data(), n));
}

int CalculateSequentialMatchScore(std::string_view text, int start, MatchMode mode, const Span<int>& positions)
{
    (void)mode; // the plain mode is the only one
    const int length = int(text.size());
    int base = 5;
    int counted = 0;
    int first = 0;
    for (int position : positions) {
        if (position < start)
            continue;
        base += position == start ? 40 : 15;
        if (counted == 0)
            first = position;
        ++counted;
    }

    int startPenalty = 0;
    if (counted > 0) {
        startPenalty = 2 * (start - first);
        if (startPenalty > 0)
            startPenalty = 0;
        else if (startPenalty < -9)
            startPenalty = -10;
    }

    int lengthPenalty = (length - counted - start) / -3;
    if (lengthPenalty > 0)
        lengthPenalty = 0;

    return base + startPenalty + 20 * int(positions.size()) + lengthPenalty - 20;
}

PatternMatch CalculatePatternScore(std::string_view pattern, const Span<PatternMatch>& matches)
{
    PatternMatch result;
    result.positions.reserve(pattern.size());
    std::size_t i = 0;
    const std::size_t n = std::min(pattern.size(), matches.size());
    while (i < n) {
        const PatternMatch& entry = matches[i];
        if (entry.score > 0 && !entry.positions.empty()) {
            result.score += entry.score;
            result.positions.insert(result.positions.end(), entry.positions.begin(), entry.positions.end());
            i += entry.positions.size();
        } else {
            ++i;
        }
    }
    return result;
}

bool SearchResultComparator(const SearchResult& a, const SearchResult& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.text.size() < b.text.size();
}

} // namespace FuzzySearch
