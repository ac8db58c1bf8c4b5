// The command-line updater as a script runs it: velmora-updater-demo --cli
// against the simulated module, which keeps its flash in the working folder
// (SimulatedModule/flash.bin) from one run to the next, and the program
// velmora-updater-cli itself where no module is needed. Standard output and
// standard error are read apart. Each test works in a fresh folder; updates
// are recorded in its history.jsonl.

#include "ProgramRun.h"
#include "StrictJson.h"
#include "TestSupport.h"
#include "update/UpdateHistory.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
const std::string demoProgram = VELMORA_DEMO_PROGRAM;
const std::string cliProgram = VELMORA_CLI_PROGRAM;

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool holds (const std::string& text, const std::string& piece)
{
    return text.find (piece) != std::string::npos;
}

bool holdsControlCharacter (const std::string& text)
{
    return std::any_of (text.begin(), text.end(), [] (char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; });
}


std::string lastLineOf (const std::string& text)
{
    const auto lines = linesOf (text);
    return lines.empty() ? std::string() : lines.back();
}

/** Every line of --json output as an object; a line that is not one, or is
    not strict JSON, fails the test. */
std::vector<juce::var> jsonObjectsOf (const std::string& out)
{
    std::vector<juce::var> objects;
    for (const auto& line : linesOf (out))
    {
        EXPECT_EQ (strictJsonError (line), "") << line;
        juce::var parsed;
        const auto ok = juce::JSON::parse (juce::String (line), parsed).wasOk();
        EXPECT_TRUE (ok && parsed.isObject()) << "not a JSON object: '" << line << "'";
        objects.push_back (parsed);
    }
    return objects;
}

/** The first object whose "event" is the name; void when there is none. */
juce::var eventOf (const std::vector<juce::var>& objects, const char* name)
{
    for (const auto& o : objects)
        if (o.getProperty ("event", {}).toString() == name)
            return o;
    return {};
}

/** The percentages of the piped progress lines ("12:03:04 writing NN% (...)"), in order. */
std::vector<int> percentagesOf (const std::string& errors)
{
    std::vector<int> percentages;
    for (const auto& line : linesOf (errors))
    {
        const juce::String text (line);
        const auto words = juce::StringArray::fromTokens (text, " ", {});
        const auto timed = words.size() > 3 && words[0].length() == 8 && words[0].containsOnly ("0123456789:");
        if (timed && words[1].containsOnly ("abcdefghijklmnopqrstuvwxyz") && words[2].endsWithChar ('%')
            && words[3].startsWithChar ('(') && text.endsWithChar (')'))
            percentages.push_back (words[2].getIntValue());
    }
    return percentages;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** The tests run the programs of this build as child processes, with their
    two outputs on POSIX pipes; the paths are the build machine's. */
class ProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
       #if JUCE_WINDOWS
        GTEST_SKIP() << "runs the programs as POSIX child processes, by their paths on the build machine";
       #endif
    }

    TempFolder temp;
};

class DemoCli : public ProgramTest
{
protected:
    /** A run whose modules answer as fast as they can: most checks are of
        what a run says and leaves, not of how it paces itself. */
    ProgramResult run (const std::vector<std::string>& arguments) const
    {
        auto fast = arguments;
        if (std::find (fast.begin(), fast.end(), "--link-rate") == fast.end())
            fast.insert (fast.begin(), { "--link-rate", "0" });
        return runProgram (demoProgram, withFolder (fast));
    }

    /** A run at the demo's own pace, some ten seconds an update. */
    ProgramResult runPaced (const std::vector<std::string>& arguments) const
    {
        return runProgram (demoProgram, withFolder (arguments));
    }

    std::vector<std::string> withFolder (const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all { "--cli", "--folder", pathOf (temp.folder) };
        all.insert (all.end(), arguments.begin(), arguments.end());
        return all;
    }

    juce::File sample (const char* name) const { return temp.folder.getChildFile ("Firmware").getChildFile (name); }
    juce::File flash() const { return temp.folder.getChildFile ("SimulatedModule").getChildFile ("flash.bin"); }
    juce::File history() const { return temp.folder.getChildFile ("history.jsonl"); }

    /** The outcome's word of the last update recorded; empty when none is. */
    std::string lastOutcome() const
    {
        auto records = readHistory (history());
        records.erase (std::remove_if (records.begin(), records.end(),
                                       [] (const HistoryRecord& r) { return r.kind != HistoryKind::update; }),
                       records.end());
        return records.empty() ? std::string() : historyOutcomeName (records.back().outcome).toStdString();
    }

    /** The image with one byte inverted, under its own name in another folder. */
    juce::File changedCopy (const juce::File& image, int offset) const
    {
        auto bytes = bytesOf (image);
        if ((size_t) offset < bytes.getSize())
            static_cast<std::uint8_t*> (bytes.getData())[offset] ^= 0xff;
        const auto copy = temp.folder.getChildFile ("changed").getChildFile (image.getFileName());
        copy.getParentDirectory().createDirectory();
        copy.replaceWithData (bytes.getData(), bytes.getSize());
        return copy;
    }
};

using UpdaterCli = ProgramTest;

