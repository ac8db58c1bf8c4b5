// replay TRACE [FILE]: an update of the demo's simulated module recorded with
// --trace, then played back by the shipped command line with no module at
// all: the same outcome, nothing added to any history; the same trace with a
// byte changed is named at its line; a summary trace is small and says how
// far it plays. Also the replay's arguments and the run its trace records.

#include "cli/CliOptions.h"
#include "cli/RecordedRun.h"
#include "device/MidiTrace.h"
#include "update/ModelTable.h"

#include "ProgramRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>

namespace
{
const std::string demoProgram = VELMORA_DEMO_PROGRAM;
const std::string cliProgram = VELMORA_CLI_PROGRAM;

bool holds (const std::string& text, const std::string& piece)
{
    return text.find (piece) != std::string::npos;
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** A demo folder, an update of its QM310 recorded in a trace at that level
    (none: the test records it), and the state folder the command line would
    keep a history in (it must stay empty). */
struct RecordedUpdate
{
    explicit RecordedUpdate (const std::string& level = "full")
    {
        work.createDirectory();
        if (level.empty())
            return;
        const auto r = runProgram (demoProgram, { "--cli", "--link-rate", "0", "--module-model", "QM310", "--folder", pathOf (work),
                                                  "--trace", pathOf (trace), "--trace-level", level, "update", pathOf (image) });
        EXPECT_EQ (r.status, 0) << described (r);
        historyBefore = history.loadFileAsString();
    }

    /** The shipped command line's replay, its history kept apart from the user's. */
    ProgramResult replay (const juce::File& traceFile, bool withImage = true) const
    {
        std::vector<std::string> arguments { "XDG_STATE_HOME=" + pathOf (state), cliProgram, "--folder", pathOf (work),
                                             "replay", pathOf (traceFile) };
        if (withImage)
            arguments.push_back (pathOf (image));
        return runProgram ("/usr/bin/env", arguments, 120.0);
    }

    /** Nothing was recorded as an update of this computer. */
    void expectNoHistoryWritten() const
    {
        EXPECT_FALSE (state.exists());
        EXPECT_EQ (history.loadFileAsString(), historyBefore);
    }

    TempFolder temp;
    juce::File work = temp.folder.getChildFile ("work");
    juce::File state = temp.folder.getChildFile ("state");
    juce::File trace = temp.folder.getChildFile ("update.trace");
    juce::File image = work.getChildFile ("Firmware").getChildFile ("QM310_20240115.bin");
    juce::File history = work.getChildFile ("history.jsonl");
    juce::String historyBefore;
};

/** The search probes on a one-second timer; where a busy machine delayed an
    answer past a tick in either run, the probes fall otherwise and the replay
    rightly departs before the module is read. Such a pair is recorded and
    played again (three attempts at most). */
bool searchFellOtherwise (const ProgramResult& r, int attempt)
{
    const auto early = r.status == 5 && ! holds (r.err, "Module found");
    if (early && attempt < 3)
        std::cout << "[ again    ] the search's probes fell otherwise:\n" << r.out << std::endl;
    return early && attempt < 3;
}

/** The trace's first long "out" line past its middle, with one byte of its payload changed; answers its line number. */
std::size_t changeADataBlock (const juce::File& from, const juce::File& to)
{
    std::ifstream in (pathOf (from));
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    std::size_t changed = 0;
    for (auto i = lines.size() / 2; i < lines.size() && changed == 0; ++i)
        if (holds (lines[i], " out \"") && lines[i].size() > 4000)
        {
            auto& digit = lines[i][lines[i].size() - 20];
            digit = digit == '0' ? '1' : '0';
            changed = i + 1;
        }

    std::ofstream out (pathOf (to));
    for (const auto& line : lines)
        out << line << "\n";
    return changed;
}
} // namespace

TEST (ReplayCommand, aRecordedUpdateReplaysToTheSameOutcomeAndAChangedByteIsNamedAtItsLine)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "runs the demo and the command line as POSIX child processes";
   #endif
    for (int attempt = 1;; ++attempt)
    {
        const RecordedUpdate recorded;
        std::string error;
        const auto trace = midiTrace::readFile (recorded.trace, error);
        ASSERT_TRUE (trace.has_value()) << error;
        // The demo's header names the version; the module's port, where it sits.
        EXPECT_TRUE (holds (trace->header.program, "velmora-updater-demo --cli 4.")) << trace->header.program;
        EXPECT_TRUE (std::any_of (trace->lines.begin(), trace->lines.end(), [] (const midiTrace::Line& l)
                                  { return l.kind == midiTrace::Kind::port && l.input && l.port == "QM310 LP46 MIDI 1"
                                           && isKnown (l.identity); }));

        auto r = recorded.replay (recorded.trace);
        if (searchFellOtherwise (r, attempt))
            continue;
        EXPECT_EQ (r.status, 0) << described (r);
        EXPECT_TRUE (holds (r.out, "updated and verified: QM310_20240115.bin")) << described (r);
        EXPECT_TRUE (holds (r.out, "Replay: matched the trace to its end")) << described (r);
        EXPECT_TRUE (holds (r.out, "the run ended as recorded: updated and verified (exit status 0)")) << described (r);
        EXPECT_TRUE (holds (r.out, "identity:      hw:1 usb sim-1")) << described (r);
        recorded.expectNoHistoryWritten();

        // One byte of a Data block changed: that line, what it held and what was sent.
        const auto altered = recorded.temp.folder.getChildFile ("altered.trace");
        const auto line = changeADataBlock (recorded.trace, altered);
        ASSERT_GT (line, 0u);
        r = recorded.replay (altered);
        if (searchFellOtherwise (r, attempt))
            continue;
        EXPECT_EQ (r.status, 5) << described (r);
        EXPECT_TRUE (holds (r.out, "Replay: the program departed from the trace at line " + std::to_string (line) + " ("))
            << "line " << line << "\n" << described (r);
        EXPECT_TRUE (holds (r.out, "  the trace has:    out \"QM310 LP46 MIDI 1\" 4689 (byte ")) << described (r);
        EXPECT_TRUE (holds (r.out, "  the program sent: out \"QM310 LP46 MIDI 1\" 4689 (byte ")) << described (r);
        EXPECT_FALSE (holds (r.out, "updated and verified")) << described (r);
        recorded.expectNoHistoryWritten();

        // Without the file the recorded update was given: said, nothing run.
        r = recorded.replay (recorded.trace, false);
        EXPECT_EQ (r.status, 2) << described (r);
        EXPECT_TRUE (holds (r.err, "was given QM310_20240115.bin, which the trace does not hold")) << described (r);
        EXPECT_FALSE (holds (r.err, "Looking for the module")) << described (r);
        return;
    }
}

