#pragma once

#include "session/SessionState.h"

/** The command line's line after a warning's own text (which stays as the
    window has it): why it came, and what to do next. Empty when there is
    nothing to add. */
juce::String warningHint (int code, const SessionState& state);

/** Why the chosen file cannot be used, from the file check's hint (the
    window's sentence, which scripts already read); empty when it gives none. */
juce::String fileRefusalHint (const FileFacts& file);

/** After "No module found within N s.": what to check. */
juce::String noModuleHint();

/** After a first Ctrl-C while flash is being written: what a stop would
    leave, and how to confirm it. Names the modules' ports, or "the module"
    when none is given. */
juce::String ctrlCWarning (const juce::StringArray& portsBeingWritten);
