#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The warning panel: a 410 by 218 picture with one line of white text and an OK button.

    The owner sets the text of messageLabel, shows the panel with
    DialogWindow::showModalDialog (without handing over ownership) and
    destroys it once the dialog has returned. OK ends the enclosing dialog
    window's modal state with the result 0.
*/
class warningMsg : public juce::Component,
                   public juce::Button::Listener
{
public:
    warningMsg();
    ~warningMsg() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    std::unique_ptr<juce::ImageButton> okButton;
    std::unique_ptr<juce::Label> messageLabel;

private:
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (warningMsg)
};
