#pragma once

#include "sim/SimTranscript.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

/** What an unreliable link can do to one message on its way. */
enum class SimLinkFaultKind
{
    drop,           // the message never arrives
    duplicate,      // it arrives twice
    damage,         // one bit of a byte between F0 and F7 flips; the frame stays well formed
    breakFraming,   // the frame is spoiled: a byte gains bit 7, or F0 or F7 is lost
    truncate        // only its first bytes arrive, closed with F7 or not
};

constexpr int simLinkFaultKindCount = 5;

/** The name of a fault kind, for reports. */
const char* simLinkFaultName (SimLinkFaultKind kind);

/** How likely each fault is for one message of a direction (0 to 1; the sum at most 1). */
struct SimLinkFaultRates
{
    double drop = 0, duplicate = 0, damage = 0, breakFraming = 0, truncate = 0;

    /** The total spread evenly over the five kinds. */
    static SimLinkFaultRates evenly (double total);

    double sum() const { return drop + duplicate + damage + breakFraming + truncate; }
};

/** What the link has done so far, per direction (index 0: host to module, 1: module to host). */
struct SimLinkFaultCounts
{
    std::array<std::uint64_t, 2> messages {};
    std::array<std::array<std::uint64_t, simLinkFaultKindCount>, 2> faults {};

    std::uint64_t of (SimLinkFaultKind kind) const;
    std::uint64_t total() const;

    /** "messages 812/790, drop 2, duplicate 1, ..." */
    std::string describe() const;
};

/** A seeded model of an unreliable MIDI link between the host and a simulated module.

    Each message is struck by at most one fault, drawn from the rates of its
    direction. Each direction draws from its own std::mt19937, seeded from the
    seed and the direction, so the n-th message of a direction meets the same
    fate in every run with that seed whatever the other direction does.

    Off until configured with a rate above zero: messages then pass untouched
    and no number is drawn. Thread-safe: both directions may call pass() at once.
*/
class SimLinkFaults
{
public:
    using Bytes = std::vector<std::uint8_t>;

    void configure (std::uint32_t seed, SimLinkFaultRates hostToModule, SimLinkFaultRates moduleToHost);

    /** Back to a faultless link; the counts are kept. */
    void switchOff();

    bool isOn() const;

    /** What arrives at the far end of one message: nothing, one message (as sent or
        spoiled), or two copies. */
    std::vector<Bytes> pass (SimDirection direction, const std::uint8_t* data, std::size_t size);

    SimLinkFaultCounts getCounts() const;
    void resetCounts();

private:
    struct Direction
    {
        SimLinkFaultRates rates;
        std::mt19937 random;
    };

    static Bytes damage (Bytes message, std::mt19937& random);
    static Bytes breakFraming (Bytes message, std::mt19937& random);
    static Bytes truncate (Bytes message, std::mt19937& random);

    mutable std::mutex lock;   // guards everything below
    bool on = false;
    std::array<Direction, 2> directions;
    SimLinkFaultCounts counts;
};
