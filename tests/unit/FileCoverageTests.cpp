// A job must write every byte of the image that is not erased-flash padding.

#include "update/FileCoverage.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

namespace
{
using updatetest::Bytes;

// Builds a step from the fields the tests need. Offset and length count 16-bit words, so a length
// of 0x10000 is a block of 128 KiB, and a length of 0 runs to the end of the file. p3 keeps its
// default unless a test sets it.
JobStep write (JobStepKind kind, const std::string& path, int offsetWords, int lengthWords)
{
    JobStep s;
    s.kind = kind;
    s.path = path;
    s.p2 = offsetWords;
    s.p4 = lengthWords;
    return s;
}

struct CoverageCase
{
    const char* name;
    std::size_t fileSize;
    std::size_t dataEnd;                           // bytes below are data, from here on 0xFF
    std::vector<std::pair<int, int>> writesWords;  // file offset and length of each write, in words
    bool covered;
};

// 16 MiB, more than the files of the tests that use it, so the end of the flash cuts nothing off
// there.
constexpr std::int64_t largeFlash = 0x1000000;

TEST (FileCoverage, bytesLeftOutOfTheJobMustBeErasedPadding)
{
    // Two writes of 0x10000 words cover bytes 0 to 0x3FFFF. In a file of 0x60000 bytes the last
    // 0x20000 are then left out, which is right only if they are all 0xFF: with dataEnd 0x40001
    // the one data byte at 0x40000 already turns the answer to false.
    const CoverageCase cases[] {
        { "wholeFileInTwoBlocks", 0x40000, 0x40000, { { 0, 0x10000 }, { 0x10000, 0x10000 } }, true },
        { "smallJobCutsDataInTheTail", 0x60000, 0x60000, { { 0, 0x10000 }, { 0x10000, 0x10000 } }, false },
        { "smallJobTailIsPadding", 0x60000, 0x40000, { { 0, 0x10000 }, { 0x10000, 0x10000 } }, true },
        { "oneDataByteInThePadding", 0x60000, 0x40001, { { 0, 0x10000 }, { 0x10000, 0x10000 } }, false },
        { "gapBetweenWritesHoldsData", 0x60000, 0x60000, { { 0, 0x10000 }, { 0x20000, 0x10000 } }, false },
        { "writesInAnyOrder", 0x60000, 0x60000, { { 0x20000, 0x10000 }, { 0, 0x10000 }, { 0x10000, 0x10000 } }, true },
        { "lengthZeroRunsToTheEnd", 0x60000, 0x60000, { { 0, 0 } }, true },
        { "blockPastTheEndOfTheFile", 0x50000, 0x50000, { { 0, 0x10000 }, { 0x10000, 0x10000 }, { 0x20000, 0x10000 } }, true },
        { "noWritesOfAnErasedFile", 0x1000, 0, {}, true },
        { "noWritesOfData", 0x1000, 0x1000, {}, false },
    };

    updatetest::TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bytes bytes (c.fileSize, 0xff);
        std::fill (bytes.begin(), bytes.begin() + (long) c.dataEnd, 0x5a);
        const auto path = folder.write ("image.bin", bytes);

        std::vector<JobStep> steps;
        for (const auto& [offset, length] : c.writesWords)
            steps.push_back (write (JobStepKind::writeRegion, path, offset, length));

        EXPECT_EQ (leftOutBytesAreErased (steps, path, c.fileSize, largeFlash), c.covered);
    }
}

TEST (FileCoverage, onlyWritesOfTheFirmwareFileCount)
{
    updatetest::TempFolder folder;
    const auto path = folder.write ("image.bin", Bytes (0x2000, 0x11));
    const auto other = folder.write ("boot2.bin", Bytes (0x2000, 0x11));

    // Both files have the same size and content, so the path alone makes this write count for
    // nothing.
    EXPECT_FALSE (leftOutBytesAreErased ({ write (JobStepKind::writeRegion, other, 0, 0) }, path, 0x2000, largeFlash));
    // A read-back names the right file and range but writes nothing to the flash.
    EXPECT_FALSE (leftOutBytesAreErased ({ write (JobStepKind::readBack, path, 0, 0) }, path, 0x2000, largeFlash));
    EXPECT_TRUE (leftOutBytesAreErased ({ write (JobStepKind::writeRegionNoErase, path, 0, 0) }, path, 0x2000, largeFlash));

    // A file that cannot be read is never taken for padding.
    EXPECT_FALSE (leftOutBytesAreErased ({}, folder.path ("missing.bin"), 0x2000, largeFlash));
}

TEST (FileCoverage, aWriteCountsOnlyUpToTheEndOfTheFlash)
{
    // 63 sectors of 64 KiB: the last 128 KiB block of a 4 MiB image starts
    // inside the flash and runs 64 KiB past its end, where the transfer stops.
    constexpr std::int64_t flashEnd = 63 * 0x10000;
    constexpr std::size_t fileSize = 0x400000;

    struct Row { const char* name; std::size_t dataEnd; bool covered; };
    // The first row puts a single data byte at 0x3F0000, the first address past the flash; the
    // second ends its data just before it.
    const Row rows[] {
        { "dataPastTheFlashEnd", 0x3F0000 + 1, false },
        { "paddingPastTheFlashEnd", 0x3F0000, true },
    };

    updatetest::TempFolder folder;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Bytes bytes (fileSize, 0xff);
        std::fill (bytes.begin(), bytes.begin() + (long) row.dataEnd, 0x5a);
        const auto path = folder.write ("image.bin", bytes);

        std::vector<JobStep> steps;
        // Blocks start at 0, 0x20000 and so on up to 0x3E0000, 32 in all. Going by file offsets
        // alone they would cover the whole 4 MiB, so only the end of the flash can make a row
        // fail.
        for (int block = 0; block < 0x3F0000; block += 0x20000)
        {
            auto s = write (JobStepKind::writeRegion, path, block / 2, 0x10000);
            // The same word offset as in the file, so the flash ends at file offset 0x3F0000, in
            // the middle of the last block.
            s.p3 = block / 2;
            steps.push_back (s);
        }

        EXPECT_EQ (leftOutBytesAreErased (steps, path, fileSize, flashEnd), row.covered);
    }
}
} // namespace
