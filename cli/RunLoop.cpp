/*
 * Drives the added runs until the caller's condition holds. StopRequests decides between warning
 * and stopping, and the loop tells it whether a flash is being written at that moment. The
 * condition is asked last, so at least one full turn is made.
 */
#include "cli/RunLoop.h"

#include "cli/InterruptSignals.h"
#include "cli/ModuleRun.h"

RunLoop::RunLoop (Owner& o, bool person) : owner (o), personAsked (person)
{
}

void RunLoop::add (ModuleRun& run)
{
    // Only the pointer is kept: a run has to outlive the loop's use of it.
    runs.push_back (&run);
}

void RunLoop::interruptAll()
{
    interrupted = true;
    for (auto* run : runs)
        run->interrupt();
}

void RunLoop::runUntil (const std::function<bool()>& settled)
{
    auto* mm = juce::MessageManager::getInstance();

    for (;;)
    {
        mm->runDispatchLoopUntil (20);
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Once interrupted, the signals are polled no more, so the runs are not interrupted again
        // on each turn.
        if (! interrupted)
        {
            std::vector<ModuleRun*> writing;
            for (auto* run : runs)
                if (run->isWritingFlash())
                    writing.push_back (run);

            const auto stop = stops.poll (InterruptSignals::presses(), InterruptSignals::ended(), ! writing.empty(),
                                          personAsked, now);
            if (stop == StopRequests::Action::warn)
                owner.warnBeforeStopping (writing);
            if (stop == StopRequests::Action::stop)
                interruptAll();
        }

        for (auto* run : runs)
            run->tick();
        owner.turnEnded (now);

        if (settled())
            return;
    }
}
