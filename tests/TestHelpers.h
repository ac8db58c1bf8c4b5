#pragma once

#include "sim/VirtualMidiBackend.h"
#include "ui/MainComponent.h"
#include "ui/WarningMsg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

/** Pumps the message loop in short slices until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Pumps the message loop for a while (for "nothing happens" checks). */
void pumpFor (int milliseconds);

/** How a test closes a warning dialog. */
enum class CloseBy { okButton, escapeKey, closeButton };

/** Watches for modal warning dialogs while it lives, records each one's title
    and text, and closes it the chosen way.
*/
class WarningCatcher : private juce::Timer
{
public:
    struct Seen { juce::String title, text; };

    explicit WarningCatcher (CloseBy how = CloseBy::okButton);
    ~WarningCatcher() override;

    std::vector<Seen> seen;
    CloseBy closeBy;

    /** The texts seen, in order. */
    std::vector<std::string> texts() const;

private:
    void timerCallback() override;
};

/** A fresh working folder under the system's temp folder, removed afterwards. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();

    juce::File folder;
    juce::File drivers() const { return folder.getChildFile ("Drivers"); }
    juce::File doc() const { return folder.getChildFile ("QxrDoc"); }
};

/** Options for a main component on the given ports and folder, with a fast
    clock and a quit request that only counts. */
MainComponentOptions testOptions (MidiPortBackend& ports, const juce::File& folder, int& quitRequests);
