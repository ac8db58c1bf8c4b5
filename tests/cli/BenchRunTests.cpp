// update --all and verify --all, in the process, against several simulated
// modules of one name on one set of virtual ports: every module in its own
// session at once, each given the file that fits its model; one module's
// failure ends its own run only; Ctrl-C ends every run and says which module
// may be half-written.

#include "StrictJson.h"
#include "TestSupport.h"
#include "UpdateSamples.h"
#include "cli/CliRun.h"
#include "update/UpdateHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>

namespace
{
const std::string portName = "QM4200 LP46 MIDI 1";

struct BenchRig
{
    TempFolder temp;
    VirtualMidiBackend ports;
    std::vector<SimulatedModule*> modules;
    std::map<std::string, SampleFirmware> images;   // by model
    std::map<std::string, juce::File> files;        // by model
    std::ostringstream out, err;
    std::istringstream answers;
    bool person = false;   // a person at a terminal: asked before writing, and to press Ctrl-C twice
    juce::File historyFile;   // none: history.jsonl in the temporary folder

    /** The sample folder with an image for each model. */
    explicit BenchRig (const std::vector<std::string>& models)
    {
        std::vector<SampleFirmware> firmware;
        for (const auto& model : models)
            firmware.push_back (images[model] = sampleFirmware (0x100000, model));

        const auto written = writeSampleFolder (temp.folder.getFullPathName().toStdString(), qxr571Driver(), firmware);
        if (! written.has_value())
            throw std::runtime_error ("cannot write the sample folder");
        for (size_t i = 0; i < models.size(); ++i)
            files[models[i]] = juce::File (juce::String::fromUTF8 (written->firmwarePaths[i].c_str()));

        ports.addInput ("Midi Through Port-0");
        ports.addOutput ("Midi Through Port-0");
    }

    /** A module with the model's older firmware, on ports named after the
        model (or with the name given). */
    SimulatedModule& addModule (const std::string& model, std::string name = {}, double bytesPerSecond = 0)
    {
        SimModuleSettings settings;
        settings.readPacketSize = 1024;
        settings.transcriptByteLimit = 64;
        settings.bytesPerSecond = bytesPerSecond;
        if (name.empty())
            name = model + " LP46 MIDI 1";
        auto& module = ports.addModule (name, name, settings);
        for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (images.at (model))))
            module.writeFlash (patch.address, patch.bytes);
        modules.push_back (&module);
        return module;
    }

    bool holdsImage (const SimulatedModule& module, const std::string& model) const
    {
        const auto image = firmwareImageBytes (images.at (model));
        return module.readFlash (0, image.size()) == image;
    }

    int run (juce::StringArray arguments)
    {
        arguments.insert (0, "--folder=" + temp.folder.getFullPathName());
        CliSurroundings surroundings;
        surroundings.ports = &ports;
        surroundings.historyFile = historyFile != juce::File() ? historyFile : temp.folder.getChildFile ("history.jsonl");
        surroundings.results = &out;
        surroundings.messages = &err;
        surroundings.answers = &answers;
        surroundings.personAtTerminal = person;
        return runCli (arguments, surroundings);
    }

    std::string described() const { return "--- standard output:\n" + out.str() + "--- standard error:\n" + err.str(); }

    /** The moduleResult lines of a --json run, by port. */
    std::map<std::string, juce::var> summaries() const
    {
        std::map<std::string, juce::var> result;
        juce::StringArray lines;
        lines.addLines (juce::String (out.str()));
        for (const auto& line : lines)
        {
            const auto object = juce::JSON::parse (line);
            if (object["event"].toString() == "moduleResult")
                result[object["port"].toString().toStdString()] = object;
        }
        return result;
    }
};

bool holds (const std::string& text, const std::string& piece)
{
    return text.find (piece) != std::string::npos;
}

/** Runs the command while Ctrl-C is pressed (raised) the times given, all at
    once, as soon as both modules are being written; answers its status. */
