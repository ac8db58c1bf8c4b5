#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// Text from outside (port names, paths, file names, the history) shown on a
// terminal: nothing it holds can move the cursor, clear the screen or pass
// for a line of its own.

/** The text with each control character shown as an escape: C0 controls and
    DEL as \x1b, \x07, ..., C1 controls as \u009b; a lone UTF-16 half or a
    number past U+10FFFF as U+FFFD. Line breaks are kept only when asked. */
juce::String printableText (const juce::String& text, bool keepLineBreaks = false);

/** Bytes that should be UTF-8 (an argument, say), shown with printableText's
    escapes, and each byte that is not part of a well-formed sequence as
    \xe9, \xff, ... */
juce::String printableBytes (std::string_view bytes);
