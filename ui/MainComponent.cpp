#include "ui/MainComponent.h"

#include "device/SystemMidiBackend.h"
#include "ui/CCustomMessage.h"
#include "ui/Pictures.h"
#include "update/BuildCode.h"
#include "update/FirmwareNameRule.h"

namespace
{
MidiPortBackend& portsFor (const MainComponentOptions& options, std::unique_ptr<MidiPortBackend>& owned)
{
    if (options.ports != nullptr)
        return *options.ports;

    owned = createSystemMidiBackend();
    return *owned;
}

/** The options' platform hooks, looking for the hand-over programs in the working folder. */
PlatformHooks platformFor (const MainComponentOptions& options)
{
    auto platform = options.platform;
    platform.workingFolder = options.workingFolder;
    return platform;
}

MainComponentOptions withPlatformFolder (MainComponentOptions options)
{
    options.platform = platformFor (options);
    return options;
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& componentName, const juce::String& text, float fontHeight,
                                        juce::Justification justification, juce::uint32 colour,
                                        juce::Rectangle<int> bounds)
{
    auto label = std::make_unique<juce::Label> (componentName, text.isEmpty() ? juce::String() : TRANS (text));
    label->setFont (juce::Font (fontHeight, juce::Font::plain).withTypefaceStyle ("Regular"));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colour (colour));
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (bounds);
    return label;
}

std::unique_ptr<juce::ImageButton> makeImageButton (const juce::Image& normal, const juce::Image& pressed,
                                                    juce::Rectangle<int> bounds)
{
    auto button = std::make_unique<juce::ImageButton> ("new button");
    button->setImages (false, true, true,
                       normal, 1.0f, juce::Colour (0x00000000),
                       juce::Image(), 1.0f, juce::Colour (0x00000000),
                       pressed, 1.0f, juce::Colour (0x00000000));
    button->setBounds (bounds);
    return button;
}
} // namespace

MainComponent::MainComponent (MainComponentOptions opts)
    : jobQueue (portsFor (opts, ownedPorts), workflow.shared, opts.timing, platformFor (opts)),
      options (withPlatformFolder (std::move (opts)))
{
    jobQueue.deviceLink.setListener (this);

    buildControls();
    iconImage = ProgramPictures::updateIcon();

    modelComboBox->setSelectedItemIndex (0, juce::sendNotificationAsync);
    updateButton->setEnabled (false);
    setSize (571, 281);
    setWantsKeyboardFocus (true);

    buildPaths();

    logoPresent = logoPath.exists();
    if (logoPresent)
    {
        statusLabel->setText ("Connecting to Module", juce::dontSendNotification);
    }
    else
    {
        statusLabel->setText ("QXR is connecting", juce::dontSendNotification);
    }

    updateButton->setEnabled (false);
    devFirmwareLabel->setText ({}, juce::dontSendNotification);
    fileFirmwareLabel->setText ({}, juce::dontSendNotification);

    progressBar->setVisible (false);
    progressBar->setPercentageDisplay (true);

    if (driversFolder.isDirectory())
    {
        workflow.restartDriverIteration();
        juce::Desktop::setScreenSaverEnabled (false);
        hintLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        jobQueue.deviceLink.scanPorts();
        filePathLabel->setVisible (false);
        modelComboBox->setVisible (false);
        browseButton->setVisible (false);
        updateButton->setVisible (false);
    }
    else
    {
        handleSelf (MessageCode::driversFolderMissing);
    }
}

MainComponent::~MainComponent()
{
    statusLabel = nullptr;
    filePathLabel = nullptr;
    updateButton = nullptr;
    browseButton = nullptr;
    devFirmwareLabel = nullptr;
    fileFirmwareLabel = nullptr;
    devFirmwareValueLabel = nullptr;
    fileFirmwareValueLabel = nullptr;
    progressBar = nullptr;
    modelComboBox = nullptr;
    hintLabel = nullptr;
    devSoundVersionLabel = nullptr;
    fileSoundVersionLabel = nullptr;
    devSoundVersionValueLabel = nullptr;
    fileSoundVersionValueLabel = nullptr;
    devSoundRomLabel = nullptr;
    fileSoundRomLabel = nullptr;
    devSoundRomValueLabel = nullptr;
    fileSoundRomValueLabel = nullptr;

    workflow.closeReferenceFile();
    iconImage = {};
    // jobQueue goes next, its device link first: the timer stops and the ports close.
}

