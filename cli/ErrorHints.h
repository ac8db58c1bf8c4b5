#pragma once

#include "session/SessionState.h"

/** The command line's line after a warning's own text (which stays as the
    window has it): why it came, and what to do next. Empty when there is
    nothing to add. */
juce::String warningHint (int code, const SessionState& state);

/** After "No module found within N s.": what to check. */
juce::String noModuleHint();
