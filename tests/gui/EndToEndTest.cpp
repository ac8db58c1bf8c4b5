// The whole program against the simulated module: the main component, the
// dispatcher, the device link, the job queue and the workflow operations,
// with the real modal warnings (closed by the test) and a fast clock.

#include "UpdateRig.h"

namespace
{
using namespace updaterig;

// The fixture joins googletest's per-test lifetime with the rig, so a TEST_F body calls prepare(),
// startProgram() and the other steps directly and starts from a fresh rig. Tests that loop over
// cases build a local UpdateRig for each one instead, because flash contents, seen warnings and
// quit counts would otherwise carry over from case to case.
struct EndToEnd : public ::testing::Test, public UpdateRig {};
} // namespace

//==============================================================================
TEST_F (EndToEnd, connectsUploadsTheDriverAndShowsTheModuleVersions)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();

    ASSERT_TRUE (waitForReadout());
    EXPECT_EQ (component->statusLabel->getText(), "Module Connected");
    EXPECT_EQ (component->devFirmwareLabel->getText(), "Current Version: 20231101.");
    EXPECT_TRUE (component->devSoundRomLabel->getText().startsWith ("Current Sound ROM: "));
    EXPECT_EQ (component->devSoundVersionValueLabel->getText(), "V2.1");
    EXPECT_TRUE (component->browseButton->isVisible());
    EXPECT_TRUE (module->isDriverRunning());
    ASSERT_FALSE (module->getUploads().empty());
    // The first thing sent up must be the flash driver exactly as it was generated for this rig,
    // so a later upload cannot satisfy the check.
    EXPECT_TRUE (isUploadOf (module->getUploads().front(), flashDriverBytes (driver)));
}

// Follows the large-image path. The order of the writes is checked as well as the final flash,
// since a wrong order can still leave the right bytes behind.
TEST_F (EndToEnd, qxr571UpdateLeavesTheWholeImageAfterBootAreaAndSpecialProgram)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    runUpdate();
    report ("QXR571");

    // googletest evaluates the streamed text only when the assertion fails, and then seen is not
    // empty, so front() is never called on an empty list here.
    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    EXPECT_TRUE (workflowOf (*component).updateFinished);
    expectProgressRisingTo100();

    const auto bytes = image();
    expectFlashHolds (0, bytes, 0, bytes.size());

    // boot2 at 0x40000, the zeros over the "BD" blocks, then the blocks in their order
    const std::vector<std::uint32_t> expected { 0x40000, 0xf000, 0x3f000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000, 0x20000, 0, 0x40000 };
    // Eleven writes are expected: three preparing ones, then the image's 0x100000 / 0x20000 = 8
    // blocks. 0x40000 appears twice because boot2 is put there first and the image's own block
    // replaces it at the very end. Blocks 0x20000, 0 and 0x40000 come after the five higher ones.
    auto written = writeAddresses();
    // the readout's own steps write nothing; only the update's writes are counted
    EXPECT_EQ (written, expected);

    EXPECT_EQ (module->getStartValues().back(), 0);
    EXPECT_TRUE (wasUploaded ("Special.bin"));
}

TEST_F (EndToEnd, qxr514UpdateWithTheSpecial808Image)
{
    checkQxr514 (false);
}

// Same check as the test above; only the flag differs, and it selects which of the two special
// images is expected.
TEST_F (EndToEnd, qxr514UpdateWithTheSpecial808For1600Image)
{
    checkQxr514 (true);
}

// An image of 0x40000 bytes takes the short path: 0x40000 / 0x20000 = 2 writes in rising order,
// with no writes at 0xf000 or 0x3f000 beforehand and no special program uploaded.
TEST_F (EndToEnd, aSmallImageIsWrittenFromTheStartWithoutBootAreaWork)
{
    prepare (qxr571Driver(), sampleFirmware (0x40000, "QM310"));
    runUpdate();
    report ("small image");

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    expectProgressRisingTo100();
    expectFlashHolds (0, image(), 0, firmware.size);
    EXPECT_EQ (writeAddresses(), (std::vector<std::uint32_t> { 0, 0x20000 }));
    EXPECT_FALSE (wasUploaded ("Special.bin"));
}