void MainComponent::buildControls()
{
    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;

    statusLabel = makeLabel ("new label", "Drum Connecting ...", 19.3f, left, 0xfff0ffff, { 168, 32, 287, 32 });
    addAndMakeVisible (statusLabel.get());
    filePathLabel = makeLabel ("new label", "No file selected", 19.3f, left, 0xfff0ffff, { 168, 112, 424, 32 });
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

void MainComponent::buildPaths()
{
    appFolder = options.workingFolder;
    driversFolder = appFolder.getChildFile ("Drivers");
    docFolder = appFolder.getChildFile ("QxrDoc");
    logoPath = docFolder.getChildFile ("Logo.PNG");
    flashProgrammerPath = docFolder.getChildFile ("flashpgm.bin");
    specialPath = docFolder.getChildFile ("Special.bin");
    special808Path = docFolder.getChildFile ("Special808.bin");
    special808_1600Path = docFolder.getChildFile ("Special808_1600.bin");
    boot2Path = docFolder.getChildFile ("boot2.bin");
    compareTempPath = docFolder.getChildFile ("Comparetemp.rom");
    versionTempPath = docFolder.getChildFile ("Versiontemp.rom");
    versionTempVoicePath = docFolder.getChildFile ("Versiontemp_voice.rom");

    const auto pathOf = [] (const juce::File& file) { return file.getFullPathName().toStdString(); };
    WorkflowFiles files;
    files.driversFolder = driversFolder;
    files.support.boot2Path = pathOf (boot2Path);
    files.support.flashProgrammerPath = pathOf (flashProgrammerPath);
    files.support.specialPath = pathOf (specialPath);
    files.support.special808Path = pathOf (special808Path);
    files.support.special808_1600Path = pathOf (special808_1600Path);
    files.support.compareTempPath = pathOf (compareTempPath);
    files.versionBlockPath = pathOf (versionTempPath);
    files.soundBlockPath = pathOf (versionTempVoicePath);
    workflow.setFiles (std::move (files));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff6495ed));
    g.setColour (juce::Colours::black);

    if (iconImage.isValid())
        g.drawImage (iconImage, 28, 39, 100, 97, 0, 0, iconImage.getWidth(), iconImage.getHeight());
}

void MainComponent::resized()
{
}

bool MainComponent::keyPressed (const juce::KeyPress&)
{
    if (workflow.updateFinished)
        requestQuit();

    return false;
}

void MainComponent::setProgressText (const juce::String& text)
{
    progressText = text;
    progressBar->setTextToDisplay (text);

    if (options.progressTextChanged)
        options.progressTextChanged (text);
}

void MainComponent::requestQuit()
{
    options.platform.askToQuit();
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == browseButton.get())
    {
        chooseFirmwareFile();
        return;
    }

    if (button != updateButton.get())
        return;

    const auto text = filePathLabel->getText();
    if (text == "No file selected")
    {
        handleSelf (MessageCode::noFileSelected);
        return;
    }

    // A relative text (the bare name shown after a rejection) names nothing.
    if (text.isEmpty() || ! juce::File::isAbsolutePath (text) || ! juce::File (text).exists())
    {
        handleSelf (MessageCode::fileMissing);
        return;
    }

    // A press while UPDATE cannot start (a refused file, a readout still
    // running, a job holding steps, no module) is ignored, as the disabled
    // button would.
    if (! updateMayStart (updateReadiness()) || ! jobQueue.deviceLink.isConnected())
        return;

    // What is written is what was checked: the file as it is now.
    const juce::File file (text);
    if (! fileStillAsChecked (file))
        return;

    // The window stays as it is until the job ends: a new file or
    // model now would pull the ground from under a half-written flash.
    updateFile = file;
    updateRunning = true;
    browseButton->setEnabled (false);
    modelComboBox->setEnabled (false);
    updateButton->setEnabled (false);
    postMessage (new CCustomMessage (MessageCode::continueJob, 1, 0));
    workflow.beginDriverSearch();
}

bool MainComponent::mayClose()
{
    if (! updateRunning || ending)
        return true;

    if (options.confirmQuitDuringUpdate)
        return options.confirmQuitDuringUpdate();

    juce::AlertWindow question ("warning",
                                "An update is running. Quitting now leaves the module half-written, "
                                "and it may not start until it is updated again. Quit anyway?",
                                juce::MessageBoxIconType::WarningIcon, this);
    question.addButton ("Keep updating", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    question.addButton ("Quit anyway", 1);
    return question.runModalLoop() == 1;
}

UpdateReadiness MainComponent::updateReadiness() const
{
    UpdateReadiness r;
    r.fileAccepted = fileAccepted;
    r.readoutEnded = workflow.readoutEnded();
    r.updateRunning = updateRunning;
    r.stepsPending = jobQueue.holdsSteps();
    return r;
}

void MainComponent::refreshUpdateButton()
{
    if (updateButton != nullptr)
        updateButton->setEnabled (updateMayStart (updateReadiness()));
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != modelComboBox.get() || updateRunning)
        return;

    clearFileChoice();

    if (modelComboBox->getSelectedItemIndex() != qm2350ModelIndex)
        return;

    const auto code = buildCodeBytes (moduleVersions.moduleBuildCode);
    const auto hardwareClass = classifyBuildCode (code.data());

    if (hardwareClass == 1)
        hintLabel->setText ("Please update rom with QM2350-VI8871R-xxxxxxxx.", juce::dontSendNotification);
    else if (hardwareClass == 2)
        hintLabel->setText ("Please update rom with QM2350-xxxxxxxx.", juce::dontSendNotification);
}
