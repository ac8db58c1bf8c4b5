#include "cli/CliOutput.h"

#include "cli/JsonLine.h"
#include "cli/PrintableText.h"

#include <cmath>
#include <ostream>

int wholePercent (double fraction)
{
    // 29 blocks of 100 are 29 per cent, though 0.29 * 100 falls just short of 29.
    return (int) std::floor (juce::jlimit (0.0, 1.0, fraction) * 100.0 + 1.0e-9);
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [name, value] : fields)
        object->setProperty (name, value);
    return juce::var (object.release());
}

CliOutput::CliOutput (std::ostream& resultStream, std::ostream& messageStream, bool jsonLines, bool messagesToTerminal)
    : results (resultStream), messages (messageStream), json (jsonLines), terminal (messagesToTerminal)
{
}

void CliOutput::message (const juce::String& text)
{
    endProgress();
    messages << printableText (text, true).toStdString() << std::endl;
}

void CliOutput::text (const juce::String& text)
{
    if (json)
        return;
    endProgress();
    results << printableText (text, true).toStdString() << std::endl;
}

void CliOutput::event (const juce::var& object)
{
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

juce::String CliOutput::transferText (const juce::String& verb, juce::int64 bytes, double seconds)
{
    const auto amount = bytes >= 1024 * 1024 ? juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MiB"
                                             : juce::String ((double) bytes / 1024.0, 1) + " KiB";
    const auto rate = seconds > 0.0 ? " (" + juce::String (juce::roundToInt ((double) bytes / 1024.0 / seconds)) + " KiB/s)"
                                    : juce::String();
    return verb + " " + amount + " in " + juce::String (seconds, 1) + " s" + rate;
}

juce::String CliOutput::progressBar (double fraction, SessionPhase phase, double secondsLeft, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const auto filled = (int) (fraction * width);
    auto text = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
              + juce::String (wholePercent (fraction)).paddedLeft (' ', 3) + "% " + phaseWord (phase);

    if (secondsLeft >= 0.0)
    {
        const auto s = (int) std::ceil (secondsLeft);
        text << ", " << (s / 60) << ":" << juce::String (s % 60).paddedLeft ('0', 2) << " left";
    }
    return text;
}

void CliOutput::progress (const ModuleProgress& p, bool lineDue)
{
    if (terminal)
    {
        messages << "\r" << progressBar (p.fraction, p.phase, p.secondsLeft, 30).paddedRight (' ', 60).toStdString() << std::flush;
        barShown = true;
    }
    else if (lineDue)
    {
        messages << phaseWord (p.phase).toStdString() << " " << wholePercent (p.fraction) << "%" << std::endl;
    }
}

void CliOutput::endProgress()
{
    if (barShown)
        messages << std::endl;
    barShown = false;
}