int pressingCtrlCWhileWritten (SimulatedModule& a, SimulatedModule& b, int presses, const std::function<int()>& command)
{
    std::atomic<bool> done { false };
    std::thread interrupter ([&]
    {
        const auto writing = [] (SimulatedModule& m) { return m.getMessagesIn() > 200; };
        while (! done && ! (writing (a) && writing (b)))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        for (int i = 0; i < presses && ! done; ++i)
            std::raise (SIGINT);
    });

    const auto status = command();
    done = true;
    interrupter.join();
    return status;
}

bool holdsControlCharacter (const std::string& text)
{
    return std::any_of (text.begin(), text.end(), [] (char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; });
}
} // namespace

// Three modules of one model show one port name; each gets a name of its own
// and its own session. The one that falls silent while being written ends
// with its warning, the other two are updated and verified, and the exit
// status is the worst outcome's.
TEST (BenchRun, threeModulesAtOnceAndOneFallingSilentEndsOnlyItsOwnRun)
{
    BenchRig rig ({ "QM4200" });
    auto& first = rig.addModule ("QM4200");
    auto& silent = rig.addModule ("QM4200");
    auto& third = rig.addModule ("QM4200");
    silent.addFault (SimFault::silenceFromFirst (SimMessageKind::writeBlock));

    const auto status = rig.run ({ "--json", "update", "--all", rig.files["QM4200"].getFullPathName() });

    EXPECT_EQ (status, 1) << rig.described();
    EXPECT_TRUE (rig.holdsImage (first, "QM4200"));
    EXPECT_TRUE (rig.holdsImage (third, "QM4200"));
    EXPECT_FALSE (rig.holdsImage (silent, "QM4200"));

    auto summaries = rig.summaries();
    ASSERT_EQ (summaries.size(), 3u) << rig.described();
    for (const auto& name : { portName, portName + " #3" })
    {
        EXPECT_EQ (summaries[name]["outcome"].toString(), "updated") << name;
        EXPECT_EQ ((int) summaries[name]["exitStatus"], 0);
        EXPECT_EQ (summaries[name]["buildAfter"].toString(), "20240115");
    }
    const auto& failed = summaries[portName + " #2"];
    EXPECT_EQ ((int) failed["exitStatus"], 1);
    EXPECT_EQ (failed["outcome"].toString(), "warning");
    EXPECT_NE ((int) failed["warningCode"], 0);
    EXPECT_TRUE ((bool) failed["halfWritten"]);
    EXPECT_TRUE (failed["buildAfter"].isVoid()) << "a half-written flash holds no known build";
    EXPECT_TRUE (failed["text"].toString().startsWith ("warning " + failed["warningCode"].toString())) << rig.described();

    // Each module's update is recorded on its own.
    EXPECT_EQ (readHistory (rig.temp.folder.getChildFile ("history.jsonl")).size(), 3u);
}

// Each module gets the file whose name fits its model, as its port names it;
// a module that no file fits is named and left alone, and the run does not
// count as done. verify --all then finds the two images in place.
TEST (BenchRun, filesGoToTheModulesOfTheirModelAndAModuleWithoutOneIsLeftAlone)
{
    BenchRig rig ({ "QM4200", "QM310", "QM860" });
    auto& qm4200 = rig.addModule ("QM4200");
    auto& qm310 = rig.addModule ("QM310");
    auto& qm860 = rig.addModule ("QM860");
    const auto qm860Before = qm860.readFlash (0, 0x100000);

    const auto status = rig.run ({ "update", "--all", rig.files["QM310"].getFullPathName(),
                                   rig.files["QM4200"].getFullPathName() });

    EXPECT_EQ (status, 1) << rig.described();
    EXPECT_TRUE (rig.holdsImage (qm4200, "QM4200"));
    EXPECT_TRUE (rig.holdsImage (qm310, "QM310"));
    EXPECT_EQ (qm860.readFlash (0, 0x100000), qm860Before);
    EXPECT_TRUE (holds (rig.err.str(), "[QM860 LP46 MIDI 1] Left alone: no file given fits QM860")) << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), "left alone: no file given fits QM860")) << rig.described();

    rig.out.str ({});
    EXPECT_EQ (rig.run ({ "verify", "--all", rig.files["QM310"].getFullPathName(), rig.files["QM4200"].getFullPathName(),
                          rig.files["QM860"].getFullPathName() }), 1);
    const auto summary = rig.out.str();
    EXPECT_TRUE (holds (summary, "QM4200 LP46 MIDI 1  QM4200")) << summary;
    EXPECT_EQ (juce::StringArray::fromTokens (juce::String (summary), "\n", {}).size() >= 4, true) << summary;
    EXPECT_TRUE (holds (summary, "differs")) << summary;   // QM860 still holds its older image
}

