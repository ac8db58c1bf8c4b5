#pragma once

/** Whether a terminal may be sent the cursor movements of the progress bar
    and the live table: not a dumb one (TERM unset, empty or "dumb"), and not
    when NO_COLOR asks for plain output (set and not empty). Pass the two
    variables' values (null when unset). */
bool cursorMovesWanted (const char* term, const char* noColor);

/** The same for this process's terminal on standard error: on Windows, a
    console that takes them once asked to (TERM is not set there). */
bool terminalTakesCursorMoves();
