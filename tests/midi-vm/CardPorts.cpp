/*
 * Narrows the system's raw MIDI ports down to single ALSA cards, so that modules with equal port
 * names can still be told apart. The card number is parsed from a port's device string, and
 * everything else here filters by it. One part finds the cards that have both a matching input and
 * a matching output; the backend then lists and opens the ports of one such card. No list is kept
 * between calls, so an index refers to the ports present at the moment of opening.
 */
#include "CardPorts.h"

#include "device/AlsaRawMidiStream.h"
#include "device/RawMidiInputPort.h"
#include "device/RawMidiOutputPort.h"

#include <algorithm>

namespace
{
// Needed besides the two-digit limit in cardOf, which alone would let 32 to 99 through.
constexpr int maxCards = 32;   // ALSA's limit

bool holds (const std::string& name, const std::string& fragment)
{
    return name.find (fragment) != std::string::npos;
}

std::vector<std::string> namesOf (const std::vector<AlsaRawMidiBackend::Port>& ports)
{
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back (port.name);
    return names;
}
} // namespace

// Reads the digits between "hw:" and the first comma or the end, and does not look at what follows
// the comma. "hw:2,0,0" gives 2, while "hw:,0", "hw:32" and "hw:007" give -1.
int cardOf (const std::string& device)
{
    const std::string prefix = "hw:";
    if (device.compare (0, prefix.size(), prefix) != 0)
        return -1;

    int card = 0;
    auto digits = 0;
    for (auto i = prefix.size(); i < device.size() && device[i] != ','; ++i)
    {
        // Stopping at the third digit also keeps the sum below from overflowing on long input.
        if (device[i] < '0' || device[i] > '9' || ++digits > 2)
            return -1;
        card = card * 10 + (device[i] - '0');
    }

    return digits > 0 && card < maxCards ? card : -1;
}

// Takes the first matching input of each card and pairs it with that card's first matching output.
// Further inputs of a card already taken are skipped, and the result follows the order of the
// input list.
std::vector<ModuleCard> findModuleCards (const std::string& nameFragment)
{
    const auto inputs = AlsaRawMidiBackend::listPorts (AlsaRawMidiBackend::Direction::input);
    const auto outputs = AlsaRawMidiBackend::listPorts (AlsaRawMidiBackend::Direction::output);

    std::vector<ModuleCard> cards;
    for (const auto& input : inputs)
    {
        const auto card = cardOf (input.identity.device);
        if (card < 0 || ! holds (input.name, nameFragment)
            || std::any_of (cards.begin(), cards.end(), [&] (const ModuleCard& c) { return c.card == card; }))
            continue;

        const auto output = std::find_if (outputs.begin(), outputs.end(), [&] (const AlsaRawMidiBackend::Port& p)
                                          { return cardOf (p.identity.device) == card && holds (p.name, nameFragment); });
        if (output != outputs.end())
            cards.push_back ({ card, input.name, output->name });
    }

    return cards;
}

std::vector<AlsaRawMidiBackend::Port> CardMidiBackend::portsOf (AlsaRawMidiBackend::Direction direction) const
{
    auto ports = AlsaRawMidiBackend::listPorts (direction);
    ports.erase (std::remove_if (ports.begin(), ports.end(),
                                 [this] (const AlsaRawMidiBackend::Port& p) { return cardOf (p.identity.device) != card; }),
                 ports.end());
    return ports;
}

std::vector<std::string> CardMidiBackend::getInputNames()
{
    return namesOf (portsOf (AlsaRawMidiBackend::Direction::input));
}

std::vector<std::string> CardMidiBackend::getOutputNames()
{
    return namesOf (portsOf (AlsaRawMidiBackend::Direction::output));
}

// The index counts within this card's inputs, in a list read anew here, so it matches
// getInputNames only while the card's ports stay the same. Null means a bad index or a stream that
// did not open.
std::unique_ptr<MidiInputPort> CardMidiBackend::openInput (int index, MidiPortListener& listener)
{
    const auto ports = portsOf (AlsaRawMidiBackend::Direction::input);
    if (index < 0 || (std::size_t) index >= ports.size())
        return nullptr;

    const auto& port = ports[(std::size_t) index];
    auto stream = AlsaRawMidiStream::open (port.identity.device, AlsaRawMidiStream::Direction::input);
    return stream != nullptr ? std::make_unique<RawMidiInputPort> (std::move (stream), port.name, listener, port.identity) : nullptr;
}

std::unique_ptr<MidiOutputPort> CardMidiBackend::openOutput (int index)
{
    const auto ports = portsOf (AlsaRawMidiBackend::Direction::output);
    if (index < 0 || (std::size_t) index >= ports.size())
        return nullptr;

    const auto& port = ports[(std::size_t) index];
    auto stream = AlsaRawMidiStream::open (port.identity.device, AlsaRawMidiStream::Direction::output);
    return stream != nullptr ? std::make_unique<RawMidiOutputPort> (std::move (stream), port.name) : nullptr;
}
