/*
 * Finds the parts of a firmware file that a job's steps skip and checks that they hold nothing but
 * 0xFF. writtenRanges turns the steps into sorted byte ranges, and leftOutBytesAreErased walks
 * them while covered marks how far the file is accounted for. Each gap before a range, and the
 * tail after the last one, goes to isErased.
 */
#include "update/FileCoverage.h"

#include "update/FileBytes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace
{
    using Range = std::pair<std::uint64_t, std::uint64_t>;   // [first, second)

    std::vector<Range> writtenRanges (const StepList& steps, const std::string& firmwarePath,
                                      std::uint64_t fileSize, std::int64_t flashEnd)
    {
        std::vector<Range> ranges;

        for (const auto& s : steps)
        {
            if ((s.kind != JobStepKind::writeRegion && s.kind != JobStepKind::writeRegionNoErase)
                || s.path != firmwarePath || s.p2 < 0 || s.p3 < 0 || s.p4 < 0)
                continue;

            // Words to bytes; a length of 0 runs to the end of the file. The
            // transfer stops at the end of the flash, whatever the length says.
            const auto start = static_cast<std::int64_t> (s.p3) * 2;
            // With p3 = 0x10000, start is 0x20000; a flashEnd of 0x100000 leaves room for 0xE0000
            // bytes, so a step of 0x80000 words (0x100000 bytes) counts for 0xE0000. A start past
            // the end leaves 0 and the range covers nothing.
            const auto room = static_cast<std::uint64_t> (std::max<std::int64_t> (0, flashEnd - start));
            const auto begin = static_cast<std::uint64_t> (s.p2) * 2;
            const auto length = s.p4 == 0 ? fileSize : static_cast<std::uint64_t> (s.p4) * 2;
            const auto end = begin + std::min (length, room);
            const Range range { std::min (begin, fileSize), std::min (end, fileSize) };

            // Blocks that follow one another make one range: a few ranges, however large the image.
            if (! ranges.empty() && ranges.back().second == range.first)
                ranges.back().second = std::max (ranges.back().second, range.second);
            else
                ranges.push_back (range);
        }

        // The walk over the gaps needs ascending starts, and steps may come in another order.
        std::sort (ranges.begin(), ranges.end());
        return ranges;
    }

    bool isErased (FileBytes& file, std::uint64_t from, std::uint64_t to)
    {
        std::array<std::uint8_t, 64 * 1024> chunk {};

        while (from < to)
        {
            const auto wanted = static_cast<std::size_t> (std::min<std::uint64_t> (chunk.size(), to - from));
            const auto got = file.readAt (from, chunk.data(), wanted);

            // A short read fails too, which also keeps the loop from spinning on a read of 0
            // bytes.
            if (got != wanted || ! std::all_of (chunk.begin(), chunk.begin() + (std::ptrdiff_t) got,
                                                [] (std::uint8_t b) { return b == 0xff; }))
                return false;

            from += got;
        }

        return true;
    }
}

bool leftOutBytesAreErased (const StepList& steps, const std::string& firmwarePath,
                            std::uint64_t fileSize, std::int64_t flashEnd)
{
    FileBytes file (firmwarePath);
    std::uint64_t covered = 0;   // every byte below this is written

    for (const auto& [begin, end] : writtenRanges (steps, firmwarePath, fileSize, flashEnd))
    {
        // Readability matters only where there is a gap: a fully written file passes even if it
        // could not be opened.
        if (begin > covered && ! (file.isOpen() && isErased (file, covered, begin)))
            return false;

        covered = std::max (covered, end);
    }

    return covered >= fileSize || (file.isOpen() && isErased (file, covered, fileSize));
}
