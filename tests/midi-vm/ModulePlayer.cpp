// The module's side of one virtual USB MIDI cable in the test machine: the
// simulated module of sim/, bridged to the raw MIDI port of one gadget, the
// ALSA card the gadget's MIDI function made (its id set in configfs). Host
// messages are reassembled from the raw bytes with the updater's own stream
// parser; the module's answers go out through the raw output port. The rig's
// own messages (RigMessages.h) are answered here and never reach the module.
// Writes the ready file once it reads, and ends on SIGTERM or SIGINT, or when
// the gadget goes away. One player runs per gadget.
//   midi-vm-module CARD_ID [ready file]

#include "CardPorts.h"
#include "RigMessages.h"
#include "RigSetup.h"
#include "device/AlsaRawMidiBackend.h"
#include "device/AlsaRawMidiStream.h"
#include "device/MidiStreamParser.h"
#include "device/RawMidiOutputPort.h"
#include "sim/SimulatedModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

/** "module-player <card id>", at the start of every line the player prints. */
char playerName[64] = "module-player";

void onSignal (int)
{
    stopRequested = 1;
}

/** An ALSA card id as configfs takes it: letters, digits and '_', at most 15. */
bool isCardId (const std::string& id)
{
    return ! id.empty() && id.size() <= 15
        && std::all_of (id.begin(), id.end(), [] (char c) { return std::isalnum ((unsigned char) c) || c == '_'; });
}

/** The gadget's port on the card of this id, waiting a while for the card. */
std::optional<AlsaRawMidiBackend::Port> findGadgetPort (const std::string& cardId, AlsaRawMidiBackend::Direction direction)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto card = snd_card_get_index (cardId.c_str());
        for (const auto& port : AlsaRawMidiBackend::listPorts (direction))
            if (card >= 0 && cardOf (port.identity.device) == card && port.name == rig::gadgetPortName)
                return port;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return std::nullopt;
}

/** Hands host messages to the module and answers the rig's own. */
class Player : public MidiStreamParser::Receiver
{
public:
    Player (SimulatedModule& m, MidiOutputPort& out) : module (m), output (out) {}

    void messageParsed (const std::uint8_t* data, std::size_t size) override
    {
        const auto command = rig::commandOf (data, size);
        if (! command.has_value())
        {
            module.receive (data, size);
            return;
        }

        switch (*command)
        {
            case rig::Command::probe:
                lastProbe = rig::examineProbe (data, size);
                break;
            case rig::Command::reportRequest:
                reply (rig::reportMessage (lastProbe));
                lastProbe = {};
                break;
            case rig::Command::verifyRequest:
                if (const auto image = rig::imageOfVerifyRequest (data, size))
                    reply (rig::verifyMessage (verify ((rig::Image) *image)));
                break;
            default:
                break;
        }
    }

    void sysexDiscarded (std::size_t bytesSeen, MidiStreamParser::Discard reason) override
    {
        std::printf ("%s: a SysEx was discarded after %zu bytes (%s)\n", playerName, bytesSeen,
                     reason == MidiStreamParser::Discard::tooLong ? "too long" : "cut by a status byte");
        lastProbe = { (std::uint32_t) bytesSeen, false, false };
    }

private:
    void reply (const rig::Bytes& message)
    {
        if (! output.send (message.data(), message.size()))
            std::printf ("%s: the answer could not be sent\n", playerName);
    }

    rig::VerifyAnswer verify (rig::Image which)
    {
        module.waitUntilIdle (std::chrono::seconds (10));
        const auto image = firmwareImageBytes (rig::imageFirmware (which));
        const auto flash = module.readFlash (0, image.size());

        rig::VerifyAnswer answer;
        const auto difference = std::mismatch (image.begin(), image.end(), flash.begin(), flash.end());
        answer.flashMatches = flash.size() == image.size() && difference.first == image.end();
        answer.firstDifference = (std::uint32_t) (difference.first - image.begin());
        answer.bytesToModule = module.getBytesIn();
        answer.bytesFromModule = module.getBytesOut();
        return answer;
    }

    SimulatedModule& module;
    MidiOutputPort& output;
    rig::ProbeReport lastProbe;
};

/** Reads until a stop is requested or the port goes away. */
bool pump (RawMidiStream& input, Player& player)
{
    MidiStreamParser parser;
    std::array<std::uint8_t, 4096> buffer {};
    auto fds = input.getPollDescriptors (POLLIN);

    while (stopRequested == 0)
    {
        if (poll (fds.data(), (nfds_t) fds.size(), 200) <= 0)
            continue;

        if ((input.getEvents (fds.data(), fds.size()) & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) == 0)
            continue;

        for (;;)
        {
            const auto n = input.read (buffer.data(), buffer.size());
            if (n < 0 || n > (long) buffer.size())
                return false;
            if (n == 0)
                break;
            parser.feed (buffer.data(), (std::size_t) n, player);
        }
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    const std::string cardId = argc > 1 ? argv[1] : "";
    if (! isCardId (cardId))
    {
        std::printf ("usage: midi-vm-module CARD_ID [ready file] (a card id: letters, digits, '_', at most 15)\n");
        return 2;
    }
    std::snprintf (playerName, sizeof (playerName), "module-player %s", cardId.c_str());

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    const auto inputPort = findGadgetPort (cardId, AlsaRawMidiBackend::Direction::input);
    const auto outputPort = findGadgetPort (cardId, AlsaRawMidiBackend::Direction::output);
    auto input = inputPort ? AlsaRawMidiStream::open (inputPort->identity.device, AlsaRawMidiStream::Direction::input) : nullptr;
    auto outputStream = outputPort ? AlsaRawMidiStream::open (outputPort->identity.device, AlsaRawMidiStream::Direction::output) : nullptr;

    if (input == nullptr || outputStream == nullptr)
    {
        std::printf ("%s: no gadget port '%s' on card %s\n", playerName, rig::gadgetPortName, cardId.c_str());
        return 1;
    }

    RawMidiOutputPort output (std::move (outputStream), outputPort->name);
    std::atomic<int> failedSends { 0 };

    SimModuleSettings settings;
    settings.transcriptByteLimit = 16;
    SimulatedModule module (settings);
    for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (rig::firmware())))
        module.writeFlash (patch.address, patch.bytes);
    module.setOutputSink ([&] (const std::uint8_t* data, std::size_t size)
    {
        if (! output.send (data, size))
            ++failedSends;
    });

    Player player (module, output);
    std::printf ("%s: playing a %s on %s (in %s, out %s)\n", playerName, rig::firmware().model.c_str(),
                 rig::gadgetPortName, inputPort->identity.device.c_str(), outputPort->identity.device.c_str());
    if (argc > 2)
        std::ofstream (argv[2]) << "ready\n";

    const auto ended = pump (*input, player);
    module.setOutputSink (nullptr);

    std::printf ("%s: %s; the module received %llu bytes and sent %llu, %d answers not sent\n", playerName,
                 ended ? "stopped" : "the port went away", (unsigned long long) module.getBytesIn(),
                 (unsigned long long) module.getBytesOut(), failedSends.load());
    return 0;
}
