#pragma once

#include "device/MidiPorts.h"

#include <string>
#include <vector>

/** Watches the port lists for a bench's modules while they run, by where
    each one sits (its input's identity), not by the names the lists give
    them, which pass from module to module as modules come and go.

    A module whose input has been off the lists at two looks in a row has
    left (one look may catch the lists mid-change); one that left and is on
    the lists again is back. A module of none of these places that comes
    onto the lists (a pair of ports of one name) has appeared, said once per
    place. Modules nothing is known of where they sit are not watched.
    Looks at most every 100 ms; on the message thread.
*/
class ModuleWatch
{
public:
    enum class Change { left, back, appeared };

    struct Seen
    {
        int module;               // in the order added; -1 for one that appeared
        Change change;
        std::string name;         // appeared: its input's name on the lists
        PortIdentity identity;    // appeared: where it sits
    };

    explicit ModuleWatch (MidiPortBackend& ports);

    /** Watches another module, where its input sat when it was found. */
    void add (const PortIdentity& input);

    /** Reads the lists when a look is due (or now, when forced) and answers
        what changed since the last look. */
    std::vector<Seen> look (double nowMs, bool force = false);

private:
    struct Watched
    {
        PortIdentity input;
        int absentLooks = 0;
        bool away = false;
    };

    bool isWatched (const PortIdentity& identity) const;

    MidiPortBackend& ports;
    std::vector<Watched> watched;
    std::vector<PortIdentity> appeared;   // said already
    double lastLookMs = -1.0e9;
};