// 0x2000000 bytes is the largest size tested here that must fit one pass; the next test adds
// 0x40000 bytes to it and expects a second pass.
TEST_F (EndToEnd, eraseOnlyChipWritesAnImageOf32MiBInOnePass)
{
    prepare (eraseOnlyDriver(), sampleFirmware (0x2000000));
    runUpdate();
    report ("erase-only chip, one pass");

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    // The progress texts are collected while the update runs, so a passing state such as the erase
    // can still be checked after the window has moved on to the completion text.
    EXPECT_NE (std::find (progressTexts.begin(), progressTexts.end(), "Erasing..."), progressTexts.end());
    expectProgressRisingTo100();
    expectFlashHolds (0, image(), 0, firmware.size);
    // The limit is page 0x400 times 0x20000 bytes per page, which is 0x8000000. A write at or
    // above it would mean that a second pass had begun.
    for (const auto address : writeAddresses())   // no second pass into page 0x400
        EXPECT_LT (address, 0x8000000u);
}

TEST_F (EndToEnd, eraseOnlyChipWritesALargerImageInTwoPasses)
{
    prepare (eraseOnlyDriver(), sampleFirmware (0x2000000 + 0x40000));
    runUpdate();
    report ("erase-only chip, two passes");

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    const auto bytes = image();
    // The whole image is expected from address 0, including its last 0x40000 bytes at 0x2000000.
    // The check after this one expects those same last bytes a second time at 0x8000000, so both
    // places have to be right.
    expectFlashHolds (0, bytes, 0, bytes.size());
    // the second pass: file byte 0x2000000 on into page 0x400
    expectFlashHolds (0x400 * 0x20000, bytes, 0x2000000, 0x40000);
}

//==============================================================================
TEST_F (EndToEnd, failuresShowTheirWarningAndNeverTheCompletionText)
{
    // The two hooks differ in time: arrange changes the files before the program starts, while
    // beforeUpdate runs once the readout has ended and the file is chosen. Either may be null,
    // which is tested before the call.
    struct Case
    {
        const char* name;
        std::function<void (UpdateRig&)> arrange;   // before start
        std::function<void (UpdateRig&)> beforeUpdate;
        const char* warning;
        bool quits;
    };

    // Each row breaks one thing and names the one warning it must lead to. The link faults are
    // added in beforeUpdate, so connecting and reading the versions go undisturbed and the failure
    // falls into the update.
    const Case cases[] = {
        { "missing special image",
          [] (UpdateRig& t) { t.temp.doc().getChildFile ("Special.bin").deleteFile(); },
          nullptr, "Miss driver!", true },
        // The chosen file itself may go once UPDATE has taken its bytes; the
        // private copy they were taken into may not.
        { "the copy of the checked file gone at UPDATE",
          nullptr,
          [] (UpdateRig& t)
          {
              // UPDATE has to be pressed inside the hook, since the private copy is to be deleted
              // after the bytes were taken into it. The copy's folder is found by the pattern
              // Scratch-* because its full name is not known here.
              t.pressUpdate();
              for (const auto& scratch : t.temp.doc().findChildFiles (juce::File::findDirectories, false, "Scratch-*"))
                  scratch.getChildFile ("Firmware.rom").deleteFile();
          },
          "There is somgthing wrong with the file3!", true },
        { "silence in the middle of a write",
          nullptr,
          [] (UpdateRig& t) { t.module->addFault (SimFault::silenceFromFirst (SimMessageKind::writeBlock)); },
          "Device has no response!", true },
        { "a write cut short reads back wrong",
          nullptr,
          [] (UpdateRig& t) { t.module->addFault (SimFault::abortWriteAfter (40)); },
          "There is somgthing wrong when writing!", true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        UpdateRig t;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        if (k.arrange)
            k.arrange (t);

        t.startProgram();
        ASSERT_TRUE (t.waitForReadout());
        t.chooseFirmware();
        if (k.beforeUpdate)
            k.beforeUpdate (t);
        // The hook of the copy case has already pressed UPDATE. Its job then holds steps, so this
        // condition keeps the button from being pressed a second time.
        if (! jobQueueOf (*t.component).holdsSteps() && t.component->updateButton->isEnabled())
            t.pressUpdate();

        ASSERT_TRUE (t.waitFor ([&t] { return t.finishedOrWarned(); }, 60000));
        // A few more ticks give a second warning or a second quit request time to appear; the
        // exact comparisons below would then fail.
        t.pumpAFewTicks();
        // The whole list is compared, so exactly one warning may have been shown, and its text
        // must match letter for letter. A change to a warning's wording has to be made here too.
        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { k.warning });
        EXPECT_EQ (t.quitRequests, k.quits ? 1 : 0);
        EXPECT_NE (t.component->hintLabel->getText(), completionText);
        EXPECT_FALSE (workflowOf (*t.component).updateFinished);
    }
}

