// What is written is what was checked: the file, the module and the window
// may change between the checks, and none of it may end with the completion
// text over a flash that does not hold the file, or with a window that waits
// for ever.

#include "UpdateRig.h"

namespace
{
using namespace updaterig;

struct CheckedFile : public ::testing::Test, public UpdateRig
{
    bool anyErase() const
    {
        const auto transcript = module->getTranscript();
        return std::any_of (transcript.begin(), transcript.end(),
                            [] (const auto& e) { return e.kind == SimMessageKind::eraseSector; });
    }

    /** Starts the program and waits until the module has answered and the
        readout of its versions runs. The link is slow until then, so that the
        readout cannot end between two looks at it; then fast again. */
    bool startAndWaitForReadoutToRun()
    {
        auto slow = module->getSettings();
        const auto fast = slow;
        slow.latency = std::chrono::milliseconds (20);
        module->setSettings (slow);

        startProgram();
        const auto running = waitFor ([this] { return component->statusLabel->getText() == "Module Connected"
                                                      && jobQueueOf (*component).holdsSteps(); });
        module->setSettings (fast);
        return running;
    }

    void writeFirmware (const SampleBytes& bytes)
    {
        ASSERT_TRUE (firmwareFile.replaceWithData (bytes.data(), bytes.size()));
    }

    /** The image without either "BD" marker: refused by the file check. */
    SampleBytes withoutMarkers() const
    {
        auto bytes = image();
        for (const std::size_t at : { 0xFFF8u, 0x3FFF8u })
            if (at + 2 <= bytes.size())
                bytes[at] = bytes[at + 1] = 0xff;
        return bytes;
    }
};
} // namespace

//==============================================================================
TEST_F (CheckedFile, aFileChangedAfterBrowseIsRefusedAtUpdateAndWrittenWholeOnceChosenAgain)
{
    struct Case { const char* name; std::uint32_t newSize; std::size_t changedAt; };
    const Case cases[] = {
        { "replaced by a larger image of the same name", 0x200000, 0 },
        { "edited in place", 0x100000, 0x80001 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        UpdateRig t;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        t.startProgram();
        ASSERT_TRUE (t.waitForReadout());
        t.chooseFirmware();
        ASSERT_TRUE (t.component->updateButton->isEnabled());

        t.firmware.size = k.newSize;
        auto changed = t.image();
        if (k.changedAt != 0)
            changed[k.changedAt] ^= 0x01;
        ASSERT_TRUE (t.firmwareFile.replaceWithData (changed.data(), changed.size()));

        t.pressUpdate();
        t.pumpAFewTicks();
        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { "The file you selected is incorrect!" });
        EXPECT_FALSE (t.component->updateButton->isEnabled());
        EXPECT_TRUE (t.writeAddresses().empty());
        EXPECT_EQ (t.quitRequests, 0);

        // Chosen again, the file as it is now is written, all of it.
        t.warnings->seen.clear();
        t.chooseFirmware();
        ASSERT_TRUE (t.component->updateButton->isEnabled()) << t.component->hintLabel->getText();
        t.pressUpdate();
        ASSERT_TRUE (t.waitFor ([&t] { return t.finishedOrWarned(); }, 240000));
        ASSERT_TRUE (t.warnings->seen.empty()) << t.warnings->seen.front().text;
        t.expectFlashHolds (0, changed, 0, changed.size());
    }
}

TEST_F (CheckedFile, aRefusedFileStaysUnusableWhenTheModuleIsFoundAgain)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    writeFirmware (withoutMarkers());
    chooseFirmware();
    ASSERT_EQ (warnings->texts(), std::vector<std::string> { "The file you selected is incorrect!" });
    ASSERT_EQ (component->filePathLabel->getText(), firmwareFile.getFullPathName());   // the path stays shown

    ports.setModulePresent (*module, false);
    UpdateSessionProbe::endJob (*component->session);
    ASSERT_TRUE (waitFor ([this] { return component->statusLabel->getText() == "Connecting to Module"; }, 10000));
    ports.setModulePresent (*module, true);
    ASSERT_TRUE (waitFor ([this] { return workflowOf (*component).readoutEnded(); }));

    EXPECT_FALSE (component->updateButton->isEnabled());
    pressUpdate();
    pumpAFewTicks();
    EXPECT_EQ (warnings->seen.size(), 1u);
    EXPECT_FALSE (anyErase());
    EXPECT_NE (component->hintLabel->getText(), completionText);
}

