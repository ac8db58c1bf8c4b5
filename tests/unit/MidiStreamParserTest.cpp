// The raw MIDI byte-stream parser: a table of streams and what must come out
// of them, and sweeps over a real Data block (every split point, a real-time
// byte at every position, every truncation).

#include "device/MidiStreamParser.h"
#include "device/SysexCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Shows at most the first 24 bytes, two upper-case digits and a blank each, which is why the
// expected texts in the table end with a blank. A longer message gets its total size added, but
// two blocks that differ only after byte 24 read the same here, so the sweeps compare
// Collected::messages for whole blocks.
std::string hex (const Bytes& bytes)
{
    std::string text;
    // Room for two digits, the blank and the terminating zero.
    char digits[4];
    for (std::size_t i = 0; i < bytes.size() && i < 24; ++i)
    {
        std::snprintf (digits, sizeof (digits), "%02X ", bytes[i]);
        text += digits;
    }
    return bytes.size() > 24 ? text + "... (" + std::to_string (bytes.size()) + " bytes)" : text;
}

/** Everything the parser reported, in order; a discard shows as "discard <bytes seen> <reason>". */
struct Collected : MidiStreamParser::Receiver
{
    void messageParsed (const std::uint8_t* data, std::size_t size) override
    {
        // The bytes are copied during the call, so the record doesn't depend on the parser's
        // buffer afterwards.
        events.push_back (hex (Bytes (data, data + size)));
        messages.emplace_back (data, data + size);
    }

    // bytesSeen counts the opening F0: F0 00 20 followed by 90 gives "discard 3 cut", without the
    // byte that did the cutting.
    void sysexDiscarded (std::size_t bytesSeen, MidiStreamParser::Discard reason) override
    {
        events.push_back ("discard " + std::to_string (bytesSeen)
                          + (reason == MidiStreamParser::Discard::tooLong ? " too long" : " cut"));
    }

    // Messages and discards share this one list, so their order relative to each other can be
    // checked; the list below holds messages only, byte for byte.
    std::vector<std::string> events;
    std::vector<Bytes> messages;
};