TEST_F (EndToEnd, aWrongStoredBitUnderADoubledStatusIsNeverReportedAsUpdated)
{
    // The small image writes two regions of 32 blocks. The fifth block of the
    // first one is stored with a bit flipped, and the last block's Status 00
    // comes twice: the region's read-back and compare must still judge it.
    prepare (qxr571Driver(), sampleFirmware (0x40000, "QM310"));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    chooseFirmware();
    // Both faults are added after the readout and before UPDATE, so that they meet the update's
    // own writes. A region is 0x20000 bytes in 32 blocks, which makes 0x1000 bytes a block.
    module->addFault (SimFault::flipBitInWrittenBlock (5));
    module->addFault (SimFault::answerTwice (SimMessageKind::writeBlock, 31));
    pressUpdate();

    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 60000));
    pumpAFewTicks();
    EXPECT_NE (component->hintLabel->getText(), completionText);
    EXPECT_FALSE (workflowOf (*component).updateFinished);
    // Which warning appears is left open; what counts is that the user sees one and that neither
    // sign of success is set.
    EXPECT_FALSE (warnings->seen.empty());
}

TEST_F (EndToEnd, driverFolderProblemsAreReportedWhenTheModuleConnects)
{
    // The arrange hook receives the drivers folder only and runs after prepare(), which has
    // already filled that folder with a good driver.
    struct Case { const char* name; std::function<void (const juce::File& drivers)> arrange; std::string warning; bool quits; };
    // The second row shows that the ending is matched by case: flash.BIN does not count as a .bin
    // file. The third passes its length, 16 + 2 = 18, explicitly because the data ends in a zero
    // byte, which a string length would leave out.
    const Case cases[] = {
        { "no file at all", [] (const juce::File& d) { d.deleteRecursively(); d.createDirectory(); },
          "There is no suitable driver! ", false },
        { "no .bin file", [] (const juce::File& d) { d.deleteRecursively(); d.createDirectory(); d.getChildFile ("flash.BIN").replaceWithText ("x"); },
          "There is no suitable driver or device!", false },
        { "a driver file cut short", [] (const juce::File& d) { d.getChildFile ("flash.bin").replaceWithData ("0123456789abcdef\x08\x00", 18); },
          "Flash driver has error2,please contact with engineer!", true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        UpdateRig t;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        k.arrange (t.temp.drivers());
        t.startProgram();

        ASSERT_TRUE (t.waitFor ([&t] { return ! t.warnings->seen.empty(); }, 10000));
        auto expected = k.warning;
        // A trailing space in the table marks the text that the program completes with the
        // folder's path. The path differs from run to run, so it can only be added here.
        if (expected.back() == ' ')
            expected += t.temp.drivers().getFullPathName().toStdString();
        EXPECT_EQ (t.warnings->texts().front(), expected);
        EXPECT_EQ (t.quitRequests, k.quits ? 1 : 0);
        EXPECT_FALSE (t.component->updateButton->isEnabled());
    }
}

// This driver needs no special chip fault to fail: with an image of 0x100000 bytes instead of the
// 0x2000000 used above, planning itself ends the job with a warning and one quit request.
TEST_F (EndToEnd, anEraseOnlyImageTooShortForTheSecondPassFailsPlanning)
{
    prepare (eraseOnlyDriver(), sampleFirmware (0x100000));
    runUpdate();

    EXPECT_EQ (warnings->texts(), std::vector<std::string> { "lash driver has error1,please contact with engineer!" });
    EXPECT_EQ (quitRequests, 1);
    EXPECT_NE (component->hintLabel->getText(), completionText);
}

// A module in boot mode is not updated by this program. It starts the other updater from its own
// folder and asks to quit once, and UPDATE must stay disabled meanwhile.
TEST_F (EndToEnd, aModuleInBootModeIsHandedOverAndTheProgramEnds)
{
    SimModuleSettings settings;
    settings.bootMode = true;
    prepare (qxr571Driver(), sampleFirmware (0x100000), settings);
    startProgram();

    ASSERT_TRUE (waitFor ([this] { return ! startedPrograms.empty(); }, 10000));
    EXPECT_EQ (startedPrograms.front(), temp.folder.getChildFile ("Velmora  Firmware Updater.exe"));
    EXPECT_EQ (quitRequests, 1);
    EXPECT_FALSE (component->updateButton->isEnabled());
}

// 0x70000 bytes are three and a half blocks of 0x20000. Counting the last block as a whole one
// would give 0x80000 of 0x70000, about 114 percent, so this size shows whether progress is held at
// 100.
TEST_F (EndToEnd, progressStopsAt100ForAnImageThatEndsInsideABlock)
{
    prepare (qxr571Driver(), sampleFirmware (0x70000));
    runUpdate();

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    expectProgressRisingTo100();
    expectFlashHolds (0, image(), 0, firmware.size);
}

// The driver file is well formed and differs only in its board id, so the problem shows up when
// the update is started. It is a warning without a quit request, and nothing may have been
// written.
TEST_F (EndToEnd, aDriverForNoKnownBoardIsReportedInsteadOfWaitingForEver)
{
    auto unknownBoard = qxr571Driver();
    unknownBoard.boardId = "QXR999";
    prepare (unknownBoard, sampleFirmware (0x100000));
    runUpdate();

    EXPECT_EQ (warnings->texts(), std::vector<std::string> { "There is no suitable driver or device!" });
    EXPECT_EQ (quitRequests, 0);
    EXPECT_NE (component->hintLabel->getText(), completionText);
    EXPECT_TRUE (writeAddresses().empty());

    // The job has ended: the window is the user's again.
    EXPECT_TRUE (component->browseButton->isEnabled());
    EXPECT_TRUE (component->modelComboBox->isEnabled());
}

TEST_F (EndToEnd, dataThatTheJobsWouldLeaveOutIsRefusedBeforeAnythingIsErased)
{
    auto oneMiBFlash = qxr571Driver();
    // Eight sectors of 128 KiB make 0x100000 bytes of flash, which is 0x20000 less than the
    // 0x120000-byte image in the last two cases.
    oneMiBFlash.sectors = { { 128, 8 } };

    struct Case { const char* name; SampleDriver driver; SampleFirmware firmware; std::uint32_t paddingFrom; bool completes; };
    // The cases come in pairs with the same driver and size. Where paddingFrom equals the image
    // size nothing is padded, so real data lies beyond what would be written and the update is
    // refused; where it is smaller, only 0xFF lies there and the update completes.
    const Case cases[] = {
        { "small image with data in its last 128 KiB", qxr571Driver(), sampleFirmware (0x60000, "QM310"), 0x60000, false },
        { "small image padded with 0xFF", qxr571Driver(), sampleFirmware (0x60000, "QM310"), 0x40000, true },
        { "image longer than the flash", oneMiBFlash, sampleFirmware (0x120000), 0x120000, false },
        { "image padded with 0xFF beyond the flash", oneMiBFlash, sampleFirmware (0x120000), 0x100000, true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        UpdateRig t;
        t.prepare (k.driver, k.firmware);
        auto bytes = t.image();
        // Padding is applied to the generated image and the file is written again before the
        // program starts, so the file check sees the padded version. With paddingFrom at the
        // image's end the range is empty and the bytes stay as they are.
        std::fill (bytes.begin() + (long) k.paddingFrom, bytes.end(), 0xff);
        ASSERT_TRUE (t.firmwareFile.replaceWithData (bytes.data(), bytes.size()));

        t.runUpdate();
        t.pumpAFewTicks();

        if (k.completes)
        {
            ASSERT_TRUE (t.warnings->seen.empty()) << t.warnings->seen.front().text;
            EXPECT_EQ (t.component->hintLabel->getText(), completionText);
            // Only the part before the padding is compared. In the last case the flash ends at
            // 0x100000, so there is nothing to read back for the rest.
            t.expectFlashHolds (0, bytes, 0, k.paddingFrom);
            continue;
        }

        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { "lash driver has error1,please contact with engineer!" });
        EXPECT_EQ (t.quitRequests, 1);
        EXPECT_TRUE (t.writeAddresses().empty());
        const auto transcript = t.module->getTranscript();
        // Having no writes is not enough: an erase alone would already have destroyed the firmware
        // in the module, so the transcript must not hold one either.
        EXPECT_TRUE (std::none_of (transcript.begin(), transcript.end(),
                                   [] (const auto& e) { return e.kind == SimMessageKind::eraseSector; }));
    }
}

TEST_F (EndToEnd, theWindowIsLockedAndTheFileFixedWhileAnUpdateRuns)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    chooseFirmware();
    pressUpdate();

    // Checked straight after the press, with no ticks pumped in between: the controls must be
    // locked by the press itself, not by a later step of the job.
    EXPECT_FALSE (component->browseButton->isEnabled());
    EXPECT_FALSE (component->modelComboBox->isEnabled());
    ASSERT_TRUE (waitFor ([this] { return ! writeAddresses().empty() || finishedOrWarned(); }));

    // Whatever still reaches the window changes neither the model nor the file being written.
    component->modelComboBox->setSelectedItemIndex (0, juce::sendNotificationSync);
    // The session is called directly, past the disabled button, and must refuse by returning an
    // empty result.
    EXPECT_FALSE (component->session->chooseFile (temp.folder.getChildFile ("QM4200-other.bin")).has_value());
    EXPECT_FALSE (component->browseButton->isEnabled());

    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    expectFlashHolds (0, image(), 0, firmware.size);
}

