/*
 * Builds the updater's window and passes the user's actions to an UpdateSession, which does the
 * update work. The constructor creates the session, then the controls, shows the session's current
 * lines, registers as its listener and only then starts it. Clicks and model changes go to the
 * session with the selected model index, except that the browse button opens the file choice here.
 * A request to close goes through mayClose, which asks the user while an update is running and
 * stops the session once quitting is confirmed.
 */
#include "ui/MainComponent.h"

#include "ui/Pictures.h"
#include "ui/PathLabel.h"
#include "update/FirmwareNameRule.h"

namespace
{
// Works on a copy, so the caller's options keep their own program name and only the session sees
// the one set here.
UpdateSessionOptions sessionOptionsFor (const MainComponentOptions& options)
{
    auto session = options.session;
    session.programName = "velmora-updater";
    return session;
}

// LabelType lets a caller have a subclass such as PathLabel built, while the result is held as a
// plain juce::Label. Empty text skips the translation lookup.
template <typename LabelType = juce::Label>
std::unique_ptr<juce::Label> makeLabel (const juce::String& componentName, const juce::String& text, float fontHeight,
                                        juce::Justification justification, juce::uint32 colour,
                                        juce::Rectangle<int> bounds)
{
    auto label = std::make_unique<LabelType> (componentName, text.isEmpty() ? juce::String() : TRANS (text));
    label->setFont (juce::Font (fontHeight, juce::Font::plain).withTypefaceStyle ("Regular"));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colour (colour));
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (bounds);
    return label;
}

// The middle picture, for the mouse hovering, is left empty, and JUCE then shows the normal one.
// The transparent colours mean no tint is laid over the pictures.
std::unique_ptr<juce::ImageButton> makeImageButton (const juce::Image& normal, const juce::Image& pressed,
                                                    juce::Rectangle<int> bounds)
{
    auto button = std::make_unique<juce::ImageButton> ("new button");
    // The first false stops the button from taking the picture's size; the picture is scaled into
    // the bounds set below with its proportions kept.
    button->setImages (false, true, true,
                       normal, 1.0f, juce::Colour (0x00000000),
                       juce::Image(), 1.0f, juce::Colour (0x00000000),
                       pressed, 1.0f, juce::Colour (0x00000000));
    button->setBounds (bounds);
    return button;
}
} // namespace

// The session's options are copied out of opts before opts is moved away. Members are initialised
// in the order of their declaration, so session has to stay declared ahead of options.
MainComponent::MainComponent (MainComponentOptions opts)
    : session (std::make_unique<UpdateSession> (sessionOptionsFor (opts))),
      options (std::move (opts))
{
    buildControls();
    iconImage = ProgramPictures::updateIcon();

    // The asynchronous notification reaches comboBoxChanged later, from the message loop, and not
    // in the middle of this constructor.
    modelComboBox->setSelectedItemIndex (0, juce::sendNotificationAsync);
    setSize (571, 281);
    setWantsKeyboardFocus (true);

    progressBar->setVisible (false);
    progressBar->setPercentageDisplay (true);
    // Shows the starting lines directly, as this component is not yet the session's listener.
    linesChanged (session->getLines());

    session->setListener (this);

    // Without a drivers folder the hint keeps the red it got in buildControls and the screen saver
    // stays as it was. With one, the hint turns white and the screen saver is held off.
    if (session->hasDriversFolder())
    {
        juce::Desktop::setScreenSaverEnabled (false);
        hintLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    }

    // Looks for the module, or warns that the driver folder is missing.
    session->start();
}

MainComponent::~MainComponent()
{
    // Comes first so that the session, which outlives this body, can't call back into a component
    // being destroyed.
    session->setListener (nullptr);
    iconImage = {};
    // The session goes last: its device link stops and the ports close.
}

