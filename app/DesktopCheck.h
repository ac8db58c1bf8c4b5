#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether the program can show a window at all: whether JUCE's own
    connection to the desktop found a display. On Linux that is the X server
    (JUCE falls back to ":0.0" when DISPLAY is not set, so the environment
    alone cannot tell).
*/
bool desktopIsAvailable();

/** Prints the one line that says why a program needs a desktop and how to start it. */
void reportNoDesktop (const char* programName);