TEST (ReplayCommand, aSummaryTraceIsSmallAndSaysWhereItStopsPlaying)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "runs the demo and the command line as POSIX child processes";
   #endif
    for (int attempt = 1;; ++attempt)
    {
        const RecordedUpdate full;
        const RecordedUpdate summary ("summary");
        std::cout << "[ trace    ] a 1 MiB update: full " << full.trace.getSize() << " bytes, summary "
                  << summary.trace.getSize() << " bytes" << std::endl;
        EXPECT_LT (summary.trace.getSize() * 3, full.trace.getSize());

        const auto r = summary.replay (summary.trace);
        if (searchFellOtherwise (r, attempt))
            continue;
        EXPECT_EQ (r.status, 6) << described (r);
        EXPECT_TRUE (holds (r.err, "a summary trace")) << described (r);
        EXPECT_TRUE (holds (r.out, "Replay: the trace is a summary (--trace-level summary): it matched by sizes and digests up to line "))
            << described (r);
        EXPECT_TRUE (holds (r.out, "  in-sum \"QM310 LP46 MIDI 1\" ")) << described (r);
        EXPECT_TRUE (holds (r.out, "A summary trace cannot be played further")) << described (r);
        summary.expectNoHistoryWritten();
        return;
    }
}

// An update stopped by SIGINT while writing: its trace ends there, and a
// replay that sent everything it holds matched it, saying how the run stopped.
TEST (ReplayCommand, aTraceOfAnInterruptedUpdateMatchesUpToWhereItStopped)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "runs the demo and the command line as POSIX child processes";
   #else
    for (int attempt = 1;; ++attempt)
    {
        RecordedUpdate recorded ("");
        {
            RunningProgram demo (demoProgram, { "--cli", "--module-model", "QM310", "--folder", pathOf (recorded.work),
                                                "--trace", pathOf (recorded.trace), "update", pathOf (recorded.image) });
            ASSERT_TRUE (demo.isStarted());
            ASSERT_TRUE (demo.waitForErrorText (" writing ")) << demo.errorsSoFar();
            demo.sendSignal (SIGINT);
            const auto r = demo.finish (60.0);
            ASSERT_EQ (r.status, 3) << described (r);
        }
        recorded.historyBefore = recorded.history.loadFileAsString();

        const auto r = recorded.replay (recorded.trace);
        if (searchFellOtherwise (r, attempt))
            continue;
        EXPECT_EQ (r.status, 0) << described (r);
        EXPECT_TRUE (holds (r.out, "Replay: matched the trace to its end (")) << described (r);
        EXPECT_TRUE (holds (r.out, "the recorded run stopped there: interrupted, may be half-written (exit status 3)")) << described (r);
        recorded.expectNoHistoryWritten();
        return;
    }
   #endif
}

