#pragma once

/** Whether a terminal may be sent the cursor movements of the progress bar
    and the live table: not a dumb one (TERM unset, empty or "dumb"), and not
    when NO_COLOR asks for plain output (set and not empty). Pass the two
    variables' values (null when unset). */
bool cursorMovesWanted (const char* term, const char* noColor);

/** The same for this process's terminal on standard error: on Windows, a
    console that takes them once asked to (TERM is not set there). */
bool terminalTakesCursorMoves();

/** The width of the terminal on standard error, in columns, asked afresh on
    each call (so a resized window is followed); COLUMNS, else 80, when it
    cannot be asked. At least 20. */
int terminalColumns();
