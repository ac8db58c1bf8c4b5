/*
 * Turns running totals into decisions by remembering how many presses it has seen and when it last
 * warned.
 */
#include "cli/StopRequests.h"

StopRequests::Action StopRequests::poll (int presses, bool ended, bool writing, bool personAsked, double nowMs)
{
    if (stopping)
        return Action::stop;

    // presses is a total, so the rise since the last poll counts: 1, then 3, makes two fresh
    // presses.
    const auto fresh = presses - seen;
    seen = presses;

    if (ended || (fresh > 0 && (! writing || ! personAsked)))
        stopping = true;
    else if (fresh > 1 || (fresh > 0 && warned && nowMs - warnedAtMs <= confirmSeconds * 1000.0))
        stopping = true;   // pressed twice, quickly enough
    else if (fresh > 0)
    {
        warned = true;
        warnedAtMs = nowMs;
        return Action::warn;
    }

    return stopping ? Action::stop : Action::none;
}
