// The trace played back as the module (ReplayMidiBackend), at the level of
// its ports: a summary line's message matched by its digest, an answer
// without bytes where the replay stops, a byte that differs named with its
// line, and the ports placed where the trace's port lines say.

#include "device/ReplayMidiBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Departure = ReplayMidiBackend::Departure;

/** What the replay delivered to an input. */
struct Received : MidiPortListener
{
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        messages.emplace_back (data, data + size);
        changed.notify_all();
    }

    /** Waits (a while at most) for that many messages; answers them. */
    std::vector<Bytes> waitFor (std::size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait_for (guard, std::chrono::seconds (5), [&] { return messages.size() >= count; });
        return messages;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> messages;
};

midiTrace::Line lineOf (const std::string& text, std::size_t number)
{
    auto parsed = midiTrace::parseLine (text);
    EXPECT_TRUE (parsed.line.has_value()) << parsed.error << ": " << text;
    parsed.line->number = number;
    return parsed.line.value_or (midiTrace::Line());
}

Bytes request (std::uint8_t fill)
{
    Bytes bytes (100, fill);
    bytes.front() = 0xF0, bytes.back() = 0xF7;
    return bytes;
}

/** A summary trace: the ports and where the module's sits, a whole request
    and its answer, a summarised request and its whole answer, then a
    summarised request whose answer has no bytes. Numbered as in a file
    whose lines 2 and 3 the reader skipped. */
std::vector<midiTrace::Line> summaryTrace()
{
    const auto second = midiTrace::formatLine (midiTrace::summaryOf (false, "M", request (0x11).data(), 100));
    const auto third = midiTrace::formatLine (midiTrace::summaryOf (false, "M", request (0x22).data(), 100));
    const auto answer = midiTrace::formatLine (midiTrace::summaryOf (true, "M", request (0x33).data(), 100));
    const std::string lines[] = {
        "0.000 inputs \"Other\" \"M\"",
        "0.000 outputs \"M\"",
        "0.000 port in \"M\" card \"hw:3\" usb \"1-1.4\" serial \"S9\"",
        "0.001 out \"M\" 3 F001F7",
        "0.002 in \"M\" 3 F002F7",
        second,
        "0.004 in \"M\" 3 F004F7",
        third,
        answer,
        "0.007 in \"M\" 3 F007F7",
    };
    std::vector<midiTrace::Line> trace;
    std::size_t number = 4;
    for (const auto& text : lines)
        trace.push_back (lineOf (text, number++));
    return trace;
}
} // namespace

TEST (ReplayMidiBackend, aSummaryTraceIsMatchedByDigestsUpToTheFirstAnswerWithoutBytes)
{
    ReplayMidiBackend replay (summaryTrace());
    EXPECT_EQ (replay.getInputNames(), (std::vector<std::string> { "Other", "M" }));
    const auto places = replay.getInputIdentities();
    ASSERT_EQ (places.size(), 2u);
    EXPECT_FALSE (isKnown (places[0]));
    EXPECT_EQ (places[1].usbPath, "1-1.4");
    EXPECT_EQ (places[1].serial, "S9");

    Received received;
    auto input = replay.openInput (1, received);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->getIdentity().card, "hw:3");
    input->start();
    auto output = replay.openOutput (0);
    ASSERT_NE (output, nullptr);

    const Bytes first { 0xF0, 0x01, 0xF7 };
    EXPECT_TRUE (output->send (first.data(), first.size()));
    EXPECT_EQ (received.waitFor (1).size(), 1u);

    EXPECT_TRUE (output->send (request (0x11).data(), 100));   // matched by its digest
    EXPECT_EQ (received.waitFor (2).back(), (Bytes { 0xF0, 0x04, 0xF7 }));

    EXPECT_TRUE (output->send (request (0x22).data(), 100));
    const auto departure = replay.getDeparture();
    EXPECT_EQ (departure.kind, Departure::Kind::noBytes);
    EXPECT_EQ (departure.line, 12u);
    EXPECT_EQ (departure.expected.rfind ("in-sum \"M\" 100 ", 0), 0u) << departure.expected;
    EXPECT_FALSE (replay.hasMismatch());
    EXPECT_EQ (replay.getMatchedCount(), 3u);

    // Nothing more is played, not even the whole answer after it.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (received.waitFor (0).size(), 2u);
    input->stop();
}

TEST (ReplayMidiBackend, aMessageThatDiffersIsNamedWithItsLineAndWhereItsBytesDiffer)
{
    auto late = request (0x11);
    late[60] = 0x12;

    {
        ReplayMidiBackend replay (summaryTrace());
        auto output = replay.openOutput (0);
        ASSERT_NE (output, nullptr);
        const Bytes other { 0xF0, 0x09, 0xF7 };
        EXPECT_TRUE (output->send (other.data(), other.size()));
        const auto departure = replay.getDeparture();
        EXPECT_EQ (departure.kind, Departure::Kind::differs);
        EXPECT_EQ (departure.line, 7u);
        EXPECT_EQ (replay.getMismatch(), "line 7 of the trace has out \"M\" 3 F001F7; the link sent out \"M\" 3 F009F7");
    }

    // A summarised message that differs anywhere: the line is named, with its digest.
    ReplayMidiBackend replay (summaryTrace());
    auto output = replay.openOutput (0);
    const Bytes first { 0xF0, 0x01, 0xF7 };
    output->send (first.data(), first.size());
    output->send (late.data(), late.size());
    const auto departure = replay.getDeparture();
    EXPECT_EQ (departure.kind, Departure::Kind::differs);
    EXPECT_EQ (departure.line, 9u);
    EXPECT_EQ (departure.expected.rfind ("out-sum \"M\" 100 ", 0), 0u) << departure.expected;

    // Whole messages that differ late are shown from a little before the first byte that differs.
    std::vector<midiTrace::Line> whole { lineOf ("0.000 outputs \"M\"", 2),
                                         lineOf ("0.001 out \"M\" 40 F0" + std::string (76, '0') + "F7", 3) };
    ReplayMidiBackend wholeReplay (whole);
    auto wholeOutput = wholeReplay.openOutput (0);
    Bytes sent (40, 0x00);
    sent.front() = 0xF0, sent.back() = 0xF7, sent[35] = 0x55;
    wholeOutput->send (sent.data(), sent.size());
    EXPECT_EQ (wholeReplay.getDeparture().expected, "out \"M\" 40 (byte 27 on) ...000000000000000000000000F7");
    EXPECT_EQ (wholeReplay.getDeparture().sent, "out \"M\" 40 (byte 27 on) ...000000000000000055000000F7");
}