//==============================================================================
TEST_F (DemoCli, listShowsTheModulesPortAndVersions)
{
    const auto text = run ({ "list" });
    EXPECT_EQ (text.status, 0) << described (text);
    EXPECT_TRUE (holds (text.out, "module on QM4200 LP46 MIDI 1 / QM4200 LP46 MIDI 1\n")) << described (text);
    EXPECT_TRUE (holds (text.out, "  firmware:      build 20231101\n")) << described (text);
    EXPECT_FALSE (holds (text.err, "module on")) << "results belong on standard output\n" << described (text);

    const auto json = run ({ "--json", "list" });
    EXPECT_EQ (json.status, 0) << described (json);
    const auto module = eventOf (jsonObjectsOf (json.out), "module");
    ASSERT_TRUE (module.isObject()) << described (json);
    EXPECT_EQ (module["port"].toString(), "QM4200 LP46 MIDI 1");
    EXPECT_EQ (module["build"].toString(), "20231101");
    EXPECT_EQ (module["bootMode"], juce::var (false));

    // --port narrows the search to the ports whose names hold the text.
    struct Case { const char* port; bool found; };
    for (const auto& c : { Case { "LP46", true }, Case { "QM4200 LP46 MIDI 1", true }, Case { "QM9999", false } })
    {
        SCOPED_TRACE (c.port);
        const auto r = run ({ "--port", c.port, "--wait", "1", "list" });
        EXPECT_EQ (r.status, c.found ? 0 : 1) << described (r);
        EXPECT_EQ (holds (r.out, "module on QM4200 LP46 MIDI 1"), c.found) << described (r);
        if (! c.found)
        {
            // A module is there: the --port is the question, not the cable.
            EXPECT_TRUE (holds (r.err, "No module found within 1 s.\n--port QM9999 matches none of the 1 module seen: "
                                       "QM4200 LP46 MIDI 1 (hw:1 usb sim-1 serial SIM0001)")) << described (r);
        }
    }

    const auto none = run ({ "--json", "--port", "QM9999", "--wait", "1", "list" });
    EXPECT_EQ (none.status, 1) << described (none);
    const auto result = eventOf (jsonObjectsOf (none.out), "result");
    EXPECT_EQ (result["modules"], juce::var (0)) << described (none);
    EXPECT_EQ (result["exitStatus"], juce::var (1)) << described (none);
    EXPECT_FALSE (eventOf (jsonObjectsOf (none.out), "module").isObject()) << described (none);
}

// One whole update, then what can be asked about it afterwards.
TEST_F (DemoCli, anUpdateIsWrittenThenVerifiedAndRecorded)
{
    const auto image = sample ("QM4200_20240115.bin");

    const auto update = run ({ "update", pathOf (image), "--model", "QM4200" });
    ASSERT_EQ (update.status, 0) << described (update);
    EXPECT_TRUE (holds (update.out, "module on QM4200 LP46 MIDI 1")) << described (update);
    EXPECT_TRUE (holds (update.out, "build 20231101")) << described (update);
    EXPECT_EQ (lastLineOf (update.out), "updated and verified: QM4200_20240115.bin") << described (update);
    // It says what it does in its own words, not the window's status line.
    EXPECT_TRUE (holds (update.err, "Looking for the module")) << described (update);
    EXPECT_FALSE (holds (update.err, "QXR") || holds (update.err, "Module Connected")) << described (update);

    // Standard output holds results only; the progress is on standard error,
    // in plain lines when it is no terminal, rising over the whole job, the
    // erase, the writes and the read-backs alike, to its end.
    EXPECT_FALSE (holds (update.out, "%")) << described (update);
    const auto done = percentagesOf (update.err);
    ASSERT_FALSE (done.empty()) << described (update);
    EXPECT_TRUE (std::is_sorted (done.begin(), done.end())) << described (update);
    EXPECT_EQ (done.back(), 100) << described (update);
    // A line per ten per cent and per phase, each with the figures; then how much moved, how fast.
    EXPECT_GE (done.size(), 10u) << described (update);
    EXPECT_TRUE (holds (update.err, "/1.1 MiB, ")) << described (update);
    EXPECT_TRUE (holds (update.err, "KiB/s), verified")) << described (update);

    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "the simulated module's flash does not hold the image";

    const auto verify = run ({ "verify", pathOf (image), "--model", "QM4200" });
    EXPECT_EQ (verify.status, 0) << described (verify);
    EXPECT_TRUE (holds (verify.out, "build 20240115")) << described (verify);
    EXPECT_EQ (lastLineOf (verify.out), "holds this image: QM4200_20240115.bin") << described (verify);

    // The first byte that differs: inside a block, and the last byte of the
    // image and of its block.
    struct Changed { int offset; const char* address; bool json; };
    for (const auto& c : { Changed { 300001, "0x000493e1", false }, Changed { 0xfffff, "0x000fffff", true } })
    {
        SCOPED_TRACE (c.address);
        const auto copy = changedCopy (image, c.offset);
        const auto r = c.json ? run ({ "--json", "verify", pathOf (copy), "--model", "QM4200" })
                              : run ({ "verify", pathOf (copy), "--model", "QM4200" });
        EXPECT_EQ (r.status, 1) << described (r);
        if (c.json)
        {
            const auto result = eventOf (jsonObjectsOf (r.out), "moduleResult");
            EXPECT_EQ (result["outcome"].toString(), "differs") << described (r);
            EXPECT_EQ ((int) result["firstDifference"], c.offset) << described (r);
        }
        else
        {
            EXPECT_EQ (lastLineOf (r.out), "differs from this image, first at " + std::string (c.address)) << described (r);
        }
    }
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "a verification changed the flash";

    // The history, in the working folder, holds the update, its begin and
    // end lines read as one record.
    EXPECT_TRUE (history().existsAsFile());
    const auto table = run ({ "history" });
    EXPECT_EQ (table.status, 0) << described (table);
    const auto rows = linesOf (table.out);
    const auto row = std::find_if (rows.begin(), rows.end(), [] (const std::string& l) { return holds (l, " update "); });
    ASSERT_NE (row, rows.end()) << described (table);
    EXPECT_TRUE (holds (*row, "QM4200_20240115.bin")) << *row;
    EXPECT_TRUE (holds (*row, "updated and verified")) << *row;
    EXPECT_TRUE (holds (*row, "QM4200 LP46 MIDI 1")) << *row;
    EXPECT_TRUE (holds (*row, "20231101 -> 20240115")) << *row;

    const auto json = run ({ "--json", "history" });
    EXPECT_EQ (json.status, 0) << described (json);
    const auto records = jsonObjectsOf (json.out);
    const auto recorded = std::find_if (records.begin(), records.end(), [] (const juce::var& r) { return r["kind"] == "update"; });
    ASSERT_NE (recorded, records.end()) << described (json);
    EXPECT_EQ (std::count_if (records.begin(), records.end(), [] (const juce::var& r) { return r["kind"] == "update"; }), 1)
        << described (json);
    const auto& u = *recorded;
    EXPECT_EQ (u["schema"], juce::var (2));
    EXPECT_EQ (u["outcome"].toString(), "updated");
    EXPECT_EQ (u["finished"], juce::var (true));
    EXPECT_EQ (u["flashTouched"], juce::var (true));
    EXPECT_EQ (u["firmwareBefore"]["build"].toString(), "20231101");
    EXPECT_EQ (u["firmwareAfter"]["build"].toString(), "20240115");
    EXPECT_EQ (u["program"].toString(), "velmora-updater-demo --cli");
    EXPECT_EQ (u["inputPort"].toString(), "QM4200 LP46 MIDI 1");
    EXPECT_EQ (u["fileName"].toString(), "QM4200_20240115.bin");
    EXPECT_EQ (u["fileSha256"].toString(), juce::SHA256 (bytesOf (image)).toHexString());

    // Each verification is recorded too, with its verdict: one that matched, two that differed where they did.
    std::vector<std::string> verdicts;
    std::vector<juce::int64> differences;
    for (const auto& r : records)
    {
        if (r["kind"] != juce::var ("verify"))
            continue;
        verdicts.push_back (r["outcome"].toString().toStdString());
        EXPECT_EQ (r["flashTouched"], juce::var (false));
        if (r["outcome"] == juce::var ("differs"))
            differences.push_back ((juce::int64) r["firstDifference"]);
    }
    EXPECT_EQ (verdicts, (std::vector<std::string> { "matches", "differs", "differs" })) << described (json);
    EXPECT_EQ (differences, (std::vector<juce::int64> { 300001, 0xfffff })) << described (json);
}

