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

void CliOutput::result (const juce::String& text, const juce::var& object)
{
    endProgress();
    if (json)
        results << jsonLine (object) << std::endl;
    else
        results << printableText (text, true).toStdString() << std::endl;
}

void CliOutput::event (const juce::var& object)
{
    if (json)
        results << jsonLine (object) << std::endl;
}

juce::String CliOutput::phaseName (SessionProgress::Phase phase)
{
    switch (phase)
    {
        case SessionProgress::Phase::erasing:   return "erasing";
        case SessionProgress::Phase::writing:   return "writing";
        case SessionProgress::Phase::verifying: return "verifying";
        case SessionProgress::Phase::none:      break;
    }
    return "working";
}

juce::String CliOutput::progressBar (double fraction, SessionProgress::Phase phase, double secondsLeft, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const auto filled = (int) (fraction * width);
    auto text = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
              + juce::String (wholePercent (fraction)).paddedLeft (' ', 3) + "% " + phaseName (phase);

    if (secondsLeft >= 0.0)
    {
        const auto s = (int) std::ceil (secondsLeft);
        text << ", " << (s / 60) << ":" << juce::String (s % 60).paddedLeft ('0', 2) << " left";
    }
    return text;
}

bool ProgressTrack::take (const SessionProgress& p, double nowMs, bool& tenStep)
{
    const auto newPercent = wholePercent (p.fraction);

    // Writing and verifying alternate block by block: one phase for the time left.
    const auto familyOf = [] (SessionProgress::Phase ph)
    {
        return ph == SessionProgress::Phase::erasing ? 1 : (ph == SessionProgress::Phase::none ? 0 : 2);
    };
    const auto family = p.phase == SessionProgress::Phase::erasing ? 1 : 2;
    const auto lastFamily = familyOf (phase);
    if (family != lastFamily)
        phaseStartMs = nowMs;

    const auto changed = newPercent != percent || p.phase != phase;
    tenStep = newPercent / 10 != percent / 10 || family != lastFamily;
    percent = newPercent;
    phase = p.phase;
    fraction = p.fraction;
    return changed;
}

double ProgressTrack::secondsLeft (double nowMs) const
{
    const auto elapsed = (nowMs - phaseStartMs) / 1000.0;
    return fraction > 0.02 && fraction < 1.0 ? elapsed * (1.0 - fraction) / fraction : -1.0;
}

void CliOutput::progress (const SessionProgress& p)
{
    // The written share: the erase and write passes each fill the bar.
    if (! p.visible && p.phase == SessionProgress::Phase::none)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    bool newPercentStep = false;
    if (! track.take (p, now, newPercentStep))
        return;

    event (jsonObject ({ { "event", "progress" }, { "phase", phaseName (p.phase) }, { "percent", track.percent } }));

    if (terminal)
    {
        messages << "\r" << progressBar (p.fraction, p.phase, track.secondsLeft (now), 30).paddedRight (' ', 60).toStdString() << std::flush;
        barShown = true;
    }
    else if (newPercentStep)
    {
        messages << phaseName (p.phase).toStdString() << " " << track.percent << "%" << std::endl;
    }
}

void CliOutput::endProgress()
{
    if (barShown)
        messages << std::endl;
    barShown = false;
}
