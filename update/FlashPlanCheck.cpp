#include "update/FlashPlanCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace
{
    constexpr std::int64_t pageBytes = 0x20000;

    /** A piece of flash a step touches, in absolute bytes [begin, end). A
        write of the firmware file carries the file offset minus the flash
        address, which says which bytes of the file land there. */
    struct Touch
    {
        std::int64_t begin = 0, end = 0;
        bool changes = false;   // erases or writes
        bool stores = false;    // writes data
        std::optional<std::int64_t> fileDelta;   // writes of the firmware file only
    };

    /** Start and length in bytes of a step's range in its page; nothing for a step that touches no flash. */
    std::optional<std::pair<std::int64_t, std::int64_t>> rangeOf (const JobStep& s)
    {
        const auto bytes = [] (int words) { return static_cast<std::int64_t> (words) * 2; };

        switch (s.kind)
        {
            case JobStepKind::writeRegion:
            case JobStepKind::writeRegionNoErase:
            case JobStepKind::writeZeros:
            case JobStepKind::eraseOnly:          return std::make_pair (bytes (s.p3), bytes (s.p4));
            case JobStepKind::readBack:           return std::make_pair (bytes (s.p2), bytes (s.p3));
            case JobStepKind::none:
            case JobStepKind::upload:
            case JobStepKind::start:
            case JobStepKind::compare:            return std::nullopt;
        }

        return std::nullopt;
    }

    /** The flash a step touches, or nothing when it lies outside the table. */
    std::optional<Touch> touchOf (const JobStep& s, std::int64_t tableEnd, const std::string& firmwarePath, bool& inside)
    {
        const auto range = rangeOf (s);
        if (! range.has_value())
            return std::nullopt;

        const auto [start, length] = *range;

        // The transfer takes a range of no length, or one past the table, to the end of the table.
        const auto end = (length <= 0 || start + length > tableEnd) ? tableEnd : start + length;
        const auto base = static_cast<std::int64_t> (s.p1) * pageBytes;

        if (s.p1 < 0 || start < 0 || start >= tableEnd || base + end > tableEnd)
        {
            inside = false;
            return std::nullopt;
        }

        Touch t;
        t.begin = base + start;
        t.end = base + end;
        t.changes = s.kind != JobStepKind::readBack;
        t.stores = t.changes && s.kind != JobStepKind::eraseOnly;

        if ((s.kind == JobStepKind::writeRegion || s.kind == JobStepKind::writeRegionNoErase) && s.path == firmwarePath)
            t.fileDelta = static_cast<std::int64_t> (s.p2) * 2 - t.begin;

        return t;
    }

    /** True when [begin, end) is written entirely by writes with the given file delta. */
    bool rewrittenWithSameBytes (std::int64_t begin, std::int64_t end, std::int64_t delta, const std::vector<Touch>& later)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> same;
        for (const auto& t : later)
            if (t.fileDelta == delta && t.end > begin && t.begin < end)
                same.emplace_back (t.begin, t.end);

        std::sort (same.begin(), same.end());

        auto covered = begin;
        for (const auto& [b, e] : same)
        {
            if (b > covered)
                return false;
            covered = std::max (covered, e);
        }

        return covered >= end;
    }
}

bool flashPlanIsSound (const std::vector<StepList>& passes, const std::vector<FlashSector>& sectors,
                       const std::string& firmwarePath)
{
    const auto tableEnd = static_cast<std::int64_t> (endOfSectors (sectors));
    std::vector<std::vector<Touch>> touches;

    for (const auto& pass : passes)
    {
        auto& mine = touches.emplace_back();
        for (const auto& s : pass)
        {
            bool inside = true;
            // A read changes nothing: only whether it lies inside the table counts.
            if (auto t = touchOf (s, tableEnd, firmwarePath, inside); t.has_value() && t->changes)
            {
                // Pieces that follow one another alike make one: a few, however large the image.
                if (! mine.empty() && mine.back().end == t->begin && mine.back().stores == t->stores
                    && mine.back().fileDelta == t->fileDelta)
                    mine.back().end = t->end;
                else
                    mine.push_back (*t);
            }
            if (! inside)
                return false;
        }
    }

    for (std::size_t later = 1; later < touches.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            for (const auto& written : touches[earlier])
            {
                if (! written.stores)
                    continue;

                for (const auto& t : touches[later])
                {
                    if (! t.changes || t.end <= written.begin || t.begin >= written.end)
                        continue;

                    const auto begin = std::max (t.begin, written.begin);
                    const auto end = std::min (t.end, written.end);

                    if (! written.fileDelta.has_value()
                        || ! rewrittenWithSameBytes (begin, end, *written.fileDelta, touches[later]))
                        return false;
                }
            }

    return true;
}
