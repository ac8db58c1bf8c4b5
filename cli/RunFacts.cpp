#include "cli/RunFacts.h"

#include "device/MidiTrace.h"

namespace
{
/** Below this share of the job the time taken says too little of the time left. */
constexpr double leastFractionToTell = 0.02;
/** In the job's first second a rate says nothing yet. */
constexpr double leastSecondsForRate = 1.0;
} // namespace

ModuleProgress moduleProgress (const SessionState& state, double elapsedSeconds)
{
    ModuleProgress p;
    p.phase = state.phase;
    p.fraction = juce::jlimit (0.0, 1.0, state.progress.fraction);
    p.bytesDone = state.progress.bytesDone;
    p.bytesTotal = state.progress.bytesTotal;
    p.elapsedSeconds = juce::jmax (0.0, elapsedSeconds);

    // The fraction weighs every step by what it costs, over the whole job:
    // the time left is the time taken, scaled.
    if (p.fraction >= 1.0)
        p.secondsLeft = 0.0;
    else if (p.fraction >= leastFractionToTell)
        p.secondsLeft = p.elapsedSeconds * (1.0 - p.fraction) / p.fraction;

    if (p.bytesTotal > 0 && p.elapsedSeconds >= leastSecondsForRate)
        p.bytesPerSecond = (double) p.bytesDone / p.elapsedSeconds;
    return p;
}

const char* runOutcomeName (RunOutcome outcome)
{
    switch (outcome)
    {
        case RunOutcome::listed:      return "listed";
        case RunOutcome::updated:     return "updated";
        case RunOutcome::matches:     return "matches";
        case RunOutcome::differs:     return "differs";
        case RunOutcome::warning:     return "warning";
        case RunOutcome::refused:     return "refused";
        case RunOutcome::leftAlone:   return "leftAlone";
        case RunOutcome::handedOver:  return "handedOver";
        case RunOutcome::interrupted: return "interrupted";
        case RunOutcome::noAnswer:    return "noAnswer";
    }
    return "";
}

std::optional<TraceFacts> finishTrace (MidiTrace* trace)
{
    if (trace == nullptr)
        return std::nullopt;

    trace->finish();
    TraceFacts facts;
    facts.file = trace->getFile();
    facts.failure = juce::String::fromUTF8 (trace->getFailure().c_str());
    facts.linesDropped = trace->getLinesDropped();
    return facts;
}
