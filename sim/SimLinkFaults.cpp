/*
 * Spoils messages at random on the link between host and module, with at most one fault per
 * message, and counts what it did. configure() sets the rates and seeds one generator per
 * direction; pass() then draws for each message and returns what is to be delivered: nothing for a
 * drop, two copies for a duplicate, one message otherwise. Rates, generators, switch and counts
 * are shared under one lock. With one build, the same seed and the same messages in each direction
 * bring the same faults again.
 */
#include "sim/SimLinkFaults.h"

#include <sstream>

namespace
{
    // This index is shared by the directions, the message counts and the fault counts, and
    // describe() prints 0 as host to module.
    int indexOf (SimDirection direction)
    {
        return direction == SimDirection::in ? 0 : 1;
    }

    // from must not be greater than to, which the distribution requires; callers see to this
    // through the message size.
    std::size_t pick (std::mt19937& random, std::size_t from, std::size_t to)   // inclusive
    {
        return std::uniform_int_distribution<std::size_t> (from, to) (random);
    }
}

const char* simLinkFaultName (SimLinkFaultKind kind)
{
    switch (kind)
    {
        case SimLinkFaultKind::drop:         return "drop";
        case SimLinkFaultKind::duplicate:    return "duplicate";
        case SimLinkFaultKind::damage:       return "damage";
        case SimLinkFaultKind::breakFraming: return "break framing";
        case SimLinkFaultKind::truncate:     return "truncate";
    }
    return "?";
}

SimLinkFaultRates SimLinkFaultRates::evenly (double total)
{
    // A total of 0.1 over five kinds gives 0.02 each, so about one message in ten is hit.
    const auto each = total / simLinkFaultKindCount;
    return { each, each, each, each, each };
}

std::uint64_t SimLinkFaultCounts::of (SimLinkFaultKind kind) const
{
    // The enum value is used directly as an index, so the kinds have to run from 0 without gaps.
    const auto k = static_cast<std::size_t> (kind);
    return faults[0][k] + faults[1][k];
}

std::uint64_t SimLinkFaultCounts::total() const
{
    std::uint64_t sum = 0;
    for (int k = 0; k < simLinkFaultKindCount; ++k)
        sum += of (static_cast<SimLinkFaultKind> (k));
    return sum;
}

std::string SimLinkFaultCounts::describe() const
{
    std::ostringstream text;
    // Each pair reads host to module first: "drop 3/1" means three drops on the way in and one on
    // the way out.
    text << "messages host->module " << messages[0] << ", module->host " << messages[1];
    for (int k = 0; k < simLinkFaultKindCount; ++k)
        text << ", " << simLinkFaultName (static_cast<SimLinkFaultKind> (k)) << " " << faults[0][(std::size_t) k]
             << "/" << faults[1][(std::size_t) k];
    return text.str();
}

//==============================================================================
void SimLinkFaults::configure (std::uint32_t seed, SimLinkFaultRates hostToModule, SimLinkFaultRates moduleToHost)
{
    const std::lock_guard<std::mutex> guard (lock);
    directions[0] = { hostToModule, std::mt19937 (seed) };
    // The extra 1 gives the second direction a series of its own. With separate generators, more
    // traffic one way does not shift the faults of the other.
    std::seed_seq second { seed, 1u };
    directions[1] = { moduleToHost, std::mt19937 (second) };
    // Rates that are all zero leave the link off, and then pass() does not count messages either.
    // Earlier counts stay until resetCounts().
    on = hostToModule.sum() > 0 || moduleToHost.sum() > 0;
}

void SimLinkFaults::switchOff()
{
    const std::lock_guard<std::mutex> guard (lock);
    on = false;
}

bool SimLinkFaults::isOn() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return on;
}

SimLinkFaultCounts SimLinkFaults::getCounts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return counts;
}

void SimLinkFaults::resetCounts()
{
    const std::lock_guard<std::mutex> guard (lock);
    counts = {};
}

