// --trace FILE: read by the options, named in the help, and a whole update
// of the demo's simulated module recorded in a trace a reader takes; a trace
// file that cannot be written is bad usage, before anything is sent.

#include "cli/CliOptions.h"
#include "device/MidiTrace.h"

#include "ProgramRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
using Command = CliOptions::Command;

const std::string demoProgram = VELMORA_DEMO_PROGRAM;

bool holds (const std::string& text, const std::string& piece)
{
    return text.find (piece) != std::string::npos;
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool hasNote (const midiTrace::File& trace, const std::string& text)
{
    return std::any_of (trace.lines.begin(), trace.lines.end(), [&text] (const midiTrace::Line& l)
                        { return l.kind == midiTrace::Kind::note && holds (l.text, text); });
}

std::size_t countKind (const midiTrace::File& trace, midiTrace::Kind kind)
{
    return (std::size_t) std::count_if (trace.lines.begin(), trace.lines.end(),
                                        [kind] (const midiTrace::Line& l) { return l.kind == kind; });
}
/** A working folder for the demo, prepared by a first run (a list, which
    also leaves a record in the folder's history). */
juce::File preparedDemoFolder (const TempFolder& temp)
{
    const auto work = temp.folder.getChildFile ("work");
    EXPECT_TRUE (work.createDirectory());
    const auto r = runProgram (demoProgram, { "--cli", "--link-rate", "0", "--folder", pathOf (work), "list" });
    EXPECT_EQ (r.status, 0) << described (r);
    return work;
}
} // namespace

TEST (CliOptions, traceTakesAFileForTheCommandsThatSpeakToModules)
{
    TempFolder temp;
    const auto current = temp.folder;
    const auto firmware = current.getChildFile ("QM4200_20240115.bin");
    firmware.replaceWithText ("only its being there counts here");
    const auto file = firmware.getFullPathName();

    struct Case { const char* name; juce::StringArray arguments; juce::File trace; };
    const Case good[] = {
        { "none", { "list" }, {} },
        { "--trace FILE before the command", { "--trace", "t.trace", "list" }, current.getChildFile ("t.trace") },
        { "--trace=FILE after it", { "update", file, "--trace=/tmp/x/t.trace" }, juce::File ("/tmp/x/t.trace") },
        { "with verify --all", { "--json", "verify", "--all", file, "--trace", "sub/t.trace" }, current.getChildFile ("sub/t.trace") },
    };
    for (const auto& c : good)
    {
        SCOPED_TRACE (c.name);
        const auto parse = parseCliOptions (c.arguments, current);
        ASSERT_TRUE (parse.options.has_value()) << parse.error;
        EXPECT_EQ (parse.options->trace, c.trace);
    }

    struct Bad { const char* name; juce::StringArray arguments; const char* error; };
    const Bad bad[] = {
        { "no file", { "list", "--trace" }, "--trace needs a value" },
        { "an empty file", { "list", "--trace=" }, "--trace needs a value" },
        { "history", { "history", "--trace", "t.trace" }, "'history' takes no --trace" },
    };
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        const auto parse = parseCliOptions (c.arguments, current);
        EXPECT_FALSE (parse.options.has_value());
        EXPECT_TRUE (parse.error.contains (c.error)) << parse.error;
    }

    EXPECT_TRUE (commandUsage ("x", Command::update).contains ("update FILE..."));
    EXPECT_TRUE (cliUsage ("x").contains ("--trace FILE    record every MIDI message"));
    for (const auto command : { Command::list, Command::update, Command::verify })
    {
        SCOPED_TRACE (commandName (command));
        EXPECT_TRUE (commandUsage ("x", command).contains ("[--trace FILE]"));
    }
    EXPECT_FALSE (commandUsage ("x", Command::history).contains ("--trace"));
}

TEST (TraceOption, anUpdateOfTheDemoModuleIsRecordedWholeAndAFileThatCannotBeWrittenIsBadUsage)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "runs the demo as a POSIX child process";
   #endif
    TempFolder temp;
    const auto work = temp.folder.getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto traceFile = temp.folder.getChildFile ("support").getChildFile ("update.trace");
    ASSERT_TRUE (traceFile.getParentDirectory().createDirectory());

    // The trace goes where it is asked to; the working folder is another.
    const auto image = work.getChildFile ("Firmware").getChildFile ("QM310_20240115.bin");
    auto r = runProgram (demoProgram, { "--cli", "--link-rate", "0", "--module-model", "QM310", "--folder", pathOf (work),
                                        "--trace", pathOf (traceFile), "update", pathOf (image) });
    ASSERT_EQ (r.status, 0) << described (r);

    std::string error;
    const auto trace = midiTrace::readFile (traceFile, error);
    ASSERT_TRUE (trace.has_value()) << error;
    EXPECT_TRUE (holds (trace->header.program, "velmora-updater-demo --cli")) << trace->header.program;
    EXPECT_GT (countKind (*trace, midiTrace::Kind::out), 64u);
    EXPECT_GT (countKind (*trace, midiTrace::Kind::in), 64u);
    EXPECT_TRUE (hasNote (*trace, "command update"));
    EXPECT_TRUE (hasNote (*trace, "QM310 LP46 MIDI 1: phase writing"));
    EXPECT_TRUE (hasNote (*trace, "module read: model QM310, build 20231101"));
    EXPECT_TRUE (hasNote (*trace, "update with QM310_20240115.bin, build 20240115"));
    EXPECT_TRUE (hasNote (*trace, "ended: updated and verified (exit status 0)"));

    // The file's name, never its folder: a path may name the user.
    EXPECT_FALSE (holds (traceFile.loadFileAsString().toStdString(), pathOf (work)));
    std::cout << "[ trace    ] demo --cli update of " << image.getSize() << " bytes: "
              << traceFile.getSize() << " bytes of trace, " << trace->lines.size() + 1 << " lines" << std::endl;

    // A trace that cannot be made: status 2, the file named, nothing sent.
    const auto flash = work.getChildFile ("SimulatedModule").getChildFile ("flash.bin");
    const auto flashBefore = flash.loadFileAsString();
    const auto folderAsTrace = temp.folder.getChildFile ("support");
    r = runProgram (demoProgram, { "--cli", "--folder", pathOf (work), "--trace", pathOf (folderAsTrace),
                                   "update", pathOf (image) });
    EXPECT_EQ (r.status, 2) << described (r);
    EXPECT_TRUE (holds (r.err, "cannot write the trace file " + pathOf (folderAsTrace))) << described (r);
    EXPECT_FALSE (holds (r.err, "Looking for the module")) << described (r);
    EXPECT_EQ (r.out, "");

    r = runProgram (demoProgram, { "--cli", "--folder", pathOf (work), "--trace", pathOf (temp.folder.getChildFile ("no/such/t.trace")),
                                   "list" });
    EXPECT_EQ (r.status, 2) << described (r);
    EXPECT_TRUE (holds (r.err, "no/such/t.trace")) << described (r);
}

