#pragma once

#include "device/LinkMessages.h"

#include <juce_events/juce_events.h>

/** The event record: a message code and two parameters.

    Posted with MessageListener::postMessage from any thread, or built on the
    stack and handed to the handler directly on the message thread.
*/
class CCustomMessage : public juce::Message
{
public:
    CCustomMessage (int c, int p1 = 0, int p2 = 0) : code (c), param1 (p1), param2 (p2) {}

    const int code;
    const int param1;
    const int param2;
};
