#pragma once

#include "device/JobQueue.h"
#include "device/LinkMessages.h"
#include "device/LinkTiming.h"
#include "update/FirmwareFileChoice.h"
#include "update/ModuleVersionReadout.h"
#include "update/UpdateReadiness.h"
#include "update/UpdateWorkflow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What the main component takes from its surroundings. The program uses the
    defaults; tests and the demo replace parts of it.
*/
struct MainComponentOptions
{
    /** The base of every support path. */
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();

    /** The MIDI ports; null means the system's ports (createSystemMidiBackend). */
    MidiPortBackend* ports = nullptr;

    LinkTiming timing;

    /** Hand-overs and quitting; its working folder is set from workingFolder. */
    PlatformHooks platform;

    /** The firmware file chooser; empty means the native chooser. Returns a
        non-existent File when the user cancels. */
    std::function<juce::File()> chooseFile;

    /** Told every text the progress bar is given (for watching a run from outside). */
    std::function<void (const juce::String&)> progressTextChanged;

    /** Asked when the window is to close while an update runs: true quits
        anyway. Empty means a dialog whose default answer keeps the update. */
    std::function<bool()> confirmQuitDuringUpdate;
};

/** The whole content of the main window: its controls, the support-file
    paths, the update workflow, and the job queue with the device link.

    Every event arrives in handleMessage(), posted through linkMessage() by the
    device link from any thread or handed over directly by the component's own
    operations. The workflow decides what follows in an update; the component
    shows it and runs the steps. All other member functions run on the message
    thread.
*/
class MainComponent : public juce::Component,
                      public juce::MessageListener,
                      public LinkListener,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener
{
public:
    explicit MainComponent (MainComponentOptions options = {});
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleMessage (const juce::Message& message) override;
    /** Any thread: posts the link's message to handleMessage(). */
    void linkMessage (int code, int param1, int param2) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Workflow operations
    void chooseFirmwareFile();
    void setTextWithTooltip (juce::Label& label, const juce::String& text);
    void readModuleFirmwareVersion();
    void readModuleSoundVersion();
    int planFlashRange();
    void buildQxr571UpdateJob();
    void buildQxr514UpdateJob();
    void buildSmallUpdateJob();
    void buildEraseJob();
    void buildWriteJob();
    void finishJob();

    /** The window's close button: true when the program may end now. While an
        update runs the user is asked first, as quitting leaves the module
        half-written. */
    bool mayClose();

    /** Whether UPDATE may start now, and the button showing it. */
    UpdateReadiness updateReadiness() const;
    void refreshUpdateButton();

    /** The text the progress bar shows instead of its percentage. */
    void setProgressText (const juce::String& text);
    juce::String getProgressText() const { return progressText; }

    // Controls, in declaration order
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> filePathLabel;
    std::unique_ptr<juce::ImageButton> updateButton;
    std::unique_ptr<juce::ImageButton> browseButton;
    std::unique_ptr<juce::Label> devFirmwareLabel;
    std::unique_ptr<juce::Label> fileFirmwareLabel;
    std::unique_ptr<juce::Label> devFirmwareValueLabel;
    std::unique_ptr<juce::Label> fileFirmwareValueLabel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::ComboBox> modelComboBox;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<juce::Label> devSoundVersionLabel;
    std::unique_ptr<juce::Label> fileSoundVersionLabel;
    std::unique_ptr<juce::Label> devSoundVersionValueLabel;
    std::unique_ptr<juce::Label> fileSoundVersionValueLabel;
    std::unique_ptr<juce::Label> devSoundRomLabel;
    std::unique_ptr<juce::Label> fileSoundRomLabel;
    std::unique_ptr<juce::Label> devSoundRomValueLabel;
    std::unique_ptr<juce::Label> fileSoundRomValueLabel;
    juce::Image iconImage;

    // Workflow state
    FirmwareChoiceState fileChoice;     // fileBuildCode, qm2350Selected, fileSize, file versions
    ModuleVersionState moduleVersions;  // moduleBuildCode, module versions, soundPage
    bool logoPresent = false;
    juce::File appFolder, docFolder, driversFolder;
    juce::File logoPath, flashProgrammerPath, specialPath, special808Path, special808_1600Path,
               boot2Path, compareTempPath, versionTempPath, versionTempVoicePath;
    int bytesWritten = 0;
    double progress = 0.0;
    UpdateWorkflow workflow;            // declared before the job queue: the device link uses its shared state
    std::unique_ptr<MidiPortBackend> ownedPorts;
    JobQueue jobQueue;

private:
    void buildControls();
    void buildPaths();
    void showWarning (const juce::String& title, const juce::String& text);
    void handleSelf (int code, int param1 = 0, int param2 = 0);
    void report (WorkflowProblem problem);
    void requestQuit();
    void showProgress (int code, int param1, int param2);
    void runWorkflowPhase();
    void carryOut (const WorkflowAction& action);
    void buildJob (UpdateJob job);
    void runSteps (const std::vector<JobStep>& steps);
    void showFirmwareVersion();
    void showSoundVersion();
    void completeUpdate();
    void handOverBootModule();
    void applyModuleVersions();
    void forgetModuleVersions();
    void applyFileChoice();
    void clearFileChoice();
    /** Checks the file and shows the outcome, as BROWSE does (with the warning
        for a refused file). */
    FirmwareChoiceOutcome checkAndShowFile (const juce::File& file);
    /** At UPDATE: the file checked again as it is now. True when it is still
        accepted with the bytes that were checked; otherwise the new outcome is
        shown (with code 46 when the file changed) and the update does not start. */
    bool fileStillAsChecked (const juce::File& file);
    /** A warning of a user command (44, 45, 46) came while the module's
        versions are read: the readout goes on. */
    bool readoutGoesOnAfter (int code) const;
    /** Plans the job; on failure hands code 47 to the handler and answers false. */
    bool planOrReport();
    void runBuiltJob (const BuiltJob& job);
    juce::String firmwarePath() const;

    MainComponentOptions options;
    juce::String progressText;
    juce::File updateFile;       // the firmware file, taken once when UPDATE is pressed
    bool updateRunning = false;  // from the UPDATE press until the job ends; BROWSE and the model list are off
    bool ending = false;         // a warning that ends the program has been shown
    bool fileChecked = false;    // the file lines show a file checked against the module's versions
    bool fileAccepted = false;   // ... and the check accepted it for an update

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
