// The compare of a read-back file with the reference, on two real files.

#include "TestSupport.h"
#include "device/ReadBackCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// 131072 bytes. The reference of 300000 bytes therefore holds two whole pages and 37856 bytes of a
// third.
constexpr juce::int64 page = 0x20000;

Bytes referenceData()
{
    Bytes data (300000);
    // Without the i >> 9 term the bytes would repeat every 256, as 131 * 256 is a multiple of 256.
    // The term moves the run on by one after each 512 bytes.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) ((i * 131 + (i >> 9) + 5) & 0xff);
    return data;
}

// Cuts at the end of the data, so the result may be shorter than length, or empty. Only the upper
// end is clamped: offset must not be negative, which is why the negativeOffset row makes its own
// bytes.
Bytes slice (const Bytes& data, juce::int64 offset, juce::int64 length)
{
    const auto from = (std::size_t) std::min<juce::int64> (offset, (juce::int64) data.size());
    const auto to = (std::size_t) std::min<juce::int64> (offset + length, (juce::int64) data.size());
    return Bytes (data.begin() + (std::ptrdiff_t) from, data.begin() + (std::ptrdiff_t) to);
}

struct CompareCase
{
    const char* name;
    juce::int64 offset;
    std::function<Bytes (const Bytes& reference, juce::int64 offset)> readBack;   // empty: no file
    bool withReference;
    ReadBackComparison expected;
};

// The rows sit on the edges. At 0x10000 the reference holds the full page (65536 + 131072 =
// 196608), so a read-back one byte short is a mismatch. At 300000 nothing is left to compare and
// an empty read-back matches; 300001 and -1 are out of range. A missing reference counts as a
// mismatch, a missing read-back file has its own result.
const CompareCase compareCases[] = {
    { "samePage", 0x10000, [] (const Bytes& r, juce::int64 o) { return slice (r, o, page); }, true, ReadBackComparison::match },
    { "lastByteDiffers", 0x10000,
      [] (const Bytes& r, juce::int64 o) { auto b = slice (r, o, page); b.back() ^= 1; return b; }, true, ReadBackComparison::mismatch },
    { "readBackCutShort", 0x10000, [] (const Bytes& r, juce::int64 o) { return slice (r, o, page - 1); }, true, ReadBackComparison::mismatch },
    { "longerReadBackComparedOverThePage", 0,
      [] (const Bytes& r, juce::int64) { auto b = slice (r, 0, page); b.resize (page + 10, 0xEE); return b; }, true, ReadBackComparison::match },
    { "referenceEndsWithinThePage", 300000 - 100, [] (const Bytes& r, juce::int64 o) { return slice (r, o, 100); }, true, ReadBackComparison::match },
    { "offsetAtTheReferenceEnd", 300000, [] (const Bytes&, juce::int64) { return Bytes(); }, true, ReadBackComparison::match },
    { "offsetPastTheReference", 300001, [] (const Bytes&, juce::int64) { return Bytes (16); }, true, ReadBackComparison::outOfRange },
    { "negativeOffset", -1, [] (const Bytes&, juce::int64) { return Bytes (16); }, true, ReadBackComparison::outOfRange },
    { "noReadBackFile", 0, {}, true, ReadBackComparison::noReadBackFile },
    { "noReference", 0, [] (const Bytes& r, juce::int64 o) { return slice (r, o, page); }, false, ReadBackComparison::mismatch },
};
} // namespace

class ReadBackCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P (ReadBackCompareTest, ComparesThePageOrWhatTheReferenceHoldsOfIt)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto reference = referenceData();
    const auto referenceFile = temp.folder.getChildFile ("firmware.bin");
    referenceFile.replaceWithData (reference.data(), reference.size());

    const auto readBackFile = temp.folder.getChildFile ("Comparetemp.rom");
    // An empty std::function tests as false; then no file is written and the path below names
    // nothing.
    if (c.readBack)
    {
        const auto bytes = c.readBack (reference, c.offset);
        if (bytes.empty())
            readBackFile.create();   // replaceWithData would delete it
        else
            readBackFile.replaceWithData (bytes.data(), bytes.size());
    }

    // Both compares below share this stream, so compareReadBack has to seek to the offset itself
    // rather than go on from where the last call stopped.
    juce::FileInputStream referenceStream (referenceFile);
    ASSERT_TRUE (referenceStream.openedOk());

    EXPECT_EQ (compareReadBack (readBackFile.getFullPathName().toStdString(), page,
                                c.withReference ? &referenceStream : nullptr, (juce::int64) reference.size(), c.offset),
               c.expected);

    // The bytes kept in memory compare as the file does.
    if (c.readBack)
    {
        // An empty vector means a read-back of no bytes, which can match. It cannot stand for a
        // missing file, so the noReadBackFile row skips this part.
        EXPECT_EQ (compareReadBack (c.readBack (reference, c.offset), page,
                                    c.withReference ? &referenceStream : nullptr, (juce::int64) reference.size(), c.offset),
                   c.expected) << "from memory";
    }
}

// The row name becomes part of the test name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P (ReadBackCompares, ReadBackCompareTest, ::testing::ValuesIn (compareCases),
                          [] (const ::testing::TestParamInfo<CompareCase>& row) { return std::string (row.param.name); });
