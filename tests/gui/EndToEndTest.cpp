// The whole program against the simulated module: the main component, the
// dispatcher, the device link, the job queue and the workflow operations,
// with the real modal warnings (closed by the test) and a fast clock.

#include "TestHelpers.h"
#include "UpdateSamples.h"

#include "DeviceLinkTestKit.h"
#include "sim/SampleFiles.h"
#include "update/FirmwareNameRule.h"
#include "ui/CCustomMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace
{
SampleDriver eraseOnlyDriver()
{
    SampleDriver d;
    d.fileName = "flash.bin";
    d.boardId = "QXR571";
    d.chipId = "S29GL256x2_R";
    d.sectors = { { 128, 0x600 } };   // 192 MiB
    return d;
}

SampleFirmware sampleFirmware (std::uint32_t size, const std::string& model = "QM4200")
{
    SampleFirmware f;
    f.model = model;
    f.size = size;
    f.soundPage = 7;
    return f;
}
/** A working folder, a module on virtual ports, and the program around them. */
struct UpdateRig
{
    TempFolder temp;
    VirtualMidiBackend ports;
    SimulatedModule* module = nullptr;
    int quitRequests = 0;
    std::vector<juce::File> startedPrograms;
    bool programStarts = true;                        // what starting a hand-over program answers
    std::string modulePortName = "QM4200 LP46 MIDI 1";
    juce::File chosen;
    std::unique_ptr<MainComponent> component;
    std::unique_ptr<WarningCatcher> warnings;
    std::vector<juce::String> progressTexts;
    SampleDriver driver;
    SampleFirmware firmware;
    juce::File firmwareFile;
    std::chrono::steady_clock::time_point started;

    void prepare (const SampleDriver& newDriver, const SampleFirmware& newFirmware, SimModuleSettings settings = {})
    {
        driver = newDriver;
        firmware = newFirmware;

        const auto folder = writeSampleFolder (temp.folder.getFullPathName().toStdString(), driver, { firmware });
        ASSERT_TRUE (folder.has_value());
        firmwareFile = juce::File (juce::String::fromUTF8 (folder->firmwarePaths.front().c_str()));

        settings.transcriptByteLimit = 64 * 1024;
        if (settings.readPacketSize == 256)
            settings.readPacketSize = 1024;

        ports.addInput ("Midi Through Port-0");
        ports.addOutput ("Midi Through Port-0");
        module = &ports.addModule (modulePortName, modulePortName, settings);

        for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (firmware)))
            module->writeFlash (patch.address, patch.bytes);
    }

    void startProgram()
    {
        started = std::chrono::steady_clock::now();
        warnings = std::make_unique<WarningCatcher>();

        auto options = testOptions (ports, temp.folder, quitRequests);
        options.timing = { 40, 100, 40, 0, 6000 };   // silence is 26 ticks: 2.6 s writing, 1 s reading; 6 s after a wait
        options.chooseFile = [this] { return chosen; };
        options.progressTextChanged = [this] (const juce::String& text) { progressTexts.push_back (text); };
        options.platform.startProgram = [this] (const juce::File& f) { startedPrograms.push_back (f); return programStarts; };
        component = std::make_unique<MainComponent> (options);
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        return pumpUntil (condition, timeoutMs);
    }

    bool waitForReadout()
    {
        return waitFor ([this] { return component->updateButton->isEnabled() || ! warnings->seen.empty(); })
            && warnings->seen.empty();
    }

    void chooseFirmware()
    {
        component->modelComboBox->setSelectedItemIndex (modelIndexOf (firmware.model), juce::dontSendNotification);
        chosen = firmwareFile;
        component->buttonClicked (component->browseButton.get());
    }

    void pressUpdate()
    {
        component->buttonClicked (component->updateButton.get());
    }

    bool finishedOrWarned()
    {
        return component->hintLabel->getText() == completionText || ! warnings->seen.empty();
    }

    SampleBytes image() const { return firmwareImageBytes (firmware); }

    /** Runs the whole update of the prepared module and file. */
    void runUpdate()
    {
        startProgram();
        ASSERT_TRUE (waitForReadout());
        chooseFirmware();
        ASSERT_TRUE (component->updateButton->isEnabled()) << component->hintLabel->getText();
        pressUpdate();
        ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    }

    void report (const char* path)
    {
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        std::cout << "[ path ] " << path << ": image " << firmware.size << " bytes, host sent "
                  << module->getBytesIn() << " bytes, module sent " << module->getBytesOut()
                  << " bytes, " << juce::String (seconds, 1) << " s\n";
    }

    void expectFlashHolds (std::uint32_t flashAddress, const SampleBytes& bytes, std::size_t from, std::size_t count)
    {
        const auto flash = module->readFlash (flashAddress, count);
        ASSERT_EQ (flash.size(), count);
        const auto mismatch = std::mismatch (flash.begin(), flash.end(), bytes.begin() + (long) from);
        EXPECT_TRUE (mismatch.first == flash.end())
            << "first difference at flash byte 0x" << std::hex << flashAddress + (mismatch.first - flash.begin());
    }

    /** An upload carries the file's bytes, padded with 0xFF to whole blocks. */
    static bool isUploadOf (const SampleBytes& upload, const SampleBytes& file)
    {
        return ! file.empty() && upload.size() >= file.size() && upload.size() % 4096 == 0
            && std::equal (file.begin(), file.end(), upload.begin())
            && std::all_of (upload.begin() + (long) file.size(), upload.end(), [] (auto b) { return b == 0xff; });
    }

    bool wasUploaded (const char* docFile) const
    {
        juce::MemoryBlock data;
        temp.doc().getChildFile (docFile).loadFileAsData (data);
        const SampleBytes bytes ((const std::uint8_t*) data.getData(), (const std::uint8_t*) data.getData() + data.getSize());
        const auto uploads = module->getUploads();
        return std::any_of (uploads.begin(), uploads.end(), [&] (const auto& u) { return isUploadOf (u, bytes); });
    }

    /** The writes since the last readout began: the update's own. */
    std::vector<std::uint32_t> writeAddresses() const
    {
        std::vector<std::uint32_t> addresses;
        for (const auto& entry : module->getTranscript())
            if (entry.direction == SimDirection::in && entry.kind == SimMessageKind::writeAddress)
                addresses.push_back (linktest::addressIn (entry));
        return addresses;
    }

    void pumpAFewTicks() { waitFor ([] { return false; }, 200); }

    void checkQxr514 (bool qm2700)
    {
        auto d = qxr571Driver();
        d.boardId = "QXR514";
        d.chipId = qm2700 ? "QM2700_VM29" : "VM29F256";
        prepare (d, sampleFirmware (0x100000));
        if (qm2700)
            temp.doc().getChildFile ("Special808.bin").deleteFile();   // must not be needed
        else
            temp.doc().getChildFile ("Special808_1600.bin").deleteFile();

        runUpdate();
        report (qm2700 ? "QXR514, QM2700 chip" : "QXR514");

        ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
        EXPECT_EQ (component->hintLabel->getText(), completionText);
        expectProgressRisingTo100();
        expectFlashHolds (0, image(), 0, firmware.size);
        EXPECT_EQ (writeAddresses(), (std::vector<std::uint32_t> { 0x40000, 0xf000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000, 0x20000, 0, 0x40000 }));
        EXPECT_TRUE (wasUploaded (qm2700 ? "Special808_1600.bin" : "Special808.bin"));
        EXPECT_TRUE (wasUploaded ("flashpgm.bin") == false); // written to flash, not uploaded
    }

    void expectProgressRisingTo100()
    {
        std::vector<int> percents;
        for (const auto& text : progressTexts)
            if (text.startsWith ("Writing...."))
                percents.push_back (text.fromFirstOccurrenceOf ("....", false, false).getIntValue());

        ASSERT_FALSE (percents.empty());
        EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));
        EXPECT_EQ (percents.back(), 100);
    }
};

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
    EXPECT_TRUE (isUploadOf (module->getUploads().front(), flashDriverBytes (driver)));
}

