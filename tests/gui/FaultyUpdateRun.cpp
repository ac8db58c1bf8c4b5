/*
 * Runs one whole firmware update against a simulated module over a link that injects seeded
 * faults, and sorts the result into a verdict. runFaultyUpdate builds a Rig, waits for the version
 * readout, then presses BROWSE and UPDATE itself and waits for the completion text or a warning.
 * Once the program is running, each way out goes through its finish step, which collects evidence
 * before the program is destroyed. The tally adds up many such outcomes by their label, so that
 * false completions and hangs stand out.
 */
#include "FaultyUpdateRun.h"

#include "TestHelpers.h"
#include "UpdateSamples.h"
#include "sim/SampleFiles.h"
#include "session/WarningTable.h"
#include "update/FirmwareNameRule.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace
{
// Finds a warning's code by building the text for codes 0 to 99 and comparing. The folders must be
// the ones the program ran with, since some texts contain a path. If two codes share a text the
// lower one is returned, and -1 means no match.
int codeOfWarning (const juce::String& text, const juce::File& folder)
{
    const auto drivers = folder.getChildFile ("Drivers").getFullPathName();
    for (int code = 0; code < 100; ++code)
        if (const auto entry = findWarning (code, drivers, folder.getFullPathName()))
            if (entry->text == text)
                return code;
    return -1;
}

/** The progress text and the last few messages the module received (<) and sent (>), as hex. */
std::string lastMessages (const SimulatedModule& module, const juce::String& progressText)
{
    std::ostringstream text;
    text << "progress \"" << progressText << "\"; last messages:";
    const auto transcript = module.getTranscript();
    // Sizes are unsigned, so with 4 entries a plain 4 - 6 would wrap round to a huge index;
    // starting at 0 then shows all four.
    const auto from = transcript.size() > 6 ? transcript.size() - 6 : 0;
    for (auto i = from; i < transcript.size(); ++i)
    {
        const auto& entry = transcript[i];
        text << (entry.direction == SimDirection::in ? " <" : " >");
        for (std::size_t b = 0; b < std::min<std::size_t> (entry.bytes.size(), 10); ++b)
            text << " " << juce::String::toHexString ((int) entry.bytes[b]).paddedLeft ('0', 2);
        if (entry.size > 10)
            text << " ... (" << entry.size << " bytes)";
        text << ";";
    }
    return text.str();
}

/** The module, its ports and the program around them; destroyed program first. */
struct Rig
{
    // Members are destroyed in reverse order, so the component goes first and the ports and the
    // temporary folder it works with outlive it.
    TempFolder temp;
    VirtualMidiBackend ports;
    SimulatedModule* module = nullptr;
    int quitRequests = 0;
    juce::File firmwareFile;
    // Generated from the firmware description, not read from the file, and left unchanged when the
    // file is altered later. It is the reference for the flash comparison.
    SampleBytes image;
    std::unique_ptr<WarningCatcher> warnings;
    std::unique_ptr<MainComponent> component;

    bool prepare (const FaultyUpdateSettings& settings)
    {
        SampleFirmware firmware;
        firmware.model = settings.model;
        firmware.size = settings.imageSize;
        auto driver = qxr571Driver();
        // Makes the flash one 64 KiB sector shorter than the image. For an image of 0x100000 bytes
        // that is 16 - 1 = 15 sectors, or 0xF0000 bytes, which ends halfway through the eighth
        // block of 0x20000.
        if (settings.twist == FileTwist::flashEndsInsideABlock)
            driver.sectors = { { 64, (std::uint16_t) (settings.imageSize / 0x10000 - 1) } };

        const auto folder = writeSampleFolder (temp.folder.getFullPathName().toStdString(), driver, { firmware });
        if (! folder.has_value())
            return false;

        firmwareFile = juce::File (juce::String::fromUTF8 (folder->firmwarePaths.front().c_str()));
        image = firmwareImageBytes (firmware);

        SimModuleSettings moduleSettings;
        moduleSettings.transcriptByteLimit = 16;
        moduleSettings.readPacketSize = 1024;
        ports.addInput ("Midi Through Port-0");
        ports.addOutput ("Midi Through Port-0");
        module = &ports.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1", moduleSettings);
        for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (firmware)))
            module->writeFlash (patch.address, patch.bytes);

        // Both sets of rates are equal. They are configured before start() creates the program, so
        // connecting and the readout meet faults too.
        const auto rates = SimLinkFaultRates::evenly (settings.faultRate);
        ports.getLinkFaults().configure (settings.seed, rates, rates);
        return true;
    }

    void start (const FaultyUpdateSettings& settings)
    {
        // The catcher has to exist before the component, which may warn as soon as it runs; stop()
        // takes them down in the opposite order.
        warnings = std::make_unique<WarningCatcher>();
        auto options = testOptions (ports, temp.folder, quitRequests);
        options.session.timing = settings.timing;
        options.chooseFile = [this] { return firmwareFile; };
        component = std::make_unique<MainComponent> (options);
    }

    bool completed() const { return component->hintLabel->getText() == completionText; }
    bool warned() const { return ! warnings->seen.empty(); }

    bool flashHoldsImage() const
    {
        // Waits up to five seconds for the module to finish what it has already received, so that
        // the flash is not read in the middle of a write.
        module->waitUntilIdle (std::chrono::milliseconds (5000));
        return module->readFlash (0, image.size()) == image;
    }

    void stop()
    {
        component.reset();
        warnings.reset();
    }
};
} // namespace

