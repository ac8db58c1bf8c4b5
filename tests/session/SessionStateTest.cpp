// The facts a session reports, whatever face shows them: the phases an
// update or a verification goes through, how it ends, whether the flash was
// touched, and the job's progress as one steady fraction with its bytes.

#include "SessionRig.h"

using namespace sessiontest;

namespace
{
using Phases = std::vector<std::string>;

/** The phases from UPDATE (or the verification) on. */
Phases phasesOfTheTask (const SessionRecorder& r)
{
    // SessionRecorder::phases() has already folded neighbouring repeats, so this list holds one
    // entry per stay. Without a "findingDriver" entry, the find yields end() and the result is
    // empty, which the callers' comparisons then reject.
    auto all = r.phases();
    const auto from = std::find (all.begin(), all.end(), "findingDriver");
    return Phases (from, all.end());
}

/** The task's progress: its fraction never goes back within a phase, stays
    within 0 and 1, and its bytes never pass their total. */
void expectSteadyProgress (const SessionRecorder& r)
{
    // The comparison starts from zero again with each stay in a phase: writing at 0.40 followed by
    // verifying at 0.10 passes, while 0.40 followed by 0.30 within one stay fails.
    SessionPhase phase = SessionPhase::starting;
    double last = 0.0;
    for (const auto& s : r.states)
    {
        // The comma joins both assignments into one statement, so the reset of last also depends
        // on the condition.
        if (s.phase != phase)
            phase = s.phase, last = 0.0;
        EXPECT_GE (s.progress.fraction, last) << phaseName (s.phase);
        EXPECT_LE (s.progress.fraction, 1.0);
        EXPECT_LE (s.progress.bytesDone, s.progress.bytesTotal);
        last = s.progress.fraction;
    }
}
} // namespace

TEST (SessionState, anUpdateGoesFromTheSearchToItsOutcome)
{
    struct Case { const char* name; SampleDriver driver; SampleFirmware firmware; Phases phases; };
    const Case cases[] = {
        { "write and verify", qxr571Driver(), sampleFirmware (0x100000),
          { "findingDriver", "writing", "verifying", "finished" } },
        { "an erase of its own first", eraseOnlyDriver(), sampleFirmware (0x2000000),
          { "findingDriver", "erasing", "writing", "verifying", "finished" } },
    };

    // Each row gets a rig of its own, so no recorded states, flash contents or history carry over
    // from the row before.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        t.prepare (k.driver, k.firmware);
        t.startUpdate();
        ASSERT_TRUE (t.waitForEnd()) << t.recorder.summary();

        const auto& r = t.recorder;
        const auto before = r.phases();
        // The range below takes begin() + 3, which is only valid when at least three phases were
        // recorded.
        ASSERT_GE (before.size(), 3u);
        EXPECT_EQ (Phases (before.begin(), before.begin() + 3), (Phases { "searching", "readingModule", "ready" }));

        // Writes and read-backs alternate block by block: only where each phase first begins counts.
        auto task = phasesOfTheTask (r);
        // For example, findingDriver, writing, verifying, writing, verifying, finished shrinks to
        // findingDriver, writing, verifying, finished. "finished" is kept every time it occurs, so
        // a job that finished twice would still fail the comparison.
        Phases firsts;
        for (const auto& p : task)
            if (std::find (firsts.begin(), firsts.end(), p) == firsts.end() || p == "finished")
                firsts.push_back (p);
        // Neither row above repeats a phase, so this pass leaves them as they are; it would let a
        // row spell out the alternation in full.
        Phases expectedFirsts;
        for (const auto& p : k.phases)
            if (std::find (expectedFirsts.begin(), expectedFirsts.end(), p) == expectedFirsts.end())
                expectedFirsts.push_back (p);
        EXPECT_EQ (firsts, expectedFirsts);
        // The driver going up again for a later job is part of the work under way.
        EXPECT_EQ (std::count (task.begin(), task.end(), "findingDriver"), 1);

        const auto& s = t.session->getState();
        EXPECT_EQ (s.task, SessionState::Task::update);
        EXPECT_EQ (s.outcome, SessionOutcome::updated);
        EXPECT_TRUE (s.flashTouched);
        EXPECT_EQ (s.warningCode, 0);
        // The module's facts still hold the build read before the update, the one the history
        // record gives as firmwareBefore.
        EXPECT_EQ (s.module.build, "20231101");
        EXPECT_EQ (s.module.model, "QM4200");
        EXPECT_TRUE (s.module.inputPort.contains ("LP46")) << s.module.inputPort;
        EXPECT_EQ (s.file.verdict, FileVerdict::usable);
        EXPECT_EQ (s.file.model, juce::String (k.firmware.model));
        EXPECT_EQ (s.file.size, (juce::int64) t.image().size());
        EXPECT_EQ (s.file.sha256.toStdString(), sha256OfFile (t.firmwareFile).value_or ("no digest"));
        EXPECT_FALSE (s.file.build.isEmpty());
        EXPECT_EQ (s.progress.fraction, 1.0);
        // Without this, an update that never counted its bytes would pass the next check as 0 ==
        // 0.
        EXPECT_GT (s.progress.bytesTotal, 0);
        EXPECT_EQ (s.progress.bytesDone, s.progress.bytesTotal);
        expectSteadyProgress (r);
    }
}

