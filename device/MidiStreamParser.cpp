/*
 * Sorts a MIDI byte stream with a small state machine whose state outlives each feed() call, so a
 * message may be split at any byte. Status bytes decide what ends and what begins; data bytes fill
 * a three-byte message or, within a SysEx, are copied in runs to a growing buffer. Finished
 * messages go to the receiver from inside feed(), in stream order.
 */
#include "device/MidiStreamParser.h"

namespace
{
constexpr std::uint8_t sysexStart = 0xF0;
constexpr std::uint8_t sysexEnd = 0xF7;

bool isRealTime (std::uint8_t byte)     { return byte >= 0xF8; }
bool isStatus (std::uint8_t byte)       { return byte >= 0x80; }
bool isChannelStatus (std::uint8_t byte) { return byte >= 0x80 && byte < 0xF0; }
bool isUndefined (std::uint8_t byte)    { return byte == 0xF4 || byte == 0xF5 || byte == 0xF9 || byte == 0xFD; }
} // namespace

// At least 2, for F0 and F7. With F0 always in the buffer, the room computed in appendSysexData
// can then never wrap below zero.
MidiStreamParser::MidiStreamParser (std::size_t sysexLimit)
    : limit (sysexLimit < 2 ? 2 : sysexLimit)
{
}

void MidiStreamParser::reset()
{
    state = State::idle;
    sysex.clear();
    runningStatus = 0;
    messageFill = 0;
    messageLength = 0;
}

void MidiStreamParser::feed (const std::uint8_t* data, std::size_t size, Receiver& receiver)
{
    for (std::size_t i = 0; i < size;)
    {
        const auto byte = data[i];

        if (state == State::sysex && ! isStatus (byte))
        {
            i += appendSysexData (data + i, size - i, receiver);
            continue;
        }

        // Must be tested before isStatus, which is also true for these bytes: handleStatus would
        // cut the SysEx or message in progress.
        if (isRealTime (byte))
        {
            if (! isUndefined (byte))
                receiver.messageParsed (&byte, 1);
        }
        else if (isStatus (byte))
        {
            handleStatus (byte, receiver);
        }
        else
        {
            handleData (byte, receiver);
        }

        ++i;
    }
}

std::size_t MidiStreamParser::appendSysexData (const std::uint8_t* data, std::size_t size, Receiver& receiver)
{
    std::size_t run = 0;
    while (run < size && ! isStatus (data[run]))
        ++run;

    // One place must stay free for the F7.
    const auto room = limit - 1 - sysex.size();

    // With a limit of 5 and only F0 held, room is 3: three data bytes fit and F7 makes five, while
    // a fourth data byte abandons the SysEx.
    if (run <= room)
    {
        sysex.insert (sysex.end(), data, data + run);
        return run;
    }

    sysex.insert (sysex.end(), data, data + room);
    abandonSysex (Discard::tooLong, receiver);
    // The byte that did not fit is consumed too; handleData drops the ones after it while the
    // state is skippingSysex.
    return room + 1;
}

void MidiStreamParser::handleStatus (std::uint8_t status, Receiver& receiver)
{
    if (state == State::sysex)
    {
        if (status == sysexEnd)
        {
            endSysex (receiver);
            return;
        }

        abandonSysex (Discard::cutByStatus, receiver);
    }
    else if (state == State::skippingSysex)
    {
        state = State::idle;

        if (status == sysexEnd)
            return;
    }

    state = State::idle;
    // Any channel or system common message still short of data bytes is dropped here.
    messageFill = 0;

    if (isChannelStatus (status))
    {
        runningStatus = status;
        message[0] = status;
        messageFill = 1;
        messageLength = 1 + dataBytesFor (status);
        state = State::message;
        return;
    }

    // System common: no running status across it.
    runningStatus = 0;

    if (status == sysexStart)
    {
        sysex.clear();
        sysex.push_back (status);
        state = State::sysex;
        return;
    }

    if (status == sysexEnd || isUndefined (status))
        return;

    message[0] = status;
    messageFill = 1;
    messageLength = 1 + dataBytesFor (status);

    if (messageLength == 1)
    {
        // Only F6 gets this far without data bytes, so it is complete at once.
        messageFill = 0;
        receiver.messageParsed (message, 1);
        return;
    }

    state = State::message;
}

void MidiStreamParser::handleData (std::uint8_t byte, Receiver& receiver)
{
    switch (state)
    {
        case State::sysex:          // taken whole by appendSysexData
        case State::skippingSysex:
            return;

        case State::idle:
            // Running status: after 90 3C 40, the bytes 3E 40 are delivered as 90 3E 40. The data
            // byte in hand is stored below the switch.
            if (runningStatus == 0)
                return;
            message[0] = runningStatus;
            messageFill = 1;
            messageLength = 1 + dataBytesFor (runningStatus);
            state = State::message;
            break;

        case State::message:
            break;
    }

    message[messageFill++] = byte;

    if (messageFill < messageLength)
        return;

    receiver.messageParsed (message, messageLength);
    messageFill = 0;
    state = State::idle;
}

void MidiStreamParser::endSysex (Receiver& receiver)
{
    // Fits within the limit, because appendSysexData kept one place free.
    sysex.push_back (sysexEnd);
    state = State::idle;
    receiver.messageParsed (sysex.data(), sysex.size());
    sysex.clear();
}

void MidiStreamParser::abandonSysex (Discard reason, Receiver& receiver)
{
    // The byte that made it too long counts as seen.
    const auto seen = sysex.size() + (reason == Discard::tooLong ? 1 : 0);
    sysex.clear();
    state = reason == Discard::tooLong ? State::skippingSysex : State::idle;
    receiver.sysexDiscarded (seen, reason);
}

std::size_t MidiStreamParser::dataBytesFor (std::uint8_t status)
{
    switch (status & 0xF0)
    {
        case 0xC0:
        case 0xD0:
            return 1;
        // Masking puts all system bytes in one case, so they are told apart by the full status: F1
        // and F3 take one data byte, F2 takes two.
        case 0xF0:
            return status == 0xF1 || status == 0xF3 ? 1 : status == 0xF2 ? 2 : 0;
        default:
            return 2;
    }
}
