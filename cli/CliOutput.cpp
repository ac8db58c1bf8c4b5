/*
 * Formats what the command-line program says and sends it to one of two streams. Results and JSON
 * lines go to the result stream, messages and progress to the message stream. A progress bar
 * leaves its line open and sets barShown; message and text call endProgress first, so that their
 * words start on a fresh line. The static functions build the wording from figures alone and touch
 * no stream, and progress puts their pieces on the screen.
 */
#include "cli/CliOutput.h"

#include "cli/BenchTable.h"
#include "cli/JsonLine.h"
#include "cli/PrintableText.h"
#include "cli/TerminalControl.h"

#include <cmath>
#include <ostream>

// Rounds down, so 0.999 shows as 99 and 100 is kept for work that is practically complete.
// Fractions outside 0 to 1 are clamped first.
int wholePercent (double fraction)
{
    // 29 blocks of 100 are 29 per cent, though 0.29 * 100 falls just short of 29.
    return (int) std::floor (juce::jlimit (0.0, 1.0, fraction) * 100.0 + 1.0e-9);
}

// The var takes over the released object and frees it by reference count. A name given twice keeps
// its last value.
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [name, value] : fields)
        object->setProperty (name, value);
    return juce::var (object.release());
}

// Both streams are held by reference and must outlive this object. messagesToTerminal speaks for
// the message stream only; the result stream counts as no terminal until setResultsOnTerminal is
// called.
CliOutput::CliOutput (std::ostream& resultStream, std::ostream& messageStream, bool jsonLines, bool messagesToTerminal)
    : results (resultStream), messages (messageStream), json (jsonLines), terminal (messagesToTerminal)
{
}

void CliOutput::message (const juce::String& text)
{
    endProgress();
    write (messages, text, terminal);
}

void CliOutput::write (std::ostream& stream, const juce::String& text, bool fitted) const
{
    // On a terminal a long line breaks between words, not where the
    // terminal would cut it; piped or logged, it stays whole.
    const auto shown = printableText (text, true);
    if (! fitted)
    {
        stream << shown.toStdString() << std::endl;
        return;
    }
    const auto width = columns();   // asked of the terminal once a text
    for (const auto& line : juce::StringArray::fromLines (shown))
    {
        // A line exactly as wide as the terminal is wrapped too, which leaves the last column
        // free.
        if (line.length() < width)
        {
            stream << line.toStdString() << '\n';
            continue;
        }
        // A line's own indent is kept, and its continuation goes further in.
        const auto indent = line.length() - line.trimStart().length();
        const auto lead = juce::String::repeatedString (" ", indent);
        // The indent is taken off before wrapping and its width off the room, then put back in
        // front of each piece. trimEnd drops a closing line break that could otherwise add an
        // empty piece.
        for (const auto& part : juce::StringArray::fromLines (wrappedWords (line.trimStart(), width - indent, 4).trimEnd()))
            stream << (lead + part).toStdString() << '\n';
    }
    stream << std::flush;
}

void CliOutput::text (const juce::String& text)
{
    if (json)
        return;
    // The bar is on the other stream, but on a terminal both share the screen.
    endProgress();
    write (results, text, resultsOnTerminal);
}

void CliOutput::event (const juce::var& object)
{
    // Flushed line by line, so a program reading the pipe gets each event as it happens.
    if (json)
        results << jsonLine (object) << std::endl;
}

juce::String CliOutput::phaseWord (SessionPhase phase)
{
    switch (phase)
    {
        case SessionPhase::findingDriver: return "preparing";
        case SessionPhase::erasing:       return "erasing";
        case SessionPhase::writing:       return "writing";
        case SessionPhase::verifying:     return "verifying";
        case SessionPhase::finished:      return "done";
        default:                          break;
    }
    return "working";
}

juce::String CliOutput::statusText (SessionPhase phase)
{
    switch (phase)
    {
        case SessionPhase::searching:     return "Looking for the module";
        case SessionPhase::readingModule: return "Module found: starting the flash driver and reading its versions";
        default:                          break;
    }
    return {};
}

// The unit changes at 1048576 bytes: 65536 gives "64.0 KiB", 1572864 gives "1.5 MiB".
juce::String CliOutput::amountText (juce::int64 bytes)
{
    return bytes >= 1024 * 1024 ? juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MiB"
                                : juce::String ((double) bytes / 1024.0, 1) + " KiB";
}

