#include "device/LinkClock.h"

#include <algorithm>

std::int64_t LinkClock::nowMs()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}

void LinkClock::waitFor (int ms)
{
    ms = std::max (1, ms);
    if (timerMs != ms)
    {
        timerMs = ms;
        startTimer (ms);
    }
}

void LinkClock::stop()
{
    // The JUCE timer is left to run out: its next callback stops it.
    const std::lock_guard<std::mutex> held (lock);
    armed = false;
}

void LinkClock::restart (int newPeriodMs)
{
    const std::lock_guard<std::mutex> held (lock);
    periodMs = std::max (1, newPeriodMs);
    deadlineMs = nowMs() + periodMs;

    // A timer that would come due after the new deadline is set afresh; one
    // that comes due before it (also one left running by stop()) waits out
    // the rest when it does.
    if (timerMs == 0 || timerMs > periodMs)
    {
        timerMs = 0;
        waitFor (periodMs);
    }
    armed = true;
}

void LinkClock::startIfStopped (int newPeriodMs)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        if (armed)
            return;
    }
    restart (newPeriodMs);
}

bool LinkClock::isRunning() const
{
    const std::lock_guard<std::mutex> held (lock);
    return armed;
}

int LinkClock::period() const
{
    const std::lock_guard<std::mutex> held (lock);
    return armed ? periodMs : 0;
}

void LinkClock::timerCallback()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        if (! armed)
        {
            timerMs = 0;
            stopTimer();
            return;
        }

        // Restarted since the timer was set: the rest of the period first.
        const auto left = deadlineMs - nowMs();
        if (left > 0)
        {
            waitFor ((int) std::min<std::int64_t> (left, periodMs));
            return;
        }

        // Due: the next tick a whole period on, as a running timer's would be.
        deadlineMs = nowMs() + periodMs;
        waitFor (periodMs);
    }

    tick();
}
