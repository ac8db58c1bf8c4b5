/*
 * Stores steps as runs and works out a single step on request. The constructors, push_back() and
 * append() all go through addRun(), which keeps the runs ordered by their first index. operator[]
 * relies on that order for its binary search, and toVector() reaches it through the iterators.
 */
#include "update/StepList.h"

#include <algorithm>
#include <cstdint>
#include <limits>

StepList::StepList (std::initializer_list<JobStep> steps)
{
    for (const auto& s : steps)
        push_back (s);
}

StepList::StepList (const std::vector<JobStep>& steps)
{
    for (const auto& s : steps)
        push_back (s);
}

void StepList::push_back (const JobStep& step)
{
    addRun ({ Pattern { step, {} } }, 1);
}

void StepList::addRun (std::vector<Pattern> patterns, int count)
{
    if (count <= 0 || patterns.empty())
        return;

    // total does not include this run yet, which makes it the index of the run's first step.
    runs.push_back ({ std::move (patterns), count, total });
    total += runs.back().patterns.size() * (std::size_t) count;
}

void StepList::append (const StepList& other)
{
    for (const auto& run : other.runs)
        addRun (run.patterns, run.count);
}

void StepList::clear()
{
    runs.clear();
    total = 0;
}

JobStep StepList::operator[] (std::size_t index) const
{
    if (index >= total)
        return {};

    // The last run that starts at or before the index.
    const auto run = std::upper_bound (runs.begin(), runs.end(), index,
                                       [] (std::size_t i, const Run& r) { return i < r.first; }) - 1;
    // In a run of 2 patterns that starts at 1, index 4 gives offset 3: pattern 1 of block 1.
    const auto offset = index - run->first;
    const auto& pattern = run->patterns[offset % run->patterns.size()];
    const auto block = (std::int64_t) (offset / run->patterns.size());

    auto step = pattern.step;
    int* const params[] { &step.p1, &step.p2, &step.p3, &step.p4 };

    for (int i = 0; i < 4; ++i)
    {
        // Worked out in 64 bits, so a large block number is clamped instead of overflowing an int.
        const auto value = (std::int64_t) *params[i] + block * pattern.advance[i];
        *params[i] = (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    return step;
}

std::vector<JobStep> StepList::toVector() const
{
    return { begin(), end() };
}