// Feeds the whole stream in one call to a new parser. A message still incomplete at the end of the
// stream leaves no event.
Collected parse (const Bytes& stream, std::size_t limit = MidiStreamParser::defaultSysexLimit)
{
    MidiStreamParser parser (limit);
    Collected out;
    parser.feed (stream.data(), stream.size(), out);
    return out;
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

/** A Data block as the link sends it: 4689 bytes, F0 ... F7. */
const Bytes& dataBlock()
{
    static const Bytes message = []
    {
        Bytes block (sysex::dataBlockSize);
        // 151 is odd, so any 256 bytes in a row from a multiple of 256 take every value once, and
        // i >> 8 shifts the pattern by one on each such page: index 1 gives 151, index 256 gives
        // 1, index 257 gives 152. A piece lost or swapped therefore changes the message.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = (std::uint8_t) ((i * 151 + (i >> 8)) & 0xff);
        return sysex::dataBlock (block.data());
    }();
    return message;
}

// totalSize includes F0 and F7 and must be at least 2 for both to fit. The filler 0x55 is below
// 0x80, so it's a plain data byte and can't end the message.
Bytes sysexOf (std::size_t totalSize)
{
    Bytes message (totalSize, 0x55);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

//==============================================================================
struct StreamCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    Bytes stream;
    std::vector<std::string> expected;
};

using ::testing::TestWithParam;
class ParsedStream : public TestWithParam<StreamCase> {};

TEST_P (ParsedStream, givesTheExpectedMessagesAndDiscards)
{
    // The whole list is compared, so an extra message or discard fails as surely as a missing one.
    EXPECT_EQ (parse (GetParam().stream).events, GetParam().expected);
}

const Bytes identifyReply { 0xF0, 0x00, 0x20, 0x54, 0x01, 0x02, 0xF7 };

// Real-time bytes are reported as they arrive, before the message around them. Running status
// repeats the last channel status: 90 3C 40 3E 41 gives 90 3C 40 and 90 3E 41. Sysex and system
// common messages end it, so the 3E 40 after them yields nothing.
INSTANTIATE_TEST_SUITE_P (
    MidiStreamParser, ParsedStream,
    ::testing::Values (
        StreamCase { "sysexWhole", identifyReply, { "F0 00 20 54 01 02 F7 " } },
        StreamCase { "twoSysexBackToBack", concat ({ identifyReply, identifyReply }),
                     { "F0 00 20 54 01 02 F7 ", "F0 00 20 54 01 02 F7 " } },
        StreamCase { "realTimeInsideSysexComesFirstAndLeavesItWhole",
                     { 0xF0, 0x00, 0xF8, 0x20, 0xFE, 0x54, 0xFA, 0xFB, 0xFC, 0xFF, 0xF7 },
                     { "F8 ", "FE ", "FA ", "FB ", "FC ", "FF ", "F0 00 20 54 F7 " } },
        StreamCase { "undefinedRealTimeIsDropped", { 0xF0, 0x01, 0xF9, 0xFD, 0x02, 0xF7 }, { "F0 01 02 F7 " } },
        StreamCase { "sysexCutByNoteOn", { 0xF0, 0x00, 0x20, 0x90, 0x3C, 0x40 },
                     { "discard 3 cut", "90 3C 40 " } },
        StreamCase { "sysexCutByNewSysex", concat ({ { 0xF0, 0x00, 0x20, 0x54 }, identifyReply }),
                     { "discard 4 cut", "F0 00 20 54 01 02 F7 " } },
        StreamCase { "sysexCutBySystemCommon", { 0xF0, 0x01, 0xF3, 0x05 }, { "discard 2 cut", "F3 05 " } },
        StreamCase { "runningStatusNoteOn", { 0x90, 0x3C, 0x40, 0x3E, 0x41, 0x40, 0x00 },
                     { "90 3C 40 ", "90 3E 41 ", "90 40 00 " } },
        StreamCase { "runningStatusProgramChange", { 0xC0, 0x05, 0x06 }, { "C0 05 ", "C0 06 " } },
        StreamCase { "runningStatusSurvivesRealTime", { 0xB0, 0x07, 0xF8, 0x64, 0x0A, 0xFE, 0x20 },
                     { "F8 ", "B0 07 64 ", "FE ", "B0 0A 20 " } },
        StreamCase { "runningStatusEndsAtSysex", concat ({ { 0x90, 0x3C, 0x40 }, identifyReply, { 0x3E, 0x40 } }),
                     { "90 3C 40 ", "F0 00 20 54 01 02 F7 " } },
        StreamCase { "runningStatusEndsAtSystemCommon", { 0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40 },
                     { "90 3C 40 ", "F6 " } },
        StreamCase { "systemCommonLengths", { 0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x03 },
                     { "F1 10 ", "F2 01 02 ", "F3 03 " } },
        StreamCase { "dataWithoutStatusIsDropped", { 0x01, 0x02, 0x03, 0xF8 }, { "F8 " } },
        StreamCase { "strayEndAndUndefinedCommonAreDropped", { 0xF7, 0xF4, 0x01, 0xF5, 0xF7 }, {} },
        StreamCase { "channelMessageCutByStatusIsLost", { 0x90, 0x3C, 0x80, 0x3C, 0x00 }, { "80 3C 00 " } },
        StreamCase { "emptySysex", { 0xF0, 0xF7 }, { "F0 F7 " } }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
TEST (MidiStreamParserSweep, aDataBlockSplitAtEveryPointArrivesWhole)
{
    const auto& block = dataBlock();
    ASSERT_EQ (block.size(), 4689u);

    // One parser serves all splits, so state left behind by one round would spoil the next. Splits
    // 0 and 4689 also cover a call with no bytes.
    MidiStreamParser parser;
    for (std::size_t split = 0; split <= block.size(); ++split)
    {
        Collected out;
        parser.feed (block.data(), split, out);
        parser.feed (block.data() + split, block.size() - split, out);
        ASSERT_EQ (out.messages, std::vector<Bytes> { block }) << "split at " << split;
    }
}

TEST (MidiStreamParserSweep, aDataBlockInRandomPiecesArrivesWhole)
{
    const auto& block = dataBlock();
    // The seed is new on each run and shown with a failure; put it here in place of random_device
    // to repeat that run.
    const auto seed = std::random_device{}();
    std::mt19937 random (seed);
    SCOPED_TRACE ("seed " + std::to_string (seed));

    MidiStreamParser parser;
    Collected out;
    for (int round = 0; round < 50; ++round)
    {
        for (std::size_t at = 0; at < block.size();)
        {
            // Pieces are 1 to 700 bytes and end at the block's end at the latest, so no piece
            // spans two blocks.
            const auto piece = std::min<std::size_t> (block.size() - at, 1 + random() % 700);
            parser.feed (block.data() + at, piece, out);
            at += piece;
        }
    }
    EXPECT_EQ (out.messages, std::vector<Bytes> (50, block));
}

TEST (MidiStreamParserSweep, realTimeBytesAtEveryPositionOfADataBlockLeaveItWhole)
{
    const auto& block = dataBlock();

    for (std::uint8_t realTime : { 0xF8, 0xFE })
    {
        MidiStreamParser parser;
        // Starts at 1, so F0 is already in and the sysex is open; the last position is just before
        // F7.
        for (std::size_t at = 1; at < block.size(); ++at)
        {
            Collected out;
            parser.feed (block.data(), at, out);
            parser.feed (&realTime, 1, out);
            parser.feed (block.data() + at, block.size() - at, out);
            ASSERT_EQ (out.messages, (std::vector<Bytes> { { realTime }, block })) << "real-time byte at " << at;
        }
    }
}

TEST (MidiStreamParserSweep, aTruncatedDataBlockIsNeverDeliveredAndTheNextMessageIs)
{
    const auto& block = dataBlock();
    MidiStreamParser parser;

    // Stops one short of the full size, so F7 is never fed and nothing may be reported yet.
    for (std::size_t length = 0; length < block.size(); ++length)
    {
        Collected out;
        parser.feed (block.data(), length, out);
        ASSERT_TRUE (out.events.empty()) << "after " << length << " bytes";

        parser.feed (identifyReply.data(), identifyReply.size(), out);
        // With length 0 no sysex is open, so the F0 of the reply cuts nothing and no discard is
        // due.
        const auto expected = length == 0 ? std::vector<std::string> { hex (identifyReply) }
                                          : std::vector<std::string> { "discard " + std::to_string (length) + " cut", hex (identifyReply) };
        ASSERT_EQ (out.events, expected) << "after " << length << " bytes";
    }
}

TEST (MidiStreamParserSweep, theSizeLimitPassesASysexOfExactlyThatSizeAndDiscardsALongerOne)
{
    constexpr std::size_t limit = 5000;

    // The limit counts F0 and F7: 5000 bytes in all still pass.
    EXPECT_EQ (parse (concat ({ sysexOf (limit), identifyReply }), limit).messages,
               (std::vector<Bytes> { sysexOf (limit), identifyReply }));

    // The whole rest of the long one is skipped, its F7 included, and the parser recovers.
    EXPECT_EQ (parse (concat ({ sysexOf (limit + 1), identifyReply }), limit).events,
               (std::vector<std::string> { "discard " + std::to_string (limit) + " too long", hex (identifyReply) }));

    // 15000 bytes give a single discard, reported as 5000 bytes seen, not one for each further
    // 5000.
    EXPECT_EQ (parse (concat ({ sysexOf (3 * limit), { 0x90, 0x3C, 0x40 } }), limit).events,
               (std::vector<std::string> { "discard " + std::to_string (limit) + " too long", "90 3C 40 " }));
}

TEST (MidiStreamParserSweep, theDefaultLimitCarriesSixtyFourKiB)
{
    const auto big = sysexOf (64 * 1024);
    EXPECT_EQ (parse (big).messages, std::vector<Bytes> { big });
    // One byte over the limit: the discard reports the 65536 bytes of the limit, not the 65537
    // sent.
    EXPECT_EQ (parse (sysexOf (64 * 1024 + 1)).events, std::vector<std::string> { "discard 65536 too long" });
}

TEST (MidiStreamParserSweep, resetForgetsAPartialSysexAndRunningStatus)
{
    MidiStreamParser parser;
    Collected out;
    // Without the reset, 03 F7 would complete the partial message to F0 01 02 03 F7. After it, the
    // F7 has no sysex to end and 3E 40 has no status to belong to, so only the first note remains.
    const Bytes partial { 0xF0, 0x01, 0x02 }, note { 0x90, 0x3C, 0x40 }, tail { 0x03, 0xF7, 0x3E, 0x40 };
    parser.feed (note.data(), note.size(), out);
    parser.feed (partial.data(), partial.size(), out);
    parser.reset();
    parser.feed (tail.data(), tail.size(), out);
    EXPECT_EQ (out.events, std::vector<std::string> { "90 3C 40 " });
}
} // namespace
