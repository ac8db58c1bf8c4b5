#include "cli/ModuleWatch.h"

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
    lastLookMs = nowMs;

    // A list that does not match the names was taken as the ports changed: no look this time.
    const auto names = ports.getInputNames();
    const auto identities = ports.getInputIdentities();
    if (identities.size() != names.size())
        return seen;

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
                seen.push_back ({ i, Change::back });
        }
        else if (++w.absentLooks == 2)
        {
            w.away = true;
            seen.push_back ({ i, Change::left });
        }
    }
    return seen;
}