#if ! JUCE_WINDOWS
// The scratch folder's disk must hold the file's copy for every module: with
// room for one module's copy and not the other's, no module is written, and
// the one refused names the disk and the room it needs.
TEST (BenchRun, aDiskWithoutRoomForEveryModulesCopyWritesNoModule)
{
    BenchRig rig ({ "QM4200", "QM310" });
    auto bigger = sampleFirmware (0x200000, "QM310");
    rig.images["QM310"] = bigger;
    ASSERT_TRUE (writeSampleFile (rig.files["QM310"].getFullPathName().toStdString(), firmwareImageBytes (bigger)));
    auto& qm4200 = rig.addModule ("QM4200");
    auto& qm310 = rig.addModule ("QM310");
    const auto before4200 = qm4200.readFlash (0, 0x200000), before310 = qm310.readFlash (0, 0x200000);

    int status = -1;
    {
        FullDiskAt full (0x180000);   // the QM4200's copy fits, the QM310's does not
        status = rig.run ({ "update", "--all", rig.files["QM4200"].getFullPathName(), rig.files["QM310"].getFullPathName() });
    }
    EXPECT_EQ (status, 1) << rig.described();
    EXPECT_EQ (qm4200.readFlash (0, 0x200000), before4200);
    EXPECT_EQ (qm310.readFlash (0, 0x200000), before310);
    EXPECT_TRUE (holds (rig.err.str(), "No room for the file's working copy: it needs 2.0 MiB on the disk of ")) << rig.described();
    EXPECT_FALSE (holds (rig.err.str(), "Download it again")) << rig.described();
    EXPECT_TRUE (holds (rig.err.str(), "Nothing was written: the scratch folder's disk has no room")) << rig.described();
}
#endif

// Ctrl-C while every module is being written ends every run (status 3) and
// the summary names each module that may be half-written.
TEST (BenchRun, ctrlCWhileWritingEndsEveryRunAndNamesTheHalfWrittenModules)
{
    BenchRig rig ({ "QM4200" });
    auto& a = rig.addModule ("QM4200");
    auto& b = rig.addModule ("QM4200");

    const auto status = pressingCtrlCWhileWritten (a, b, 1, [&]
    {
        return rig.run ({ "--json", "update", "--all", rig.files["QM4200"].getFullPathName() });
    });

    EXPECT_EQ (status, 3) << rig.described();
    auto summaries = rig.summaries();
    ASSERT_EQ (summaries.size(), 2u) << rig.described();
    for (auto& [port, summary] : summaries)
    {
        EXPECT_EQ ((int) summary["exitStatus"], 3) << port;
        EXPECT_TRUE ((bool) summary["halfWritten"]) << port;
    }
    EXPECT_TRUE (holds (rig.err.str(), "May be half-written, and may not start: " + portName + ", " + portName + " #2"))
        << rig.described();

    // The advice is given once, for both.
    const auto err = rig.err.str();
    const std::string advice = "started in boot mode";
    EXPECT_EQ (err.find (advice), err.rfind (advice)) << rig.described();
}

