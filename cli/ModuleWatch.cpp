/*
 * Compares the port lists with the places of the watched modules and returns the differences as
 * events. add() fills the watched list, whose order gives the module numbers in the events; look()
 * keeps the counts of missed looks and the places already announced from one call to the next.
 */
#include "cli/ModuleWatch.h"

#include "device/ModulePortPairs.h"

#include <algorithm>
#include <utility>

ModuleWatch::ModuleWatch (MidiPortBackend& p) : ports (p)
{
}

void ModuleWatch::add (const PortIdentity& input)
{
    watched.push_back ({ input });
}

std::vector<ModuleWatch::Seen> ModuleWatch::look (double nowMs, bool force)
{
    std::vector<Seen> seen;
    if (! force && nowMs - lastLookMs < 100.0)
        return seen;
    // Set before the lists are compared, so a mismatched pair of lists also waits 100 ms for the
    // next unforced look, and leaves the absence counts alone.
    lastLookMs = nowMs;

    // A list that does not match the names was taken as the ports changed: no look this time.
    const auto names = ports.getInputNames();
    const auto identities = ports.getInputIdentities();
    if (identities.size() != names.size())
        return seen;

    for (const auto& pair : findModulePortPairs (names, ports.getOutputNames()))
    {
        const auto input = std::find (names.begin(), names.end(), pair.input);
        // Names and identities run in parallel; the size check above keeps this index in range.
        const auto& identity = identities[(size_t) (input - names.begin())];
        if (! isKnown (identity) || isWatched (identity)
            || std::any_of (appeared.begin(), appeared.end(), [&] (const PortIdentity& a) { return isSamePlace (a, identity); }))
            continue;

        appeared.push_back (identity);
        seen.push_back ({ -1, Change::appeared, pair.input, identity });
    }

    for (int i = 0; i < (int) watched.size(); ++i)
    {
        auto& w = watched[(size_t) i];
        if (! isKnown (w.input))
            continue;

        const auto listed = std::any_of (identities.begin(), identities.end(),
                                         [&w] (const PortIdentity& identity) { return isSamePlace (identity, w.input); });
        if (listed)
        {
            w.absentLooks = 0;
            if (std::exchange (w.away, false))
                seen.push_back ({ i, Change::back, {}, {} });
        }
        else if (++w.absentLooks == 2)
        {
            w.away = true;
            seen.push_back ({ i, Change::left, {}, {} });
        }
    }
    return seen;
}

bool ModuleWatch::isWatched (const PortIdentity& identity) const
{
    return std::any_of (watched.begin(), watched.end(), [&identity] (const Watched& w) { return isSamePlace (w.input, identity); });
}