TEST_F (CheckedFile, updatePressedWhileTheVersionsAreReadIsIgnoredAndTheReadoutEnds)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    ASSERT_TRUE (startAndWaitForReadoutToRun());

    // An accepted file, chosen before the module's versions are known.
    chooseFirmware();
    EXPECT_FALSE (component->updateButton->isEnabled());
    const auto startsBefore = module->getUploads().size();
    pressUpdate();
    EXPECT_TRUE (component->browseButton->isEnabled());   // no update began

    ASSERT_TRUE (waitForReadout());
    EXPECT_EQ (component->devFirmwareLabel->getText(), "Current Version: 20231101.");
    EXPECT_GE (module->getUploads().size(), startsBefore);
    EXPECT_TRUE (warnings->seen.empty());

    // A file chosen against no versions is dropped once they are known
    // (another module's file); chosen now, it is accepted and UPDATE runs.
    if (! component->updateButton->isEnabled())
        chooseFirmware();
    ASSERT_TRUE (component->updateButton->isEnabled()) << component->hintLabel->getText();
    pressUpdate();
    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    expectFlashHolds (0, image(), 0, firmware.size);
}

TEST_F (CheckedFile, aRefusedFileDuringTheReadoutLetsTheReadoutFinish)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    ASSERT_TRUE (startAndWaitForReadoutToRun());

    writeFirmware (withoutMarkers());
    chooseFirmware();
    ASSERT_EQ (warnings->texts(), std::vector<std::string> { "The file you selected is incorrect!" });

    ASSERT_TRUE (waitFor ([this] { return workflowOf (*component).readoutEnded() || warnings->seen.size() > 1; }));
    EXPECT_EQ (warnings->seen.size(), 1u);
    EXPECT_EQ (component->devFirmwareLabel->getText(), "Current Version: 20231101.");

    // The right file now: accepted against the module's versions, and the update runs.
    warnings->seen.clear();
    writeFirmware (image());
    chooseFirmware();
    ASSERT_TRUE (component->updateButton->isEnabled()) << component->hintLabel->getText();
    pressUpdate();
    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    EXPECT_TRUE (warnings->seen.empty());
    EXPECT_EQ (component->hintLabel->getText(), completionText);
}

TEST_F (CheckedFile, closingDuringAnUpdateAsksFirstAndOtherwiseClosesAtOnce)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    EXPECT_TRUE (component->mayClose());   // no update: at once
    EXPECT_EQ (quitQuestions, 0);

    chooseFirmware();
    pressUpdate();
    ASSERT_TRUE (waitFor ([this] { return ! writeAddresses().empty(); }));

    quitAnswer = false;
    EXPECT_FALSE (component->mayClose());
    EXPECT_EQ (quitQuestions, 1);

    // Kept, the update goes on to its end; after it, closing is immediate again.
    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_TRUE (component->mayClose());
    EXPECT_EQ (quitQuestions, 1);
}

TEST_F (CheckedFile, quittingAnywayStopsTheUpdateAsEveryFaceStopsOne)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    startProgram();
    ASSERT_TRUE (waitForReadout());
    chooseFirmware();
    pressUpdate();
    ASSERT_TRUE (waitFor ([this] { return ! writeAddresses().empty(); }));

    quitAnswer = true;
    EXPECT_TRUE (component->mayClose());
    const auto& state = component->session->getState();
    EXPECT_EQ (state.phase, SessionPhase::ended);
    EXPECT_EQ (state.outcome, SessionOutcome::interrupted);
    EXPECT_TRUE (state.flashTouched);

    // Nothing more happens while the program ends: no warning of a silent module.
    pumpFor (3000);
    EXPECT_TRUE (warnings->seen.empty());
    EXPECT_FALSE (component->session->isUpdateRunning());
}

TEST_F (CheckedFile, afterAWarningThatEndsTheProgramClosingIsImmediate)
{
    SimModuleSettings settings;
    prepare (qxr571Driver(), sampleFirmware (0x100000), settings);
    startProgram();
    ASSERT_TRUE (waitForReadout());
    chooseFirmware();
    pressUpdate();
    ASSERT_TRUE (waitFor ([this] { return ! writeAddresses().empty(); }));

    module->addFault (SimFault::silenceFromFirst (SimMessageKind::writeBlock));
    ASSERT_TRUE (waitFor ([this] { return ! warnings->seen.empty(); }, 60000));
    EXPECT_EQ (warnings->texts(), std::vector<std::string> { "Device has no response!" });
    EXPECT_TRUE (component->mayClose());
    EXPECT_EQ (quitQuestions, 0);
}