// --trace never lands on what the run reads: the image it is given (also as
// the first of a glob after --trace), the history; each refused with status
// 2 before a module is looked for, the file left as it was.
TEST (TraceOption, aTraceIsNeverWrittenOverTheRunsFilesOrTheHistory)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "runs the demo as a POSIX child process";
   #endif
    TempFolder temp;
    const auto work = preparedDemoFolder (temp);
    const auto image = work.getChildFile ("Firmware").getChildFile ("QM4200_20240115.bin");
    const auto other = work.getChildFile ("Firmware").getChildFile ("QM310_20240115.bin");
    const auto history = work.getChildFile ("history.jsonl");
    ASSERT_TRUE (history.replaceWithText ("{\"schema\":2}\n"));

    struct Case { const char* name; std::vector<std::string> arguments; juce::File kept; const char* why; };
    const Case cases[] = {
        { "the image updated", { "--trace", pathOf (image), "update", pathOf (image) }, image, "which this run reads" },
        { "a glob after --trace", { "update", "--all", "--trace", pathOf (image), pathOf (other) }, image,
          "holds something other than a trace" },
        { "the history", { "--trace", pathOf (history), "list" }, history, "which this run reads" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = c.kept.loadFileAsString();
        std::vector<std::string> arguments { "--cli", "--link-rate", "0", "--folder", pathOf (work) };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto r = runProgram (demoProgram, arguments);
        EXPECT_EQ (r.status, 2) << described (r);
        EXPECT_TRUE (holds (r.err, c.why)) << described (r);
        EXPECT_FALSE (holds (r.err, "Looking for the module")) << described (r);
        EXPECT_EQ (c.kept.loadFileAsString(), before);
    }
}

#if ! JUCE_WINDOWS
// A trace whose reader takes nothing (a FIFO nobody reads, a paused pipe)
// holds neither the update nor Ctrl-C: the run ends as it would untraced, and
// says the trace is not whole, on standard error and in its JSON result.
TEST (TraceOption, aStalledReaderHoldsNeitherTheUpdateNorCtrlC)
{
    TempFolder temp;
    const auto work = preparedDemoFolder (temp);
    const auto image = pathOf (work.getChildFile ("Firmware").getChildFile ("QM4200_20240115.bin"));
    const auto fifo = pathOf (temp.folder.getChildFile ("support.trace"));
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto reader = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK);   // there, and never reading
    ASSERT_GE (reader, 0);

    const auto r = runProgram (demoProgram, { "--cli", "--link-rate", "0", "--folder", pathOf (work), "--json", "--trace", fifo,
                                   "update", image }, 120.0);
    EXPECT_EQ (r.status, 0) << described (r);
    const auto result = juce::JSON::parse (juce::String (r.out).trim().fromLastOccurrenceOf ("\n", false, false));
    EXPECT_EQ (result["event"].toString(), "result") << described (r);
    EXPECT_EQ (result["trace"]["whole"], juce::var (false)) << described (r);
    EXPECT_TRUE (holds (result["trace"]["failure"].toString().toStdString(), "its reader stopped taking it")) << described (r);
    EXPECT_TRUE (holds (r.err, "the trace " + fifo + " is not whole")) << described (r);

    // At the demo's pace, Ctrl-C while the flash is written; the reader took
    // what the last run left, then stalls again.
    char taken[0x10000];
    while (::read (reader, taken, sizeof (taken)) > 0) {}
    RunningProgram update (demoProgram, { "--cli", "--folder", pathOf (work), "--trace", fifo, "update", image });
    ASSERT_TRUE (update.isStarted());
    ASSERT_TRUE (update.waitForErrorText ("writing")) << update.finish (5).err;
    update.sendSignal (SIGINT);
    const auto stopped = update.finish (60);
    EXPECT_EQ (stopped.status, 3) << described (stopped);
    ::close (reader);
}
#endif
