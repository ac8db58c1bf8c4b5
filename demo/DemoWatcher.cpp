/*
 * Prints the window's texts and states to standard output whenever they change, and reports the
 * completed update once through onCompletion. A timer polls every 10 ms; each watched entry pairs
 * a read function with the value last printed, so unchanged values stay silent.
 */
#include "demo/DemoWatcher.h"

#include <cstdio>

const juce::String DemoWatcher::completionText = "Your firmware has been updated.";

DemoWatcher::DemoWatcher (MainComponent& mainComponent)
    : component (mainComponent), startMs (juce::Time::getMillisecondCounterHiRes())
{
    auto labelText = [] (const std::unique_ptr<juce::Label>& label)
    {
        // Captures the component's pointer itself and not the label, so each read copes with a
        // label that is null or replaced.
        return [&label] { return label != nullptr ? label->getText() : juce::String(); };
    };

    // The last column is the value taken as already printed: a hidden bar and a disabled button
    // give no line at the start.
    watched = { { "status", labelText (component.statusLabel), {} },
                { "file", labelText (component.filePathLabel), {} },
                { "hint", labelText (component.hintLabel), {} },
                { "module firmware", labelText (component.devFirmwareLabel), {} },
                { "module sound", labelText (component.devSoundRomLabel), {} },
                { "file firmware", labelText (component.fileFirmwareLabel), {} },
                { "file sound", labelText (component.fileSoundRomLabel), {} },
                { "progress", [this] { return component.progressBar->isVisible() ? getProgressText() : "(hidden)"; }, "(hidden)" },
                { "UPDATE", [this] { return component.updateButton->isEnabled() ? "enabled" : "disabled"; }, "disabled" } };

    poll();
    startTimer (10);
}

DemoWatcher::~DemoWatcher()
{
    stopTimer();
}

void DemoWatcher::print (const juce::String& text) const
{
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    std::printf ("[%7.2f s] %s\n", seconds, text.toRawUTF8());
    // Flushed so that each line appears at once even when the output goes to a pipe.
    std::fflush (stdout);
}

juce::String DemoWatcher::getProgressText() const
{
    return component.progressBar->isVisible() ? component.getProgressText() : juce::String();
}

void DemoWatcher::timerCallback()
{
    poll();
}

void DemoWatcher::poll()
{
    if (component.statusLabel == nullptr)
        return;

    for (auto& w : watched)
    {
        const auto now = w.read();
        if (now == w.last)
            continue;

        w.last = now;
        print (w.tag.paddedRight (' ', 15) + " " + (now.isEmpty() ? "(empty)" : now));
    }

    if (! completionSeen && component.hintLabel->getText().startsWith (completionText))
    {
        // Set before the call, so that a poll from within the callback cannot report completion
        // twice.
        completionSeen = true;
        if (onCompletion)
            onCompletion();
    }
}
