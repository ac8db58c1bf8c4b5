/*
 * Settles from the environment and the terminal on standard error whether cursor movements may be
 * sent and how wide a line may be, remembering nothing between calls.
 */
#include "cli/TerminalControl.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/ioctl.h>
 #include <unistd.h>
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
    // The present mode is read first and the flag added to it, so the console's other settings
    // stay. GetConsoleMode fails when standard error goes to a file, which gives false.
    return GetConsoleMode (handle, &mode) != 0 && SetConsoleMode (handle, mode | 0x0004 /* virtual terminal processing */) != 0;
   #else
    return cursorMovesWanted (std::getenv ("TERM"), std::getenv ("NO_COLOR"));
   #endif
}

int terminalColumns()
{
    int columns = 0;
   #if JUCE_WINDOWS
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (GetConsoleScreenBufferInfo (GetStdHandle (STD_ERROR_HANDLE), &info) != 0)
        columns = info.srWindow.Right - info.srWindow.Left + 1;
   #else
    winsize size {};
    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col;
   #endif
    // COLUMNS counts only when the terminal gave no width, and only from 1 to 1000.
    if (columns <= 0)
        if (const auto* given = std::getenv ("COLUMNS"); given != nullptr)
            if (const auto value = std::strtol (given, nullptr, 10); value > 0 && value <= 1000)
                columns = (int) value;
    // A reported width over 1000 also becomes 80, while a narrow one of 12 is raised to 20.
    if (columns <= 0 || columns > 1000)
        columns = 80;
    return std::max (columns, 20);
}