TEST_F (EndToEnd, qxr571UpdateLeavesTheWholeImageAfterBootAreaAndSpecialProgram)
{
    prepare (qxr571Driver(), sampleFirmware (0x100000));
    runUpdate();
    report ("QXR571");

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    EXPECT_TRUE (component->workflow.updateFinished);
    expectProgressRisingTo100();

    const auto bytes = image();
    expectFlashHolds (0, bytes, 0, bytes.size());

    // boot2 at 0x40000, the zeros over the "BD" blocks, then the blocks in their order
    const std::vector<std::uint32_t> expected { 0x40000, 0xf000, 0x3f000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000, 0x20000, 0, 0x40000 };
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

TEST_F (EndToEnd, qxr514UpdateWithTheSpecial808For1600Image)
{
    checkQxr514 (true);
}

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

TEST_F (EndToEnd, eraseOnlyChipWritesAnImageOf32MiBInOnePass)
{
    prepare (eraseOnlyDriver(), sampleFirmware (0x2000000));
    runUpdate();
    report ("erase-only chip, one pass");

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    EXPECT_NE (std::find (progressTexts.begin(), progressTexts.end(), "Erasing..."), progressTexts.end());
    expectProgressRisingTo100();
    expectFlashHolds (0, image(), 0, firmware.size);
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
    expectFlashHolds (0, bytes, 0, bytes.size());
    // the second pass: file byte 0x2000000 on into page 0x400
    expectFlashHolds (0x400 * 0x20000, bytes, 0x2000000, 0x40000);
}

//==============================================================================
TEST_F (EndToEnd, failuresShowTheirWarningAndNeverTheCompletionText)
{
    struct Case
    {
        const char* name;
        std::function<void (UpdateRig&)> arrange;   // before start
        std::function<void (UpdateRig&)> beforeUpdate;
        const char* warning;
        bool quits;
    };

    const Case cases[] = {
        { "missing special image",
          [] (UpdateRig& t) { t.temp.doc().getChildFile ("Special.bin").deleteFile(); },
          nullptr, "Miss driver!", true },
        { "firmware file gone at UPDATE",
          nullptr,
          [] (UpdateRig& t) { t.pressUpdate(); t.firmwareFile.deleteFile(); },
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
        if (! t.component->jobQueue.holdsSteps() && t.component->updateButton->isEnabled())
            t.pressUpdate();

        ASSERT_TRUE (t.waitFor ([&t] { return t.finishedOrWarned(); }, 60000));
        t.pumpAFewTicks();
        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { k.warning });
        EXPECT_EQ (t.quitRequests, k.quits ? 1 : 0);
        EXPECT_NE (t.component->hintLabel->getText(), completionText);
        EXPECT_FALSE (t.component->workflow.updateFinished);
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
    module->addFault (SimFault::flipBitInWrittenBlock (5));
    module->addFault (SimFault::answerTwice (SimMessageKind::writeBlock, 31));
    pressUpdate();

    ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 60000));
    pumpAFewTicks();
    EXPECT_NE (component->hintLabel->getText(), completionText);
    EXPECT_FALSE (component->workflow.updateFinished);
    EXPECT_FALSE (warnings->seen.empty());
}

