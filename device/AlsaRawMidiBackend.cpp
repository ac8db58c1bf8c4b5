/*
 * Builds the list of raw MIDI ports by walking the ALSA cards, their devices and their subdevices,
 * and opens one of them by its place in that list. listPorts goes from card to card and
 * addPortsOfCard does the work for one, through a single info block that query refills. Names,
 * identities and opening all start from a fresh listPorts call, and no list is kept between calls,
 * so an index is only good while the ports stay as they were when it was taken. A card that cannot
 * be opened is left out and the walk goes on.
 */
#include "device/AlsaRawMidiBackend.h"

#include "device/AlsaRawMidiStream.h"
#include "device/RawMidiInputPort.h"
#include "device/RawMidiOutputPort.h"
#include "device/SysfsUsbPlace.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

namespace
{
// Upper limit on the subdevices listed for one device and direction, whatever count the driver
// reports.
constexpr int maxSubdevices = 64;

// Stops at the terminator or at capacity, whichever comes first, so a field filled to its end
// without a terminator is not read past. Null gives an empty string.
std::string textOf (const char* text, std::size_t capacity)
{
    return text == nullptr ? std::string() : std::string (text, strnlen (text, capacity));
}

std::string deviceString (int card, int device, int subdevice)
{
    return "hw:" + std::to_string (card) + "," + std::to_string (device) + "," + std::to_string (subdevice);
}

snd_rawmidi_stream_t streamOf (AlsaRawMidiBackend::Direction direction)
{
    return direction == AlsaRawMidiBackend::Direction::input ? SND_RAWMIDI_STREAM_INPUT : SND_RAWMIDI_STREAM_OUTPUT;
}

/** Asks the card about one subdevice; false when it has no such subdevice. */
bool query (snd_ctl_t* control, snd_rawmidi_info_t* info, int device, int subdevice, snd_rawmidi_stream_t stream)
{
    // These three fields select the subdevice. The call then fills the rest of the same block, so
    // the name getters describe whatever was asked about last.
    snd_rawmidi_info_set_device (info, (unsigned int) device);
    snd_rawmidi_info_set_subdevice (info, (unsigned int) subdevice);
    snd_rawmidi_info_set_stream (info, stream);
    return snd_ctl_rawmidi_info (control, info) >= 0;
}

// Asks subdevice 0, whose answer also carries the count for the whole device. No answer means the
// device has nothing in this direction and gives 0; a reported 200 becomes 64.
int subdeviceCount (snd_ctl_t* control, snd_rawmidi_info_t* info, int device, snd_rawmidi_stream_t stream)
{
    if (! query (control, info, device, 0, stream))
        return 0;
    return (int) std::min (snd_rawmidi_info_get_subdevices_count (info), (unsigned int) maxSubdevices);
}

/** The name the sequencer gives the port: the subdevice's name, else the
    device's name (numbered when the device has several ports), else a number. */
std::string portName (snd_rawmidi_info_t* info, int card, int device, int subdevice, int portsOfDevice)
{
    const auto subname = textOf (snd_rawmidi_info_get_subdevice_name (info), 32);
    if (! subname.empty())
        return subname;

    // Only the device's name and the number need the suffix. With two ports, subdevice 1 of a
    // device called "Synth" becomes "Synth-1"; with one port it stays "Synth".
    const auto suffix = portsOfDevice > 1 ? "-" + std::to_string (subdevice) : std::string();
    const auto name = textOf (snd_rawmidi_info_get_name (info), 80);
    if (! name.empty())
        return name + suffix;

    // Card 1, device 0, subdevice 1 of a device with several ports gives "MIDI 1-0-1".
    return "MIDI " + std::to_string (card) + "-" + std::to_string (device) + suffix;
}

/** Where the card sits: its name for ALSA, its USB device's place, its long name. */
PortIdentity identityOfCard (snd_ctl_t* control, int card)
{
    PortIdentity identity;
    identity.card = "hw:" + std::to_string (card);

    const auto usb = readUsbPlace ("/sys", card);
    identity.usbPath = usb.path;
    identity.serial = usb.serial;

    // The long name is optional: when the allocation or the query fails, cardName stays empty and
    // the rest of the identity is still returned.
    snd_ctl_card_info_t* info = nullptr;
    if (snd_ctl_card_info_malloc (&info) >= 0)
    {
        if (snd_ctl_card_info (control, info) >= 0)
            identity.cardName = textOf (snd_ctl_card_info_get_longname (info), 80);
        snd_ctl_card_info_free (info);
    }
    return identity;
}

// Appends to ports, so the caller's earlier cards keep their places. The early returns leave the
// list as it was.
void addPortsOfCard (int card, AlsaRawMidiBackend::Direction direction, std::vector<AlsaRawMidiBackend::Port>& ports)
{
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open (&control, ("hw:" + std::to_string (card)).c_str(), SND_CTL_NONBLOCK) < 0)
        return;

