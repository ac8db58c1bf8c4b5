#pragma once

// An update session without a window: a working folder laid out with the
// sample files, a simulated module on virtual ports, the session on those
// ports with a fast clock, and a listener that writes down every report in
// order. The message loop is the test's own, pumped with TestSupport.h.

#include "TestSupport.h"
#include "UpdateSamples.h"

#include "session/CCustomMessage.h"
#include "session/UpdateSession.h"
#include "sim/SampleFiles.h"
#include "sim/VirtualMidiBackend.h"
#include "update/FileDigest.h"
#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest
{
inline bool showsModuleFound (const SessionLines& lines)
{
    return lines.status == "Module Connected" || lines.status == "QXR connected!";
}

inline const char* phaseName (SessionProgress::Phase phase)
{
    switch (phase)
    {
        case SessionProgress::Phase::none:      return "none";
        case SessionProgress::Phase::erasing:   return "erasing";
        case SessionProgress::Phase::writing:   return "writing";
        case SessionProgress::Phase::verifying: return "verifying";
    }
    return "?";
}

//==============================================================================
/** Writes down what the session reports, in order, as readable strings:
    "lines: ...", "progress: writing 42%", "warning 42 Device has no response! (ends)",
    "readout", "completed", "handOver <program>", "quit"; and what the test did,
    as "> BROWSE", "> UPDATE". The lines and the progress are reported whole
    after every event: only a report that differs from the one before is kept.
*/
struct SessionRecorder : public UpdateSessionListener
{
    std::vector<std::string> events;
    std::vector<SessionLines> lines;            // each change, in order
    std::vector<SessionProgress> progress;      // each change, in order
    std::vector<SessionWarning> warnings;
    std::vector<SessionState> states;           // each change of the facts, in order
    SessionLines readoutLines;                  // as the last readout reported them
    int readouts = 0, completions = 0, quits = 0;

    static std::string describe (const SessionLines& l)
    {
        const auto onOff = [] (bool b) { return b ? "on" : "off"; };
        return ("lines: status=" + l.status + " | device=" + l.devFirmware + " " + l.devSoundVersionValue
                + " " + l.devSoundRomValue + " | file=" + l.filePath + " " + l.fileFirmware + " | hint=" + l.hint
                + " | browse=" + onOff (l.browseEnabled) + " model=" + onOff (l.modelEnabled)
                + " update=" + onOff (l.updateEnabled)).toStdString();
    }

    static std::string describe (const SessionProgress& p)
    {
        return "progress: " + std::string (phaseName (p.phase)) + " " + std::to_string ((int) (p.fraction * 100.0)) + "%"
             + (p.visible ? "" : " hidden");
    }

    void note (const std::string& what) { events.push_back ("> " + what); }

    void linesChanged (const SessionLines& l) override
    {
        if (! lines.empty() && lines.back() == l)
            return;
        lines.push_back (l);
        events.push_back (describe (l));
    }

    void progressChanged (const SessionProgress& p) override
    {
        if (! progress.empty() && progress.back() == p)
            return;
        progress.push_back (p);
        const auto text = describe (p);
        if (lastProgressText != text)
            events.push_back (text);
        lastProgressText = text;
    }

    void stateChanged (const SessionState& s) override { states.push_back (s); }

    /** The phases the facts went through, each once per stay. */
    std::vector<std::string> phases() const
    {
        std::vector<std::string> names;
        for (const auto& s : states)
            if (names.empty() || names.back() != phaseName (s.phase))
                names.push_back (phaseName (s.phase));
        return names;
    }

    void warningRaised (const SessionWarning& w) override
    {
        warnings.push_back (w);
        events.push_back ("warning " + std::to_string (w.code) + " " + w.text.toStdString() + (w.endsProgram ? " (ends)" : ""));
    }

    void readoutFinished (const SessionLines& l) override
    {
        ++readouts;
        readoutLines = l;
        events.push_back ("readout");
    }
    void updateCompleted() override { ++completions; events.push_back ("completed"); }
    void handOverRequested (const juce::String& program) override { events.push_back ("handOver " + program.toStdString()); }
    void quitRequested() override { ++quits; events.push_back ("quit"); }

    /** The index of the first event from `from` on that satisfies the test, or -1. */
    template <typename Test>
    int findIf (Test&& test, int from = 0) const
    {
        for (auto i = (size_t) std::max (0, from); i < events.size(); ++i)
            if (test (events[i]))
                return (int) i;
        return -1;
    }

    int find (const std::string& exact, int from = 0) const
    {
        return findIf ([&exact] (const std::string& e) { return e == exact; }, from);
    }

    int findStarting (const std::string& prefix, int from = 0) const
    {
        return findIf ([&prefix] (const std::string& e) { return e.rfind (prefix, 0) == 0; }, from);
    }

    /** The events one a line, for a failure message; a run of progress
        reports shows as its first and last, with their number. */
    std::string summary() const
    {
        std::string text;
        for (size_t i = 0; i < events.size(); ++i)
        {
            text += "\n  [" + std::to_string (i) + "] " + events[i];
            if (events[i].rfind ("progress: ", 0) != 0)
                continue;

            auto last = i;
            while (last + 1 < events.size() && events[last + 1].rfind ("progress: ", 0) == 0)
                ++last;
            if (last > i + 1)
                text += "\n  ... " + std::to_string (last - i - 1) + " more";
            if (last > i)
                text += "\n  [" + std::to_string (last) + "] " + events[last];
            i = last;
        }
        return text;
    }

private:
    std::string lastProgressText;
};

//==============================================================================
/** A working folder with Drivers/, QxrDoc/ and Firmware/, a simulated module
    with older firmware installed on virtual ports, and a session on them. */
struct SessionRig
{
    TempFolder temp;
    VirtualMidiBackend ports;
    SimulatedModule* module = nullptr;
    SampleDriver driver;
    SampleFirmware firmware;
    juce::File firmwareFile;
    juce::File historyFile;                 // under the test's own folder, never the user's
    SessionRecorder recorder;
    int platformQuits = 0;                  // the platform's quit requests and immediate quits
    std::vector<juce::File> startedPrograms;
    std::unique_ptr<UpdateSession> session;  // last: it goes before the ports and the folder

    SessionRig() : historyFile (temp.folder.getChildFile ("state").getChildFile ("history.jsonl")) {}

    ~SessionRig()
    {
        if (session != nullptr)
            session->setListener (nullptr);
        session.reset();
    }

    void prepare (const SampleDriver& newDriver, const SampleFirmware& newFirmware, SimModuleSettings settings = {})
    {
        driver = newDriver;
        firmware = newFirmware;

        const auto file = prepareSampleModule (temp.folder, driver, firmware, ports, module, "QM4200 LP46 MIDI 1", settings);
        ASSERT_TRUE (file.has_value());
        firmwareFile = *file;
    }

    /** Puts the version block of this firmware into the module's flash. */
    void install (const SampleFirmware& installed)
    {
        for (const auto& patch : installedFirmwarePatches (installed))
            module->writeFlash (patch.address, patch.bytes);
    }

    UpdateSessionOptions options()
    {
        UpdateSessionOptions o;
        o.workingFolder = temp.folder;
        o.ports = &ports;
        o.timing = { 40, 100, 40, 0, 6000 };   // silence is 26 ticks: 2.6 s writing, 1 s reading
        o.platform.requestQuit = [this] { ++platformQuits; };
        o.platform.quitNow = [this] { ++platformQuits; };
        o.platform.startProgram = [this] (const juce::File& f) { startedPrograms.push_back (f); return true; };
        o.historyFile = historyFile;
        o.programName = "velmora-session-tests";
        return o;
    }

    void start()
    {
        session = std::make_unique<UpdateSession> (options());
        session->setListener (&recorder);
        session->start();
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        return pumpUntil (condition, timeoutMs);
    }

    bool waitForReadout()
    {
        return waitFor ([this] { return recorder.readouts > 0 || ! recorder.warnings.empty(); })
            && recorder.warnings.empty();
    }

    /** The model of the firmware, then BROWSE on its file. */
    std::optional<FirmwareChoiceOutcome> chooseFirmware()
    {
        session->chooseModel (modelIndexOf (firmware.model));
        recorder.note ("BROWSE");
        return session->chooseFile (firmwareFile);
    }

    void pressUpdate()
    {
        recorder.note ("UPDATE");
        session->pressUpdate();
    }

    bool finishedOrWarned() const { return recorder.completions > 0 || ! recorder.warnings.empty(); }

    bool waitForEnd() { return waitFor ([this] { return finishedOrWarned(); }, 240000); }

    /** Started, read, the firmware chosen and accepted, and UPDATE pressed. */
    void startUpdate()
    {
        start();
        ASSERT_TRUE (waitForReadout()) << recorder.summary();
        ASSERT_EQ (chooseFirmware(), FirmwareChoiceOutcome::accepted) << session->getLines().hint;
        ASSERT_TRUE (session->getLines().updateEnabled) << session->getLines().hint;
        pressUpdate();
        ASSERT_TRUE (session->isUpdateRunning());
    }

    bool writing() const
    {
        return ! recorder.progress.empty() && recorder.progress.back().visible
            && recorder.progress.back().phase != SessionProgress::Phase::erasing
            && recorder.progress.back().fraction > 0.0;
    }

    SampleBytes image() const { return firmwareImageBytes (firmware); }

    /** Where the module's flash first differs from the image, or -1 when it holds all of it. */
    long long firstFlashDifference() const
    {
        const auto bytes = image();
        const auto flash = module->readFlash (0, bytes.size());
        if (flash.size() != bytes.size())
            return 0;
        const auto mismatch = std::mismatch (flash.begin(), flash.end(), bytes.begin());
        return mismatch.first == flash.end() ? -1 : (long long) (mismatch.first - flash.begin());
    }

    std::vector<HistoryRecord> history() const { return readHistory (historyFile); }

    /** The record of an update of the rig's file that ended with this warning
        code (0: completed), written as a begin line and an end line of one id;
        every warning of the tests comes while the flash is being written. */
    void expectOneRecordOfTheFile (int warningCode) const
    {
        const auto records = history();
        ASSERT_EQ (records.size(), 1u);
        const auto& r = records.front();
        EXPECT_EQ (r.kind, HistoryKind::update);
        EXPECT_EQ (r.outcome, warningCode == 0 ? HistoryOutcome::updated : HistoryOutcome::warning);
        EXPECT_EQ (r.warningCode, warningCode);
        EXPECT_TRUE (r.flashTouched);
        EXPECT_EQ (r.program, "velmora-session-tests");
        EXPECT_TRUE (r.programVersion.isNotEmpty());
        EXPECT_EQ (r.model, juce::String (firmware.model));
        EXPECT_TRUE (r.inputPort.contains ("LP46")) << r.inputPort;
        EXPECT_TRUE (r.outputPort.contains ("LP46")) << r.outputPort;
        EXPECT_EQ (r.firmwareBefore.build, "20231101");
        // Values, without the labels the window shows them with.
        EXPECT_TRUE (r.soundBefore.version.startsWithChar ('V') && ! r.soundBefore.version.contains ("Ver")) << r.soundBefore.version;
        EXPECT_FALSE (r.soundBefore.rom.contains ("Sound ROM")) << r.soundBefore.rom;
        // After a warning mid-write nobody knows what the module holds.
        EXPECT_EQ (r.firmwareAfter.build, warningCode == 0 ? juce::String (firmware.buildCode) : juce::String());
        EXPECT_EQ (r.fileName, firmwareFile.getFileName());
        EXPECT_EQ (r.fileSize, (juce::int64) image().size());
        EXPECT_EQ (r.fileSha256.toStdString(), sha256OfFile (firmwareFile).value_or ("no digest"));

        juce::StringArray lines;
        lines.addLines (historyFile.loadFileAsString().trim());
        ASSERT_EQ (lines.size(), 2) << historyFile.loadFileAsString();
        const auto begin = juce::JSON::parse (lines[0]);
        EXPECT_EQ (begin["outcome"].toString(), "begun");
        EXPECT_EQ (begin["id"].toString(), r.id);
        EXPECT_EQ (begin["firmwareAfter"]["build"].toString(), "");
    }
};

} // namespace sessiontest