TEST_F (DemoCli, aListOfSeveralModulesShowsThemInPortOrderUnderTheirOwnNames)
{
    const auto r = run ({ "--modules", "3", "list" });
    ASSERT_EQ (r.status, 0) << described (r);

    // Whatever order the readouts end in, the modules come in the order of their ports.
    const auto first = r.out.find ("module on QM4200 LP46 MIDI 1 / ");
    const auto second = r.out.find ("module on QM4200 LP46 MIDI 1 #2 / QM4200 LP46 MIDI 1 #2");
    const auto third = r.out.find ("module on QM4200 LP46 MIDI 1 #3 / QM4200 LP46 MIDI 1 #3");
    ASSERT_NE (first, std::string::npos) << described (r);
    EXPECT_TRUE (second != std::string::npos && third != std::string::npos && first < second && second < third) << described (r);

    // A list's summary has no columns of an update's.
    const auto lines = linesOf (r.out);
    const auto heading = std::find_if (lines.begin(), lines.end(), [] (const std::string& l) { return holds (l, "MODULE"); });
    ASSERT_NE (heading, lines.end()) << described (r);
    EXPECT_TRUE (holds (*heading, "FIRMWARE") && holds (*heading, "SOUND")) << *heading;
    EXPECT_FALSE (holds (*heading, "AFTER") || holds (*heading, "OUTCOME")) << *heading;
    EXPECT_EQ (lines.end() - heading, 4) << described (r);
}

