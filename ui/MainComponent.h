#pragma once

#include "session/UpdateSession.h"
#include "update/UpdateHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What the main component takes from its surroundings. The program uses the
    defaults; tests and the demo replace parts of it.
*/
struct MainComponentOptions
{
    /** The session's own: the working folder (the base of every support
        path), the MIDI ports (null: the system's), the timing, hand-overs and
        quitting, and the history file (this user's, see defaultHistoryFile;
        an empty File records nothing). */
    UpdateSessionOptions session = windowSessionOptions();

    /** The firmware file chooser; empty means the native chooser. Returns a
        non-existent File when the user cancels. */
    std::function<juce::File()> chooseFile;

    /** Told every text the progress bar is given (for watching a run from outside). */
    std::function<void (const juce::String&)> progressTextChanged;

    /** Asked when the window is to close while an update runs: true quits
        anyway. Empty means a dialog whose default answer keeps the update. */
    std::function<bool()> confirmQuitDuringUpdate;

    /** The session's options as the window starts with them: recorded in this user's history. */
    static UpdateSessionOptions windowSessionOptions()
    {
        UpdateSessionOptions o;
        o.historyFile = defaultHistoryFile();
        return o;
    }
};

/** The whole content of the main window: its controls, as a view of an
    update session.

    The session carries out the update: it owns the job queue with the device
    link, the workflow, the version readout and the file check. The component
    builds the controls, hands the user's commands (BROWSE, UPDATE, a model)
    to the session and shows what the session reports: its lines, the progress
    bar and each warning as a modal dialog. Message thread only.
*/
class MainComponent : public juce::Component,
                      public UpdateSessionListener,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener
{
public:
    explicit MainComponent (MainComponentOptions options = {});
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** Hands an event to the session, as the device link's messages are. */
    void handleMessage (const juce::Message& message) { session->handleMessage (message); }
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** BROWSE: the file chooser, whose choice goes to the session. */
    void chooseFirmwareFile();
    void setTextWithTooltip (juce::Label& label, const juce::String& text);

    /** The window's close button: true when the program may end now. While an
        update runs the user is asked first, as quitting leaves the module
        half-written. */
    bool mayClose();

    /** The text the progress bar shows instead of its percentage. */
    juce::String getProgressText() const { return progressText; }

    // What the session reports
    void linesChanged (const SessionLines& lines) override;
    void progressChanged (const SessionProgress& progress) override;
    void warningRaised (const SessionWarning& warning) override;
    void historyNotWritten (const juce::String& error) override;
    void updateCompleted() override;

    double progress = 0.0;   // what the progress bar shows; declared before it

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

    std::unique_ptr<UpdateSession> session;

private:
    void buildControls();
    void showWarning (const juce::String& title, const juce::String& text);
    void setProgressText (const juce::String& text);
    bool quitsAnyway (bool confirmed);

    MainComponentOptions options;
    juce::String progressText;
    bool showsPercentage = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
