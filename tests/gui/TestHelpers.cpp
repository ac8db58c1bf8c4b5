/*
 * Closes modal warnings from a timer, so a test whose own call is held up by a dialog still gets
 * past it, and builds component options that touch nothing outside the test. Each tick handles at
 * most one dialog, the front one, and leaves other modal windows open.
 */
#include "TestHelpers.h"

WarningCatcher::WarningCatcher (CloseBy how) : closeBy (how)
{
    startTimer (10);
}

WarningCatcher::~WarningCatcher()
{
    stopTimer();
}

std::vector<std::string> WarningCatcher::texts() const
{
    std::vector<std::string> result;
    for (const auto& s : seen)
        result.push_back (s.text.toStdString());
    return result;
}

void WarningCatcher::timerCallback()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    if (manager->getNumModalComponents() == 0)
        return;

    auto* dialog = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
    if (dialog == nullptr || ! dialog->isShowing())
        return;

    auto* panel = dynamic_cast<warningMsg*> (dialog->getContentComponent());
    if (panel == nullptr)
        return;

    // Recorded before closing, because the panel may be gone afterwards.
    seen.push_back ({ dialog->getName(), panel->messageLabel->getText() });

    switch (closeBy)
    {
        case CloseBy::okButton:    panel->buttonClicked (panel->okButton.get()); break;
        // The call is virtual, so the dialog's own override still runs.
        case CloseBy::escapeKey:   static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
        case CloseBy::closeButton: static_cast<juce::DocumentWindow*> (dialog)->closeButtonPressed(); break;
    }
}

MainComponentOptions testOptions (MidiPortBackend& ports, const juce::File& folder, int& quitRequests)
{
    MainComponentOptions options;
    options.session.workingFolder = folder;
    options.session.ports = &ports;
    options.session.timing = { 1000, 500, 80, 0 };
    // Both ways of quitting raise the same counter, which must outlive the component.
    options.session.platform.requestQuit = [&quitRequests] { ++quitRequests; };
    options.session.platform.quitNow = [&quitRequests] { ++quitRequests; };
    options.session.platform.startProgram = [] (const juce::File&) { return true; };
    return options;
}