// Modules of one name are told apart by where they sit: list shows each
// one's card and USB path, the JSON lines carry them, and --port takes either
// to pick one module (its card, exactly; its USB path, exactly).
TEST_F (DemoCli, listShowsWhereEachModuleSitsAndPortPicksOneByItsCardOrUsbPath)
{
    const auto r = run ({ "--modules", "2", "list" });
    ASSERT_EQ (r.status, 0) << described (r);
    EXPECT_TRUE (holds (r.out, "module on QM4200 LP46 MIDI 1 / QM4200 LP46 MIDI 1\n  identity:      hw:1 usb sim-1 serial SIM0001\n"))
        << described (r);
    EXPECT_TRUE (holds (r.out, "module on QM4200 LP46 MIDI 1 #2 / QM4200 LP46 MIDI 1 #2\n  identity:      hw:2 usb sim-2 serial SIM0002\n"))
        << described (r);
    const auto lines = linesOf (r.out);
    const auto heading = std::find_if (lines.begin(), lines.end(), [] (const std::string& l) { return holds (l, "MODULE"); });
    ASSERT_TRUE (heading != lines.end() && lines.end() - heading == 3) << described (r);
    EXPECT_TRUE (holds (*heading, "IDENTITY")) << *heading;
    EXPECT_TRUE (holds (heading[1], "hw:1 usb sim-1") && holds (heading[2], "hw:2 usb sim-2")) << described (r);

    const struct { const char* port; const char* module; const char* card; } cases[] {
        { "hw:2", "QM4200 LP46 MIDI 1 #2", "hw:2" },
        { "hw:1", "QM4200 LP46 MIDI 1", "hw:1" },
        { "sim-2", "QM4200 LP46 MIDI 1 #2", "hw:2" },
        { "#2", "QM4200 LP46 MIDI 1 #2", "hw:2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.port);
        const auto json = run ({ "--modules", "2", "--json", "--port", c.port, "list" });
        ASSERT_EQ (json.status, 0) << described (json);
        const auto objects = jsonObjectsOf (json.out);
        const auto module = eventOf (objects, "module");
        ASSERT_TRUE (module.isObject()) << described (json);
        EXPECT_EQ (module["port"].toString(), c.module);
        EXPECT_EQ (module["card"].toString(), c.card);
        EXPECT_EQ (eventOf (objects, "moduleResult")["card"].toString(), c.card) << described (json);
        EXPECT_EQ (eventOf (objects, "result")["modules"], juce::var (1)) << described (json);
    }

    // A card or path that is no module's finds none, as a name would.
    for (const auto* port : { "hw:3", "sim-" })
    {
        SCOPED_TRACE (port);
        const auto none = run ({ "--modules", "2", "--port", port, "--wait", "1", "list" });
        EXPECT_EQ (none.status, 1) << described (none);
        EXPECT_TRUE (holds (none.err, "No module found within 1 s.")) << described (none);
    }
}

TEST_F (DemoCli, aFileOfAnotherModelIsRefusedWithWarning46)
{
    const auto listed = run ({ "list" });
    ASSERT_EQ (listed.status, 0) << described (listed);
    const auto flashBefore = bytesOf (flash());
    const auto otherModel = pathOf (sample ("QM310_20240115.bin"));
    const std::string text = "The file you selected is incorrect!";

    for (const auto* command : { "update", "verify" })
    {
        for (const auto json : { false, true })
        {
            SCOPED_TRACE (std::string (command) + (json ? " --json" : ""));
            const auto r = json ? run ({ "--json", command, otherModel, "--model", "QM4200" })
                                : run ({ command, otherModel, "--model", "QM4200" });
            EXPECT_EQ (r.status, 1) << described (r);
            EXPECT_TRUE (holds (r.err, "warning 46: " + text + "\n")) << described (r);
            // ... and the line after it says why, and what to give instead.
            EXPECT_TRUE (holds (r.err, "it names a QM310 file); the module is a QM4200. Give the module's own file.")) << described (r);
            if (json)
            {
                const auto objects = jsonObjectsOf (r.out);
                const auto warning = eventOf (objects, "warning");
                EXPECT_EQ (warning["code"], juce::var (46)) << described (r);
                EXPECT_EQ (warning["text"].toString().toStdString(), text) << described (r);
                EXPECT_EQ (eventOf (objects, "moduleResult")["outcome"].toString(), "warning") << described (r);
                EXPECT_EQ (eventOf (objects, "result")["exitStatus"], juce::var (1)) << described (r);
            }
            else
            {
                EXPECT_FALSE (holds (r.out, "updated") || holds (r.out, "holds") || holds (r.out, "differs")) << described (r);
            }
        }
    }

    EXPECT_TRUE (bytesOf (flash()) == flashBefore) << "a refused file changed the flash";
    EXPECT_FALSE (history().exists()) << history().loadFileAsString();
}

// Every command line here would update the module but for its one mistake.
TEST_F (DemoCli, badUsageEndsWithStatus2AndLeavesTheModuleAlone)
{
    const auto first = run ({ "history" });   // the folder gets its samples and the module its flash
    ASSERT_EQ (first.status, 0) << described (first);
    const auto flashBefore = bytesOf (flash());
    ASSERT_GT (flashBefore.getSize(), 0u);

    const auto image = pathOf (sample ("QM4200_20240115.bin"));
    const auto missing = pathOf (sample ("QM4200_20991231.bin"));

    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };

    const Case cases[] {
        { { "update", image, "--model", "QM4200", "--force" }, "unknown option '--force' (see --help)" },
        { { "upgrade", image, "--model", "QM4200" }, "unknown command 'upgrade' (see --help)" },
        { { "update", image, "--model" }, "--model needs a value (see --help)" },
        { { "update", image, "--model", "QM9999" }, "unknown model 'QM9999'" },
        { { "update", missing, "--model", "QM4200" }, "the firmware file '" + missing + "' does not exist" },
        { { "--wait", "soon", "update", image, "--model", "QM4200" }, "--wait takes a number of seconds" },
        { { "history", "--since", "2024-02-30" }, "--since takes a date as YYYY-MM-DD (such as 2024-05-01), today, yesterday or a number of days, not '2024-02-30'" },
        { { "history", "--last", "0" }, "--last takes a number of records from 1 to 1000000, not '0'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto r = run (c.arguments);
        EXPECT_EQ (r.status, 2) << described (r);
        EXPECT_TRUE (r.out.empty()) << described (r);
        EXPECT_TRUE (holds (r.err, "velmora-updater-demo --cli: " + c.message)) << described (r);
        EXPECT_FALSE (holds (r.err, "Connecting")) << described (r);
        EXPECT_TRUE (bytesOf (flash()) == flashBefore) << "the flash changed";
    }

    // Nothing spoke to the module: its versions were never read.
    EXPECT_FALSE (temp.folder.getChildFile ("QxrDoc").getChildFile ("Versiontemp.rom").exists());
    EXPECT_FALSE (history().exists());
}

// The demo's bench: several modules under one port name, one told to fail.
// The others are updated, the failing one ends with its warning and keeps
// its half-written flash, and the exit status says not every module was.
TEST_F (DemoCli, severalModulesAreUpdatedAtOnceAndTheFailingOneEndsOnItsOwn)
{
    const auto bad = run ({ "--modules", "2", "--failing-module", "3", "list" });
    EXPECT_EQ (bad.status, 2) << described (bad);
    EXPECT_TRUE (holds (bad.err, "--failing-module 3")) << described (bad);

    const auto image = sample ("QM4200_20240115.bin");

    // Without --all or --port, two modules are the window's warning 4, and the next line says what to give.
    const auto one = run ({ "--modules", "2", "update", pathOf (image) });
    EXPECT_EQ (one.status, 1) << described (one);
    EXPECT_TRUE (holds (one.err, "warning 4: There are more than one Flash connected!\nSeveral modules answer on the MIDI ports: "
                                 "give --port NAME")) << described (one);

    const auto r = run ({ "--modules", "2", "--failing-module", "2", "update", "--all", pathOf (image) });
    EXPECT_EQ (r.status, 1) << described (r);
    EXPECT_TRUE (holds (r.err, "[QM4200 LP46 MIDI 1 #2] warning 42: Device has no response!")) << described (r);
    EXPECT_TRUE (holds (r.err, "May be half-written, and may not start: QM4200 LP46 MIDI 1 #2.")) << described (r);
    EXPECT_TRUE (holds (r.out, "QM4200 LP46 MIDI 1     QM4200  20231101  20240115  updated and verified")) << described (r);
    EXPECT_TRUE (holds (r.out, "QM4200 LP46 MIDI 1 #2  QM4200  20231101  ?         warning 42, may be half-written"))
        << described (r);

    const auto written = bytesOf (image);
    const auto second = temp.folder.getChildFile ("SimulatedModule").getChildFile ("flash-2.bin");
    EXPECT_TRUE (bytesOf (flash()).matches (written.getData(), written.getSize()));
    EXPECT_FALSE (bytesOf (second).matches (written.getData(), written.getSize()));

    // Again: the module that holds the build already is left alone, the other one written; --reinstall writes both.
    const auto again = run ({ "--modules", "2", "update", "--all", pathOf (image) });
    EXPECT_EQ (again.status, 0) << described (again);
    EXPECT_TRUE (holds (again.err, "[QM4200 LP46 MIDI 1] Left alone: the module already holds 20240115")) << described (again);
    EXPECT_TRUE (holds (again.out, "QM4200 LP46 MIDI 1     QM4200  20240115  20240115  already holds 20240115")) << described (again);
    EXPECT_TRUE (holds (again.out, "QM4200 LP46 MIDI 1 #2  QM4200  20231101  20240115  updated and verified")) << described (again);
    EXPECT_TRUE (bytesOf (second).matches (written.getData(), written.getSize()));

    const auto reinstalled = run ({ "--modules", "2", "update", "--all", "--reinstall", pathOf (image) });
    EXPECT_EQ (reinstalled.status, 0) << described (reinstalled);
    EXPECT_EQ (std::count (reinstalled.out.begin(), reinstalled.out.end(), '\n'), 3) << described (reinstalled);
    EXPECT_TRUE (holds (reinstalled.out, "QM4200 LP46 MIDI 1     QM4200  20240115  20240115  updated and verified")) << described (reinstalled);
}

#if ! JUCE_WINDOWS
// Ctrl-C or SIGTERM while the flash is being written: the run ends at once
// with status 3 and says what state the module is in; a verification then
// finds the flash unlike the image, and the update run again completes. On a
// QM2350, which then refuses the same image again: it is not newer.
TEST_F (DemoCli, anUpdateInterruptedWhileWritingEndsWithStatus3AndCanBeRunAgain)
{
    const auto image = sample ("QM2350_20240115.bin");

    // SIGHUP: the terminal closed, the remote shell dropped.
    struct Case { int signal; const char* name; bool json; };
    for (const auto& c : { Case { SIGINT, "SIGINT", false }, Case { SIGTERM, "SIGTERM", true }, Case { SIGHUP, "SIGHUP", false } })
    {
        SCOPED_TRACE (c.name);
        std::vector<std::string> arguments { "update", pathOf (image), "--model", "QM2350" };
        if (c.json)
            arguments.insert (arguments.begin(), "--json");

        RunningProgram update (demoProgram, withFolder (arguments));
        ASSERT_TRUE (update.isStarted());
        ASSERT_TRUE (update.waitForErrorText (" writing ")) << update.errorsSoFar();
        update.sendSignal (c.signal);
        const auto r = update.finish();

        EXPECT_EQ (r.status, 3) << described (r);
        EXPECT_TRUE (holds (r.err, "half-written")) << described (r);
        EXPECT_TRUE (holds (r.err, "Run the update again")) << described (r);
        EXPECT_FALSE (holds (r.out, "updated and verified")) << described (r);
        EXPECT_EQ (lastOutcome(), "interrupted");
        if (c.json)
        {
            const auto ending = eventOf (jsonObjectsOf (r.out), "moduleResult");
            EXPECT_EQ (ending["outcome"].toString(), "interrupted") << described (r);
            EXPECT_EQ (ending["halfWritten"], juce::var (true)) << described (r);
        }

        const auto verify = run ({ "verify", pathOf (image), "--model", "QM2350" });
        EXPECT_EQ (verify.status, 1) << described (verify);
        EXPECT_TRUE (holds (verify.out, "differs from this image, first at 0x")) << described (verify);
    }

    const auto again = run ({ "update", pathOf (image), "--model", "QM2350" });
    EXPECT_EQ (again.status, 0) << described (again);
    EXPECT_EQ (lastLineOf (again.out), "updated and verified: QM2350_20240115.bin") << described (again);
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "the simulated module's flash does not hold the image";

    // The same build again is refused by the model's rule, with a status of its own: nothing failed.
    const auto repeated = run ({ "--json", "update", pathOf (image), "--model", "QM2350" });
    EXPECT_EQ (repeated.status, 4) << described (repeated);
    const std::string notNewer = "The file cannot be used for this module: Warning: this firmware is older or the same "
                                 "version as the firmware in your module.";
    EXPECT_TRUE (holds (repeated.err, notNewer)) << described (repeated);
    const auto objects = jsonObjectsOf (repeated.out);
    const auto refused = eventOf (objects, "moduleResult");
    EXPECT_EQ (refused["outcome"].toString(), "refused") << described (repeated);
    EXPECT_EQ (refused["text"].toString(), "refused: Warning: this firmware is older or the same version as the firmware in your module.")
        << described (repeated);
    EXPECT_FALSE (eventOf (objects, "progress").isObject()) << described (repeated);
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "the refused update changed the flash";
}

// Ctrl-C pressed again and again while the first is being handled: every one
// ends the run the same way, and the demo still saves its module's flash.
TEST_F (DemoCli, ctrlCPressedFiftyTimesEndsTheUpdateOnceAndTheFlashIsSaved)
{
    const auto listed = run ({ "list" });
    ASSERT_EQ (listed.status, 0) << described (listed);
    const auto flashBefore = bytesOf (flash());

    RunningProgram update (demoProgram, withFolder ({ "update", pathOf (sample ("QM4200_20240115.bin")), "--model", "QM4200" }));
    ASSERT_TRUE (update.isStarted());
    ASSERT_TRUE (update.waitForErrorText (" writing ")) << update.errorsSoFar();
    for (int i = 0; i < 50; ++i)
    {
        update.sendSignal (SIGINT);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const auto r = update.finish (60.0);

    EXPECT_EQ (r.signal, 0) << described (r);
    EXPECT_EQ (r.status, 3) << described (r);
    EXPECT_TRUE (holds (r.err, "half-written")) << described (r);
    EXPECT_EQ (lastOutcome(), "interrupted");
    EXPECT_FALSE (bytesOf (flash()) == flashBefore) << "the half-written flash was not saved";
}

// Killed outright while writing (SIGKILL, a power cut): the program records
// nothing more, and its history still tells that the update began and never
// ended, and that the module may be half-written.
TEST_F (DemoCli, anUpdateKilledWhileWritingIsRunningUntilItsProgramIsGoneThenNotFinished)
{
    const auto image = sample ("QM4200_20240115.bin");
    RunningProgram update (demoProgram, withFolder ({ "update", pathOf (image), "--model", "QM4200" }));
    ASSERT_TRUE (update.isStarted());
    ASSERT_TRUE (update.waitForErrorText (" writing ")) << update.errorsSoFar();

    // Meanwhile a second program reading the history sees the update running, not dead.
    const auto during = run ({ "history" });
    EXPECT_TRUE (holds (during.out, "running now: its program is writing the module")) << described (during);
    const auto duringJson = jsonObjectsOf (run ({ "--json", "history" }).out);
    ASSERT_EQ (duringJson.size(), 1u);
    EXPECT_EQ (duringJson[0]["running"], juce::var (true));

    update.sendSignal (SIGKILL);
    const auto killed = update.finish (60.0);
    ASSERT_EQ (killed.signal, SIGKILL) << described (killed);

    int skipped = -1;
    const auto records = readHistory (history(), &skipped);
    EXPECT_EQ (skipped, 0);
    ASSERT_EQ (records.size(), 1u) << history().loadFileAsString();
    const auto& r = records.front();
    EXPECT_FALSE (r.finished());
    EXPECT_EQ (r.kind, HistoryKind::update);
    EXPECT_EQ (r.fileName, "QM4200_20240115.bin");
    EXPECT_EQ (r.firmwareBefore.build, "20231101");
    EXPECT_EQ (r.inputPort, "QM4200 LP46 MIDI 1");

    const auto table = run ({ "history" });
    EXPECT_EQ (table.status, 0) << described (table);
    EXPECT_TRUE (holds (table.out, "did not finish: may be half-written")) << described (table);

    const auto json = run ({ "--json", "history" });
    const auto objects = jsonObjectsOf (json.out);
    ASSERT_EQ (objects.size(), 1u) << described (json);
    EXPECT_EQ (objects[0]["outcome"].toString(), "begun");
    EXPECT_EQ (objects[0]["finished"], juce::var (false));
    EXPECT_EQ (objects[0]["running"], juce::var (false));

    // Run again to its end: a record of its own, the killed one still there.
    const auto again = run ({ "update", pathOf (image), "--model", "QM4200" });
    EXPECT_EQ (again.status, 0) << described (again);
    const auto after = readHistory (history());
    ASSERT_EQ (after.size(), 2u);
    EXPECT_FALSE (after[0].finished());
    EXPECT_EQ (after[1].outcome, HistoryOutcome::updated);
    EXPECT_NE (after[1].id, after[0].id);
}

// `update ... 2>&1 | head -1`: the reader goes after the first line. What is
// written after that is dropped, and the update goes on to its end.
TEST_F (DemoCli, anUpdateWhoseReaderHasGoneRunsToItsEnd)
{
    const auto image = sample ("QM4200_20240115.bin");
    RunningProgram update (demoProgram, withFolder ({ "update", pathOf (image), "--model", "QM4200" }));
    ASSERT_TRUE (update.isStarted());
    ASSERT_TRUE (update.waitForErrorText ("\n")) << update.errorsSoFar();
    update.closeOutputs();
    const auto r = update.finish (120.0);

    EXPECT_FALSE (r.hung);
    EXPECT_EQ (r.signal, 0) << described (r);
    EXPECT_EQ (r.status, 0) << described (r);
    EXPECT_EQ (lastOutcome(), "updated");
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "the simulated module's flash does not hold the image";
}
#endif

// A single update or verification looks for its module for --wait seconds
// and then gives up; a module that turns up within them is taken.
TEST_F (DemoCli, aSingleModuleIsWaitedForAsLongAsWaitSays)
{
    const auto image = pathOf (sample ("QM4200_20240115.bin"));
    const auto first = run ({ "history" });   // the folder gets its samples
    ASSERT_EQ (first.status, 0) << described (first);

    struct Case { const char* command; const char* late; const char* wait; int status; const char* text; };
    const Case cases[] {
        { "update", "1:60", "2", 1, "No module found within 2 s." },
        { "verify", "1:60", "2", 1, "No module found within 2 s." },
        { "update", "1:1", "5", 0, "updated and verified" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.command) + " --late-module " + c.late + " --wait " + c.wait);
        const auto r = runProgram (demoProgram, withFolder ({ "--late-module", c.late, "--link-rate", "0", "--wait", c.wait,
                                                              c.command, image, "--model", "QM4200" }), 30.0);
        EXPECT_FALSE (r.hung) << described (r);
        EXPECT_EQ (r.status, c.status) << described (r);
        EXPECT_TRUE (holds (r.err + r.out, c.text)) << described (r);
    }
    EXPECT_EQ (readHistory (history()).size(), 1u);
}

// Modules on a hub enumerate one after another: update --all waits for the
// set to settle and updates the module that came 0.3 s after the others.
TEST_F (DemoCli, updateAllTakesTheModulesThatEnumerateLate)
{
    const auto image = sample ("QM4200_20240115.bin");
    const auto r = run ({ "--modules", "3", "--late-module", "3:0.3", "--link-rate", "0", "update", "--all", pathOf (image) });

    EXPECT_EQ (r.status, 0) << described (r);
    EXPECT_TRUE (holds (r.err, "Found 3 modules.")) << described (r);
    EXPECT_TRUE (holds (r.out, "QM4200 LP46 MIDI 1 #3  QM4200  20231101  20240115  updated and verified")) << described (r);
    const auto third = temp.folder.getChildFile ("SimulatedModule").getChildFile ("flash-3.bin");
    EXPECT_TRUE (bytesOf (third) == bytesOf (image)) << "the late module's flash does not hold the image";
}

// The module's port names its model: --model may be left out, and one that
// contradicts the port is refused before anything is written.
TEST_F (DemoCli, theModelIsTakenFromTheModulesPort)
{
    const auto listed = run ({ "list" });
    ASSERT_EQ (listed.status, 0) << described (listed);
    const auto flashBefore = bytesOf (flash());
    const auto otherModel = pathOf (sample ("QM310_20240115.bin"));

    for (const auto* command : { "update", "verify" })
    {
        SCOPED_TRACE (command);
        const auto r = run ({ "--module-model", "QM4200", command, otherModel, "--model", "QM310" });
        EXPECT_EQ (r.status, 1) << described (r);
        EXPECT_TRUE (holds (r.err, "--model QM310 contradicts the module on port QM4200 LP46 MIDI 1, which names itself "
                                   "QM4200; nothing was written")) << described (r);
        EXPECT_FALSE (holds (r.err, "writing")) << described (r);
        EXPECT_TRUE (bytesOf (flash()) == flashBefore) << "a refused --model changed the flash";
    }
    EXPECT_FALSE (history().exists()) << history().loadFileAsString();

    const auto image = sample ("QM4200_20240115.bin");
    const auto update = run ({ "update", pathOf (image) });
    EXPECT_EQ (update.status, 0) << described (update);
    EXPECT_EQ (lastLineOf (update.out), "updated and verified: QM4200_20240115.bin") << described (update);
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (image)) << "the simulated module's flash does not hold the image";
}

