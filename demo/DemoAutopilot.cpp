/*
 * Drives the updater's window from a timer, as a small state machine. Each tick lets the watcher
 * log what changed, then looks for a warning, then at the time limit, and only then lets step act
 * on the current stage. Nothing here blocks: a stage whose condition is not met returns and is
 * tried again at the next tick. Success and failure both end in finish, and Stage::done keeps a
 * second result from being reported.
 */
#include "demo/DemoAutopilot.h"

#include "demo/DemoReport.h"
#include "ui/WarningMsg.h"
#include "update/FirmwareNameRule.h"

namespace
{
    constexpr int writingPictureAt = 50;   // per cent

    // The number is what follows the last dot: "Writing....42%" gives 42, as getIntValue stops at
    // the first character that is no digit. Any other text gives -1, which is below every
    // percentage.
    int percentOf (const juce::String& progressText)
    {
        return progressText.startsWith ("Writing....") ? progressText.fromLastOccurrenceOf (".", false, false).getIntValue() : -1;
    }
}

// The deadline counts from construction, so it covers the wait for the module's readout as well as
// the update: a limit of 90 seconds ends the run at the first tick more than 90000 ms from here.
DemoAutopilot::DemoAutopilot (juce::Component& mainWindow, MainComponent& mainComponent, DemoWatcher& demoWatcher,
                              DemoRig& demoRig, const DemoOptions& options, std::function<void (int)> whenFinished)
    : window (mainWindow), component (mainComponent), watcher (demoWatcher), rig (demoRig),
      screenshots (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.screenshots.c_str()))),
      model (juce::String::fromUTF8 (options.model.c_str())),
      modelId (modelIndexOf (options.model) + 1),   // the list's item id; 0 for no model
      deadline (juce::Time::getMillisecondCounter() + (juce::uint32) options.timeLimitSeconds * 1000),
      finished (std::move (whenFinished))
{
    screenshots.createDirectory();
    watcher.print ("autopilot: model " + model + ", screenshots in " + screenshots.getFullPathName());
    startTimer (20);
}

DemoAutopilot::~DemoAutopilot()
{
    stopTimer();
}

void DemoAutopilot::quitRequested()
{
    fail ("the updater asked to end the program");
}

void DemoAutopilot::timerCallback()
{
    if (stage == Stage::done)
        return;

    watcher.poll();   // so that the log shows what the autopilot reacts to first

    // Comes before the time limit, so that a warning found on the last tick is given as the
    // reason, and before step, which would otherwise press buttons behind a modal dialog.
    if (closeWarning())
        return;

    if (juce::Time::getMillisecondCounter() > deadline)
    {
        fail ("time limit reached");
        return;
    }

    step();
}

void DemoAutopilot::step()
{
    switch (stage)
    {
        case Stage::waitingForReadout:
            if (! component.session->getState().module.read || ! window.isShowing())
                return;

            saveScreenshot (window, "1-connected");
            // The synchronous notification lets the window react to the model before BROWSE is
            // pressed, and the poll after it logs that reaction ahead of the autopilot's own line.
            component.modelComboBox->setSelectedId (modelId, juce::sendNotificationSync);
            watcher.poll();
            watcher.print ("autopilot: model " + component.modelComboBox->getText() + " chosen, pressing BROWSE");
            // triggerClick only posts the click, so the file cannot be expected in this tick; the
            // next stage waits for its path to appear.
            component.browseButton->triggerClick();
            stage = Stage::waitingForFile;
            return;

        case Stage::waitingForFile:
            if (component.filePathLabel->getText() != juce::String::fromUTF8 (rig.getFirmwarePath().c_str())
                || component.browseButton->isDown())
                return;

            // The choice is checked in one go: a disabled UPDATE now stays so.
            if (! component.updateButton->isEnabled())
            {
                fail ("UPDATE stays disabled after the file was chosen; hint: " + component.hintLabel->getText());
                return;
            }

            saveScreenshot (window, "2-file-chosen");
            watcher.print ("autopilot: pressing UPDATE");
            component.updateButton->triggerClick();
            stage = Stage::waitingForWriting;
            return;

        case Stage::waitingForWriting:
            // The picture is taken at the first tick that sees 50 or more, and moving to the next
            // stage keeps it from being taken again. Falling through matters when no tick sees
            // that range, say 48 and then the completion text: the run still finishes, without
            // this picture.
            if (percentOf (watcher.getProgressText()) >= writingPictureAt)
            {
                saveScreenshot (window, "3-writing");
                stage = Stage::waitingForCompletion;
            }
            [[fallthrough]];

        case Stage::waitingForCompletion:
            if (component.hintLabel->getText().startsWith (DemoWatcher::completionText))
                checkFlashAndFinish();
            return;

        case Stage::done:
            return;
    }
}

bool DemoAutopilot::closeWarning()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    if (manager->getNumModalComponents() == 0)
        return false;

    // Index 0 is the modal component in front. One that is not a warningMsg in a dialog, or is not
    // showing yet, is left alone, and the tick goes on as usual.
    auto* dialog = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
    auto* panel = dialog != nullptr ? dynamic_cast<warningMsg*> (dialog->getContentComponent()) : nullptr;
    if (panel == nullptr || ! dialog->isShowing())
        return false;

    ++warnings;
    watcher.print ("autopilot: warning \"" + dialog->getName() + "\": " + panel->messageLabel->getText());
    saveScreenshot (*dialog, "warning-" + juce::String (warnings));
    // The text and the picture are taken before this click, because the dialog may be gone after
    // it; neither pointer is used again.
    panel->buttonClicked (panel->okButton.get());
    fail ("a warning was shown");
    return true;
}

void DemoAutopilot::saveScreenshot (juce::Component& what, const juce::String& name)
{
    const auto file = screenshots.getChildFile (name + ".png");
    const auto image = what.createComponentSnapshot (what.getLocalBounds(), true, 1.0f);

    // FileOutputStream writes at the end of an existing file, so a picture left by an earlier run
    // has to go first. A picture that cannot be saved is only logged and does not fail the run.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (out.openedOk() && png.writeImageToStream (image, out))
        watcher.print ("autopilot: saved " + file.getFullPathName());
    else
        watcher.print ("autopilot: could not save " + file.getFullPathName());
}

void DemoAutopilot::checkFlashAndFinish()
{
    saveScreenshot (window, "4-done");

    // The completion text alone is not enough for exit code 0: the flash is compared with the
    // sample file as well.
    const auto check = checkFlashHoldsImage (rig.getModule(), rig.getFirmwarePath());
    watcher.print ("autopilot: " + juce::String::fromUTF8 (check.report.c_str()));

    if (! check.matches)
    {
        fail ("the flash does not hold the image");
        return;
    }

    watcher.print ("autopilot: update completed and verified");
    finish (0);
}

void DemoAutopilot::fail (const juce::String& why)
{
    if (stage == Stage::done)
        return;

    watcher.print ("autopilot: FAILED: " + why);
    std::printf ("last messages of the simulated module:\n%s", describeTranscriptTail (rig.getModule(), 16).c_str());
    std::fflush (stdout);
    finish (1);
}

void DemoAutopilot::finish (int exitCode)
{
    // Set at once, although the callback runs later: a quit request arriving in between finds the
    // stage done and fail returns. The callback is copied into the message, so it does not depend
    // on this object still being there.
    stage = Stage::done;
    stopTimer();

    // Called later, so that the autopilot is never destroyed from inside its own callback.
    juce::MessageManager::callAsync ([callback = finished, exitCode] { callback (exitCode); });
}
