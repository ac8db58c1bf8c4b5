// The window, the main component's controls and start-up, the three user
// commands, the warning dialog and the key press after a finished update.

#include "TestHelpers.h"

#include "app/MainWindow.h"
#include "session/CCustomMessage.h"
#include "ui/PathLabel.h"
#include "update/BuildCode.h"

#include <gtest/gtest.h>

namespace
{
// The expected look of one control of the main component. The label fields count only where `text`
// is set, so button, progress bar and combo box rows leave them at zero.
struct ControlRow
{
    // Goes into the failure trace. The component names can't tell the controls apart, since
    // several share "new label" or "devVersion label".
    const char* member;
    const char* name;
    const char* text;       // nullptr: not a label
    float fontHeight;
    int justification;
    // Zero means the colour is not checked from the table. The hint label uses this because its
    // colour depends on the start state.
    juce::uint32 colour;
    // Relative to the main component, and partly outside it on purpose: a sound version label at x
    // -152 with width 120 ends at -32, left of the visible area.
    juce::Rectangle<int> bounds;
};

// Pairs each expected row with the live control. The pointers are borrowed from `c`, so the list
// must be built anew for each component and not kept after it is destroyed.
std::vector<std::pair<ControlRow, juce::Component*>> controlsOf (MainComponent& c)
{
    const auto L = juce::Justification::centredLeft, R = juce::Justification::centredRight;
    return {
        { { "statusLabel", "new label", "", 19.3f, L, 0xfff0ffff, { 168, 32, 287, 32 } }, c.statusLabel.get() },
        { { "filePathLabel", "new label", "No file selected", 19.3f, L, 0xfff0ffff, { 168, 112, 424, 32 } }, c.filePathLabel.get() },
        { { "updateButton", "new button", nullptr, 0, 0, 0, { 424, 72, 112, 48 } }, c.updateButton.get() },
        { { "browseButton", "new button", nullptr, 0, 0, 0, { 312, 72, 112, 48 } }, c.browseButton.get() },
        { { "devFirmwareLabel", "devVersion label", "", 12, L, 0xffffffff, { 408, 264, 160, 12 } }, c.devFirmwareLabel.get() },
        { { "fileFirmwareLabel", "fileVersion label", "", 12, L, 0xffffffff, { 408, 248, 160, 12 } }, c.fileFirmwareLabel.get() },
        { { "devFirmwareValueLabel", "disDveVersion label", "", 12, L, 0xffffffff, { 400, 384, 120, 16 } }, c.devFirmwareValueLabel.get() },
        { { "fileFirmwareValueLabel", "disFileVersion label", "", 12, L, 0xffffffff, { 400, 360, 120, 16 } }, c.fileFirmwareValueLabel.get() },
        { { "progressBar", "new component", nullptr, 0, 0, 0, { 24, 176, 520, 48 } }, c.progressBar.get() },
        { { "modelComboBox", "new combo box", nullptr, 0, 0, 0, { 168, 80, 128, 30 } }, c.modelComboBox.get() },
        { { "hintLabel", "new label", "", 15, L, 0, { 168, 144, 320, 32 } }, c.hintLabel.get() },
        { { "devSoundVersionLabel", "devVersion label", "", 18, R, 0xffffffff, { -152, 368, 120, 16 } }, c.devSoundVersionLabel.get() },
        { { "fileSoundVersionLabel", "fileVersion label", "", 18, R, 0xffffffff, { -160, 344, 120, 16 } }, c.fileSoundVersionLabel.get() },
        { { "devSoundVersionValueLabel", "disDveVersion label", "", 15, L, 0xffffffff, { -40, 368, 120, 18 } }, c.devSoundVersionValueLabel.get() },
        { { "fileSoundVersionValueLabel", "disFileVersion label", "", 15, L, 0xffffffff, { -40, 344, 120, 16 } }, c.fileSoundVersionValueLabel.get() },
        { { "devSoundRomLabel", "devVersion label", "", 12, L, 0xffffffff, { 8, 264, 360, 12 } }, c.devSoundRomLabel.get() },
        { { "fileSoundRomLabel", "fileVersion label", "", 12, L, 0xffffffff, { 8, 248, 368, 12 } }, c.fileSoundRomLabel.get() },
        { { "devSoundRomValueLabel", "disDveVersion label", "", 15, L, 0xffffffff, { 336, 328, 120, 18 } }, c.devSoundRomValueLabel.get() },
        { { "fileSoundRomValueLabel", "disFileVersion label", "", 15, L, 0xffffffff, { 328, 312, 120, 16 } }, c.fileSoundRomValueLabel.get() },
    };
}

/** A main component in a fresh folder, on ports with nothing plugged in. */
struct ShellFixture : public ::testing::Test
{
    // The folder, the ports and the counter are handed to each component through `testOptions`, so
    // they live in the fixture and outlast the components a test creates. GoogleTest builds a new
    // fixture for each test, which gives every test an empty folder and a count of zero.
    TempFolder temp;
    VirtualMidiBackend ports;
    int quitRequests = 0;