TEST_F (DemoCli, aFileLargerThanAnyFlashIsRefusedByItsSizeUnread)
{
    ASSERT_EQ (run ({ "list" }).status, 0);
    const auto flashBefore = bytesOf (flash());

    // 3 GiB, sparse: reading it whole would take long.
    const auto huge = temp.folder.getChildFile ("QM4200_20990101.bin");
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out.setPosition ((juce::int64) 3 << 30);
        out.writeByte (0);
    }

    const auto r = run ({ "update", pathOf (huge) });
    EXPECT_EQ (r.status, 1) << described (r);
    EXPECT_TRUE (holds (r.err, "warning 46: The file you selected is incorrect!")) << described (r);
    EXPECT_TRUE (bytesOf (flash()) == flashBefore) << "a refused file changed the flash";
    EXPECT_FALSE (history().exists()) << history().loadFileAsString();
}

#if ! JUCE_WINDOWS
TEST_F (DemoCli, linksPlantedInTheWorkingFolderAreNeverWrittenThrough)
{
    ASSERT_EQ (run ({ "list" }).status, 0);
    const auto victim = temp.folder.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    for (const char* name : { "Versiontemp.rom", "Versiontemp_voice.rom", "Comparetemp.rom" })
        ASSERT_TRUE (victim.createSymbolicLink (temp.folder.getChildFile ("QxrDoc").getChildFile (name), true));

    const auto r = run ({ "update", pathOf (sample ("QM4200_20240115.bin")) });
    EXPECT_EQ (r.status, 0) << described (r);
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_TRUE (bytesOf (flash()) == bytesOf (sample ("QM4200_20240115.bin")));
}
#endif

