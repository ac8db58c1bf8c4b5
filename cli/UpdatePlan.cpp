/*
 * Shows what an update would write to which module and reads the user's answer. planText lays out
 * the rows as a table with notes on incomplete earlier updates below it, planQuestion words the
 * question, and isYes judges the line that AnswerReader::poll has gathered. With POSIX standard
 * input poll does not wait for a whole line, so it is meant to be called repeatedly until it
 * returns one.
 */
#include "cli/UpdatePlan.h"

#include "cli/BenchTable.h"

#include <algorithm>
#include <cerrno>
#include <istream>
#include <string>

#if JUCE_WINDOWS
 #include <iostream>
#else
 #include <poll.h>
 #include <unistd.h>
#endif

juce::String planText (const std::vector<PlanRow>& rows, int columns)
{
    // One row with an identity is enough for the extra column; rows without one then get "-", so
    // every line has as many cells as the heading.
    const auto identities = std::any_of (rows.begin(), rows.end(), [] (const PlanRow& r) { return r.identity.isNotEmpty(); });

    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "NOW", "WILL GET" } };
    if (identities)
        lines.front().add ("IDENTITY");
    for (const auto& row : rows)
    {
        lines.push_back ({ row.port, row.model.isNotEmpty() ? row.model : "-", row.buildNow.isNotEmpty() ? row.buildNow : "-",
                           row.writes() ? row.buildToGet + " (" + row.fileName + ")" : "left alone: " + row.leftAlone });
        if (identities)
            lines.back().add (row.identity.isNotEmpty() ? row.identity : "-");
    }

    auto text = tableForWidth (lines, identities, columns);
    for (const auto& row : rows)
        if (row.incompleteLastUpdate.isNotEmpty())
            text << wrappedWords (row.port + ": last update " + row.incompleteLastUpdate
                                      + (row.writes() ? "; this update rewrites it." : "; it may be half-written."),
                                  columns, 4);
    return text;
}

juce::String planQuestion (int modulesToWrite)
{
    return "Write " + juce::String (modulesToWrite) + (modulesToWrite == 1 ? " module" : " modules") + "? [y/N] ";
}

// Anything else counts as no, including an empty line.
bool isYes (const juce::String& answer)
{
    const auto a = answer.trim();
    return a.equalsIgnoreCase ("y") || a.equalsIgnoreCase ("yes");
}

AnswerReader::AnswerReader (std::istream* s) : given (s) {}

std::optional<juce::String> AnswerReader::poll()
{
    // Waits for a whole line; a stream at its end gives an empty answer, which isYes takes as no.
    if (given != nullptr)
    {
        std::string line;
        std::getline (*given, line);
        return juce::String::fromUTF8 (line.c_str());
    }

   #if JUCE_WINDOWS
    // A console's line comes whole; Ctrl-C ends the wait for it.
    std::string line;
    std::getline (std::cin, line);
    return juce::String::fromUTF8 (line.c_str());
   #else
    // Takes what has already come, one byte at a time, so nothing after the line break is
    // consumed. An unfinished answer stays in partial for the next call.
    for (;;)
    {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        if (::poll (&input, 1, 0) <= 0)
            return std::nullopt;

        char c = 0;
        const auto got = ::read (STDIN_FILENO, &c, 1);
        // A signal broke off the read: the answer stays open and the caller gets its turn.
        if (got < 0 && errno == EINTR)
            return std::nullopt;
        // End of input or a read error closes the answer just as a line break does.
        if (got <= 0 || c == '\n')
            return juce::String::fromUTF8 (partial.c_str());
        if (partial.size() < 256)   // an answer is a word; the rest of a long line is dropped
            partial += c;
    }
   #endif
}
