#pragma once

#include <juce_core/juce_core.h>

/** The current time in UTC as ISO 8601 to the millisecond: "2024-05-01T10:11:12.345Z". */
juce::String utcTimeNow();
