#pragma once

#include "device/ModulePortPairs.h"
#include "device/MidiPorts.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Looks for modules on the ports for up to --wait seconds: a module is
    found when its pair of ports is on the lists.

    Several modules plugged in together do not all enumerate at once: a
    lookout that settles waits, once a module is found, until the set of
    modules found has stayed the same for settleSeconds (or --wait is over)
    before it takes it. One that does not settle takes the first set found.
    One that expects a number of modules waits (up to --wait) for as many,
    then for the set to settle.
    The owner runs the message loop and calls look() now and then, on the
    message thread.
*/
class ModuleLookout
{
public:
    static constexpr double settleSeconds = 1.0;

    ModuleLookout (MidiPortBackend& ports, double waitSeconds, bool settles, int expected = 0);

    /** Reads the port lists again (at most every 100 ms). */
    void look();

    /** The modules found are taken: settled, or found when the lookout does not settle. */
    bool isDone() const noexcept { return done; }
    /** --wait has passed and no module was found. */
    bool foundNone() const noexcept { return none; }
    /** Done with fewer modules than expected: --wait passed first. */
    bool foundTooFew() const noexcept { return done && (int) found.size() < expected; }

    const std::vector<ModulePortPair>& getFound() const noexcept { return found; }

    /** "No module found within N s.", as every command says it. */
    static juce::String noModuleText (double waitSeconds);

private:
    MidiPortBackend& ports;
    const double waitSeconds;
    const bool settles;
    const int expected;
    const double beganMs;
    double lastLookMs = -1.0e9, changedMs = 0.0;
    std::vector<ModulePortPair> found;
    bool done = false, none = false;
};
