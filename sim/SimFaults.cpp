/*
 * Builds the faults a test can arm on a simulated module, and decides for each host message which
 * of them strike. The static makers fill in a SimFault, add() arms it with a counter at zero, and
 * planFor() counts a message against the armed faults and merges those that fire into one
 * SimAnswerPlan. Since planFor() moves the counters on, it has to be called exactly once per
 * received message. The stray messages come from simJunkMessage() and share no state with the
 * list.
 */
#include "sim/SimFaults.h"

#include "sim/SimSysex.h"

#include <algorithm>

namespace
{
    SimFault make (SimFaultAction action, std::optional<SimMessageKind> on, int skip, int times)
    {
        SimFault fault;
        fault.action = action;
        fault.on = on;
        fault.skip = skip;
        fault.times = times;
        return fault;
    }
}

SimFault SimFault::silenceFromMessage (int nth)
{
    // The 1-based position becomes a count of messages to let pass: nth 3 gives skip 2. Zero or a
    // negative nth strikes from the first message.
    return make (SimFaultAction::silence, {}, std::max (0, nth - 1), -1);
}

SimFault SimFault::silenceFromFirst (SimMessageKind kind)
{
    return make (SimFaultAction::silence, kind, 0, -1);
}

SimFault SimFault::waitStatusBefore (SimMessageKind kind, int times)
{
    return make (SimFaultAction::waitStatusFirst, kind, 0, times);
}

SimFault SimFault::failureInsteadOf (SimMessageKind kind, int times)
{
    auto fault = make (SimFaultAction::replaceWithStatus, kind, 0, times);
    fault.status = 0x03;
    return fault;
}

SimFault SimFault::abortWriteAfter (int blocks)
{
    // The count goes in as skip, so abortWriteAfter (4) lets four written blocks pass, answers the
    // fifth with Status 01 and leaves the sixth alone.
    auto fault = make (SimFaultAction::replaceWithStatus, SimMessageKind::writeBlock, blocks, 1);
    fault.status = 0x01;
    return fault;
}

SimFault SimFault::badChecksums (int blocks)
{
    return make (SimFaultAction::badChecksum, SimMessageKind::readRequest, 0, blocks);
}

SimFault SimFault::injectBeforeAnswers (std::vector<Bytes> injected, int times)
{
    auto fault = make (SimFaultAction::injectBefore, {}, 0, times);
    fault.messages = std::move (injected);
    return fault;
}

SimFault SimFault::answerTwice (SimMessageKind kind, int skip)
{
    return make (SimFaultAction::answerTwice, kind, skip, 1);
}

SimFault SimFault::answerAgainLater (SimMessageKind kind, int skip)
{
    return make (SimFaultAction::answerAgainLater, kind, skip, 1);
}

SimFault SimFault::flipBitInWrittenBlock (int nth)
{
    return make (SimFaultAction::flipStoredBit, SimMessageKind::writeBlock, std::max (0, nth - 1), 1);
}

std::vector<std::uint8_t> simJunkMessage (SimJunk kind)
{
    switch (kind)
    {
        case SimJunk::truncated:      return { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0xF7 };
        case SimJunk::foreignId:      return { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x00, 0x00, 0xF7 };
        case SimJunk::unknownCommand: return SimSysex::frame (0x7D, 0x7F, { 0x00 });
        case SimJunk::clock:          return { 0xF8 };
        case SimJunk::activeSensing:  return { 0xFE };
        case SimJunk::noteOn:         return { 0x99, 0x24, 0x64 };
        case SimJunk::noteOff:        return { 0x89, 0x24, 0x00 };
        case SimJunk::oversized:      break;
    }

    const std::vector<std::uint8_t> data (8192, 0x55);
    auto payload = SimSysex::pack (data.data(), data.size());
    // Added after packing, so that the flag stands as a byte of its own ahead of the packed data.
    payload.insert (payload.begin(), 0x00);     // flow flag
    return SimSysex::frame (0x7D, 0x01, payload);
}

void SimFaultList::add (SimFault fault)
{
    armed.push_back ({ std::move (fault), 0 });
}

void SimFaultList::clear()
{
    armed.clear();
}

SimAnswerPlan SimFaultList::planFor (SimMessageKind kind)
{
    SimAnswerPlan plan;

    for (auto& entry : armed)
    {
        const auto& fault = entry.fault;

        // A message of another kind leaves the counter as it is, so skip and times count matching
        // messages only.
        if (fault.on.has_value() && *fault.on != kind)
            continue;

        // Numbers the affected messages from 1. With skip 2 and times 1, the third match gives 1
        // and fires; the fourth gives 2 and is past the end.
        const int affected = ++entry.seen - fault.skip;

        if (affected <= 0 || (fault.times >= 0 && affected > fault.times))
            continue;

        switch (fault.action)
        {
            case SimFaultAction::silence:           plan.silence = true; break;
            case SimFaultAction::waitStatusFirst:   plan.waitFirst = true; break;
            // When several such faults fire on one message, the status of the one added last wins,
            // whereas injected messages add up in the order of arming.
            case SimFaultAction::replaceWithStatus: plan.replaceStatus = fault.status; break;
            case SimFaultAction::badChecksum:       plan.badChecksum = true; break;
            case SimFaultAction::answerTwice:       plan.twice = true; break;
            case SimFaultAction::answerAgainLater:  plan.againLater = true; break;
            case SimFaultAction::flipStoredBit:     plan.flipBit = true; break;
            case SimFaultAction::injectBefore:
                plan.injectBefore.insert (plan.injectBefore.end(), fault.messages.begin(), fault.messages.end());
                break;
        }
    }

    return plan;
}
