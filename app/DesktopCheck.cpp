#include "app/DesktopCheck.h"

#include <cstdio>

bool desktopIsAvailable()
{
    // The desktop lists no display at all when its connection failed.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void reportNoDesktop (const char* programName)
{
    std::fprintf (stderr, "%s: no display could be opened; it needs a graphical desktop session. "
                          "Start it from a terminal on the desktop, or under xvfb-run for a test.\n",
                  programName);
    std::fflush (stderr);
}