juce::String CliOutput::transferText (const juce::String& verb, juce::int64 bytes, double seconds)
{
    // Without a positive time the rate is left out, which also avoids dividing by zero. 1048576
    // bytes in 8 seconds give "(128 KiB/s)".
    const auto rate = seconds > 0.0 ? " (" + juce::String (juce::roundToInt ((double) bytes / 1024.0 / seconds)) + " KiB/s)"
                                    : juce::String();
    return verb + " " + amountText (bytes) + " in " + juce::String (seconds, 1) + " s" + rate;
}

namespace
{
juce::StringArray figuresOf (const ModuleProgress& p)
{
    juce::StringArray parts;
    // An unknown total drops both the amounts and the rate. A negative rate or time left means not
    // known and is left out as well.
    if (p.bytesTotal > 0)
    {
        // Both amounts in the total's unit: "0.5/1.1 MiB".
        const auto total = CliOutput::amountText (p.bytesTotal);
        const auto divisor = total.endsWith ("MiB") ? 1024.0 * 1024.0 : 1024.0;
        parts.add (juce::String ((double) p.bytesDone / divisor, 1) + "/" + total);
        if (p.bytesPerSecond >= 0.0)
            parts.add (juce::String (juce::roundToInt (p.bytesPerSecond / 1024.0)) + " KiB/s");
    }
    parts.add (minutesAndSeconds (std::floor (p.elapsedSeconds)) + " elapsed");
    if (p.secondsLeft >= 0.0)
        parts.add (minutesAndSeconds (p.secondsLeft) + " left");
    return parts;
}

/** As many of the parts, in order, as fit the room after the text: whole ones only. */
juce::String withPartsThatFit (juce::String text, const juce::StringArray& parts, const juce::String& first, int room)
{
    auto separator = first;
    for (const auto& part : parts)
    {
        // Stops at the first part that does not fit, even if a later one is shorter, so the
        // figures shown are always the leading ones.
        if (text.length() + separator.length() + part.length() > room)
            break;
        text << separator << part;
        separator = ", ";
    }
    // Cuts only when the text was already longer than the room before a part was added.
    return text.substring (0, room);
}
} // namespace

juce::String CliOutput::progressFigures (const ModuleProgress& p)
{
    return figuresOf (p).joinIntoString (", ");
}

juce::String CliOutput::progressBar (const ModuleProgress& p, int columns)
{
    const auto fraction = juce::jlimit (0.0, 1.0, p.fraction);
    const auto share = juce::String (wholePercent (fraction)).paddedLeft (' ', 3) + "% " + phaseWord (p.phase);
    const auto room = columns - 1;   // the last column is left free: a full line would wrap on some terminals

    // Narrow: no bar.
    if (columns < 60)
        return withPartsThatFit (share, figuresOf (p), ", ", room);

    constexpr int shortestBar = 10, longestBar = 30;
    // The 3 stands for "[" and "] ". At 80 columns the room is 79, so the figures get at most 66
    // and the shortest bar still fits.
    const auto figures = withPartsThatFit (share, figuresOf (p), "  ", room - shortestBar - 3);
    // The bar takes what the figures leave, within its limits: with 50 characters of figures, 79 -
    // 3 - 50 gives 26, of which 13 are filled at one half.
    const auto width = juce::jlimit (shortestBar, longestBar, room - 3 - figures.length());
    const auto filled = (int) (fraction * width);
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] " + figures;
}

juce::String CliOutput::progressLine (const ModuleProgress& p, const juce::Time& at, const juce::String& port)
{
    return at.formatted ("%H:%M:%S") + " " + (port.isNotEmpty() ? "[" + port + "] " : juce::String()) + phaseWord (p.phase) + " " + juce::String (wholePercent (p.fraction)) + "% ("
         + progressFigures (p) + ")";
}

void CliOutput::progress (const ModuleProgress& p, bool lineDue)
{
    if (terminal)
    {
        // Back to the line's start, the bar, and the rest of the line cleared.
        messages << "\r" << progressBar (p, columns()).toStdString() << "\x1b[K" << std::flush;
        // Tells endProgress that the cursor still stands on the bar's line.
        barShown = true;
    }
    else if (lineDue)
    {
        messages << progressLine (p, juce::Time::getCurrentTime()).toStdString() << std::endl;
    }
}

int CliOutput::columns() const
{
    // Asked anew on each call unless a width was set, so the next bar follows a resized window.
    return columnsGiven > 0 ? columnsGiven : terminalColumns();
}

// Does nothing when no bar is open, so it can be called before any output without adding blank
// lines.
void CliOutput::endProgress()
{
    if (barShown)
        messages << std::endl;
    barShown = false;
}
