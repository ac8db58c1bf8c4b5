#pragma once

#include "session/SessionReports.h"

#include <juce_core/juce_core.h>

#include <iosfwd>

/** One module's progress as the command line shows it: the whole per cent,
    the phase, and the time left in the phase (writing and verifying, which
    alternate block by block, count as one phase). */
struct ProgressTrack
{
    int percent = -1;
    SessionProgress::Phase phase = SessionProgress::Phase::none;
    double fraction = 0.0, phaseStartMs = 0.0;

    /** Takes a report at the given time: false when neither the per cent nor
        the phase changed; tenStep tells a new ten per cent or a new phase. */
    bool take (const SessionProgress& progress, double nowMs, bool& tenStep);
    /** Seconds left at the given time; -1 when too early to say. */
    double secondsLeft (double nowMs) const;
};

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

    /** A result: the text on standard output, or the object as one JSON line. */
    void result (const juce::String& text, const juce::var& object);

    /** An event for automation: one JSON line on standard output with --json, nothing otherwise. */
    void event (const juce::var& object);

    /** The progress bar or line, and its JSON event on a new percentage or phase. */
    void progress (const SessionProgress& progress);

    /** Ends a progress bar's line. */
    void endProgress();

    static juce::String phaseName (SessionProgress::Phase phase);
    /** "[#####-----]  50% writing, 1:05 left" for a bar of the given width. */
    static juce::String progressBar (double fraction, SessionProgress::Phase phase, double secondsLeft, int width);

private:
    std::ostream& results;
    std::ostream& messages;
    const bool json, terminal;

    bool barShown = false;
    ProgressTrack track;
};

/** The whole per cent a fraction from 0 to 1 stands for. */
int wholePercent (double fraction);

/** A JSON object from name and value pairs. */
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields);