TEST (SessionState, aWarningAStopAndAVerificationEachEndAsThemselves)
{
    struct Case
    {
        const char* name;
        // Left empty in the verification row. Calling an empty std::function throws, so only the
        // update branch may call it.
        std::function<void (SessionRig&)> act;   // once the update (or the verification) is under way
        bool verify;
        SessionOutcome outcome;
        SessionPhase phase;
        bool flashTouched;
        int warningCode;
    };
    // A warning and a stop both leave the phase at ended with the flash touched; the outcome and
    // the code (42 against 0) tell them apart. A verification that finds differences has still run
    // to its end, hence finished.
    const Case cases[] = {
        { "the module falls silent while written",
          [] (SessionRig& t) { t.module->addFault (SimFault::silenceFromFirst (SimMessageKind::writeBlock)); },
          false, SessionOutcome::warning, SessionPhase::ended, true, 42 },
        { "stopped while written", [] (SessionRig& t) { t.session->stop(); },
          false, SessionOutcome::interrupted, SessionPhase::ended, true, 0 },
        { "a verification of a module holding older firmware", {},
          true, SessionOutcome::differs, SessionPhase::finished, false, 0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        // The firmware is prepared as a file but not installed in the module, which is why the
        // verification row finds a difference.
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        t.start();
        ASSERT_TRUE (t.waitForReadout()) << t.recorder.summary();
        ASSERT_EQ (t.chooseFirmware(), FirmwareChoiceOutcome::accepted);

        if (k.verify)
        {
            t.session->startVerify();
            ASSERT_TRUE (t.waitFor ([&t] { return t.session->getState().phase == SessionPhase::finished; }))
                << t.recorder.summary();
        }
        else
        {
            t.pressUpdate();
            // The fault or the stop has to come after the flash was first touched, since both
            // update rows expect flashTouched to be true.
            ASSERT_TRUE (t.waitFor ([&t] { return t.session->getState().flashTouched; })) << t.recorder.summary();
            k.act (t);
            // This waits on the outcome because waitForEnd() looks only for a completion or a
            // warning, and the stop is expected to end as neither.
            ASSERT_TRUE (t.waitFor ([&t] { return t.session->getState().outcome != SessionOutcome::none; }))
                << t.recorder.summary();
        }
        // Keeps the message loop running a little longer, so that a late report changing the
        // outcome or phase would show in the checks below.
        pumpFor (200);

        const auto& s = t.session->getState();
        EXPECT_EQ (s.outcome, k.outcome) << outcomeName (s.outcome);
        EXPECT_EQ (s.phase, k.phase) << phaseName (s.phase);
        EXPECT_EQ (s.flashTouched, k.flashTouched);
        EXPECT_EQ (s.warningCode, k.warningCode);
        EXPECT_EQ (s.task, k.verify ? SessionState::Task::verify : SessionState::Task::update);
        if (k.outcome == SessionOutcome::differs)
        {
            // Zero is a valid answer here: the very first byte may be the one that differs.
            EXPECT_GE (s.firstDifference, 0);
        }
        expectSteadyProgress (t.recorder);

        // Every face's stop is recorded alike; a verification as one.
        if (k.verify)
        {
            // The size is asserted before front() is used, which is undefined on an empty vector.
            const auto records = t.history();
            ASSERT_EQ (records.size(), 1u);
            EXPECT_EQ (records.front().kind, HistoryKind::verify);
            EXPECT_EQ (records.front().outcome, HistoryOutcome::differs);
            // Comparing against a filled optional also fails when the record holds no position at
            // all.
            EXPECT_EQ (records.front().firstDifference, std::optional<juce::int64> (s.firstDifference));
            EXPECT_FALSE (records.front().flashTouched);
        }
        if (k.outcome == SessionOutcome::interrupted)
        {
            const auto records = t.history();
            ASSERT_EQ (records.size(), 1u);
            EXPECT_EQ (records.front().outcome, HistoryOutcome::interrupted);
            EXPECT_TRUE (records.front().flashTouched);
        }
    }
}
