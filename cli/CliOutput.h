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
    /** "wrote 1.0 MiB in 9.6 s (108 KiB/s)": how much a job moved, how fast. */
    static juce::String transferText (const juce::String& verb, juce::int64 bytes, double seconds);
    /** "[#####-----]  50% writing, 1:05 left" for a bar of the given width;
        no time left when it is negative (unknown). */
    static juce::String progressBar (double fraction, SessionPhase phase, double secondsLeft, int width);

private:
    std::ostream& results;
    std::ostream& messages;
    const bool json, terminal;

    bool barShown = false;
};

/** The whole per cent a fraction from 0 to 1 stands for. */
int wholePercent (double fraction);

/** A JSON object from name and value pairs. */
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields);