// A person at a terminal who presses Ctrl-C while modules are being written
// is told what a stop would leave: the updates go on, unless Ctrl-C comes
// again within a few seconds.
TEST (BenchRun, aPersonsCtrlCWhileWritingAsksToBePressedAgain)
{
    for (const int presses : { 1, 2 })
    {
        BenchRig rig ({ "QM4200" });
        rig.person = true;
        auto& a = rig.addModule ("QM4200");
        auto& b = rig.addModule ("QM4200");

        const auto status = pressingCtrlCWhileWritten (a, b, presses, [&]
        {
            return rig.run ({ "update", "--all", "--yes", rig.files["QM4200"].getFullPathName() });
        });

        if (presses == 1)
        {
            EXPECT_TRUE (holds (rig.err.str(), portName + ", " + portName + " #2 are being written: a stop now leaves them half-written"))
                << rig.described();
            EXPECT_EQ (status, 0) << rig.described();
            EXPECT_TRUE (rig.holdsImage (a, "QM4200") && rig.holdsImage (b, "QM4200"));
        }
        else
        {
            EXPECT_EQ (status, 3) << rig.described();
            EXPECT_TRUE (holds (rig.err.str(), "May be half-written")) << rig.described();
        }
    }
}

// A module's USB name can hold any byte. Under --json every line is still
// JSON that another program reads; as text, the name's control characters
// are shown, never sent to the terminal (they could clear it, or move the
// cursor over the results).
TEST (BenchRun, aPortNameWithControlCharactersSpoilsNeitherTheJsonNorTheTerminal)
{
    const std::string oddName = "QM4200 LP46 \a\x1b[2J\x1b[1A MIDI 1";
    BenchRig rig ({ "QM4200" });
    auto& odd = rig.addModule ("QM4200", oddName);
    auto& plain = rig.addModule ("QM4200");

    EXPECT_EQ (rig.run ({ "--json", "update", "--all", rig.files["QM4200"].getFullPathName() }), 0) << rig.described();
    EXPECT_TRUE (rig.holdsImage (odd, "QM4200"));
    EXPECT_TRUE (rig.holdsImage (plain, "QM4200"));

    std::istringstream out (rig.out.str());
    int lines = 0;
    for (std::string line; std::getline (out, line); ++lines)
        EXPECT_EQ (strictJsonError (line), "") << line;
    EXPECT_GT (lines, 10);
    EXPECT_EQ (rig.summaries().count (oddName), 1u) << rig.described();

    rig.out.str ({});
    rig.err.str ({});
    EXPECT_EQ (rig.run ({ "verify", "--all", rig.files["QM4200"].getFullPathName() }), 0) << rig.described();
    EXPECT_FALSE (holdsControlCharacter (rig.out.str()) || holdsControlCharacter (rig.err.str())) << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), "QM4200 LP46 \\x07\\x1b[2J\\x1b[1A MIDI 1  QM4200")) << rig.described();
    EXPECT_TRUE (holds (rig.err.str(), "[QM4200 LP46 \\x07\\x1b[2J\\x1b[1A MIDI 1]")) << rig.described();
}

