// A trace of a whole update (TracingMidiBackend around the simulated module's
// ports), then that trace played back (ReplayMidiBackend) to the product's
// own link and session: the same outcome through the same phases. A replay
// of another update stops answering at the first message that differs.

#include "SessionRig.h"

#include "device/MidiTrace.h"
#include "device/TracingMidiBackend.h"
#include "device/ReplayMidiBackend.h"

#include <iostream>

namespace
{
using namespace sessiontest;

/** The small image of the session tests: 256 KiB, the update takes a second or so. */
SampleFirmware smallImage (const std::string& build = "20240115")
{
    auto firmware = sampleFirmware (0x40000, "QM310");
    firmware.buildCode = build;
    return firmware;
}

/** Starts the rig's session on these ports; answers whether it found and read the module. */
bool readModuleOn (SessionRig& t, MidiPortBackend& ports)
{
    auto options = t.options();
    options.ports = &ports;
    t.session = std::make_unique<UpdateSession> (std::move (options));
    t.session->setListener (&t.recorder);
    t.session->start();
    return t.waitForReadout();
}

/** Chooses the rig's file for the module its session has read and presses
    UPDATE; answers once the update completed or a warning came. */
void updateReadModule (SessionRig& t)
{
    ASSERT_EQ (t.chooseFirmware(), FirmwareChoiceOutcome::accepted) << t.session->getLines().hint;
    ASSERT_TRUE (t.session->getLines().updateEnabled) << t.session->getLines().hint;
    t.pressUpdate();
    ASSERT_TRUE (t.waitForEnd()) << t.recorder.summary();
}

/** Reads the module on these ports and updates it. */
void runUpdateOn (SessionRig& t, MidiPortBackend& ports)
{
    ASSERT_TRUE (readModuleOn (t, ports)) << t.recorder.summary();
    updateReadModule (t);
}

/** The session goes before the ports it ran on. */
void endSession (SessionRig& t)
{
    if (t.session != nullptr)
        t.session->setListener (nullptr);
    t.session.reset();
}

/** The search probes the ports on a one-second timer: where a busy machine
    delays an answer past a tick, the link sends a probe the recorded run did
    not, and the replay rightly stops there, before the module is read. Such
    a pair is worth recording and playing again (at most three attempts);
    answers whether to. */
bool searchFellOtherwise (SessionRig& replayed, const ReplayMidiBackend& replay, bool read, int attempt)
{
    if (read || ! replay.hasMismatch() || attempt >= 3)
        return false;
    std::cout << "[ again    ] the search's probes fell otherwise: " << replay.getMismatch() << std::endl;
    endSession (replayed);
    return true;
}

std::size_t countKind (const midiTrace::File& trace, midiTrace::Kind kind)
{
    return (std::size_t) std::count_if (trace.lines.begin(), trace.lines.end(),
                                        [kind] (const midiTrace::Line& l) { return l.kind == kind; });
}

/** A trace of the rig's whole update, into file; answers the phases it went through. */
std::vector<std::string> recordUpdate (SessionRig& t, const juce::File& file)
{
    std::string error;
    auto trace = MidiTrace::create (file, "velmora-session-tests 1", error);
    EXPECT_NE (trace, nullptr) << error;
    if (trace == nullptr)
        return {};

    TracingMidiBackend tracing (t.ports, *trace);
    runUpdateOn (t, tracing);
    endSession (t);
    EXPECT_FALSE (trace->hasFailed());
    return t.recorder.phases();
}
} // namespace