// Creates each control, adds it to the window and sets its starting place. It has to run before
// the rest of the constructor, which uses the list and the progress bar.
void MainComponent::buildControls()
{
    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;

    statusLabel = makeLabel ("new label", "Drum Connecting ...", 19.3f, left, 0xfff0ffff, { 168, 32, 287, 32 });
    addAndMakeVisible (statusLabel.get());
    // The file line shows the end of a long path, where the file's name is.
    filePathLabel = makeLabel<PathLabel> ("new label", "No file selected", 19.3f, left, 0xfff0ffff, { 168, 112, 424, 32 });
    addAndMakeVisible (filePathLabel.get());

    updateButton = makeImageButton (ProgramPictures::updateNormal(), ProgramPictures::updatePressed(), { 424, 72, 112, 48 });
    addAndMakeVisible (updateButton.get());
    updateButton->addListener (this);
    browseButton = makeImageButton (ProgramPictures::browseNormal(), ProgramPictures::browsePressed(), { 312, 72, 112, 48 });
    addAndMakeVisible (browseButton.get());
    browseButton->addListener (this);

    devFirmwareLabel = makeLabel ("devVersion label", "Current Firmware Version(Device):", 12.0f, left, 0xffffffff, { 408, 264, 160, 12 });
    addAndMakeVisible (devFirmwareLabel.get());
    fileFirmwareLabel = makeLabel ("fileVersion label", "New Firmware Version(File):", 12.0f, left, 0xffffffff, { 408, 248, 160, 12 });
    addAndMakeVisible (fileFirmwareLabel.get());
    devFirmwareValueLabel = makeLabel ("disDveVersion label", {}, 12.0f, left, 0xffffffff, { 400, 384, 120, 16 });
    addAndMakeVisible (devFirmwareValueLabel.get());
    fileFirmwareValueLabel = makeLabel ("disFileVersion label", {}, 12.0f, left, 0xffffffff, { 400, 360, 120, 16 });
    addAndMakeVisible (fileFirmwareValueLabel.get());

    // The bar keeps a reference to progress and polls it, so changing the variable is enough to
    // move the bar. The variable must outlive the bar.
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    progressBar->setName ("new component");
    addAndMakeVisible (progressBar.get());
    progressBar->setBounds (24, 176, 520, 48);

    modelComboBox = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (modelComboBox.get());
    modelComboBox->setEditableText (false);
    modelComboBox->setJustificationType (juce::Justification::centred);
    modelComboBox->setTextWhenNothingSelected ({});
    modelComboBox->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    // Item ids start at 1 because JUCE keeps 0 for "nothing selected". The item index still equals
    // the index in firmwareModels: the first model has index 0 and id 1.
    for (int i = 0; i < (int) firmwareModels.size(); ++i)
        modelComboBox->addItem (TRANS (firmwareModels[(size_t) i]), i + 1);
    modelComboBox->addListener (this);
    modelComboBox->setBounds (168, 80, 128, 30);

    hintLabel = makeLabel ("new label", {}, 15.0f, left, 0xffff0000, { 168, 144, 320, 32 });
    addAndMakeVisible (hintLabel.get());
    devSoundVersionLabel = makeLabel ("devVersion label", {}, 18.0f, right, 0xffffffff, { -152, 368, 120, 16 });
    addAndMakeVisible (devSoundVersionLabel.get());
    fileSoundVersionLabel = makeLabel ("fileVersion label", {}, 18.0f, right, 0xffffffff, { -160, 344, 120, 16 });
    addAndMakeVisible (fileSoundVersionLabel.get());
    devSoundVersionValueLabel = makeLabel ("disDveVersion label", {}, 15.0f, left, 0xffffffff, { -40, 368, 120, 18 });
    addAndMakeVisible (devSoundVersionValueLabel.get());
    fileSoundVersionValueLabel = makeLabel ("disFileVersion label", {}, 15.0f, left, 0xffffffff, { -40, 344, 120, 16 });
    addAndMakeVisible (fileSoundVersionValueLabel.get());
    devSoundRomLabel = makeLabel ("devVersion label", {}, 12.0f, left, 0xffffffff, { 8, 264, 360, 12 });
    addAndMakeVisible (devSoundRomLabel.get());
    fileSoundRomLabel = makeLabel ("fileVersion label", {}, 12.0f, left, 0xffffffff, { 8, 248, 368, 12 });
    addAndMakeVisible (fileSoundRomLabel.get());
    devSoundRomValueLabel = makeLabel ("disDveVersion label", {}, 15.0f, left, 0xffffffff, { 336, 328, 120, 18 });
    addAndMakeVisible (devSoundRomValueLabel.get());
    fileSoundRomValueLabel = makeLabel ("disFileVersion label", {}, 15.0f, left, 0xffffffff, { 328, 312, 120, 16 });
    addAndMakeVisible (fileSoundRomValueLabel.get());
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff6495ed));
    g.setColour (juce::Colours::black);

    // The whole picture is stretched to 100 by 97 whatever its own proportions. With no valid
    // picture, only the background is drawn.
    if (iconImage.isValid())
        g.drawImage (iconImage, 28, 39, 100, 97, 0, 0, iconImage.getWidth(), iconImage.getHeight());
}

// Nothing to lay out: the controls have the fixed bounds from buildControls, made for the size of
// 571 by 281.
void MainComponent::resized()
{
}

bool MainComponent::keyPressed (const juce::KeyPress&)
{
    // The session hears of every key that arrives here and decides what it means. Returning false
    // leaves the key unconsumed, so JUCE offers it to the parent components too.
    session->keyPressed();
    return false;
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    // The model list's selection is what the file is checked against.
    session->setModelIndex (modelComboBox->getSelectedItemIndex());

    // By now the session has the current model index, so both branches work with the model shown
    // in the list.
    if (button == browseButton.get())
        chooseFirmwareFile();
    else if (button == updateButton.get())
        session->pressUpdate();
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    // The constructor's own selection of the first model also arrives here, so the session learns
    // of it like a choice made by the user.
    if (box == modelComboBox.get())
        session->chooseModel (modelComboBox->getSelectedItemIndex());
}

// Returns true when the window may close. The user is asked only while an update is running and
// the session is not already ending.
bool MainComponent::mayClose()
{
    if (! session->isUpdateRunning() || session->isEnding())
        return true;

    // A callback given in the options replaces the dialog; its true means "quit anyway".
    if (options.confirmQuitDuringUpdate)
        return quitsAnyway (options.confirmQuitDuringUpdate());

    juce::AlertWindow question ("warning",
                                "An update is running. Quitting now leaves the module half-written, "
                                "and it may not start until it is updated again. Quit anyway?",
                                juce::MessageBoxIconType::WarningIcon, this);
    // Return and Escape both choose to keep updating, with result 0. Only the second button gives
    // 1, so a question dismissed in some other way doesn't end the update.
    question.addButton ("Keep updating", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    question.addButton ("Quit anyway", 1);
    // The modal loop goes on dispatching messages, so the update's events are still handled while
    // the question is open.
    return quitsAnyway (question.runModalLoop() == 1);
}

// Passes the answer through. On true the session is stopped before the caller hears that it may
// close; on false the running update is left untouched.
bool MainComponent::quitsAnyway (bool confirmed)
{
    // The update is given up as every face gives one up: stopped, and recorded.
    if (confirmed)
        session->stop();
    return confirmed;
}