// Where no working folder is, or one without Drivers, the program itself
// stops before it looks for a module.
TEST_F (UpdaterCli, aMissingFolderOrDriversFolderIsBadUsage)
{
    const auto firmware = temp.folder.getChildFile ("QM4200_20240115.bin");
    firmware.replaceWithText ("an image");
    const auto missing = pathOf (temp.folder.getChildFile ("nowhere"));

    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };

    const Case cases[] {
        { { "--folder", missing, "list" }, "velmora-updater-cli: the folder '" + missing + "' does not exist" },
        { { "--folder", pathOf (temp.folder), "update", pathOf (firmware), "--model", "QM4200" },
          "velmora-updater-cli: the folder " + pathOf (temp.folder) + " holds no Drivers folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto r = runProgram (cliProgram, c.arguments);
        EXPECT_EQ (r.status, 2) << described (r);
        EXPECT_TRUE (r.out.empty()) << described (r);
        EXPECT_TRUE (holds (r.err, c.message)) << described (r);
    }
}
// A path can hold any character but '/' and NUL. Under --json every line is
// still JSON another program reads, and as text the path's control
// characters are shown, never sent to the terminal.
TEST_F (DemoCli, controlCharactersInAPathAreEscapedInJsonAndShownInText)
{
    const auto folder = temp.folder.getChildFile ("bench \a\x1b[2J\x7f");
    const auto image = pathOf (folder.getChildFile ("Firmware").getChildFile ("QM4200_20240115.bin"));
    const auto withOddFolder = [&] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), { "--cli", "--folder", pathOf (folder), "--link-rate", "0" });
        return runProgram (demoProgram, arguments);
    };

    const auto json = withOddFolder ({ "--json", "update", image, "--model", "QM4200" });
    ASSERT_EQ (json.status, 0) << described (json);
    const auto objects = jsonObjectsOf (json.out);   // strict JSON, every line
    EXPECT_EQ (eventOf (objects, "moduleResult")["file"].toString().toStdString(), image) << described (json);

    const auto text = withOddFolder ({ "verify", image, "--model", "QM4200" });
    EXPECT_EQ (text.status, 0) << described (text);
    EXPECT_FALSE (holdsControlCharacter (text.out) || holdsControlCharacter (text.err)) << described (text);
    EXPECT_TRUE (holds (text.err, "Verifying with " + pathOf (temp.folder) + "/bench \\x07\\x1b[2J\\x7f/Firmware/")) << described (text);

    const auto history = withOddFolder ({ "--json", "history" });
    EXPECT_EQ (history.status, 0) << described (history);
    EXPECT_EQ (jsonObjectsOf (history.out).size(), 2u) << described (history);   // the update and the verification
}

