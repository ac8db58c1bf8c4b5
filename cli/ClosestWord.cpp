#include "cli/ClosestWord.h"

#include <algorithm>
#include <vector>

namespace
{
/** Letters added, left out or changed to make one word the other, in any case. */
int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> row ((size_t) b.length() + 1);
    for (int j = 0; j <= b.length(); ++j)
        row[(size_t) j] = j;
    for (int i = 1; i <= a.length(); ++i)
    {
        auto diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            const auto above = row[(size_t) j];
            const auto same = juce::CharacterFunctions::toLowerCase (a[i - 1]) == juce::CharacterFunctions::toLowerCase (b[j - 1]);
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (same ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}
} // namespace

juce::String closestWord (const juce::String& typed, const juce::StringArray& candidates)
{
    // Longer than any word by far: nothing to compare (and no time spent on it).
    if (typed.length() > 32)
        return {};

    if (typed.trimCharactersAtStart ("-").length() >= 2)
    {
        juce::StringArray started;
        for (const auto& c : candidates)
            if (c.startsWithIgnoreCase (typed))
                started.add (c);
        if (started.size() == 1)
            return started[0];
    }

    juce::String best;
    int bestDistance = 3;
    for (const auto& c : candidates)
    {
        const auto d = editDistance (typed, c);
        if (d < bestDistance)
            best = c, bestDistance = d;
    }
    return best;
}
