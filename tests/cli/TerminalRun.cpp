/*
 * Runs a child process behind a pseudo-terminal and gathers what it writes, then can replay those
 * bytes into the lines a screen would hold. The reading methods append to one shared output, which
 * waitForText() searches from where its last match ended. Typing and waiting come before finish(),
 * which reaps the child and clears pid, so the destructor kills only a child that is still
 * unreaped. On Windows the methods are stubs and pid stays -1.
 */
#include "TerminalRun.h"

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

TerminalProgram::TerminalProgram (const std::string& program, const std::vector<std::string>& arguments, int columns,
                                  const std::vector<std::string>& environment)
{
    std::vector<std::string> argumentCopies { program };
    argumentCopies.insert (argumentCopies.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once all copies are in place, as a growing vector would move the
    // strings they point into.
    std::vector<char*> argv;
    for (auto& a : argumentCopies)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    auto settings = environment;   // copied before the fork: the child only calls what is safe there

    winsize size {};
    size.ws_col = (unsigned short) columns;
    size.ws_row = 40;

    // The child gets the terminal as its standard streams and as its controlling terminal, which
    // is what turns a typed "\x03" into a SIGINT.
    const auto child = forkpty (&master, nullptr, nullptr, &size);
    if (child == 0)
    {
        ::unsetenv ("VELMORA_HISTORY_FILE");
        // putenv() keeps the pointer and makes no copy, so the strings must live until execv().
        for (auto& s : settings)
            ::putenv (s.data());
        // Ignored signals and the signal mask survive execv(). Without this reset, a test runner
        // that ignores SIGINT would pass that on, and Ctrl-C would do nothing.
        for (const auto s : { SIGINT, SIGTERM, SIGPIPE })
            ::signal (s, SIG_DFL);
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }
    pid = child > 0 ? child : -1;
}

TerminalProgram::~TerminalProgram()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (master >= 0)
        ::close (master);
}

// False means the terminal has ended; true only means it is worth asking again, also when nothing
// came in the time given.
bool TerminalProgram::readSome (int waitMs)
{
    pollfd fd { master, POLLIN, 0 };
    if (::poll (&fd, 1, waitMs) <= 0)
        return true;   // nothing yet: the program is still there

    char buffer[4096];
    const auto got = ::read (master, buffer, sizeof (buffer));
    if (got <= 0)
        return false;   // EIO: every copy of the terminal's other end has closed
    result.output.append (buffer, (std::size_t) got);
    return true;
}

bool TerminalProgram::waitForText (const std::string& text, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        // Searches the gathered output and not the last read, so a text split over two reads is
        // found. With "ab ab", a first wait for "ab" moves seenUpTo to 2 and a second one finds
        // the other copy at 3.
        const auto at = result.output.find (text, seenUpTo);
        if (at != std::string::npos)
        {
            seenUpTo = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > until || ! readSome (50))
            return false;
    }
}

void TerminalProgram::type (const std::string& keys)
{
    if (master >= 0)
        (void) ::write (master, keys.data(), keys.size());
}

TerminalResult TerminalProgram::finish (double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (pid > 0)
    {
        // Reading goes on while waiting for the exit: a child whose terminal is full would block
        // in its write and never end.
        const auto open = readSome (50);
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            while (readSome (50)) {}   // what it left in the terminal
            // A child ended by a signal gives -1, and one whose execv() failed gives 127.
            result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until)
        {
            result.hung = true;
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
            break;
        }
        // Once the terminal has closed, reads return at once, so this pause keeps the loop from
        // spinning until the child exits.
        if (! open)
            ::usleep (10000);
    }
    return result;
}

#else

TerminalProgram::TerminalProgram (const std::string&, const std::vector<std::string>&, int, const std::vector<std::string>&) {}
TerminalProgram::~TerminalProgram() = default;
bool TerminalProgram::readSome (int) { return false; }
bool TerminalProgram::waitForText (const std::string&, double) { return false; }
void TerminalProgram::type (const std::string&) {}
TerminalResult TerminalProgram::finish (double) { return result; }

#endif

std::vector<std::string> screenLines (const std::string& output, int columns)
{
    // Each line a row of cells, each cell the bytes of one character.
    std::vector<std::vector<std::string>> rows (1);
    std::size_t row = 0, lastRow = 0;
    int column = 0, lastColumn = -1;   // where the last character went: its further bytes join it
    bool wrapDue = false;   // the last column was written: the next character goes on the next line

    // Moves down without touching the column, as a bare line feed does: "ab\nc" gives "ab" and "
    // c".
    const auto nextRow = [&]
    {
        ++row;
        if (row == rows.size())
            rows.emplace_back();
    };

    for (std::size_t i = 0; i < output.size(); ++i)
    {
        const auto c = (unsigned char) output[i];
        if (c == 0x1b && i + 1 < output.size() && output[i + 1] == '[')
        {
            std::size_t end = i + 2;
            while (end < output.size() && ! (output[end] >= 0x40 && output[end] <= 0x7e))
                ++end;
            // A sequence cut off by the end of the output has no final byte to act on, so the
            // replay ends here.
            if (end >= output.size())
                break;
            const auto parameter = std::atoi (output.substr (i + 2, end - i - 2).c_str());
            switch (output[end])
            {
                // A missing number reads as 0 and counts as 1. The move stops at the top row: from
                // row 1, ESC[5A goes to row 0, where a plain subtraction would wrap the unsigned
                // row round.
                case 'A': row -= std::min (row, (std::size_t) std::max (1, parameter)); wrapDue = false; break;
                case 'J': rows[row].resize (std::min (rows[row].size(), (std::size_t) column)); rows.resize (row + 1); break;
                case 'K': rows[row].resize (std::min (rows[row].size(), (std::size_t) column)); break;
                default: break;
            }
            i = end;
        }
        else if (c == '\r') { column = 0; wrapDue = false; }
        else if (c == '\n') { nextRow(); wrapDue = false; }
        else if (c >= 0x80 && c < 0xc0)
        {
            // A UTF-8 continuation byte joins its character's cell and takes no column. The bounds
            // are checked because an erase may have removed that cell since.
            if (lastColumn >= 0 && lastRow < rows.size() && (std::size_t) lastColumn < rows[lastRow].size())
                rows[lastRow][(std::size_t) lastColumn] += (char) c;
        }
        else if (c >= 0x20)
        {
            // The wrap waits for the next character: at width 4 the "d" of "abcdefgh" only marks
            // it as due, and the "e" then moves to the next row.
            if (wrapDue)
            {
                nextRow();
                column = 0;
                wrapDue = false;
            }
            auto& cells = rows[row];
            if (cells.size() <= (std::size_t) column)
                cells.resize ((std::size_t) column + 1, " ");
            cells[(std::size_t) column] = std::string (1, (char) c);
            lastRow = row;
            lastColumn = column;
            if (column + 1 == columns)
                wrapDue = true;
            else
                ++column;
        }
    }

    std::vector<std::string> lines;
    for (const auto& cells : rows)
    {
        std::string line;
        for (const auto& cell : cells)
            line += cell;
        lines.push_back (line);
    }
    return lines;
}