// A missing history holds no updates; one that exists but cannot be read is
// an error, with or without --json.
TEST_F (DemoCli, aHistoryThatCannotBeReadIsAnErrorAndAMissingOneIsEmpty)
{
    const auto missing = run ({ "history" });
    EXPECT_EQ (missing.status, 0) << described (missing);
    EXPECT_EQ (missing.out, "No updates recorded yet.\n") << described (missing);

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        std::string why;
    };

    std::vector<Case> cases { { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "it is a folder" } };
   #if ! JUCE_WINDOWS
    // As root, a file without read permission is read all the same.
    if (::geteuid() != 0)
        cases.push_back ({ "no read permission",
                           [] (const juce::File& f) { return f.replaceWithText ("{}\n") && ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0; },
                           "Permission denied" });
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (history()));
        const auto message = "The history at " + pathOf (history()) + " cannot be read: " + c.why + ".";

        const auto text = run ({ "history" });
        EXPECT_EQ (text.status, 1) << described (text);
        EXPECT_EQ (text.out, "") << described (text);
        EXPECT_TRUE (holds (text.err, message)) << described (text);

        const auto json = run ({ "--json", "history" });
        EXPECT_EQ (json.status, 1) << described (json);
        const auto objects = jsonObjectsOf (json.out);
        ASSERT_EQ (objects.size(), 1u) << described (json);
        EXPECT_EQ (objects[0]["event"].toString(), "unreadable");
        EXPECT_EQ (objects[0]["file"].toString().toStdString(), pathOf (history()));
        EXPECT_TRUE (holds (json.err, message)) << described (json);

        history().setReadOnly (false);
        history().deleteRecursively();
    }
}