// Gives the text that the tally groups by. A warning with a known code becomes, for example,
// "warning 7 before update"; one with code -1 shows its quoted text instead.
std::string FaultyUpdateOutcome::label() const
{
    switch (verdict)
    {
        case UpdateVerdict::completed:  return flashHoldsImage ? "completed" : "completed over wrong flash";
        case UpdateVerdict::notStarted: return "update not started";
        case UpdateVerdict::hung:       return beforeUpdate ? "hang before update" : "hang";
        case UpdateVerdict::warned:     break;
    }
    return std::string ("warning ") + (code >= 0 ? std::to_string (code) : "\"" + warning + "\"")
         + (beforeUpdate ? " before update" : "");
}

FaultyUpdateOutcome runFaultyUpdate (const FaultyUpdateSettings& settings)
{
    const auto started = std::chrono::steady_clock::now();
    FaultyUpdateOutcome outcome;
    Rig rig;

    // The order matters: warning, flash and messages are read while the program still exists, and
    // rig.stop() then destroys it. The fault counts are taken after that, so faults during
    // shutdown are included.
    const auto finish = [&] (UpdateVerdict verdict)
    {
        outcome.verdict = verdict;
        if (verdict == UpdateVerdict::warned)
        {
            outcome.warning = rig.warnings->seen.front().text.toStdString();
            outcome.code = codeOfWarning (rig.warnings->seen.front().text, rig.temp.folder);
        }
        if (verdict == UpdateVerdict::completed)
            outcome.flashHoldsImage = rig.flashHoldsImage();
        if (verdict == UpdateVerdict::hung || outcome.isFalseCompletion())
            outcome.lastMessages = lastMessages (*rig.module, rig.component->getProgressText());
        rig.stop();
        outcome.faults = rig.ports.getLinkFaults().getCounts();
        outcome.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        return outcome;
    };

    if (! rig.prepare (settings))
    {
        // Returns without finish, which would use the module and the component, and neither is
        // certain to exist yet.
        outcome.verdict = UpdateVerdict::notStarted;
        return outcome;
    }

    rig.start (settings);
    outcome.beforeUpdate = true;

    if (! pumpUntil ([&] { return workflowOf (*rig.component).readoutEnded() || rig.warned(); }, settings.hangLimitMs))
        return finish (UpdateVerdict::hung);
    if (rig.warned())
        return finish (UpdateVerdict::warned);

    rig.component->modelComboBox->setSelectedItemIndex (modelIndexOf (settings.model), juce::dontSendNotification);
    // The handler is called directly and so works even on a disabled button, which is why the
    // enabled state is checked by hand before UPDATE. The link is checked as well, since a fault
    // may have dropped it.
    rig.component->buttonClicked (rig.component->browseButton.get());
    if (rig.warned())
        return finish (UpdateVerdict::warned);
    if (! rig.component->updateButton->isEnabled() || ! jobQueueOf (*rig.component).deviceLink.isConnected())
        return finish (UpdateVerdict::notStarted);

    // The image that was checked stays the one the flash must hold.
    if (settings.twist == FileTwist::changedAfterBrowse)
    {
        auto changed = rig.image;
        // Flips one bit just past the middle, at 0x80001 in a 0x100000-byte image. Completing with
        // this file would leave flash that differs from rig.image.
        changed[changed.size() / 2 + 1] ^= 0x01;
        rig.firmwareFile.replaceWithData (changed.data(), changed.size());
    }

    rig.component->buttonClicked (rig.component->updateButton.get());
    outcome.beforeUpdate = false;

    if (! pumpUntil ([&] { return rig.completed() || rig.warned(); }, settings.hangLimitMs))
        return finish (UpdateVerdict::hung);

    // A warning outweighs the completion text: if both are present, the run counts as warned.
    return finish (rig.completed() && ! rig.warned() ? UpdateVerdict::completed : UpdateVerdict::warned);
}

// Spreads the twists over consecutive seeds: in any five, one changes the file, one shortens the
// flash and three do neither. Seed 6 gives remainder 1, seed 8 gives 3.
FileTwist twistForSeed (std::uint32_t seed)
{
    switch (seed % 5)
    {
        case 1:  return FileTwist::changedAfterBrowse;
        case 3:  return FileTwist::flashEndsInsideABlock;
        default: return FileTwist::none;
    }
}

//==============================================================================
void FaultyUpdateTally::add (const FaultyUpdateOutcome& outcome)
{
    ++updates;
    ++byLabel[outcome.label()];
    faults += outcome.faults.total();
    if (outcome.isFalseCompletion())
        ++falseCompletions;
    // Counts hangs before and during the update together, although they have separate labels.
    if (outcome.verdict == UpdateVerdict::hung)
        ++hangs;
}

std::string FaultyUpdateTally::describe() const
{
    std::ostringstream text;
    text << "updates " << updates << ", faults injected " << faults
         << ", completions over wrong flash " << falseCompletions << ", hangs " << hangs << "\n";
    for (const auto& [label, count] : byLabel)
        text << "  " << label << ": " << count << "\n";
    return text.str();
}