// update --all says what it will do before it writes: the plan, then a
// question for a person at a terminal. --yes, or nobody to ask, writes at
// once; --dry-run reads and checks, and writes nothing.
TEST (BenchRun, thePlanComesFirstAndAPersonIsAskedOnce)
{
    struct Case
    {
        const char* name;
        bool person;
        const char* answers;
        juce::StringArray options;
        int status;
        bool written, asked;
    };

    const Case cases[] {
        { "a person says yes", true, "y\n", {}, 0, true, true },
        { "a person says YES, with blanks", true, "  YES \n", {}, 0, true, true },
        { "a person says no", true, "n\n", {}, 1, false, true },
        { "a person presses enter", true, "\n", {}, 1, false, true },
        { "the input ends", true, "", {}, 1, false, true },
        { "--yes", true, "", { "--yes" }, 0, true, false },
        { "nobody to ask", false, "", {}, 0, true, false },
        { "--json, a person says yes", true, "y\n", { "--json" }, 0, true, true },
        { "--dry-run", true, "y\n", { "--dry-run" }, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BenchRig rig ({ "QM4200", "QM310" });
        rig.person = c.person;
        rig.answers.str (c.answers);
        auto& a = rig.addModule ("QM4200");
        auto& b = rig.addModule ("QM310");

        auto arguments = juce::StringArray { "update", "--all" };
        arguments.addArray (c.options);
        arguments.addArray ({ rig.files["QM4200"].getFullPathName(), rig.files["QM310"].getFullPathName() });

        EXPECT_EQ (rig.run (arguments), c.status) << rig.described();
        EXPECT_EQ (rig.holdsImage (a, "QM4200"), c.written);
        EXPECT_EQ (rig.holdsImage (b, "QM310"), c.written);

        const auto out = rig.out.str(), err = rig.err.str();
        const auto& plan = c.options.contains ("--dry-run") ? out : err;   // a dry run's result is its plan
        EXPECT_TRUE (holds (plan, "Plan:")) << rig.described();
        EXPECT_TRUE (holds (plan, "20240115 (QM310_20240115.bin)")) << rig.described();
        EXPECT_EQ (holds (err, "Write 2 modules? [y/N]"), c.asked) << rig.described();
        EXPECT_EQ (holds (err, "not asking: no terminal; --yes to say so"), ! c.person && c.options.isEmpty()) << rig.described();
        // Until the plan is settled nothing is sent beyond the readout.
        if (! c.written)
        {
            EXPECT_FALSE (holds (err, "Updating with")) << rig.described();
        }
    }
}

// --dry-run with --json: a plan line for each module it would write, none
// for the one left alone, and a moduleResult saying nothing was written.
TEST (BenchRun, aDryRunSaysInJsonWhatItWouldWrite)
{
    BenchRig rig ({ "QM4200" });
    rig.addModule ("QM4200");
    auto& current = rig.addModule ("QM4200");   // already holds the file's image
    current.writeFlash (0, firmwareImageBytes (rig.images.at ("QM4200")));

    EXPECT_EQ (rig.run ({ "--json", "update", "--all", "--dry-run", rig.files["QM4200"].getFullPathName() }), 0) << rig.described();

    std::map<std::string, juce::var> plans;
    juce::StringArray lines;
    lines.addLines (juce::String (rig.out.str()));
    for (const auto& line : lines)
        if (const auto o = juce::JSON::parse (line); o["event"].toString() == "plan")
            plans[o["port"].toString().toStdString()] = o;

    ASSERT_EQ (plans.size(), 1u) << rig.described();
    const auto& plan = plans.begin()->second;
    EXPECT_TRUE ((bool) plan["writes"]);
    EXPECT_TRUE ((bool) plan["dryRun"]);
    EXPECT_EQ (plan["build"].toString(), "20240115");
    for (auto& [port, summary] : rig.summaries())
    {
        EXPECT_EQ (summary["outcome"].toString(), "leftAlone") << port;
        EXPECT_FALSE ((bool) summary["halfWritten"]) << port;
    }
}

namespace
{
/** The moduleResult lines of a --json run, by the USB path each names. */
std::map<std::string, juce::var> resultsByUsbPath (const BenchRig& rig)
{
    std::map<std::string, juce::var> byPath;
    for (auto& [port, summary] : rig.summaries())
        byPath[summary["usbPath"].toString().toStdString()] = summary;
    return byPath;
}
} // namespace

// A bumped cable: a module unplugged ends its own session at once (half-
// written, and said so, when it was being written) and no other; the others
// are not held by it and never talk to it. Plugged back during the run it is
// named as back and left for the next run. Every result names its own
// module, and each name keeps the module it had when the run began.
TEST (BenchRun, aModuleUnpluggedEndsOnlyItsOwnSession)
{
    struct Case
    {
        int bumped;          // which of the three
        int messagesIn;      // how many messages it has taken when the cable is bumped
        bool halfWritten;
    };
    for (const auto c : { Case { 0, 3, false }, Case { 1, 200, true } })
    {
        SCOPED_TRACE ("module " + std::to_string (c.bumped + 1) + " of 3 unplugged after " + std::to_string (c.messagesIn) + " messages");
        BenchRig rig ({ "QM4200" });
        std::vector<SimulatedModule*> modules;
        for (int i = 0; i < 3; ++i)
            modules.push_back (&rig.addModule ("QM4200", {}, 3.0e6));   // paced: the others are still at work when it is back
        auto& lost = *modules[(size_t) c.bumped];
        auto& other = *modules[(size_t) (c.bumped + 1) % 3];

        std::atomic<bool> done { false };
        std::thread cable ([&]
        {
            const auto waitFor = [&] (const std::function<bool()>& condition)
            {
                for (int i = 0; i < 2000 && ! done && ! condition(); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            };
            waitFor ([&] { return lost.getMessagesIn() >= (std::uint64_t) c.messagesIn; });
            rig.ports.setModulePresent (lost, false);

            // Back once its session has let go of it and the others have
            // gone on meanwhile, long enough to be seen away.
            waitFor ([&] { return rig.ports.getOpenInputCount (lost) == 0; });
            const auto othersBefore = other.getMessagesIn();
            const auto since = std::chrono::steady_clock::now();
            waitFor ([&] { return other.getMessagesIn() > othersBefore + 100 && std::chrono::steady_clock::now() - since > std::chrono::milliseconds (500); });
            rig.ports.setModulePresent (lost, true);
        });
        const auto status = rig.run ({ "--json", "update", "--all", rig.files["QM4200"].getFullPathName() });
        done = true;
        cable.join();

        EXPECT_EQ (status, 1) << rig.described();
        auto results = resultsByUsbPath (rig);
        ASSERT_EQ (results.size(), 3u) << rig.described();
        const std::string names[] { portName, portName + " #2", portName + " #3" };
        for (int i = 0; i < 3; ++i)
        {
            const auto path = "sim-" + std::to_string (i + 1);
            SCOPED_TRACE (path);
            const auto& result = results[path];
            EXPECT_EQ (result["port"].toString().toStdString(), names[i]);
            if (i == c.bumped)
            {
                EXPECT_EQ (result["outcome"].toString(), "warning") << rig.described();
                EXPECT_EQ ((int) result["warningCode"], 8);
                // ", unplugged" too when the watch saw it gone before a send failed
                EXPECT_TRUE (result["text"].toString().startsWith ("warning 8")) << result["text"].toString();
                EXPECT_EQ ((bool) result["halfWritten"], c.halfWritten);
                EXPECT_FALSE (rig.holdsImage (lost, "QM4200"));
            }
            else
            {
                EXPECT_EQ (result["outcome"].toString(), "updated") << rig.described();
                EXPECT_TRUE (rig.holdsImage (*modules[(size_t) i], "QM4200"));
            }
        }
        EXPECT_TRUE (holds (rig.out.str(), "\"event\": \"moduleBack\", \"port\": \"" + names[c.bumped] + "\", \"card\": \"hw:"
                                          + std::to_string (c.bumped + 1) + "\"")) << rig.described();

        // The history names each module as its result does.
        const auto records = readHistory (rig.temp.folder.getChildFile ("history.jsonl"));
        EXPECT_EQ (records.size(), 3u - (c.halfWritten ? 0u : 1u));
        for (const auto& record : records)
        {
            const auto i = record.identity.fromFirstOccurrenceOf ("usb sim-", false, false).getIntValue() - 1;
            ASSERT_TRUE (i >= 0 && i < 3) << record.identity;
            EXPECT_EQ (record.inputPort.toStdString(), names[i]) << record.identity;
        }
    }
}

// A module plugged in after the start is said at once and in the summary,
// left alone (this run's plan did not have it), and the run's status says
// the bench was not whole.
TEST (BenchRun, aModuleThatAppearsAfterTheStartIsSaidAndLeftForTheNextRun)
{
    BenchRig rig ({ "QM4200" });
    auto& first = rig.addModule ("QM4200", {}, 3.0e6);
    auto& second = rig.addModule ("QM4200", {}, 3.0e6);
    auto& late = rig.addModule ("QM4200", {}, 3.0e6);
    rig.ports.setModulePresent (late, false);
    const auto lateBefore = late.readFlash (0, 0x100000);

    std::atomic<bool> done { false };
    std::thread hub ([&]
    {
        for (int i = 0; i < 2000 && ! done && first.getMessagesIn() < 200; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        rig.ports.setModulePresent (late, true);
    });
    const auto status = rig.run ({ "--json", "update", "--all", rig.files["QM4200"].getFullPathName() });
    done = true;
    hub.join();

    EXPECT_EQ (status, 1) << rig.described();
    EXPECT_TRUE (rig.holdsImage (first, "QM4200") && rig.holdsImage (second, "QM4200")) << rig.described();
    EXPECT_EQ (late.readFlash (0, 0x100000), lateBefore);
    EXPECT_EQ (rig.summaries().size(), 2u) << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), "\"event\": \"moduleAppeared\", \"port\": \"" + portName + " #3\", \"card\": \"hw:3\", \"usbPath\": \"sim-3\""))
        << rig.described();
    EXPECT_TRUE (holds (rig.err.str(), "Not in this run: " + portName + " #3 (hw:3 usb sim-3 serial SIM0003), which appeared after the start."))
        << rig.described();
}

