/*
 * Lays out a fixed-size modal panel: the constructor creates and places the button and label over
 * a background picture, and paint draws that picture beneath them. A click comes back through the
 * listener interface and closes the dialog the panel sits in, which lets the owner's modal call
 * return.
 */
#include "ui/WarningMsg.h"

#include "ui/Pictures.h"

warningMsg::warningMsg()
{
    okButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (okButton.get());
    okButton->addListener (this);
    // The first flag is false, so the bounds set below decide the size and the picture is scaled
    // into them. The empty hover image makes JUCE fall back to the normal one.
    okButton->setImages (false, true, true,
                         ProgramPictures::okNormal(), 1.0f, juce::Colour (0x00000000),
                         juce::Image(), 1.0f, juce::Colour (0x00000000),
                         ProgramPictures::okPressed(), 1.0f, juce::Colour (0x00000000));
    okButton->setBounds (168, 152, 84, 40);

    messageLabel = std::make_unique<juce::Label> ("new label", TRANS ("label text"));
    addAndMakeVisible (messageLabel.get());
    messageLabel->setFont (juce::Font (20.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    messageLabel->setJustificationType (juce::Justification::centred);
    messageLabel->setEditable (false, false, false);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    messageLabel->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    messageLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    messageLabel->setBounds (32, 104, 344, 24);

    backgroundImage = ProgramPictures::warningBackground();

    setSize (410, 218);
}

warningMsg::~warningMsg()
{
    okButton = nullptr;
    messageLabel = nullptr;
}

void warningMsg::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, 0, 0, 410, 218,
                     0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void warningMsg::resized()
{
}

void warningMsg::buttonClicked (juce::Button* button)
{
    if (button != okButton.get())
        return;

    // Outside a dialog window the click has no effect.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}
