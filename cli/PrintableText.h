#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// Text from outside (port names, paths, file names, the history) shown on a
// terminal: nothing it holds can move the cursor, clear the screen or pass
// for a line of its own.

/** The text with each control character shown as an escape: C0 controls and
    DEL as \x1b, \x07, ..., C1 controls as \u009b. Line breaks are kept
    only when asked. A string can hold bytes that are not UTF-8
    (String::fromUTF8 keeps any): each is shown as \xe9, \xff, ... */
juce::String printableText (const juce::String& text, bool keepLineBreaks = false);

/** Bytes that should be UTF-8 (an argument, say), shown as printableText
    shows them. */
juce::String printableBytes (std::string_view bytes);

/** The text with its middle replaced by "…" so that it is at most width
    characters long (its start and its end kept); unchanged when it fits. */
juce::String cutInMiddle (const juce::String& text, int width);
