#pragma once

#include "update/FileHint.h"

#include <juce_core/juce_core.h>

/** The window's fixed sentences, in this one place, as the window has always
    shown them (their spelling included). windowLines() puts them together. */
namespace WindowText
{
juce::String hintText (Hint hint);

/** The status line: looking for the module, or found (with the program's logo, or without). */
juce::String statusText (bool moduleFound, bool logoPresent);

/** The progress bar's texts: its fraction in whole per cent, or before the first figure. */
juce::String writingText (double fraction);
juce::String writingStartText();
juce::String erasingText();
juce::String verifyingText (double fraction);
} // namespace WindowText
