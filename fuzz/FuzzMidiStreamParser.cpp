#include "device/MidiStreamParser.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Feeds arbitrary bytes to the raw MIDI stream parser, once whole and once in
// pieces whose sizes come from the input itself, and checks that both give
// the same messages and that every message is well formed.

namespace
{
constexpr std::size_t limit = 600;   // small, so that the fuzzer reaches the size limit

void check (bool condition)
{
    if (! condition)
        std::abort();
}

struct Record : MidiStreamParser::Receiver
{
    void messageParsed (const std::uint8_t* data, std::size_t size) override
    {
        checkWellFormed (data, size);
        log.push_back ('M');
        log.append (reinterpret_cast<const char*> (data), size);
    }

    void sysexDiscarded (std::size_t bytesSeen, MidiStreamParser::Discard reason) override
    {
        check (bytesSeen >= 1 && bytesSeen <= limit);
        log += reason == MidiStreamParser::Discard::tooLong ? "T" : "C";
        log += std::to_string (bytesSeen);
    }

    static void checkWellFormed (const std::uint8_t* data, std::size_t size)
    {
        check (size >= 1 && data[0] >= 0x80);

        if (data[0] == 0xF0)
        {
            check (size >= 2 && size <= limit && data[size - 1] == 0xF7);
            for (std::size_t i = 1; i + 1 < size; ++i)
                check (data[i] < 0x80);
            return;
        }

        if (data[0] >= 0xF8)
        {
            check (size == 1 && data[0] != 0xF9 && data[0] != 0xFD);
            return;
        }

        const auto high = data[0] & 0xF0;
        const std::size_t expected = (high == 0xC0 || high == 0xD0 || data[0] == 0xF1 || data[0] == 0xF3) ? 2
                                   : data[0] == 0xF6 ? 1
                                   : data[0] == 0xF2 || high < 0xF0 ? 3 : 0;
        check (expected != 0 && size == expected);
        for (std::size_t i = 1; i < size; ++i)
            check (data[i] < 0x80);
    }

    std::string log;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Record whole, pieces;

    MidiStreamParser wholeParser (limit);
    wholeParser.feed (data, size, whole);

    MidiStreamParser pieceParser (limit);
    for (std::size_t at = 0, step = 0; at < size; ++step)
    {
        const auto piece = std::min<std::size_t> (size - at, 1 + data[step % size] % 97);
        pieceParser.feed (data + at, piece, pieces);
        at += piece;
    }

    check (whole.log == pieces.log);
    return 0;
}
