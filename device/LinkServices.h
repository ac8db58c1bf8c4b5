#pragma once

#include "device/LinkMessages.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** The device link's one timer: the probe period while searching, the
    supervision of a running operation, the read-back's retry clock. Ticks on
    the message thread; started and stopped from any thread. */
class LinkClock : private juce::Timer
{
public:
    explicit LinkClock (std::function<void()> onTick) : tick (std::move (onTick)) {}
    ~LinkClock() override { stopTimer(); }

    void stop() { stopTimer(); }
    /** Stops and starts again: the next tick is a whole period away. */
    void restart (int periodMs) { stopTimer(); startTimer (periodMs); }
    /** Starts when stopped; a running clock keeps its period and phase. */
    void startIfStopped (int periodMs) { if (! isTimerRunning()) startTimer (periodMs); }
    bool isRunning() const { return isTimerRunning(); }
    int period() const { return getTimerInterval(); }

private:
    void timerCallback() override { tick(); }

    std::function<void()> tick;
};

/** Where the device link's reports go: the listener, when there is one. */
class LinkOutbox
{
public:
    void setListener (LinkListener* newListener) { listener = newListener; }

    void post (int code, int param1 = 0, int param2 = 0) const
    {
        if (auto* target = listener.load())
            target->linkMessage (code, param1, param2);
    }

private:
    std::atomic<LinkListener*> listener { nullptr };
};
