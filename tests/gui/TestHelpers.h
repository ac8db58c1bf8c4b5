#pragma once

#include "SessionProbe.h"
#include "TestSupport.h"
#include "sim/VirtualMidiBackend.h"
#include "ui/MainComponent.h"
#include "ui/WarningMsg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

/** How a test closes a warning dialog. */
enum class CloseBy { okButton, escapeKey, closeButton };

// The window's session from inside, for the tests that set up or look at what
// no control shows.
inline UpdateWorkflow& workflowOf (MainComponent& c) { return UpdateSessionProbe::workflow (*c.session); }
inline JobQueue& jobQueueOf (MainComponent& c) { return UpdateSessionProbe::jobQueue (*c.session); }
inline ModuleVersionState& moduleVersionsOf (MainComponent& c) { return UpdateSessionProbe::moduleVersions (*c.session); }
inline SessionLines& linesOf (MainComponent& c) { return UpdateSessionProbe::lines (*c.session); }

/** Watches for modal warning dialogs while it lives, records each one's title
    and text, and closes it the chosen way.
*/
class WarningCatcher : private juce::Timer
{
public:
    struct Seen { juce::String title, text; };

    explicit WarningCatcher (CloseBy how = CloseBy::okButton);
    ~WarningCatcher() override;

    std::vector<Seen> seen;
    CloseBy closeBy;

    /** The texts seen, in order. */
    std::vector<std::string> texts() const;

private:
    void timerCallback() override;
};

/** Options for a main component on the given ports and folder, with a fast
    clock and a quit request that only counts. */
MainComponentOptions testOptions (MidiPortBackend& ports, const juce::File& folder, int& quitRequests);
