#pragma once

#include "cli/RunFacts.h"

#include <juce_core/juce_core.h>

#include <iosfwd>

/** Where the command-line program writes: results on standard output (text,
    or one JSON object per line with --json), messages and progress on
    standard error, a bar on a terminal and plain lines otherwise. Every
    JSON line is written by jsonLine; every text shows its control
    characters as printableText does (line breaks kept).
*/
class CliOutput
{
public:
    CliOutput (std::ostream& results, std::ostream& messages, bool json, bool messagesToTerminal);

    bool isJson() const noexcept { return json; }
    bool isTerminal() const noexcept { return terminal; }

    /** Standard error, for a face that draws there itself (the bench's live table). */
    std::ostream& messageStream() noexcept { return messages; }

    /** A line for people on standard error (after any progress bar). */
    void message (const juce::String& text);

    /** A result for people on standard output; nothing with --json, whose lines say it. */
    void text (const juce::String& text);

    /** A line for automation: one JSON line on standard output with --json, nothing otherwise. */
    void event (const juce::var& object);

    /** The job's progress on standard error: the bar on a terminal, redrawn;
        otherwise a line of its own when one is due. */
    void progress (const ModuleProgress& progress, bool lineDue);

    /** Ends a progress bar's line. */
    void endProgress();

    /** The phase in the progress lines: "preparing", "erasing", "writing",
        "verifying", "done"; "working" for any other. */
    static juce::String phaseWord (SessionPhase phase);
    /** What the run is doing before its job, as a message ("" when the phase says nothing new). */
    static juce::String statusText (SessionPhase phase);
    /** "1.0 MiB", "64.0 KiB". */
    static juce::String amountText (juce::int64 bytes);
    /** "wrote 1.0 MiB in 9.6 s (108 KiB/s)": how much a job moved, how fast. */
    static juce::String transferText (const juce::String& verb, juce::int64 bytes, double seconds);
    /** "0.5/1.1 MiB, 108 KiB/s, 0:05 elapsed, 0:05 left": what is known of them
        (no rate in the first second, no time left while it is unknown). */
    static juce::String progressFigures (const ModuleProgress& progress);
    /** The bar's line for a terminal of the given width, never wider than
        one column less: "[#####-----]  50% writing  0.5/1.1 MiB, ...";
        below 60 columns no bar, "50% writing, 0.5/1.1 MiB, ..." cut to fit. */
    static juce::String progressBar (const ModuleProgress& progress, int columns);
    /** A piped progress line: "12:03:04 writing 50% (0.5/1.1 MiB, ...)", the
        module's port in brackets after the time when one is given. */
    static juce::String progressLine (const ModuleProgress& progress, const juce::Time& at, const juce::String& port = {});

    /** The terminal's width now (it may have been resized), or the width given. */
    int columns() const;
    /** Tests: a terminal of this width; 0 asks the terminal. */
    void setColumns (int width) noexcept { columnsGiven = width; }
    /** Standard output is a terminal too: its long lines break between words. */
    void setResultsOnTerminal (bool onTerminal) noexcept { resultsOnTerminal = onTerminal; }

private:
    std::ostream& results;
    std::ostream& messages;
    const bool json, terminal;

    void write (std::ostream& stream, const juce::String& text, bool fitted) const;

    bool barShown = false, resultsOnTerminal = false;
    int columnsGiven = 0;
};

/** The whole per cent a fraction from 0 to 1 stands for. */
int wholePercent (double fraction);

/** A JSON object from name and value pairs. */
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields);
