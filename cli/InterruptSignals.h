#pragma once

#include <atomic>

/** The signals that end a command-line run, and the one that must not.

    Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a dropped remote
    shell) only set a flag (and count the Ctrl-Cs: StopRequests decides
    whether a press while a flash is written stops or asks); the run sees it, stops the link cleanly, records
    the interrupted update and ends with status 3. The handler stays installed
    for as long as the signals are taken, so a second Ctrl-C, or fifty, only
    sets the flag again. SIGPIPE is ignored: output to a pipe whose reader has
    gone (`| head`, `| less` then q) is dropped and the update goes on to its
    end. Windows knows SIGINT and SIGTERM only.

    Everything here runs on the message thread, but for the handler.
*/
namespace InterruptSignals
{
    /** Takes the signals for the rest of the process's life, from the start
        of a program's main on: an interruption at any moment of the program,
        before, during or after the run, ends it by the flag. */
    void takeForGood();

    /** Takes the signals while it lives, unless they are taken already, and
        gives them back as they were. The first to take them clears the flag. */
    class Scope
    {
    public:
        Scope();
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool tookThem = false;
    };

    /** Set by any of the signals since they were taken. */
    const std::atomic<bool>& requested();

    /** How often Ctrl-C (SIGINT) came since the signals were taken. */
    int presses();

    /** SIGTERM or SIGHUP came since the signals were taken: stop at once. */
    bool ended();
}
