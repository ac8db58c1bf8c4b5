#pragma once

#include "device/LinkClock.h"
#include "device/LinkMessages.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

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
