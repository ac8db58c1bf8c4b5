#pragma once

#include "demo/DemoAutopilot.h"
#include "demo/DemoOptions.h"
#include "demo/DemoRig.h"
#include "demo/DemoWatcher.h"
#include "app/MainWindow.h"
#include "ui/WineRepaintPump.h"

#include <memory>

/** The demo program: the updater's own window and main component, talking to
    a simulated module over virtual MIDI ports, in a working folder that the
    demo prepares. Unlike the product it reads its command line (see
    DemoOptions); with --autopilot it runs the whole update by itself and its
    exit code says whether the update completed and the flash holds the image.
*/
class DemoApplication : public juce::JUCEApplication
{
public:
    DemoApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    bool prepare();
    MainComponentOptions updaterOptions();
    juce::File chooseFirmwareInteractively();
    void updaterAskedToQuit();
    void end (int exitCode);

    DemoOptions options;
    std::unique_ptr<WineRepaintPump> repaintPump; // under wine only
    std::unique_ptr<DemoRig> rig;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<DemoWatcher> watcher;
    std::unique_ptr<DemoAutopilot> autopilot;
    bool ending = false;
};
