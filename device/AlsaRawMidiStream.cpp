#include "device/AlsaRawMidiStream.h"

#include <chrono>
#include <thread>

namespace
{
// Room for a burst of read-back packets while the reader thread is busy
// delivering, and for a whole Data block on the way out.
constexpr std::size_t inputBufferSize = 64 * 1024;
constexpr std::size_t outputBufferSize = 16 * 1024;

bool setUp (snd_rawmidi_t* handle, AlsaRawMidiStream::Direction direction)
{
    snd_rawmidi_params_t* params = nullptr;
    if (snd_rawmidi_params_malloc (&params) < 0)
        return false;

    const auto input = direction == AlsaRawMidiStream::Direction::input;
    const auto ok = snd_rawmidi_params_current (handle, params) >= 0
                 && snd_rawmidi_params_set_buffer_size (handle, params, input ? inputBufferSize : outputBufferSize) >= 0
                 && snd_rawmidi_params_set_avail_min (handle, params, 1) >= 0
                 // No Active Sensing byte from the driver when the output closes.
                 && (input || snd_rawmidi_params_set_no_active_sensing (handle, params, 1) >= 0)
                 && snd_rawmidi_params (handle, params) >= 0;

    snd_rawmidi_params_free (params);
    return ok;
}

/** Waits, for a short while at most, until the device has taken every byte
    written: long enough for the last messages to a module that reads, short
    enough not to hold the closing thread for one that does not. */
void waitForOutputToLeave (snd_rawmidi_t* handle)
{
    constexpr int limitMs = 500, stepMs = 5;

    // Empty when all of the buffer, as the driver sized it, is free again.
    std::size_t bufferSize = 0;
    snd_rawmidi_params_t* params = nullptr;
    if (snd_rawmidi_params_malloc (&params) < 0)
        return;
    if (snd_rawmidi_params_current (handle, params) >= 0)
        bufferSize = snd_rawmidi_params_get_buffer_size (params);
    snd_rawmidi_params_free (params);

    snd_rawmidi_status_t* status = nullptr;
    if (bufferSize == 0 || snd_rawmidi_status_malloc (&status) < 0)
        return;

    for (int waited = 0; waited < limitMs; waited += stepMs)
    {
        if (snd_rawmidi_status (handle, status) < 0 || snd_rawmidi_status_get_avail (status) >= bufferSize)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
    }

    snd_rawmidi_status_free (status);
}

void ignoreLibraryError (const char*, int, const char*, int, const char*, ...)
{
}
} // namespace

std::unique_ptr<AlsaRawMidiStream> AlsaRawMidiStream::open (const std::string& device, Direction direction)
{
    // alsa-lib prints every failed open on stderr, and a port held by another
    // program fails on every probe; the caller learns of it from the result.
    static const bool quiet = [] { snd_lib_error_set_handler (ignoreLibraryError); return true; }();
    (void) quiet;

    snd_rawmidi_t* handle = nullptr;
    const auto input = direction == Direction::input;

    if (snd_rawmidi_open (input ? &handle : nullptr, input ? nullptr : &handle,
                          device.c_str(), SND_RAWMIDI_NONBLOCK) < 0)
        return nullptr;

    if (! setUp (handle, direction))
    {
        snd_rawmidi_close (handle);
        return nullptr;
    }

    auto stream = std::unique_ptr<AlsaRawMidiStream> (new AlsaRawMidiStream (handle, direction));

    // An input starts receiving at its first poll or read, and the USB MIDI
    // driver drops what the device sends before that: start it now, so that
    // an answer to the first message sent is kept until the reader gets to it.
    if (input)
    {
        auto fds = stream->getPollDescriptors (POLLIN);
        poll (fds.data(), (nfds_t) fds.size(), 0);
    }

    return stream;
}

AlsaRawMidiStream::~AlsaRawMidiStream()
{
    if (direction == Direction::output)
    {
        waitForOutputToLeave (handle);
        snd_rawmidi_drop (handle);
    }

    snd_rawmidi_close (handle);
}

std::vector<pollfd> AlsaRawMidiStream::getPollDescriptors (short events)
{
    const auto count = snd_rawmidi_poll_descriptors_count (handle);
    std::vector<pollfd> fds ((std::size_t) (count > 0 ? count : 0));

    if (! fds.empty())
    {
        const auto filled = snd_rawmidi_poll_descriptors (handle, fds.data(), (unsigned int) fds.size());
        fds.resize ((std::size_t) (filled > 0 ? filled : 0));
    }

    for (auto& fd : fds)
        fd.events = events;

    return fds;
}

short AlsaRawMidiStream::getEvents (pollfd* polled, std::size_t count)
{
    unsigned short events = 0;

    if (snd_rawmidi_poll_descriptors_revents (handle, polled, (unsigned int) count, &events) < 0)
        return POLLERR;

    return (short) events;
}

long AlsaRawMidiStream::read (std::uint8_t* buffer, std::size_t size)
{
    const auto n = snd_rawmidi_read (handle, buffer, size);

    if (n == -EAGAIN)
        return 0;

    return n < 0 ? -1 : (long) n;
}

long AlsaRawMidiStream::write (const std::uint8_t* data, std::size_t size)
{
    const auto n = snd_rawmidi_write (handle, data, size);

    if (n == -EAGAIN)
        return 0;

    return n < 0 ? -1 : (long) n;
}