// --expect N waits (up to --wait) for N modules: one enumerating late is
// waited for and updated; too few by the end is a failure that names the
// places that answered, and nothing is written.
TEST (BenchRun, expectWaitsForTheModulesAndTooFewWritesNone)
{
    struct Case { const char* name; const char* wait; bool thirdComes; int status; };
    const Case cases[] {
        { "the third comes within --wait", "10", true, 0 },
        { "the third never comes", "1", false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BenchRig rig ({ "QM4200" });
        auto& first = rig.addModule ("QM4200");
        auto& second = rig.addModule ("QM4200");
        auto& third = rig.addModule ("QM4200");
        rig.ports.setModulePresent (third, false);

        std::thread hub ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            if (c.thirdComes)
                rig.ports.setModulePresent (third, true);
        });
        const auto status = rig.run ({ "--wait", c.wait, "update", "--all", "--expect", "3", rig.files["QM4200"].getFullPathName() });
        hub.join();

        EXPECT_EQ (status, c.status) << rig.described();
        for (auto* m : { &first, &second, &third })
            EXPECT_EQ (rig.holdsImage (*m, "QM4200"), c.thirdComes) << rig.described();
        if (! c.thirdComes)
        {
            EXPECT_TRUE (holds (rig.err.str(), "Expected 3 modules, found 2 within 1 s: " + portName + " (hw:1 usb sim-1 serial SIM0001), "
                                               + portName + " #2 (hw:2 usb sim-2 serial SIM0002). Nothing was done"))
                << rig.described();
        }
    }
}

