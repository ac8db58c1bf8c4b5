#pragma once

#include <juce_events/juce_events.h>

/** Posted to the session when the link or the session hands the module to a
    separate updater program, so that the session can report it on the
    message thread. */
struct HandOverNotice : juce::Message
{
    explicit HandOverNotice (juce::String program) : programName (std::move (program)) {}
    const juce::String programName;
};