    // Creates no Drivers folder itself. If a test has not made one, construction shows a modal
    // warning, so a `WarningCatcher` must already be in place.
    std::unique_ptr<MainComponent> make()
    {
        return std::make_unique<MainComponent> (testOptions (ports, temp.folder, quitRequests));
    }

    // Prepares a start without the Drivers warning. Passing false does not remove a logo left by
    // an earlier call in the same test, so a test that needs both states must ask for the one
    // without it first.
    std::unique_ptr<MainComponent> makeWithDrivers (bool withLogo)
    {
        temp.drivers().createDirectory();
        temp.doc().createDirectory();
        // The content is plain text, not a picture: the tests that use it depend on the file being
        // there.
        if (withLogo)
            temp.doc().getChildFile ("Logo.PNG").replaceWithText ("logo");
        return make();
    }
};
} // namespace

// Builds the component twice in the same folder, with and without Drivers. Names, bounds and label
// styles must be the same in both passes, while visibility and the hint's colour differ.
TEST_F (ShellFixture, controlsHaveTheirNamesLookAndPlaceInBothStartStates)
{
    for (const bool driversPresent : { true, false })
    {
        SCOPED_TRACE (driversPresent ? "Drivers present" : "Drivers missing");
        // Must exist before `make()`, because in the second pass the warning about the missing
        // folder comes up during construction and would otherwise wait for a user.
        WarningCatcher catcher;
        if (driversPresent)
            temp.drivers().createDirectory();
        else
            temp.drivers().deleteRecursively();

        auto c = make();
        EXPECT_EQ (c->getWidth(), 571);
        EXPECT_EQ (c->getHeight(), 281);

        // The loop keeps the returned vector alive until it ends, so binding its elements by
        // reference is sound.
        for (auto& [row, component] : controlsOf (*c))
        {
            SCOPED_TRACE (row.member);
            ASSERT_NE (component, nullptr);
            EXPECT_EQ (component->getName(), row.name);
            EXPECT_EQ (component->getBounds(), row.bounds);

            // Rows with a null text are skipped here, which leaves buttons, the bar and the combo
            // box with the name and bounds checks alone.
            if (auto* label = dynamic_cast<juce::Label*> (component); label != nullptr && row.text != nullptr)
            {
                // Font heights are floats such as 19.3, so they are compared with a tolerance
                // instead of exactly.
                EXPECT_NEAR (label->getFont().getHeight(), row.fontHeight, 0.01f);
                EXPECT_EQ (label->getFont().getTypefaceStyle(), "Regular");
                EXPECT_EQ (label->getJustificationType().getFlags(), row.justification);
                if (row.colour != 0)
                {
                    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), row.colour);
                }
                // The status and file lines are already filled by the start-up and vary with its
                // state, so their texts are left to separate checks.
                if (label != c->statusLabel.get() && label != c->filePathLabel.get())
                {
                    EXPECT_EQ (label->getText(), row.text);
                }
                EXPECT_FALSE (label->isEditable());
            }
        }

        // With Drivers present the controls for choosing and updating start hidden; with Drivers
        // missing they are visible. The status line shows and the progress bar stays hidden in
        // both cases.
        const auto hidden = driversPresent;
        EXPECT_EQ (c->filePathLabel->isVisible(), ! hidden);
        EXPECT_EQ (c->modelComboBox->isVisible(), ! hidden);
        EXPECT_EQ (c->browseButton->isVisible(), ! hidden);
        EXPECT_EQ (c->updateButton->isVisible(), ! hidden);
        EXPECT_TRUE (c->statusLabel->isVisible());
        EXPECT_FALSE (c->progressBar->isVisible());
        EXPECT_FALSE (c->updateButton->isEnabled());
        EXPECT_TRUE (c->browseButton->isEnabled());
        // White text on a normal start, red when the folder is missing.
        EXPECT_EQ (c->hintLabel->findColour (juce::Label::textColourId).getARGB(), driversPresent ? 0xffffffffu : 0xffff0000u);
        if (driversPresent) // else the warning's modal loop has already run the model choice
        {
            EXPECT_EQ (c->filePathLabel->getText(), "No file selected");
        }

        // Stops the test on a wrong count, since the item checks below rely on fixed positions up
        // to index 12.
        ASSERT_EQ (c->modelComboBox->getNumItems(), 13);
        EXPECT_EQ (c->modelComboBox->getItemText (0), "QM310");
        EXPECT_EQ (c->modelComboBox->getItemText (5), "Vexar 65");
        EXPECT_EQ (c->modelComboBox->getItemText (12), "QM4200");
        // Item ids run one ahead of the index, because a JUCE combo box reserves id 0 for "nothing
        // selected".
        EXPECT_EQ (c->modelComboBox->getItemId (12), 13);
        EXPECT_EQ (c->modelComboBox->getSelectedItemIndex(), 0);

        // The model choice was notified asynchronously: it empties the file line once.
        pumpUntil ([&] { return c->filePathLabel->getText().isEmpty(); }, 2000);
        // `pumpUntil` gives up after its time limit, so this check is what turns a line that was
        // never emptied into a failure.
        EXPECT_EQ (c->filePathLabel->getText(), "");
    }
}

