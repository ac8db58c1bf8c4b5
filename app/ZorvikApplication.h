#pragma once

#include "app/MainWindow.h"
#include "ui/WineRepaintPump.h"

/** The application object: one main window, several copies allowed, no command line. */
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
    std::unique_ptr<WineRepaintPump> repaintPump; // under wine only
    std::unique_ptr<MainWindow> mainWindow;
};