TEST_F (EndToEnd, aModuleFoundAgainIsReadAfreshAndAFileCheckedForAnotherModuleIsDropped)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    ASSERT_EQ (component->devFirmwareLabel->getText(), "Current Version: 20231101.");
    chooseFirmware();
    ASSERT_TRUE (component->updateButton->isEnabled());

    // The link looks for the module again after any ended job, e.g. a warning.
    ports.setModulePresent (*module, false);
    UpdateSessionProbe::endJob (*component->session);
    ASSERT_TRUE (waitFor ([this] { return component->statusLabel->getText() == "Connecting to Module"; }, 10000));

    // The module gets another build code while its ports are gone, so the new version can only
    // reach the label through a second readout.
    auto other = installedFirmwareFor (firmware);
    other.buildCode = "20230707";
    for (const auto& patch : installedFirmwarePatches (other))
        module->writeFlash (patch.address, patch.bytes);
    ports.setModulePresent (*module, true);

    ASSERT_TRUE (waitFor ([this] { return component->devFirmwareLabel->getText() == "Current Version: 20230707."; }, 20000));
    // The file was accepted against the earlier versions, so its path is cleared once the new ones
    // are known. This happens without a warning, as the last check requires.
    EXPECT_TRUE (waitFor ([this] { return component->filePathLabel->getText().isEmpty(); }, 20000));
    EXPECT_EQ (component->fileFirmwareLabel->getText(), "");
    EXPECT_TRUE (warnings->seen.empty());
}

TEST_F (EndToEnd, aHandOverWhoseProgramCannotStartSaysSoAndEnds)
{
    struct Case { const char* name; bool bootMode; const char* portName; const char* program; };
    // The two program names differ only in the number of spaces after the first word, two in the
    // first row and one in the second, so the expected text also proves which program was picked.
    const Case cases[] = {
        { "module in boot mode", true, "QM4200 LP46 MIDI 1", "Velmora  Firmware Updater.exe" },
        { "module port without LP46", false, "QM4200 MIDI 1", "Velmora Firmware Updater.exe" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        UpdateRig t;
        SimModuleSettings settings;
        settings.bootMode = k.bootMode;
        t.modulePortName = k.portName;
        // Makes the rig's program launch fail. It is set before prepare() and startProgram(),
        // because the hand-over begins as soon as the module is found.
        t.programStarts = false;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000), settings);
        t.startProgram();

        ASSERT_TRUE (t.waitFor ([&t] { return ! t.warnings->seen.empty(); }, 10000));
        t.pumpAFewTicks();
        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { "Could not start '" + std::string (k.program) + "' in "
                                                                    + t.temp.folder.getFullPathName().toStdString() });
        EXPECT_EQ (t.quitRequests, 1);
    }
}