TEST (TraceReplay, aReplayOfAWholeUpdateComesToTheSameOutcomeThroughTheSamePhases)
{
    // A pair whose search fell otherwise is recorded again; once past the
    // search, a replay must be exact.
    for (int attempt = 1;; ++attempt)
    {
        TempFolder scratch;
        const auto traceFile = scratch.folder.getChildFile ("update.trace");

        // Recorded against the simulated module.
        SessionRig recording;
        recording.prepare (qxr571Driver(), smallImage());
        const auto recordedPhases = recordUpdate (recording, traceFile);
        ASSERT_EQ (recording.recorder.completions, 1) << recording.recorder.summary();
        ASSERT_TRUE (recording.recorder.warnings.empty()) << recording.recorder.summary();
        EXPECT_EQ (recording.firstFlashDifference(), -1);

        std::string error;
        const auto trace = midiTrace::readFile (traceFile, error);
        ASSERT_TRUE (trace.has_value()) << error;
        EXPECT_EQ (trace->header.format, midiTrace::formatVersion);
        EXPECT_EQ (trace->header.program, "velmora-session-tests 1");
        EXPECT_GT (countKind (*trace, midiTrace::Kind::out), 64u);   // at least a Data block for each 4 KiB
        EXPECT_GT (countKind (*trace, midiTrace::Kind::in), 64u);
        EXPECT_GE (countKind (*trace, midiTrace::Kind::inputs), 1u);
        EXPECT_GE (countKind (*trace, midiTrace::Kind::openOut), 1u);
        for (const auto& line : trace->lines)
        {
            if (line.kind == midiTrace::Kind::in || line.kind == midiTrace::Kind::out)
            {
                ASSERT_TRUE (line.port == "QM4200 LP46 MIDI 1" || line.port == "Midi Through Port-0") << line.port;
            }
        }
        std::cout << "[ trace    ] one update of a 256 KiB image: " << traceFile.getSize() << " bytes, "
                  << trace->lines.size() + 1 << " lines" << std::endl;

        // Played back through another session of the same files, with no module at all.
        auto replay = ReplayMidiBackend::fromFile (traceFile, error);
        ASSERT_NE (replay, nullptr) << error;
        EXPECT_EQ (replay->getInputNames(), (std::vector<std::string> { "Midi Through Port-0", "QM4200 LP46 MIDI 1" }));

        SessionRig replayed;
        replayed.prepare (qxr571Driver(), smallImage());
        const bool read = readModuleOn (replayed, *replay);
        if (searchFellOtherwise (replayed, *replay, read, attempt))
            continue;
        ASSERT_TRUE (read) << replay->getMismatch() << "\n" << replayed.recorder.summary();
        updateReadModule (replayed);

        const auto& r = replayed.recorder;
        EXPECT_FALSE (replay->hasMismatch()) << replay->getMismatch();
        EXPECT_EQ (r.completions, 1) << r.summary();
        EXPECT_TRUE (r.warnings.empty()) << r.summary();
        EXPECT_EQ (replayed.session->getState().outcome, SessionOutcome::updated);
        EXPECT_EQ (r.phases(), recordedPhases);
        EXPECT_EQ (r.readoutLines.devFirmware, recording.recorder.readoutLines.devFirmware);
        EXPECT_EQ (replay->getMatchedCount(), replay->getRecordedCount());
        replayed.expectOneRecordOfTheFile (0);
        endSession (replayed);

        // The replay's own module was never spoken to.
        EXPECT_TRUE (replayed.module->getTranscript().empty());
        return;
    }
}

TEST (TraceReplay, aReplayOfAnotherUpdateStopsAnsweringAtTheFirstMessageThatDiffers)
{
    // A pair whose search fell otherwise is recorded again: the difference
    // looked for is the image's, past the search.
    for (int attempt = 1;; ++attempt)
    {
        TempFolder scratch;
        const auto traceFile = scratch.folder.getChildFile ("update.trace");

        SessionRig recording;
        recording.prepare (qxr571Driver(), smallImage ("20240115"));
        recordUpdate (recording, traceFile);
        ASSERT_EQ (recording.recorder.completions, 1) << recording.recorder.summary();

        std::string error;
        auto replay = ReplayMidiBackend::fromFile (traceFile, error);
        ASSERT_NE (replay, nullptr) << error;

        // Another build of the image: the same module, read the same, then other Data blocks.
        SessionRig replayed;
        replayed.prepare (qxr571Driver(), smallImage ("20240301"));
        const bool read = readModuleOn (replayed, *replay);
        if (searchFellOtherwise (replayed, *replay, read, attempt))
            continue;
        ASSERT_TRUE (read) << replay->getMismatch() << "\n" << replayed.recorder.summary();
        updateReadModule (replayed);

        EXPECT_TRUE (replay->hasMismatch());
        const auto mismatch = replay->getMismatch();
        EXPECT_NE (mismatch.find ("of the trace has out \"QM4200 LP46 MIDI 1\""), std::string::npos) << mismatch;
        EXPECT_NE (mismatch.find ("; the link sent out \"QM4200 LP46 MIDI 1\""), std::string::npos) << mismatch;
        EXPECT_LT (replay->getMatchedCount(), replay->getRecordedCount());
        EXPECT_EQ (replayed.recorder.completions, 0);
        ASSERT_FALSE (replayed.recorder.warnings.empty()) << replayed.recorder.summary();
        EXPECT_EQ (replayed.recorder.warnings.front().code, 42) << replayed.recorder.summary();
        endSession (replayed);
        return;
    }
}

TEST (TraceReplay, aTraceThatIsNotWholeIsRefusedWithWhy)
{
    TempFolder scratch;
    const auto file = scratch.folder.getChildFile ("bad.trace");
    file.replaceWithText ("velmora-trace 1 2024-05-01T12:00:00.000+0200 x\n0.001 out \"A\" 4 F07E\n");

    std::string error;
    EXPECT_EQ (ReplayMidiBackend::fromFile (file, error), nullptr);
    EXPECT_NE (error.find ("line 2"), std::string::npos) << error;
}