    // Read once per card, then copied for each port, which adds its own device string.
    const auto cardIdentity = identityOfCard (control, card);

    snd_rawmidi_info_t* info = nullptr;
    if (snd_rawmidi_info_malloc (&info) < 0)
    {
        snd_ctl_close (control);
        return;
    }

    const auto stream = streamOf (direction);
    // -1 asks for the first device, and ALSA sets it back to -1 after the last one, which ends the
    // loop.
    int device = -1;

    while (snd_ctl_rawmidi_next_device (control, &device) >= 0 && device >= 0)
    {
        // Both directions are counted although one is listed, because the greater count decides
        // whether names are numbered. A device with one input and two outputs thus has its input
        // numbered "-0" as well, in line with its first output.
        const auto inputs = subdeviceCount (control, info, device, SND_RAWMIDI_STREAM_INPUT);
        const auto outputs = subdeviceCount (control, info, device, SND_RAWMIDI_STREAM_OUTPUT);
        const auto count = stream == SND_RAWMIDI_STREAM_INPUT ? inputs : outputs;

        for (int subdevice = 0; subdevice < count; ++subdevice)
        {
            // Besides checking that the subdevice exists, this loads its data into info, which
            // portName reads below. A subdevice that does not answer takes no place in the list.
            if (! query (control, info, device, subdevice, stream))
                continue;
            auto identity = cardIdentity;
            identity.device = deviceString (card, device, subdevice);
            ports.push_back ({ portName (info, card, device, subdevice, std::max (inputs, outputs)), std::move (identity) });
        }
    }

    snd_rawmidi_info_free (info);
    snd_ctl_close (control);
}

std::vector<std::string> namesOf (const std::vector<AlsaRawMidiBackend::Port>& ports)
{
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back (port.name);
    return names;
}

std::vector<PortIdentity> identitiesOf (const std::vector<AlsaRawMidiBackend::Port>& ports)
{
    std::vector<PortIdentity> identities;
    for (const auto& port : ports)
        identities.push_back (port.identity);
    return identities;
}
} // namespace

std::vector<AlsaRawMidiBackend::Port> AlsaRawMidiBackend::listPorts (Direction direction)
{
    std::vector<Port> ports;
    // As with devices, -1 starts before the first card and comes back after the last.
    int card = -1;

    while (snd_card_next (&card) >= 0 && card >= 0)
        addPortsOfCard (card, direction, ports);

    return ports;
}

std::vector<std::string> AlsaRawMidiBackend::getInputNames()
{
    return namesOf (listPorts (Direction::input));
}

std::vector<std::string> AlsaRawMidiBackend::getOutputNames()
{
    return namesOf (listPorts (Direction::output));
}

std::vector<PortIdentity> AlsaRawMidiBackend::getInputIdentities()
{
    return identitiesOf (listPorts (Direction::input));
}

std::vector<PortIdentity> AlsaRawMidiBackend::getOutputIdentities()
{
    return identitiesOf (listPorts (Direction::output));
}

// The index is looked up in a list taken now, not in the one the caller saw. Out of range, or a
// device that does not open, gives null.
std::unique_ptr<MidiInputPort> AlsaRawMidiBackend::openInput (int index, MidiPortListener& listener)
{
    const auto ports = listPorts (Direction::input);
    if (index < 0 || (std::size_t) index >= ports.size())
        return nullptr;

    const auto& port = ports[(std::size_t) index];
    auto stream = AlsaRawMidiStream::open (port.identity.device, AlsaRawMidiStream::Direction::input);
    if (stream == nullptr)
        return nullptr;

    return std::make_unique<RawMidiInputPort> (std::move (stream), port.name, listener, port.identity);
}

std::unique_ptr<MidiOutputPort> AlsaRawMidiBackend::openOutput (int index)
{
    const auto ports = listPorts (Direction::output);
    if (index < 0 || (std::size_t) index >= ports.size())
        return nullptr;

    auto stream = AlsaRawMidiStream::open (ports[(std::size_t) index].identity.device, AlsaRawMidiStream::Direction::output);
    if (stream == nullptr)
        return nullptr;

    return std::make_unique<RawMidiOutputPort> (std::move (stream), ports[(std::size_t) index].name);
}
