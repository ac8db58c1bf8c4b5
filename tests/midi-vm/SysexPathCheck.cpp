/*
 * Sends a probe by one of two routes, then asks the player over a RigChannel what arrived. The
 * JUCE route must close its output before the channel can open, while the raw route sends and asks
 * through the same channel.
 */
#include "SysexPathCheck.h"

#include "RigChannel.h"
#include "device/JuceMidiBackend.h"

namespace
{
constexpr int answerTimeoutMs = 5000;

// Nothing comes back both on a timeout and for a report of the wrong size. The player clears its
// record after answering, so a second request without a new probe in between reports 0 bytes seen.
std::optional<rig::ProbeReport> askForReport (RigChannel& channel)
{
    const auto answer = channel.ask (rig::request (rig::Command::reportRequest), rig::Command::report, answerTimeoutMs);
    if (! answer.has_value())
        return std::nullopt;
    return rig::parseReport (answer->data(), answer->size());
}
} // namespace

std::optional<rig::ProbeReport> probeThroughJuce (int card, const std::string& portFragment, std::size_t size)
{
    {
        JuceMidiBackend juce;
        const auto names = juce.getOutputNames();
        int index = -1;
        // The index stays -1 when no name holds the fragment, and the first match ends the loop.
        for (std::size_t i = 0; i < names.size() && index < 0; ++i)
            if (names[i].find (portFragment) != std::string::npos)
                index = (int) i;

        auto output = juce.openOutput (index);
        if (output == nullptr)
            return std::nullopt;

        const auto message = rig::probe (size);
        output->send (message.data(), message.size());
        // Closing the output ends the sequencer's hold on the raw port.
    }

    auto channel = RigChannel::openWhenFree (card, portFragment);
    if (channel == nullptr)
        return std::nullopt;
    return askForReport (*channel);
}

std::optional<rig::ProbeReport> probeThroughRawMidi (int card, const std::string& portFragment, std::size_t size)
{
    auto channel = RigChannel::openWhenFree (card, portFragment);
    if (channel == nullptr || ! channel->send (rig::probe (size)))
        return std::nullopt;
    return askForReport (*channel);
}
