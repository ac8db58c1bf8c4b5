/*
 * Polls the port lists and decides when the set of modules found can be taken. Each look restarts
 * the settling time if the set has changed; once done or none is set, further looks do nothing, so
 * the result stays fixed.
 */
#include "cli/ModuleLookout.h"

ModuleLookout::ModuleLookout (MidiPortBackend& p, double wait, bool settle, int expectedModules)
    : ports (p), waitSeconds (wait), settles (settle), expected (expectedModules), beganMs (juce::Time::getMillisecondCounterHiRes())
{
}

void ModuleLookout::look()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (done || none || now - lastLookMs < 100.0)
        return;
    lastLookMs = now;

    const auto pairs = findModulePortPairs (ports.getInputNames(), ports.getOutputNames());
    if (pairs != found)
    {
        found = pairs;
        changedMs = now;
    }

    // With a wait of 10 s, two modules expected and the second seen at 3 s, a settling lookout is
    // done at about 4 s.
    const auto waited = now - beganMs >= waitSeconds * 1000.0;
    if (found.empty())
        none = waited;
    else if ((int) found.size() < expected)
        done = waited;
    else
        done = ! settles || waited || now - changedMs >= settleSeconds * 1000.0;
}

juce::String ModuleLookout::noModuleText (double waitSeconds)
{
    return "No module found within " + juce::String (waitSeconds) + " s.";
}