TEST (ReplayCommand, takesATraceAndAFileAndNothingThatWouldRecordOrChooseOtherwise)
{
    TempFolder temp;
    const auto trace = temp.folder.getChildFile ("u.trace");
    const auto image = temp.folder.getChildFile ("QM4200_20240115.bin");
    trace.replaceWithText ("velmora-trace 2 2024-05-01T12:00:00.000+0200 x\n");
    image.replaceWithText ("x");

    const auto good = parseCliOptions ({ "replay", "u.trace", "QM4200_20240115.bin" }, temp.folder);
    ASSERT_TRUE (good.options.has_value()) << good.error;
    EXPECT_EQ (good.options->command, CliOptions::Command::replay);
    EXPECT_EQ (good.options->replayTrace, trace);
    EXPECT_EQ (good.options->firmware, image);
    EXPECT_TRUE (parseCliOptions ({ "replay", "u.trace" }, temp.folder).options.has_value());

    struct Case { const char* name; juce::StringArray arguments; const char* error; };
    const Case bad[] = {
        { "no trace", { "replay" }, "'replay' takes a trace file" },
        { "a missing trace", { "replay", "none.trace" }, "the trace 'none.trace' does not exist" },
        { "a missing file", { "replay", "u.trace", "none.bin" }, "the firmware file 'none.bin' does not exist" },
        { "two files", { "replay", "u.trace", "QM4200_20240115.bin", "QM4200_20240115.bin" }, "a trace and at most one firmware file" },
        { "--trace", { "--trace", "t.trace", "replay", "u.trace" }, "'replay' records no trace" },
        { "--port", { "--port", "MIDI", "replay", "u.trace" }, "the --port the trace recorded" },
        { "--json", { "--json", "replay", "u.trace" }, "'replay' has no JSON lines" },
        { "a level without a trace", { "--trace-level", "summary", "list" }, "--trace-level goes with --trace" },
        { "an unknown level", { "--trace", "t.trace", "--trace-level", "tiny", "list" }, "--trace-level takes full or summary, not 'tiny'" },
    };
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        const auto parse = parseCliOptions (c.arguments, temp.folder);
        EXPECT_FALSE (parse.options.has_value());
        EXPECT_TRUE (parse.error.contains (c.error)) << parse.error;
    }

    const auto summary = parseCliOptions ({ "--trace", "t.trace", "--trace-level", "summary", "list" }, temp.folder);
    ASSERT_TRUE (summary.options.has_value()) << summary.error;
    EXPECT_TRUE (summary.options->traceSummary);
}

// The command note carries what a replay needs, values with blanks and quotes
// whole; notes of older traces (an unquoted --port, the file's name only in
// the update's own note) are read as far as they go.
TEST (ReplayCommand, theRecordedRunIsReadBackFromTheTracesNotes)
{
    CliOptions options;
    options.command = CliOptions::Command::verify;
    options.port = "MIDI 1 \"#2\" \\ x";
    options.modelIndex = 0;
    options.firmware = juce::File::getCurrentWorkingDirectory().getChildFile ("Some Folder/QM 4200 \"new\".bin");

    const auto note = commandNote (options);
    EXPECT_FALSE (holds (note, "Some Folder")) << note;

    const auto traceOf = [] (std::vector<std::string> notes)
    {
        midiTrace::File trace;
        for (auto& text : notes)
        {
            midiTrace::Line line;
            line.text = text;
            // As a reader gets it back from the file.
            trace.lines.push_back (*midiTrace::parseLine (midiTrace::formatLine (line)).line);
        }
        return trace;
    };

    auto run = readRecordedRun (traceOf ({ note, "M: warning 42 (1, 2): no answer", "M: ended: no answer (exit status 1)" }));
    EXPECT_EQ (run.command, CliOptions::Command::verify);
    EXPECT_FALSE (run.all);
    EXPECT_EQ (run.port, options.port);
    EXPECT_EQ (run.model, juce::String (firmwareModels[0]));
    EXPECT_EQ (run.fileName, "QM 4200 \"new\".bin");
    ASSERT_TRUE (run.exitStatus.has_value());
    EXPECT_EQ (*run.exitStatus, 1);
    EXPECT_EQ (run.ending, "no answer");

    run = readRecordedRun (traceOf ({ "command update --port MIDI 1 #2", "M: update with QM310_20240115.bin, build 20240115, 9 bytes" }));
    EXPECT_EQ (run.command, CliOptions::Command::update);
    EXPECT_EQ (run.port, "MIDI 1 #2");
    EXPECT_EQ (run.fileName, "QM310_20240115.bin");
    EXPECT_FALSE (run.exitStatus.has_value());   // cut short

    run = readRecordedRun (traceOf ({ "command update --all", "phase writing" }));
    EXPECT_TRUE (run.all);
    EXPECT_EQ (readRecordedRun (traceOf ({ "phase searching" })).command, CliOptions::Command::none);
}
