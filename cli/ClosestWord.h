#pragma once

#include <juce_core/juce_core.h>

/** The candidate a mistyped word most likely meant, for "did you mean":
    one that the word starts (at least two letters past any leading dashes,
    and only one candidate so started), else the nearest within two letters
    added, left out or changed, in any case; "" when none is that close. */
juce::String closestWord (const juce::String& typed, const juce::StringArray& candidates);
