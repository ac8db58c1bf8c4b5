/*
 * Drives whole updates through the real controls and then compares what the simulated module
 * received and holds with the sample files. A test prepares the module and files first, then
 * starts the program, waits for the readout, chooses the file and presses UPDATE; runUpdate does
 * all of this after the preparation. The waiting is done by pumping messages on the test's thread,
 * and warnings are collected from the start so that a failed step ends a wait early. The checks
 * read the module's flash, uploads and transcript afterwards.
 */
#pragma once

// A working folder, a simulated module on virtual ports and the whole
// program around them, for tests that run updates through the main component.

#include "TestHelpers.h"
#include "UpdateSamples.h"

#include "DeviceLinkTestKit.h"
#include "sim/SampleFiles.h"
#include "update/FirmwareNameRule.h"
#include "session/CCustomMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace updaterig
{
/** A working folder, a module on virtual ports, and the program around them. */
struct UpdateRig
{
    TempFolder temp;
    VirtualMidiBackend ports;
    // Set by prepare and not owned here; the checks that read flash or traffic need it.
    SimulatedModule* module = nullptr;
    int quitRequests = 0;
    int quitQuestions = 0;                            // how often closing during an update was asked about
    bool quitAnswer = false;                          // and what the user answers
    std::vector<juce::File> startedPrograms;
    bool programStarts = true;                        // what starting a hand-over program answers
    // Read by prepare, so a test that wants another port name sets it before that call.
    std::string modulePortName = "QM4200 LP46 MIDI 1";
    juce::File chosen;
    // Declared after the folder and ports it uses, so it is destroyed before them.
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

        const auto file = prepareSampleModule (temp.folder, driver, firmware, ports, module, modulePortName, settings);
        ASSERT_TRUE (file.has_value());
        firmwareFile = *file;
    }

    void startProgram()
    {
        started = std::chrono::steady_clock::now();
        // Watching starts before the component exists, so a warning raised during start-up is
        // caught too.
        warnings = std::make_unique<WarningCatcher>();

        auto options = testOptions (ports, temp.folder, quitRequests);
        // Replaces the timing from testOptions. The silence limits follow from the tick lengths:
        // 26 * 100 ms = 2.6 s and 26 * 40 ms = 1.04 s.
        options.session.timing = { 40, 100, 40, 0, 6000 };   // silence is 26 ticks: 2.6 s writing, 1 s reading; 6 s after a wait
        options.chooseFile = [this] { return chosen; };
        options.progressTextChanged = [this] (const juce::String& text) { progressTexts.push_back (text); };
        // The answer is read at each call, so a test can change it while the program runs.
        options.session.platform.startProgram = [this] (const juce::File& f) { startedPrograms.push_back (f); return programStarts; };
        options.confirmQuitDuringUpdate = [this] { ++quitQuestions; return quitAnswer; };
        component = std::make_unique<MainComponent> (options);
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        return pumpUntil (condition, timeoutMs);
    }

    // A warning ends the wait at once but makes the result false, even if the readout has ended as
    // well.
    bool waitForReadout()
    {
        return waitFor ([this] { return workflowOf (*component).readoutEnded() || ! warnings->seen.empty(); })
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

    // True for a failed update too, so callers must still look at the warnings to tell the two
    // endings apart.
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
        // Passes on a warning as well as on completion, which lets tests of failing updates use
        // the same path.
        ASSERT_TRUE (waitFor ([this] { return finishedOrWarned(); }, 240000));
    }

    void report (const char* path)
    {
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        std::cout << "[ path ] " << path << ": image " << firmware.size << " bytes, host sent "
                  << module->getBytesIn() << " bytes, module sent " << module->getBytesOut()
                  << " bytes, " << juce::String (seconds, 1) << " s\n";
    }

    // Compares count flash bytes with the same number taken from position from, so bytes must hold
    // at least from + count. A difference at index 0x10 with flash address 0x40000 is reported as
    // 0x40010.
    void expectFlashHolds (std::uint32_t flashAddress, const SampleBytes& bytes, std::size_t from, std::size_t count)
    {
        const auto flash = module->readFlash (flashAddress, count);
        // The comparison below is bounded by the flash data alone, so a short read would otherwise
        // pass unnoticed.
        ASSERT_EQ (flash.size(), count);
        const auto mismatch = std::mismatch (flash.begin(), flash.end(), bytes.begin() + (long) from);
        EXPECT_TRUE (mismatch.first == flash.end())
            << "first difference at flash byte 0x" << std::hex << flashAddress + (mismatch.first - flash.begin());
    }

    /** An upload carries the file's bytes, padded with 0xFF to whole blocks. */
    static bool isUploadOf (const SampleBytes& upload, const SampleBytes& file)
    {
        // A file of 5000 bytes matches an upload of 8192 whose last 3192 bytes are 0xFF. The size
        // test comes first because std::equal does not check the upload's length. An empty file is
        // refused, or an upload of nothing but 0xFF would match it.
        return ! file.empty() && upload.size() >= file.size() && upload.size() % 4096 == 0
            && std::equal (file.begin(), file.end(), upload.begin())
            && std::all_of (upload.begin() + (long) file.size(), upload.end(), [] (auto b) { return b == 0xff; });
    }

    // A file that is missing or cannot be read gives no bytes and so counts as not uploaded.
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

    // The condition is never met, so this pumps for the full 200 ms and its false result is
    // ignored.
    void pumpAFewTicks() { waitFor ([] { return false; }, 200); }

    void checkQxr514 (bool qm2700)
    {
        auto d = qxr571Driver();
        d.boardId = "QXR514";
        d.chipId = qm2700 ? "QM2700_VM29" : "VM29F256";
        prepare (d, sampleFirmware (0x100000));
        // Each variant loses the special program of the other one, after prepare and before the
        // update, so an update that reached for the wrong file could not find it.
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
        // The order counts as well as the addresses. An image of 0x100000 bytes has eight starts
        // at steps of 0x20000, from 0 to 0xe0000; all are here, with 0xf000 in addition and
        // 0x40000 both first and last. The flash check above shows that the image is what remains.
        EXPECT_EQ (writeAddresses(), (std::vector<std::uint32_t> { 0x40000, 0xf000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000, 0x20000, 0, 0x40000 }));
        EXPECT_TRUE (wasUploaded (qm2700 ? "Special808_1600.bin" : "Special808.bin"));
        EXPECT_TRUE (wasUploaded ("flashpgm.bin") == false); // written to flash, not uploaded
    }

    // Takes the number behind the dots, so "Writing....45%" gives 45. Repeated values are allowed,
    // a step back is not.
    void expectProgressRisingTo100()
    {
        std::vector<int> percents;
        for (const auto& text : progressTexts)
            if (text.startsWith ("Writing...."))
                percents.push_back (text.fromFirstOccurrenceOf ("....", false, false).getIntValue());

        // Must stop here when there are no percentages, since back() needs at least one.
        ASSERT_FALSE (percents.empty());
        EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));
        EXPECT_EQ (percents.back(), 100);
    }
};

} // namespace updaterig
