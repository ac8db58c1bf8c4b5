#pragma once

#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Prints, with a time stamp, every change of what the user reads in the
    main window: the status line, the file line, the hint, the version lines,
    the progress bar's text and whether UPDATE is enabled.

    Labels change without notifications, so the watcher looks every 10 ms.
    Message thread only; the component must outlive the watcher.
*/
class DemoWatcher : private juce::Timer
{
public:
    explicit DemoWatcher (MainComponent& component);
    ~DemoWatcher() override;

    /** Looks for changes now (the timer does so every 10 ms). */
    void poll();

    /** Prints one line with the time stamp. */
    void print (const juce::String& text) const;

    /** The text the progress bar shows now; empty while it is hidden. */
    juce::String getProgressText() const;

    /** The text that tells the user the update is done (its start). */
    static const juce::String completionText;

    /** Called once, when the completion text first appears. */
    std::function<void()> onCompletion;

private:
    struct Watched
    {
        juce::String tag;
        std::function<juce::String()> read;
        juce::String last;
    };

    void timerCallback() override;

    MainComponent& component;
    std::vector<Watched> watched;
    double startMs = 0;
    bool completionSeen = false;
};
