#pragma once

#include "device/RawMidiStream.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

/** One direction of an ALSA raw MIDI device ("hw:C,D,S"), opened without
    blocking: a busy port fails to open instead of waiting for its owner.
    An input receives from the moment it is opened.
    Closing an output gives the device a moment to take what is still
    buffered, then drops the rest: the kernel would otherwise wait up to ten
    seconds for a device that takes nothing, on the thread that closes it.
*/
class AlsaRawMidiStream : public RawMidiStream
{
public:
    enum class Direction { input, output };

    /** Null when the device cannot be opened or set up. */
    static std::unique_ptr<AlsaRawMidiStream> open (const std::string& device, Direction direction);

    ~AlsaRawMidiStream() override;

    std::vector<pollfd> getPollDescriptors (short events) override;
    short getEvents (pollfd* polled, std::size_t count) override;
    long read (std::uint8_t* buffer, std::size_t size) override;
    long write (const std::uint8_t* data, std::size_t size) override;

private:
    AlsaRawMidiStream (snd_rawmidi_t* opened, Direction d) : handle (opened), direction (d) {}

    snd_rawmidi_t* const handle;
    const Direction direction;
};
