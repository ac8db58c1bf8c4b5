#pragma once

#include "cli/StopRequests.h"

#include <functional>
#include <vector>

class ModuleRun;

/** The one loop of every command on modules, one module or a bench of them.

    Each turn pumps the message loop for up to 20 ms, acts on Ctrl-C and the
    signals (every run interrupted, once; a person's first Ctrl-C while a
    flash is being written only warned about), ticks every run, then lets its
    owner make its own checks (--wait, modules leaving, the live table). On
    the message thread.
*/
class RunLoop
{
public:
    struct Owner
    {
        virtual ~Owner() = default;
        /** A person pressed Ctrl-C once while these runs write their modules. */
        virtual void warnBeforeStopping (const std::vector<ModuleRun*>& writing) = 0;
        /** Each turn, after the runs have been ticked. */
        virtual void turnEnded (double nowMs) = 0;
    };

    /** personAsked: the Ctrl-Cs come from a person at a terminal, who can be asked. */
    RunLoop (Owner& owner, bool personAsked);

    void add (ModuleRun& run);

    /** Turns until settled() answers true at the end of a turn. */
    void runUntil (const std::function<bool()>& settled);

    /** Interrupts every run that has not finished (Ctrl-C, or a signal). */
    void interruptAll();
    bool isInterrupted() const noexcept { return interrupted; }

private:
    Owner& owner;
    const bool personAsked;
    std::vector<ModuleRun*> runs;
    StopRequests stops;
    bool interrupted = false;
};
