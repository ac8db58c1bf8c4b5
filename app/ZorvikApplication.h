#pragma once

#include "app/MainWindow.h"
#include "device/MidiTrace.h"
#include "ui/WineRepaintPump.h"

/** The application object: one main window, several copies allowed, no command line.
    VELMORA_TRACE=FILE records the window's MIDI talk in FILE (docs/TRACE.md). */
class ZorvikApplication : public juce::JUCEApplication
{
public:
    ZorvikApplication() = default;
    ~ZorvikApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

private:
    /** The system's ports recorded into VELMORA_TRACE's file; null without it, or when it cannot be written. */
    MidiPortBackend* openTrace();

    std::unique_ptr<WineRepaintPump> repaintPump; // under wine only
    std::unique_ptr<MidiTrace> trace;             // these three outlive the window
    std::unique_ptr<MidiPortBackend> systemPorts;
    std::unique_ptr<MidiPortBackend> tracingPorts;
    std::unique_ptr<MainWindow> mainWindow;
};
