/*
 * Prints what the window shows as it changes. A 10 ms timer calls poll(), which compares the text
 * of the labels, the progress bar and the update button with the last known one and writes the
 * differences to standard output, stamped with the seconds since construction. The bar's text is
 * caught by drawing the bar through a look-and-feel that keeps it. The main component is used by
 * reference up to the destructor, so it must outlive the watcher.
 */
#include "app/DemoWatcher.h"

#include <cstdio>

const juce::String DemoWatcher::completionText = "Your firmware has been updated.";

void DemoWatcher::RecordingLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                                          double progress, const juce::String& textToShow)
{
    lastText = textToShow;
    LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, textToShow);
}

DemoWatcher::DemoWatcher (MainComponent& mainComponent)
    : component (mainComponent), startMs (juce::Time::getMillisecondCounterHiRes())
{
    component.progressBar->setLookAndFeel (&recorder);

    auto labelText = [] (const std::unique_ptr<juce::Label>& label)
    {
        // Captures the pointer itself by reference, so each read checks whether the label exists
        // at that moment.
        return [&label] { return label != nullptr ? label->getText() : juce::String(); };
    };

    watched = { { "status", labelText (component.statusLabel), {} },
                { "file", labelText (component.filePathLabel), {} },
                { "hint", labelText (component.hintLabel), {} },
                { "module firmware", labelText (component.devFirmwareLabel), {} },
                { "module sound", labelText (component.devSoundRomLabel), {} },
                { "file firmware", labelText (component.fileFirmwareLabel), {} },
                { "file sound", labelText (component.fileSoundRomLabel), {} },
                { "progress", [this] { return component.progressBar->isVisible() ? getProgressText() : "(hidden)"; }, "(hidden)" },
                { "UPDATE", [this] { return component.updateButton->isEnabled() ? "enabled" : "disabled"; }, "disabled" } };

    // An empty label equals its starting value and prints nothing here; an enabled button differs
    // from "disabled" and prints.
    poll();
    startTimer (10);
}

DemoWatcher::~DemoWatcher()
{
    stopTimer();
    // The recorder is a member and ends with the watcher, so the bar must drop it first.
    if (component.progressBar != nullptr)
        component.progressBar->setLookAndFeel (nullptr);
}

void DemoWatcher::print (const juce::String& text) const
{
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    std::printf ("[%7.2f s] %s\n", seconds, text.toRawUTF8());
    std::fflush (stdout);
}

juce::String DemoWatcher::getProgressText()
{
    auto& bar = *component.progressBar;
    if (! bar.isVisible())
        return {};

    // Drawing the bar into an image makes it hand its text to the recorder.
    recorder.lastText.clear();
    bar.createComponentSnapshot (bar.getLocalBounds(), false);
    return recorder.lastText;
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
        // "module firmware", the longest tag, has 15 characters, so the texts line up.
        print (w.tag.paddedRight (' ', 15) + " " + (now.isEmpty() ? "(empty)" : now));
    }

    if (! completionSeen && component.hintLabel->getText().startsWith (completionText))
    {
        // Set before the call, so that no later poll announces the completion again.
        completionSeen = true;
        if (onCompletion)
            onCompletion();
    }
}