// A history that cannot be written changes no outcome: each module's run
// says it once, under its own name.
TEST (BenchRun, aHistoryThatCannotBeWrittenIsSaidOnceForEachModule)
{
    BenchRig rig ({ "QM4200" });
    auto& a = rig.addModule ("QM4200");
    auto& b = rig.addModule ("QM4200");
    rig.historyFile = rig.temp.folder.getChildFile ("a folder");
    ASSERT_TRUE (rig.historyFile.createDirectory().wasOk());

    EXPECT_EQ (rig.run ({ "update", "--all", rig.files["QM4200"].getFullPathName() }), 0) << rig.described();
    EXPECT_TRUE (rig.holdsImage (a, "QM4200") && rig.holdsImage (b, "QM4200"));
    const auto err = rig.err.str();
    for (const auto& name : { portName, portName + " #2" })
    {
        const auto said = "[" + name + "] The update history could not be written: the history file "
                        + rig.historyFile.getFullPathName().toStdString() + " is not a regular file";
        EXPECT_TRUE (holds (err, said)) << rig.described();
        EXPECT_EQ (err.find (said), err.rfind (said)) << "said more than once";
    }
}

// A module whose last update did not complete is known by its place: list
// says so under its readout and in its JSON line, and the plan says the
// update rewrites it. The other module, of the same name, is not marked.
TEST (BenchRun, aModuleLeftHalfWrittenIsMarkedInTheListAndThePlan)
{
    BenchRig rig ({ "QM4200" });
    rig.addModule ("QM4200");
    rig.addModule ("QM4200");

    HistoryRecord r;
    r.id = makeHistoryId();
    r.time = historyTimeNow();
    r.inputPort = r.outputPort = portName;   // its name then: the name counts for nothing
    r.identity = "hw:7 usb sim-2 serial SIM0002";
    r.model = "QM4200";
    r.outcome = HistoryOutcome::warning;
    r.warningCode = 42;
    r.flashTouched = true;
    juce::String error;
    ASSERT_TRUE (appendHistoryRecord (rig.temp.folder.getChildFile ("history.jsonl"), r, error)) << error;

    EXPECT_EQ (rig.run ({ "list" }), 0) << rig.described();
    const auto list = rig.out.str();
    const std::string note = "last update:   did not complete: warning 42, may be half-written, ";
    EXPECT_EQ (list.find (note), list.rfind (note)) << list;
    EXPECT_TRUE (holds (list.substr (list.find ("module on " + portName + " #2")), note)) << list;

    rig.out.str ({});
    EXPECT_EQ (rig.run ({ "--json", "list" }), 0) << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), "\"serial\": \"SIM0002\", \"portDevice\": \"hw:2,0,0\", \"cardName\": \"simulated module 2\", "
                                       "\"lastUpdateIncomplete\": \"did not complete: warning 42, may be half-written, "))
        << rig.described();

    rig.out.str ({});
    EXPECT_EQ (rig.run ({ "update", "--all", "--dry-run", rig.files["QM4200"].getFullPathName() }), 0) << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), portName + " #2: last update did not complete: warning 42, may be half-written, "))
        << rig.described();
    EXPECT_TRUE (holds (rig.out.str(), "; this update rewrites it.")) << rig.described();
}

