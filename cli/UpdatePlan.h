#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <optional>
#include <vector>

/** What an update of several modules will do, said before it does it: each
    module, the build it holds, and the file and build it will get, or why
    it is left alone. */
struct PlanRow
{
    juce::String port, model, buildNow;
    juce::String fileName, buildToGet;   // empty when it is left alone
    juce::String leftAlone;              // why nothing is written to it; empty when it is written
    juce::String identity;               // where it sits (identityText); empty: not known
    juce::String incompleteLastUpdate;   // its last update may have left it half-written (ModuleHistory); empty: no

    bool writes() const { return leftAlone.isEmpty(); }
};

/** The plan as a table, lines ending in '\n'; an IDENTITY column last where
    some module's is known; then a line for each module whose last update did
    not complete, saying what this update does to it. Fitted to a terminal
    of that width (tableForWidth, wrappedWords; 0: whole). */
juce::String planText (const std::vector<PlanRow>& rows, int columns = 0);

/** "Write 3 modules? [y/N] " */
juce::String planQuestion (int modulesToWrite);

/** True for "y" and "yes" in any case, blanks around allowed; anything
    else (an empty line, the end of the input) is no. */
bool isYes (const juce::String& answer);

/** Reads one answer, line by line, without holding up the message loop:
    from a stream given (answered at once), or from standard input, looked
    at each time poll() is called. */
class AnswerReader
{
public:
    /** Null: standard input. */
    explicit AnswerReader (std::istream* given);

    /** The line once it has come (the end of the input counts as an empty
        line); nothing while it has not. */
    std::optional<juce::String> poll();

private:
    std::istream* given;
    std::string partial;
};
