#include "cli/TerminalControl.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

bool cursorMovesWanted (const char* term, const char* noColor)
{
    if (noColor != nullptr && *noColor != 0)
        return false;
    return term != nullptr && *term != 0 && std::strcmp (term, "dumb") != 0;
}

bool terminalTakesCursorMoves()
{
   #if JUCE_WINDOWS
    const auto* noColor = std::getenv ("NO_COLOR");
    if (noColor != nullptr && *noColor != 0)
        return false;
    const auto handle = GetStdHandle (STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode (handle, &mode) != 0 && SetConsoleMode (handle, mode | 0x0004 /* virtual terminal processing */) != 0;
   #else
    return cursorMovesWanted (std::getenv ("TERM"), std::getenv ("NO_COLOR"));
   #endif
}
