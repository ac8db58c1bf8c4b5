#pragma once

/** Whether the signals that came mean: stop now, ask first, or nothing.

    SIGTERM and SIGHUP stop at once (services, scripts, a closed terminal).
    Ctrl-C stops at once too, unless a person at a terminal pressed it while
    a module's flash is being erased or written: a stop then leaves the
    module half-written, so the first press only warns, and a second one
    within confirmSeconds stops. Presses after that window warn again.
    Once it has said stop, it says stop for good.

    Fed the counts InterruptSignals keeps and the time in milliseconds, so
    it is a plain calculation: polled on the message thread.
*/
class StopRequests
{
public:
    enum class Action { none, warn, stop };

    static constexpr double confirmSeconds = 5.0;

    /** presses: Ctrl-Cs so far; ended: SIGTERM or SIGHUP came; writing: a
        flash is being erased or written now; personAsked: the presses come
        from a person at a terminal, who can be asked. */
    Action poll (int presses, bool ended, bool writing, bool personAsked, double nowMs);

private:
    int seen = 0;
    bool stopping = false, warned = false;
    double warnedAtMs = 0.0;
};
