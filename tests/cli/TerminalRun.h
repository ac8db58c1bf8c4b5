#pragma once

// A program of the build run in a pseudo-terminal, as a person at a terminal
// runs it: its standard input, output and error are the terminal, of a
// width of our choosing; what we type reaches it through the terminal, and
// Ctrl-C is the terminal's own (a SIGINT to its process group). And a small
// screen that replays what the program wrote, to see what a person would
// be left with. POSIX only: on Windows start() fails.

#include <string>
#include <vector>

struct TerminalResult
{
    int status = -1;      // exit status, or -1 when it did not exit normally
    bool hung = false;    // killed after the time given to finish()
    std::string output;   // everything written to the terminal, escapes and all
};

class TerminalProgram
{
public:
    /** Starts the program with the arguments in a terminal of the columns
        given, with these environment settings ("NAME=VALUE") over this
        process's (and VELMORA_HISTORY_FILE left out). */
    TerminalProgram (const std::string& program, const std::vector<std::string>& arguments, int columns,
                     const std::vector<std::string>& environment = {});
    ~TerminalProgram();

    TerminalProgram (const TerminalProgram&) = delete;
    TerminalProgram& operator= (const TerminalProgram&) = delete;

    bool isStarted() const { return pid > 0; }

    /** Reads until the output holds the text (after what was seen before),
        true; false when the program ended first or the seconds passed. */
    bool waitForText (const std::string& text, double seconds = 120.0);

    /** Types on the terminal (a line needs its "\n"; "\x03" is Ctrl-C). */
    void type (const std::string& keys);

    /** Reads to the end and waits for the exit; killed after the seconds given. */
    TerminalResult finish (double seconds = 300.0);

private:
    bool readSome (int waitMs);

    int pid = -1, master = -1;
    std::size_t seenUpTo = 0;
    TerminalResult result;
};

/** The lines a terminal of that width holds, scrollback included, once the
    output has been written to it: text wraps at the width, and carriage
    returns, line feeds, cursor-up (ESC[nA), erase below (ESC[J) and erase
    to the end of the line (ESC[K) act as a terminal acts on them. */
std::vector<std::string> screenLines (const std::string& output, int columns);
