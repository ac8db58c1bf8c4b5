#pragma once

#include "device/RawMidiStream.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

/** One direction of an ALSA raw MIDI device ("hw:C,D,S"), opened without
    blocking: a busy port fails to open instead of waiting for its owner.
    An input receives from the moment it is opened.
    Closing it closes the handle, which lets the device take what is still
    buffered.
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
    explicit AlsaRawMidiStream (snd_rawmidi_t* opened) : handle (opened) {}

    snd_rawmidi_t* const handle;
};
