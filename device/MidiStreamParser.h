#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Turns a raw MIDI byte stream, arriving in pieces of any size, into whole messages.

    - A SysEx (F0 ... F7) is delivered whole, F0 and F7 included.
    - Real-time bytes (F8, FA, FB, FC, FE, FF) are delivered on their own
      wherever they occur, also inside a SysEx or a channel message, and
      leave that message intact. The undefined F9 and FD are dropped.
    - A SysEx cut by any other status byte is discarded; the status byte then
      starts its own message.
    - A SysEx that grows beyond the size limit is discarded, and so is the rest
      of it up to the next status byte.
    - Channel messages are delivered with their status byte, also when the
      sender used running status; system common messages clear running status.
    - Data bytes without a status to belong to, and a stray F7, are dropped.

    Not thread-safe: one parser belongs to one reader.
*/
class MidiStreamParser
{
public:
    enum class Discard
    {
        cutByStatus,   // another status byte arrived before F7
        tooLong        // the SysEx passed the size limit
    };

    /** Receives what the parser makes of the stream, on the thread that calls feed(). */
    struct Receiver
    {
        virtual ~Receiver() = default;

        /** One complete message; the bytes are valid during the call only. */
        virtual void messageParsed (const std::uint8_t* data, std::size_t size) = 0;

        /** A SysEx was given up after `bytesSeen` bytes (F0 included). */
        virtual void sysexDiscarded (std::size_t bytesSeen, Discard reason) { (void) bytesSeen; (void) reason; }
    };

    static constexpr std::size_t defaultSysexLimit = 64 * 1024;

    /** sysexLimit counts every byte of a SysEx, F0 and F7 included. */
    explicit MidiStreamParser (std::size_t sysexLimit = defaultSysexLimit);

    /** Parses the next bytes of the stream; calls the receiver for each message they complete. */
    void feed (const std::uint8_t* data, std::size_t size, Receiver& receiver);

    /** Forgets any partial message and the running status. */
    void reset();

private:
    enum class State { idle, sysex, skippingSysex, message };

    void handleStatus (std::uint8_t status, Receiver& receiver);
    void handleData (std::uint8_t byte, Receiver& receiver);
    std::size_t appendSysexData (const std::uint8_t* data, std::size_t size, Receiver& receiver);
    void endSysex (Receiver& receiver);
    void abandonSysex (Discard reason, Receiver& receiver);
    static std::size_t dataBytesFor (std::uint8_t status);

    const std::size_t limit;
    State state = State::idle;
    std::vector<std::uint8_t> sysex;

    std::uint8_t runningStatus = 0;   // 0: none
    std::uint8_t message[3] {};
    std::size_t messageFill = 0;
    std::size_t messageLength = 0;
};
