#pragma once

#include "demo/DemoOptions.h"
#include "demo/DemoRig.h"
#include "demo/DemoWatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Plays the user of a demo run: waits until UPDATE is enabled (the module's
    versions have been read), chooses the model, presses BROWSE (the file
    chooser seam hands over the sample image), presses UPDATE, and waits for
    the completion text. It saves a picture of the window at each of these
    stages, closes any warning after taking its picture, and at the end
    checks that the module's flash holds the image.

    finished is called once: with 0 when the completion text was shown and the
    flash holds the image, else 1 (a warning, a time-out or a wrong flash).
    Message thread only; window, component, watcher and rig must outlive it.
*/
class DemoAutopilot : private juce::Timer
{
public:
    DemoAutopilot (juce::Component& window, MainComponent& component, DemoWatcher& watcher, DemoRig& rig,
                   const DemoOptions& options, std::function<void (int)> finished);
    ~DemoAutopilot() override;

    /** The updater asked to end the program before the autopilot was done. */
    void quitRequested();

private:
    enum class Stage { waitingForReadout, waitingForFile, waitingForWriting, waitingForCompletion, done };

    void timerCallback() override;
    void step();
    bool closeWarning();
    void saveScreenshot (juce::Component& what, const juce::String& name);
    void checkFlashAndFinish();
    void fail (const juce::String& why);
    void finish (int exitCode);

    juce::Component& window;
    MainComponent& component;
    DemoWatcher& watcher;
    DemoRig& rig;
    juce::File screenshots;
    juce::String model;
    int modelId;
    juce::uint32 deadline;
    std::function<void (int)> finished;
    Stage stage = Stage::waitingForReadout;
    int warnings = 0;
};