// --port takes what list shows of a module. One it picks is the one read;
// one that picks none or several of the modules on the ports says which
// there are and what tells them apart, not to check the cable, and sends
// nothing to any module.
TEST (BenchRun, portPicksAModuleByWhatListShowsAndSaysWhenItPicksNoneOrSeveral)
{
    const struct
    {
        const char* port;
        int picked;                     // the module (from 1) verified, 0: none
        std::vector<std::string> said;
    } cases[] = {
        { "SIM0002", 2, {} },
        { "sim0003", 3, {} },
        { "hw:1,0,0", 1, {} },
        { "sim-2", 2, {} },
        { "SIM9", 0,
          { "--port SIM9 matches none of the 3 modules seen: QM4200 LP46 MIDI 1 (hw:1 usb sim-1 serial SIM0001); ",
            "QM4200 LP46 MIDI 1 #3 (hw:3 usb sim-3 serial SIM0003). Give its name, card, USB path or serial." } },
        { "MIDI", 0,
          { "--port MIDI matches 3 modules: QM4200 LP46 MIDI 1 (hw:1 usb sim-1 serial SIM0001); ",
            "; give a card, USB path or serial." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.port);
        BenchRig rig ({ "QM4200" });
        for (int i = 0; i < 3; ++i)
            rig.addModule ("QM4200");

        const auto status = rig.run ({ "--wait", "2", "--port", c.port, "verify", rig.files.at ("QM4200").getFullPathName(), "--model", "QM4200" });

        // The modules hold older firmware: the one read differs from the image.
        EXPECT_EQ (status, CliExit::warning) << rig.described();
        EXPECT_EQ (holds (rig.out.str(), "differs from this image"), c.picked != 0) << rig.described();
        for (size_t i = 0; i < rig.modules.size(); ++i)
        {
            SCOPED_TRACE ("module " + std::to_string (i + 1));
            EXPECT_EQ (! rig.modules[i]->getUploads().empty(), (int) i + 1 == c.picked);
            if (c.picked == 0)
            {
                EXPECT_TRUE (rig.modules[i]->getTranscript().empty());
            }
        }
        for (const auto& piece : c.said)
            EXPECT_TRUE (holds (rig.err.str(), piece)) << piece << "\n" << rig.described();
        EXPECT_FALSE (holds (rig.err.str(), "cable")) << rig.described();
    }
}
