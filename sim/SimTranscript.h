#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** What a message is, as the simulated module sees it.

    Host messages are named by what the module makes of them: a Data block is
    an uploadBlock after Upload start, a writeBlock after Write address, and a
    strayBlock when neither precedes it. Anything the module does not accept
    (bad frame, foreign ID, wrong length, unknown command) is unknown.
*/
enum class SimMessageKind
{
    // host -> module
    identify,
    bootQuery,
    bootHandOver,
    uploadStart,
    uploadBlock,
    writeAddress,
    writeBlock,
    strayBlock,
    eraseSector,
    start,
    readRequest,
    continueRead,
    unknown,

    // module -> host
    identifyReply,
    bootReply,
    status,
    readData,
    injected
};

enum class SimDirection
{
    in,     // host -> module
    out     // module -> host
};

/** One message as the module received or sent it. */
struct SimTranscriptEntry
{
    std::uint64_t sequence = 0;         // counts every message in and out, from 1
    SimDirection direction = SimDirection::in;
    SimMessageKind kind = SimMessageKind::unknown;
    std::size_t size = 0;               // the whole message
    std::vector<std::uint8_t> bytes;    // the message, or its first bytes under a transcript byte limit
};