TEST_F (EndToEnd, driverFolderProblemsAreReportedWhenTheModuleConnects)
{
    struct Case { const char* name; std::function<void (const juce::File& drivers)> arrange; std::string warning; bool quits; };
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
        if (expected.back() == ' ')
            expected += t.temp.drivers().getFullPathName().toStdString();
        EXPECT_EQ (t.warnings->texts().front(), expected);
        EXPECT_EQ (t.quitRequests, k.quits ? 1 : 0);
        EXPECT_FALSE (t.component->updateButton->isEnabled());
    }
}

TEST_F (EndToEnd, anEraseOnlyImageTooShortForTheSecondPassFailsPlanning)
{
    prepare (eraseOnlyDriver(), sampleFirmware (0x100000));
    runUpdate();

    EXPECT_EQ (warnings->texts(), std::vector<std::string> { "lash driver has error1,please contact with engineer!" });
    EXPECT_EQ (quitRequests, 1);
    EXPECT_NE (component->hintLabel->getText(), completionText);
}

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

TEST_F (EndToEnd, progressStopsAt100ForAnImageThatEndsInsideABlock)
{
    prepare (qxr571Driver(), sampleFirmware (0x70000));
    runUpdate();

    ASSERT_TRUE (warnings->seen.empty()) << warnings->seen.front().text;
    EXPECT_EQ (component->hintLabel->getText(), completionText);
    expectProgressRisingTo100();
    expectFlashHolds (0, image(), 0, firmware.size);
}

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
    oneMiBFlash.sectors = { { 128, 8 } };

    struct Case { const char* name; SampleDriver driver; SampleFirmware firmware; std::uint32_t paddingFrom; bool completes; };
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
        std::fill (bytes.begin() + (long) k.paddingFrom, bytes.end(), 0xff);
        ASSERT_TRUE (t.firmwareFile.replaceWithData (bytes.data(), bytes.size()));

        t.runUpdate();
        t.pumpAFewTicks();

        if (k.completes)
        {
            ASSERT_TRUE (t.warnings->seen.empty()) << t.warnings->seen.front().text;
            EXPECT_EQ (t.component->hintLabel->getText(), completionText);
            t.expectFlashHolds (0, bytes, 0, k.paddingFrom);
            continue;
        }

        EXPECT_EQ (t.warnings->texts(), std::vector<std::string> { "lash driver has error1,please contact with engineer!" });
        EXPECT_EQ (t.quitRequests, 1);
        EXPECT_TRUE (t.writeAddresses().empty());
        const auto transcript = t.module->getTranscript();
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

    EXPECT_FALSE (component->browseButton->isEnabled());
    EXPECT_FALSE (component->modelComboBox->isEnabled());
    ASSERT_TRUE (waitFor ([this] { return ! writeAddresses().empty() || finishedOrWarned(); }));

    // Whatever still reaches the window changes neither the model nor the file being written.
    component->modelComboBox->setSelectedItemIndex (0, juce::sendNotificationSync);
    component->filePathLabel->setText (temp.folder.getChildFile ("QM4200-other.bin").getFullPathName(), juce::dontSendNotification);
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
    component->finishJob();
    ASSERT_TRUE (waitFor ([this] { return component->statusLabel->getText() == "Connecting to Module"; }, 10000));

    auto other = installedFirmwareFor (firmware);
    other.buildCode = "20230707";
    for (const auto& patch : installedFirmwarePatches (other))
        module->writeFlash (patch.address, patch.bytes);
    ports.setModulePresent (*module, true);

    ASSERT_TRUE (waitFor ([this] { return component->devFirmwareLabel->getText() == "Current Version: 20230707."; }, 20000));
    EXPECT_TRUE (waitFor ([this] { return component->filePathLabel->getText().isEmpty(); }, 20000));
    EXPECT_EQ (component->fileFirmwareLabel->getText(), "");
    EXPECT_TRUE (warnings->seen.empty());
}

TEST_F (EndToEnd, aHandOverWhoseProgramCannotStartSaysSoAndEnds)
{
    struct Case { const char* name; bool bootMode; const char* portName; const char* program; };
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
