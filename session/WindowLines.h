#pragma once

#include "session/SessionReports.h"
#include "session/SessionState.h"

/** What the window remembers beyond the session's facts: things only its
    lines show. The session keeps one of these for its window. */
struct WindowMemory
{
    /** What the file line shows. */
    enum class FileLine
    {
        noFileSelected,   // nothing chosen since the start
        empty,            // the choice was undone (another model, another module)
        named,            // the file checked last
        askForRightFile   // its name was refused, and the warning said so
    };

    bool logoPresent = false;         // the program's logo is there: the status line's words follow it
    FileLine fileLine = FileLine::noFileSelected;
    juce::String fileName;            // what the file line named last: the path, or a refused file's bare name
    bool controlsShown = true;        // hidden from the start of the search until the module is first found
    bool browseHeld = false;          // an update completed: BROWSE stays off until the module is found again
};

/** The window's lines and controls, worded from the session's facts and the
    window's memory, as the window has always shown them (their spelling
    included). Pure: the same facts give the same lines. */
SessionLines windowLines (const SessionState& state, const WindowMemory& memory);