// An argument that is not UTF-8 (a name in Latin-1, say) would be read as
// another name: it is refused by its position, its bad bytes shown, before
// a file or folder is opened or made, by the program, the demo's command
// line and the demo's window alike.
TEST_F (DemoCli, anArgumentThatIsNotUtf8IsRefusedBeforeAnythingIsOpened)
{
    const auto latin1 = pathOf (temp.folder) + "/caf\xe9";

    struct Case
    {
        std::string program;
        std::vector<std::string> arguments;
        std::string message;
    };

    const Case cases[] {
        { cliProgram, { "update", latin1 + "/QM4200_20240115.bin", "--model", "QM4200" },
          "velmora-updater-cli: argument 2 is not valid UTF-8" },
        { demoProgram, { "--cli", "--folder", latin1, "list" }, "velmora-updater-demo: argument 3 is not valid UTF-8" },
        { demoProgram, { "--cli", "--folder", pathOf (temp.folder), "update", "--all", latin1 + "/QM4200_20240115.bin" },
          "velmora-updater-demo: argument 6 is not valid UTF-8" },
        { demoProgram, { "--folder", latin1, "--autopilot" }, "velmora-updater-demo: argument 2 is not valid UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto r = runProgram (c.program, c.arguments);
        EXPECT_EQ (r.status, 2) << described (r);
        EXPECT_EQ (r.out, "") << described (r);
        EXPECT_TRUE (holds (r.err, c.message)) << described (r);
        EXPECT_TRUE (holds (r.err, "caf\\xe9")) << described (r);
        EXPECT_FALSE (holdsControlCharacter (r.err)) << described (r);
    }

    // Nothing was made: no folder under either name, no sample, no flash.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
} // namespace
