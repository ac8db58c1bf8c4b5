#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <mutex>

/** The device link's one timer: the probe period while searching, the
    supervision of a running operation, the read-back's retry clock. Ticks on
    the message thread; started and stopped from any thread.

    An update restarts it on nearly every message the module answers, some
    thousand times a second. Starting and stopping a juce::Timer wakes JUCE's
    timer thread each time, so the clock keeps its own deadline instead: a
    restart only moves the deadline, and the timer, left running, waits out
    whatever is left of it when it comes due. The tick still comes a whole
    period after the last restart, and never after stop().
*/
class LinkClock : private juce::Timer
{
public:
    explicit LinkClock (std::function<void()> onTick) : tick (std::move (onTick)) {}
    ~LinkClock() override { stopTimer(); }

    void stop();
    /** Stops and starts again: the next tick is a whole period away. */
    void restart (int periodMs);
    /** Starts when stopped; a running clock keeps its period and phase. */
    void startIfStopped (int periodMs);
    bool isRunning() const;
    /** The period it ticks at (0 when stopped). */
    int period() const;

private:
    void timerCallback() override;
    /** Sets the JUCE timer to wait this long, unless it already does. Lock held. */
    void waitFor (int ms);
    static std::int64_t nowMs();

    std::function<void()> tick;

    mutable std::mutex lock;
    bool armed = false;
    int periodMs = 0;
    std::int64_t deadlineMs = 0;
    int timerMs = 0;   // what the JUCE timer waits now (0: stopped)
};
