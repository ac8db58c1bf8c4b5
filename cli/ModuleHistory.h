#pragma once

#include "session/SessionState.h"
#include "update/UpdateHistory.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the update history says of a module found on the ports: whether
    its last recorded update left it half-written. A module is known by where
    it sits: its serial where it has one, else its USB path; one known by
    neither is not looked up (a name is no module's own).

    The history is read once, when first asked; on the message thread.
*/
class ModuleHistory
{
public:
    explicit ModuleHistory (juce::File historyFile);

    /** Why the module's last update may have left it half-written, as a
        person reads it ("did not complete: warning 42, may be half-written,
        2026-12-18 01:41"); empty when it completed, was never begun on this
        computer, or the module's place is not known well enough. */
    juce::String incompleteLastUpdate (const ModuleIdentity& module);

private:
    const juce::File file;
    std::optional<std::vector<HistoryRecord>> records;
};

/** The same for records already read. */
juce::String incompleteLastUpdate (const std::vector<HistoryRecord>& records, const ModuleIdentity& module);