// Opens the real top-level window with its content, so the size, the title bar buttons and the
// close path are checked together.
TEST_F (ShellFixture, windowIsTitledFixedSizeWithMinimiseAndCloseOnly)
{
    temp.drivers().createDirectory();
    MainWindow window ("Velmora Firmware Updater", testOptions (ports, temp.folder, quitRequests));

    // The window appends the version to the name it was given, so the title differs from the
    // constructor argument.
    EXPECT_EQ (window.getName(), "Velmora Firmware Updater V4.15");
    EXPECT_FALSE (window.isResizable());
    // The style flags are a bit mask; each check isolates one button's bit.
    EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton, 0);
    ASSERT_NE (window.getContentComponent(), nullptr);
    EXPECT_EQ (window.getContentComponent()->getWidth(), 571);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 281);
    EXPECT_EQ (window.findColour (juce::DocumentWindow::backgroundColourId).getARGB(), 0xffd3d3d3u);
    EXPECT_TRUE (window.isVisible());

    // Called directly in place of a click. The quit request lands in the fixture's counter, so the
    // test program itself keeps running.
    window.closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (ShellFixture, missingDriversFolderWarnsWithTheWorkingFolderAndQuits)
{
    // Installed before construction, which is when the warning appears. `catcher.seen` then holds
    // the title and text for the checks below.
    WarningCatcher catcher;
    auto c = make();

    ASSERT_EQ (catcher.seen.size(), 1u);
    EXPECT_EQ (catcher.seen[0].title, "warning");
    EXPECT_EQ (catcher.seen[0].text, "Please put 'Drivers' and 'app' in the same directory " + temp.folder.getFullPathName());
    // The warning does not stop at informing the user: a start without Drivers also asks to quit,
    // once.
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (ShellFixture, firstStatusDependsOnTheLogoFile)
{
    // Each component is a temporary that is destroyed at the end of its statement, so the two
    // never coexist. The call without the logo has to come first, because the second one leaves
    // the file in the shared folder.
    EXPECT_EQ (makeWithDrivers (false)->statusLabel->getText(), "QXR is connecting");
    EXPECT_EQ (makeWithDrivers (true)->statusLabel->getText(), "Connecting to Module");
}

TEST_F (ShellFixture, updateWithoutAUsableFileWarnsAndKeepsRunning)
{
    auto c = makeWithDrivers (true);
    pumpFor (50); // let the start-up model choice empty the file line

    // The file UPDATE takes: none chosen yet, a choice undone (an emptied
    // line, or a name refused), a file gone since.
    struct Case { const char* name; std::optional<juce::File> file; const char* warning; };
    // An empty optional means no choice was ever made, while an empty `juce::File` is a choice
    // that no longer names anything. The first asks the user to select a file; the second gets the
    // same warning as a file that is gone.
    const Case cases[] = {
        { "nothing chosen", std::nullopt, "Please select file!" },
        { "choice undone", juce::File(), "The file you selected is not existed!" },
        { "gone", juce::File ("/no/such/file.bin"), "The file you selected is not existed!" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        WarningCatcher catcher;
        // Sets the session's file directly, which avoids a file dialog.
        UpdateSessionProbe::setChosenFile (*c->session, k.file);
        // The handler is called straight away, so the button's disabled state does not get in the
        // way of the case.
        c->buttonClicked (c->updateButton.get());
        ASSERT_EQ (catcher.texts(), std::vector<std::string> { k.warning });
        EXPECT_EQ (catcher.seen[0].title, "warning");
    }

    // None of the three warnings may end the program, so the user can choose again.
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (ShellFixture, modelChoiceClearsTheFileLinesAndShowsTheQm2350Hint)
{
    auto c = makeWithDrivers (true);
    pumpFor (50);

    struct Case { const char* moduleCode; int index; const char* hint; };
    // The first two cases sit on either side of a build code boundary: 20220817 gives the short
    // file name pattern, 20220818 the one with VI8871R. An unknown module build gives no hint, and
    // neither does the neighbouring model at index 10 even with the newer build.
    const Case cases[] = {
        { "20220818", 11, "Please update rom with QM2350-VI8871R-xxxxxxxx." },
        { "20220817", 11, "Please update rom with QM2350-xxxxxxxx." },
        { "", 11, "" },
        { "20220818", 10, "" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.moduleCode);
        moduleVersionsOf (*c).moduleBuildCode = k.moduleCode;
        // Everything the model choice should clear is filled with old values first; otherwise an
        // empty line afterwards would prove nothing.
        UpdateSessionProbe::setChosenFile (*c->session, juce::File ("/some/QM2350.bin"));
        linesOf (*c).filePath = "/some/QM2350.bin";
        linesOf (*c).fileFirmware = "Update Version: 20220101.";
        linesOf (*c).hint = "old hint";
        c->updateButton->setEnabled (true);

        // Changed silently and then reported by hand. The first three cases select the same index
        // 11, for which the combo box would send no change, and a notification could also arrive
        // later and run the handler a second time.
        c->modelComboBox->setSelectedItemIndex (k.index, juce::dontSendNotification);
        c->comboBoxChanged (c->modelComboBox.get());

        EXPECT_EQ (c->filePathLabel->getText(), "");
        EXPECT_EQ (c->fileFirmwareLabel->getText(), "");
        EXPECT_EQ (c->hintLabel->getText(), k.hint);
        // Clearing the file also has to take UPDATE away, since there is nothing left to send.
        EXPECT_FALSE (c->updateButton->isEnabled());
    }
}

TEST (WarningDialog, okEndsTheModalLoopWithZeroAndDoesNothingOutsideADialog)
{
    warningMsg loose;
    loose.buttonClicked (loose.okButton.get()); // not inside a dialog window: nothing happens
    EXPECT_EQ (loose.getWidth(), 410);
    EXPECT_EQ (loose.getHeight(), 218);
    EXPECT_EQ (loose.messageLabel->getText(), "label text");
    EXPECT_EQ (loose.messageLabel->getBounds(), juce::Rectangle<int> (32, 104, 344, 24));
    EXPECT_EQ (loose.okButton->getBounds(), juce::Rectangle<int> (168, 152, 84, 40));

    warningMsg panel;
    // Queued before the dialog opens, because `showModalDialog` blocks. The click is then
    // delivered by the modal loop itself, and `panel` is still alive because the call returns only
    // after that loop ends.
    juce::MessageManager::callAsync ([&panel] { panel.buttonClicked (panel.okButton.get()); });
    const auto result = juce::DialogWindow::showModalDialog ("warning", &panel, nullptr, juce::Colours::white, true, false, false);
    EXPECT_EQ (result, 0);
}

// Closing the warning by OK, Escape or the title bar must come to the same end, so a user cannot
// dismiss it and carry on with a dead connection.
TEST_F (ShellFixture, quitCodesQuitHoweverTheWarningIsClosed)
{
    for (const auto how : { CloseBy::okButton, CloseBy::escapeKey, CloseBy::closeButton })
    {
        // A new component for each way of closing, as one that has asked to quit does no more
        // work.
        auto c = makeWithDrivers (true);
        WarningCatcher catcher (how);
        // The counter runs on across the loop, so each pass compares with its own starting value.
        const auto before = quitRequests;
        c->handleMessage (CCustomMessage (MessageCode::noResponse));
        ASSERT_EQ (catcher.texts(), std::vector<std::string> { "Device has no response!" });
        EXPECT_EQ (quitRequests, before + 1);
    }
}

// Sends each code straight to the handler and checks the whole outcome: title, exact text, whether
// the program quits, and that the running job was dropped.
TEST_F (ShellFixture, everyWarningCodeShowsItsTextAndQuitsOrStays)
{
    // Two of the messages include a path, and the temporary folder's name is known only at run
    // time.
    const auto drivers = temp.drivers().getFullPathName();
    const auto folder = temp.folder.getFullPathName();

    // `quits` separates the warnings that end the program from those the user can recover from,
    // such as code 44 when no file was selected.
    struct Case { int code; const char* title; std::string text; bool quits; };
    const Case cases[] = {
        { 2, "No module detected", "Please launch the app again or connect the module.", true },
        { 4, "warning", "There are more than one Flash connected!", true },
        { 5, "warning", "There is somgthing wrong with the file5!", true },
        { 6, "warning", "Flash driver has error2,please contact with engineer!", true },
        { 8, "warning", "Please check whether device is connected or not!", true },
        { 10, "warning", "There is no suitable driver! " + drivers.toStdString(), false },
        { 11, "warning", "There is no suitable driver or device!", false },
        { 14, "warning", "There is error1 when erasing!", true },
        { 15, "warning", "There is error2 when erasing!", true },
        { 23, "warning", "There is error1 when writing!", true },
        { 32, "warning", "There is somgthing wrong with the Versiontemp file!", true },
        { 33, "warning", "There is somgthing wrong with the file4!", true },
        { 34, "warning", "There is somgthing wrong when writing!", true },
        { 42, "warning", "Device has no response!", true },
        { 44, "warning", "Please select file!", false },
        { 45, "warning", "The file you selected is not existed!", false },
        { 46, "warning", "The file you selected is incorrect!", false },
        { 47, "warning", "lash driver has error1,please contact with engineer!", true },
        { 48, "warning", "There is somgthing wrong with the file2!", true },
        { 49, "warning", "There is somgthing wrong with the file3!", true },
        { 51, "warning", "Miss driver!", true },
        { 55, "warning", "Could not start 'Velmora Firmware Updater.exe' in " + folder.toStdString(), true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.code);
        auto c = makeWithDrivers (true);   // a warning that ends the program is the last thing it does
        WarningCatcher catcher;
        const auto before = quitRequests;
        // Puts the window in the state of a running job, so the checks after the message show that
        // the handler hid the bar and disabled the button.
        c->progressBar->setVisible (true);
        c->updateButton->setEnabled (true);

        // Returns only after the catcher has closed the warning, so the results can be read at
        // once without pumping messages.
        c->handleMessage (CCustomMessage (k.code));

        ASSERT_EQ (catcher.seen.size(), 1u);
        EXPECT_EQ (catcher.seen[0].title, k.title);
        EXPECT_EQ (catcher.seen[0].text.toStdString(), k.text);
        EXPECT_EQ (quitRequests, before + (k.quits ? 1 : 0));
        EXPECT_FALSE (c->progressBar->isVisible());    // the job was finished
        EXPECT_FALSE (c->updateButton->isEnabled());
        // Leftover steps would let the job go on after its warning, so the queue must be empty
        // even for codes that keep the program open.
        EXPECT_FALSE (jobQueueOf (*c).holdsSteps());
    }
}

// Messages may still be on their way when the program decides to quit. They must neither open
// another warning nor count a second quit, nor bring the device link back.
TEST_F (ShellFixture, aWarningThatEndsTheProgramIsTheLastThingItDoes)
{
    auto c = makeWithDrivers (true);
    WarningCatcher catcher;

    c->handleMessage (CCustomMessage (MessageCode::noResponse));
    // These are posted, not handled directly, so they arrive through the message loop after the
    // quit request, as late ones would. The queue takes over each `new` message and frees it.
    for (const int code : { MessageCode::noResponse, MessageCode::moduleConnected, MessageCode::noModule, MessageCode::stepFinished })
        c->session->postMessage (new CCustomMessage (code));
    // Gives the posted messages time to be delivered; without it the checks would pass before any
    // had arrived.
    pumpFor (200);

    EXPECT_EQ (catcher.texts(), std::vector<std::string> { "Device has no response!" });
    EXPECT_EQ (quitRequests, 1);
    EXPECT_FALSE (jobQueueOf (*c).deviceLink.isConnected());
}

// Follows one component through a lost connection, a finished readout and codes it does not know,
// each step building on the state the last one left.
TEST_F (ShellFixture, searchingAndReadoutDoneAndUnknownCodes)
{
    auto c = makeWithDrivers (false);
    pumpFor (50);

    // Pretends a module was being read, so that the searching code has a stage to reset and old
    // lines to replace.
    workflowOf (*c).connectStage = ConnectStage::readoutStarted;
    linesOf (*c).devFirmware = "Current Version: 20220101.";
    linesOf (*c).status = "Module Connected";
    c->handleMessage (CCustomMessage (MessageCode::searching));
    EXPECT_EQ (workflowOf (*c).connectStage, ConnectStage::searching);
    EXPECT_EQ (c->devFirmwareLabel->getText(), "");
    EXPECT_EQ (c->statusLabel->getText(), "QXR is connecting");

    // The readout has ended; with no file accepted UPDATE stays off.
    workflowOf (*c).connectStage = ConnectStage::readoutStarted;
    c->handleMessage (CCustomMessage (MessageCode::readoutDone));
    EXPECT_TRUE (workflowOf (*c).readoutEnded());
    EXPECT_FALSE (c->updateButton->isEnabled());

    WarningCatcher catcher;
    // The values lie between or outside the handled codes, and the extra parameters are nonzero to
    // show they are not acted on either. An unknown code must leave the stage, the button and the
    // status line as they were.
    for (const int unknown : { 7, 9, 12, 36, 50, 58, -1 })
        c->handleMessage (CCustomMessage (unknown, 36, 1000));
    pumpFor (30);
    EXPECT_TRUE (catcher.seen.empty());
    EXPECT_TRUE (workflowOf (*c).readoutEnded());
    EXPECT_FALSE (c->updateButton->isEnabled());
    EXPECT_EQ (c->statusLabel->getText(), "QXR is connecting");
    EXPECT_EQ (quitRequests, 0);
}

// One message together with the workflow state it meets and the phase expected afterwards. Phases
// are plain integers here and are cast to `UpdatePhase` when applied.
struct PhaseCase
{
    const char* name;
    int code, param1;
    int phaseBefore, fullImage, driverSectors;
    int phaseAfter;
};

TEST_F (ShellFixture, theStartAnswerAndTheSecondBootQuerySetThePhase)
{
    // The start answer moves phase 0 to 1, but with a full image only if the driver reports 0x600
    // sectors: 0x400 leaves it at 0. A later phase such as 10 is not set back, and a parameter
    // other than `startDone` changes nothing. The repeated boot query works the other way and
    // returns phase 8 to 0.
    const PhaseCase cases[] = {
        { "driverRuns",                    MessageCode::continueJob, MessageCode::startDone, 0, 0, 0x100, 1 },
        { "driverRunsFullImage0x600",      MessageCode::continueJob, MessageCode::startDone, 0, 1, 0x600, 1 },
        { "driverRunsFullImageOtherTable", MessageCode::continueJob, MessageCode::startDone, 0, 1, 0x400, 0 },
        { "driverRunsInALaterPhase",       MessageCode::continueJob, MessageCode::startDone, 10, 0, 0x100, 10 },
        { "startNotDone",                  MessageCode::continueJob, 0, 0, 0, 0x100, 0 },
        { "updatePressed",                 MessageCode::continueJob, 1, 0, 0, 0x100, 0 },
        { "secondBootQuery",               MessageCode::bootProbeRepeated, 0, 8, 0, 0x100, 0 },
    };

    // Shared by all cases, so each one has to set every value it depends on before sending its
    // message.
    auto c = makeWithDrivers (true);

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        workflowOf (*c).setUpdatePhase (static_cast<UpdatePhase> (k.phaseBefore));
        workflowOf (*c).shared.fullImageSelected = k.fullImage;
        workflowOf (*c).shared.driverSectorCount = k.driverSectors;
        // Drops what the previous case left, so that exactly one harmless step is queued when the
        // message arrives.
        jobQueueOf (*c).clear();
        jobQueueOf (*c).addSteps ({ JobStep {} });   // a step that does nothing: the phase is not acted on

        c->handleMessage (CCustomMessage (k.code, k.param1));

        EXPECT_EQ (static_cast<int> (workflowOf (*c).updatePhase()), k.phaseAfter);
    }
}

// The handler returns false in both cases, so the key press counts as unhandled and can travel on
// to other components even when it also asks to quit.
TEST_F (ShellFixture, aKeyQuitsOnlyAfterAFinishedUpdate)
{
    auto c = makeWithDrivers (true);

    EXPECT_FALSE (c->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (quitRequests, 0);

    // Set directly in place of running an update; it is the one thing that changes between the two
    // key presses.
    workflowOf (*c).updateFinished = true;
    EXPECT_FALSE (c->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (ShellFixture, aLongFilePathShowsItsEndWhereTheFileNameIs)
{
    auto c = makeWithDrivers (true);
    auto* line = dynamic_cast<PathLabel*> (c->filePathLabel.get());
    ASSERT_NE (line, nullptr);

    // Taken from the look and feel, which picks the font the label is drawn with, so the measured
    // width matches what appears on screen.
    const auto font = line->getLookAndFeel().getLabelFont (*line);
    // The line reaches past the window's edge; the text is fitted to what shows.
    const auto width = (float) (c->getWidth() - line->getX());
    // `CharPointer_UTF8` is needed because a `juce::String` made from a plain `const char*`
    // expects ASCII only.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // Six repeated folders make the path far too wide for the line. With the label at x 168 in a
    // window 571 wide, 403 pixels remain, less than the label's own 424.
    const auto longPath = "/home/someone/" + juce::String::repeatedString ("a rather long folder name/", 6) + "QM4200_20240115.bin";
    const auto shown = PathLabel::fittedText (longPath, font, width);
    EXPECT_TRUE (shown.startsWith (ellipsis));
    EXPECT_TRUE (shown.endsWith ("/QM4200_20240115.bin"));
    // The ellipsis counts towards the width too, so the shortened text as a whole has to fit.
    EXPECT_LE (font.getStringWidthFloat (shown), width);

    // A path that already fits comes back unchanged, without an ellipsis.
    EXPECT_EQ (PathLabel::fittedText ("/short/QM4200.bin", font, width), "/short/QM4200.bin");
    // With no room at all the result is the bare ellipsis, not an empty string, although even that
    // is wider than the limit.
    EXPECT_EQ (PathLabel::fittedText (longPath, font, 0.0f), ellipsis);
}