std::vector<SimLinkFaults::Bytes> SimLinkFaults::pass (SimDirection direction, const std::uint8_t* data, std::size_t size)
{
    Bytes message (data, data + size);
    const std::lock_guard<std::mutex> guard (lock);

    if (! on)
        return { std::move (message) };

    const auto d = indexOf (direction);
    // Bound by reference, so that each draw moves the stored generator on; a copy would repeat the
    // same draw for every message.
    auto& [rates, random] = directions[(std::size_t) d];
    ++counts.messages[(std::size_t) d];

    const auto draw = std::uniform_real_distribution<double> (0.0, 1.0) (random);
    const double bounds[] = { rates.drop, rates.duplicate, rates.damage, rates.breakFraming, rates.truncate };
    // The rates are laid end to end from 0 and the draw picks the stretch it falls in. With 0.02
    // each, a draw of 0.05 passes 0.02 and 0.04 and stops below 0.06, which is damage. A draw
    // beyond their sum means no fault.
    double upTo = 0;
    int kind = -1;

    for (int k = 0; k < simLinkFaultKindCount && kind < 0; ++k)
        if (draw < (upTo += bounds[k]))
            kind = k;

    // Framing and truncation need a message of at least two bytes to spoil.
    if (kind < 0 || (kind >= static_cast<int> (SimLinkFaultKind::damage) && size < 2))
        return { std::move (message) };

    // Counted only now that the fault will be applied: a one-byte message drawn for damage passes
    // unchanged and appears in the message count alone.
    ++counts.faults[(std::size_t) d][(std::size_t) kind];

    switch (static_cast<SimLinkFaultKind> (kind))
    {
        case SimLinkFaultKind::drop:         return {};
        case SimLinkFaultKind::duplicate:    return { message, message };
        case SimLinkFaultKind::damage:       return { damage (std::move (message), random) };
        case SimLinkFaultKind::breakFraming: return { breakFraming (std::move (message), random) };
        case SimLinkFaultKind::truncate:     return { truncate (std::move (message), random) };
    }

    return { std::move (message) };
}

SimLinkFaults::Bytes SimLinkFaults::damage (Bytes message, std::mt19937& random)
{
    // A byte between the first and the last, one of its low seven bits: a
    // SysEx frame stays a frame of 7-bit bytes, only its content is wrong.
    const auto at = message.size() > 2 ? pick (random, 1, message.size() - 2) : message.size() - 1;
    // Flipping one bit always changes the byte, so a damaged message never equals the one sent.
    message[at] ^= static_cast<std::uint8_t> (1u << pick (random, 0, 6));
    return message;
}

SimLinkFaults::Bytes SimLinkFaults::breakFraming (Bytes message, std::mt19937& random)
{
    switch (pick (random, 0, 2))
    {
        case 0:   // a byte of the content gains bit 7
            message[message.size() > 2 ? pick (random, 1, message.size() - 2) : 0] |= 0x80;
            break;
        case 1:   // the closing byte is lost
            // Cannot empty the message, as pass() lets only messages of two bytes or more come
            // here; the same holds for the erase below.
            message.pop_back();
            break;
        default:  // the opening byte is lost
            message.erase (message.begin());
            break;
    }
    return message;
}

SimLinkFaults::Bytes SimLinkFaults::truncate (Bytes message, std::mt19937& random)
{
    // Closed with F7, at least one byte of the content is lost, so that the
    // result is never the message itself.
    const auto closed = message.size() > 2 && pick (random, 0, 1) == 1;
    // For eight bytes, an open cut keeps 1 to 7. A closed one keeps 1 to 6 and then gains F7, so
    // it too ends at seven bytes at most.
    const auto keep = pick (random, 1, message.size() - (closed ? 2 : 1));
    message.resize (keep);
    if (closed)
        message.push_back (0xF7);
    return message;
}
