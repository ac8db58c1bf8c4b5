#pragma once

#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's one window: native title bar, minimise and close buttons,
    not resizable, centred, holding the main component.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name, MainComponentOptions options = {});

    void closeButtonPressed() override;

    /** Called by closeButtonPressed(); empty means the application's quit request. */
    std::function<void()> onCloseRequest;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
