// The simulated module's flash model, with its pages in memory and in a file
// (as the update benchmark keeps them): both must read as a plain model of the
// NOR rules after every step.

#include "TestSupport.h"
#include "sim/SimFlash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

#if defined(_WIN32)
constexpr bool pagesCanLiveInAFile = false;   // the file store is POSIX only
#else
constexpr bool pagesCanLiveInAFile = true;
#endif

/** The flash as the NOR rules describe it, over a window of addresses that may
    run over the end of the address space. */
struct ReferenceFlash
{
    explicit ReferenceFlash (std::uint32_t windowStart, std::uint32_t windowSize)
        : start (windowStart), bytes (windowSize)
    {
        for (std::uint32_t i = 0; i < windowSize; ++i)
            bytes[i] = SimFlash::oldFirmwareByte (addressOf (i));
    }

    std::uint32_t addressOf (std::uint32_t index) const { return (start + index) & (SimFlash::addressSpace - 1); }

    template <typename Combine>
    void apply (std::uint32_t offset, const Bytes& data, Combine combine)
    {
        for (std::uint32_t i = 0; i < data.size(); ++i)
        {
            bytes[offset + i] = combine (bytes[offset + i], data[i]);
            touched.insert (addressOf (offset + i) / SimFlash::pageSize);
        }
    }

    /** A new fill shows on the pages nothing has touched yet. */
    void refill (std::uint8_t fill)
    {
        for (std::uint32_t i = 0; i < bytes.size(); ++i)
            if (touched.count (addressOf (i) / SimFlash::pageSize) == 0)
                bytes[i] = fill;
    }

    std::uint32_t start;
    Bytes bytes;
    std::set<std::uint32_t> touched;
};

Bytes counting (std::size_t size, std::uint8_t first)
{
    Bytes bytes (size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t> (first + i * 7);
    return bytes;
}

enum class Op { store, program, erase, refill };

struct Step
{
    Op op;
    std::uint32_t offset;   // in the window
    Bytes data;             // store and program; erase: its length is the range's
};

void runSteps (SimFlash& flash, ReferenceFlash& reference, const std::vector<Step>& steps)
{
    for (const auto& step : steps)
    {
        const auto address = reference.addressOf (step.offset);

        switch (step.op)
        {
            case Op::store:
                flash.store (address, step.data.data(), step.data.size());
                reference.apply (step.offset, step.data, [] (std::uint8_t, std::uint8_t value) { return value; });
                break;

            case Op::program:
                flash.program (address, step.data.data(), step.data.size());
                reference.apply (step.offset, step.data, [] (std::uint8_t old, std::uint8_t value) { return std::uint8_t (old & value); });
                break;

            case Op::erase:
                flash.erase (address, (std::uint32_t) step.data.size());
                reference.apply (step.offset, step.data, [] (std::uint8_t, std::uint8_t) { return std::uint8_t { 0xFF }; });
                break;

            case Op::refill:
                flash.setUntouchedByte (0xFF);
                reference.refill (0xFF);
                break;
        }

        ASSERT_EQ (flash.read (reference.start, reference.bytes.size()), reference.bytes)
            << "after the step at offset " << step.offset;
    }
}

struct FlashInFolder
{
    TempFolder temp;
    std::string folder() const { return temp.folder.getFullPathName().toStdString(); }
};

TEST (SimFlash, PagesInMemoryAndInAFileFollowTheNorRules)
{
    constexpr std::uint32_t page = SimFlash::pageSize;

    // Unaligned and page-spanning stores, whole and partial erases, programs over
    // erased bytes and over the untouched pattern, then a new fill.
    const std::vector<Step> steps {
        { Op::store, 100, counting (3 * page, 1) },
        { Op::erase, page, Bytes (2 * page) },
        { Op::program, page + 10, counting (page, 50) },
        { Op::erase, 2 * page + 300, Bytes (500) },
        { Op::program, 5 * page - 7, counting (20, 9) },
        { Op::program, 6 * page, counting (page, 3) },
        { Op::refill, 0, {} },
        { Op::store, 7 * page + 1, counting (10, 200) },
    };

    const struct { const char* name; std::uint32_t windowStart; } windows[] {
        { "low", 0x10000 },
        { "over the end of the address space", SimFlash::addressSpace - 3 * page },
    };

    for (const auto& window : windows)
    {
        for (const bool inFile : { false, pagesCanLiveInAFile })
        {
            SCOPED_TRACE (std::string (window.name) + (inFile ? ", in a file" : ", in memory"));
            FlashInFolder place;
            SimFlash flash ({}, inFile ? place.folder() : std::string());
            ASSERT_EQ (flash.isInFile(), inFile);

            ReferenceFlash reference (window.windowStart, 8 * page);
            runSteps (flash, reference, steps);
        }
    }
}
} // namespace
