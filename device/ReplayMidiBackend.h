#pragma once

#include "device/MidiPorts.h"
#include "device/MidiTrace.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** Plays the module's side of a trace (MidiTrace, docs/TRACE.md) to the link.

    It lists the port names the trace recorded (the lists as they stood at the
    point the replay has reached; a trace without lists: every port its lines
    name, in order). Each message the link sends must be the trace's next
    "out" line, on a port of the same name with the same bytes; then the "in"
    lines that follow it, up to the next "out", are delivered in order on the
    replay's own thread, as a port's delivery thread would, each to the open
    and started inputs of its port's name (a message for an input not open is
    lost, as it would be). An "unsent" line after the "out" makes that send
    answer false. Nothing waits for the recorded times: an answer goes as soon
    as its request arrives. "in" lines before the first "out" are not played.

    A summary trace's "out-sum" line is matched by the message's port, size
    and digest. Its "in-sum" lines cannot be played (their bytes are not in
    the trace): the replay plays the answers before the first one due and
    then stops there, answering nothing more (Departure::noBytes).

    The first message that is not the next "out" (another port, other bytes,
    or anything after the last "out") is a mismatch: it is kept
    (getMismatch(), getDeparture()) and the replay answers nothing more,
    though sends go on answering true.

    The ports' identities are those of the trace's "port" lines, as they
    stood at the point the replay has reached.

    The backend must outlive every port it opened. The MidiPortBackend calls
    belong to the message thread; the other calls may come from any thread.
*/
class ReplayMidiBackend : public MidiPortBackend
{
public:
    explicit ReplayMidiBackend (std::vector<midiTrace::Line> lines);
    ~ReplayMidiBackend() override;

    /** The trace in the file, ready to play; null and why when it is not a whole trace. */
    static std::unique_ptr<ReplayMidiBackend> fromFile (const juce::File& file, std::string& error);

    /** Where the replay left the trace, if it did. */
    struct Departure
    {
        enum class Kind
        {
            none,
            differs,    // the link sent another message than the trace's next "out"
            afterEnd,   // the link sent a message after the trace's last "out"
            noBytes     // a summary trace's answer, without its bytes, was due
        };

        Kind kind = Kind::none;
        std::size_t line = 0;   // the trace's line (the header's is 1): expected, or the last one played
        std::string expected;   // that line, shortened; empty after the end
        std::string sent;       // what the link sent instead, shortened (differs, afterEnd)
    };

    bool hasMismatch() const;
    /** The first mismatch: the line the trace expected, and what the link sent; empty when none. */
    std::string getMismatch() const;
    /** The first departure: a mismatch, or an answer that could not be played. */
    Departure getDeparture() const;
    /** The trace's next "out" line the link has not sent yet (kind none when all were). */
    Departure getNextExpected() const;

    /** The trace's "out" lines the link has sent so far, and all of them. */
    std::size_t getMatchedCount() const;
    std::size_t getRecordedCount() const noexcept { return recordedOuts; }

    /** Every "out" line matched and every answer delivered. */
    bool isPlayedThrough() const;

    //==============================================================================
    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    struct Receiver;
    class ReplayInput;
    class ReplayOutput;

    bool hostSent (const std::string& port, const std::uint8_t* data, std::size_t size);
    void advance();   // under the lock: up to the next "out" line
    void play();      // the replay's thread
    void forget (const Receiver* receiver);

    const std::vector<midiTrace::Line> lines;
    std::size_t recordedOuts = 0;

    mutable std::mutex lock;            // guards everything below
    std::condition_variable wake;
    std::size_t cursor = 0;             // the next line to play
    std::size_t matched = 0;
    std::vector<std::string> inputNames, outputNames;
    std::vector<std::pair<std::string, PortIdentity>> inputPlaces, outputPlaces;   // from "port" lines
    std::vector<std::shared_ptr<Receiver>> receivers;
    std::deque<std::size_t> answers;    // "in" lines due, by index
    bool delivering = false, stopping = false;
    Departure departure;

    std::thread player;                 // last: started once everything else is set
};
