#pragma once

#include "sim/SimTranscript.h"

#include <cstdint>
#include <optional>
#include <vector>

/** What a fault does to the module's answer to a matching host message. */
enum class SimFaultAction
{
    silence,            // from this message on the module neither acts nor answers
    waitStatusFirst,    // Status 02 goes out before the answer
    replaceWithStatus,  // the command is not carried out; Status `status` is the answer
    badChecksum,        // an extended read block carries a wrong checksum
    injectBefore,       // `messages` go out before the answer
    answerTwice,        // the answer goes out twice, at once
    answerAgainLater,   // the answer goes out, and once more just before the answer to the next message
    flipStoredBit       // a written block is stored with one bit flipped; the answer is as usual
};

/** A fault to switch on in a SimulatedModule.

    It applies to the host messages of kind `on` (any message when empty),
    counted from the moment it is added: the first `skip` matching messages
    pass, the next `times` are affected (-1: all of them). A silence fault
    lasts once it has struck, until the faults are cleared. A fault on a
    message that has no answer (Write address, Upload start) only injects or
    silences.
*/
struct SimFault
{
    using Bytes = std::vector<std::uint8_t>;

    SimFaultAction action = SimFaultAction::silence;
    std::optional<SimMessageKind> on;
    int skip = 0;
    int times = 1;
    std::uint8_t status = 0x03;
    std::vector<Bytes> messages;

    static SimFault silenceFromMessage (int nth);               // the nth message received, 1-based
    static SimFault silenceFromFirst (SimMessageKind kind);
    static SimFault waitStatusBefore (SimMessageKind kind, int times = 1);
    static SimFault failureInsteadOf (SimMessageKind kind, int times = 1);   // Status 03
    static SimFault abortWriteAfter (int blocks);               // Status 01 for the next written block after that many
    static SimFault badChecksums (int blocks);                  // -1: for ever
    static SimFault injectBeforeAnswers (std::vector<Bytes> injected, int times = -1);
    static SimFault answerTwice (SimMessageKind kind = SimMessageKind::identify, int skip = 0);
    static SimFault answerAgainLater (SimMessageKind kind, int skip = 0);
    static SimFault flipBitInWrittenBlock (int nth);            // the nth Data block written to flash, 1-based
};

/** Stray messages a real interface may carry between the module's answers. */
enum class SimJunk
{
    truncated,          // F0 00 20 54 7D 00 F7: a Status cut short (data size 5)
    oversized,          // a Read data packet holding 8192 bytes, more than any block
    foreignId,          // a Status 00 under another maker's ID
    unknownCommand,     // 7D 7F 00 under our ID
    clock,              // F8
    activeSensing,      // FE
    noteOn,             // 99 24 64
    noteOff             // 89 24 00
};

std::vector<std::uint8_t> simJunkMessage (SimJunk kind);

/** How the module answers one host message once the armed faults have had their say. */
struct SimAnswerPlan
{
    bool silence = false;
    bool waitFirst = false;
    std::optional<std::uint8_t> replaceStatus;
    bool badChecksum = false;
    bool twice = false;
    bool againLater = false;
    bool flipBit = false;
    std::vector<std::vector<std::uint8_t>> injectBefore;
};

/** The armed faults of one module. Not thread-safe: the module serialises access. */
class SimFaultList
{
public:
    void add (SimFault fault);
    void clear();

    /** Counts the message against every matching fault and merges what fires. */
    SimAnswerPlan planFor (SimMessageKind kind);

private:
    struct Armed
    {
        SimFault fault;
        int seen = 0;
    };

    std::vector<Armed> armed;
};
