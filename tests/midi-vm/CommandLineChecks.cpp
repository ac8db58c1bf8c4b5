/*
 * Checks the command line updater from outside, by running it as a process of its own and
 * comparing what it reports with what it leaves behind. Each check prepares a fresh working
 * folder, runs the program there with JSON output, and judges the exit status, the event lines
 * and, for updates, the history file. One check updates a single module, one only lists the
 * modules and picks one by its card, and one updates all of them at once. The update checks return
 * the run's time in milliseconds, or 0 where there is none to report.
 */
#include "CommandLineChecks.h"

#include "ProgramRun.h"
#include "RigSetup.h"
#include "update/UpdateHistory.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace
{
constexpr int runTimeoutMs = 5 * 60 * 1000;

/** A fresh working folder beside the rig's, holding the driver and the image. */
std::optional<juce::File> prepareFolder (const juce::File& rigFolder, const juce::String& suffix,
                                         const SampleFirmware& firmware)
{
    // A rig folder "work" and the suffix "cli" give "work-cli" next to it. Whatever an earlier run
    // left there is deleted first, since an old history file would upset the record counts that
    // the checks compare.
    const auto folder = rigFolder.getSiblingFile (rigFolder.getFileName() + "-" + suffix);
    folder.deleteRecursively();
    const auto written = writeSampleFolder (folder.getFullPathName().toStdString(), rig::driver(), { firmware });
    if (! written.has_value() || written->firmwarePaths.empty())
        return std::nullopt;
    // Callers get the image's path, not the folder's, and climb two levels from it to reach the
    // working folder.
    return juce::File (written->firmwarePaths.front());
}

/** One run of the program in the folder: the run, and its standard output as JSON objects. */
struct CliRun
{
    ProgramRun run;
    // In the order the program printed them; the checks rely on it for the closing line and for
    // overlapping progress.
    std::vector<juce::var> events;
    juce::File historyFile;
};

// Runs the program with its output and messages going to files in the folder, echoes the messages
// to the log, and parses the output line by line. It judges nothing itself; the callers do.
CliRun runInFolder (const juce::File& program, const juce::File& folder, const std::vector<std::string>& command)
{
    CliRun cli;
    cli.historyFile = folder.getChildFile ("history.jsonl");
    const auto outputFile = folder.getChildFile ("cli-output.jsonl"), messagesFile = folder.getChildFile ("cli-messages.txt");

    // The shared options come before the command, so a command may start with further options of
    // its own, such as --port.
    std::vector<std::string> arguments { program.getFullPathName().toStdString(), "--folder",
                                         folder.getFullPathName().toStdString(), "--json" };
    arguments.insert (arguments.end(), command.begin(), command.end());

    std::string commandLine;
    // The quotes serve the printed line alone. The program receives the arguments as a vector, so
    // spaces in a path need no quoting there.
    for (const auto& a : arguments)
        commandLine += (commandLine.empty() ? "" : " ") + (a.find (' ') != std::string::npos ? "'" + a + "'" : a);
    std::printf ("cli: %s\n", commandLine.c_str());

    // The variable points the program's history into the working folder, which keeps records of
    // other runs out of the counts.
    cli.run = runProgram (arguments, outputFile, messagesFile,
                          "VELMORA_HISTORY_FILE=" + cli.historyFile.getFullPathName().toStdString(), runTimeoutMs);

    juce::StringArray messages;
    messages.addLines (messagesFile.loadFileAsString());
    messages.removeEmptyStrings();
    for (const auto& line : messages)
        std::printf ("cli: %s\n", line.toRawUTF8());

    juce::StringArray lines;
    lines.addLines (outputFile.loadFileAsString());
    lines.removeEmptyStrings();
    // A line that is not valid JSON becomes a void var and stays in the list. Its fields read as
    // void, so it matches no expected event, and as the last line it makes the closing check fail.
    for (const auto& line : lines)
        cli.events.push_back (juce::JSON::parse (line));
    return cli;
}

// Each warning brings its own leading "; ", so the text can be appended to a check's details as it
// is, and adds nothing when there were no warnings.
std::string warningsOf (const std::vector<juce::var>& events)
{
    std::string text;
    for (const auto& event : events)
        if (event["event"].toString() == "warning")
            text += "; warning " + event["code"].toString().toStdString() + ": " + event["text"].toString().toStdString();
    return text;
}

/** A module's last line, saying it was updated and verified (docs/JSON.md). */
bool isUpdatedResult (const juce::var& event)
{
    // A missing field reads as a void var, which is not equal to a number. A line without an exit
    // status therefore does not pass as status 0.
    return event["v"] == juce::var (1) && event["event"].toString() == "moduleResult"
        && event["outcome"].toString() == "updated" && event["exitStatus"] == juce::var (0);
}

/** The run's closing line: its command and exit status. */
bool isClosingResult (const juce::var& event, bool all, int exitStatus)
{
    // The caller passes the exit status it expects, so that the JSON line can be held against what
    // the process itself returned.
    return event["v"] == juce::var (1) && event["event"].toString() == "result" && event["command"].toString() == "update"
        && event["all"] == juce::var (all) && event["exitStatus"] == juce::var (exitStatus);
}
} // namespace

// Updates the one module that portText selects. To pass, the run needs exit status 0, an updated
// result followed by a matching closing line, and a single fitting history record. The returned
// time depends on the exit status alone.
double checkCommandLineUpdate (Checks& checks, const juce::File& program, const juce::File& rigFolder,
                               const std::string& portText)
{
    const auto image = prepareFolder (rigFolder, "cli", rig::laterFirmware());
    if (! image.has_value())
    {
        checks.result ("command-line-update", false, "cannot write the working folder beside " + rigFolder.getFullPathName().toStdString());
        return 0;
    }

    const auto cli = runInFolder (program, image->getParentDirectory().getParentDirectory(),
                                  { "--port", portText, "update", image->getFullPathName().toStdString(),
                                    "--model", rig::laterFirmware().model });

    // The closing result has to be the very last line, and back() must not be called on an empty
    // list. Its status is compared with that of the process, so the two have to agree.
    const auto resultSeen = std::any_of (cli.events.begin(), cli.events.end(), isUpdatedResult)
                         && ! cli.events.empty() && isClosingResult (cli.events.back(), false, cli.run.exitStatus);
    const auto records = readHistory (cli.historyFile);
    // The size is tested first because front() needs a record; a second record fails the check as
    // well.
    const auto recorded = records.size() == 1 && records.front().program == "velmora-updater-cli"
                       && records.front().outcome == HistoryOutcome::updated && records.front().fileName == image->getFileName();

    checks.result ("command-line-update", cli.run.exitStatus == 0 && resultSeen && recorded,
                   "exit status " + std::to_string (cli.run.exitStatus) + ", " + std::to_string ((int) cli.run.ms) + " ms, "
                       + image->getFileName().toStdString() + " on the port holding " + quoted (juce::String (portText)) + ", result "
                       + (resultSeen ? "'updated and verified'" : "missing") + ", history: " + std::to_string (records.size())
                       + " record(s)"
                       + (records.empty() ? std::string() : ", outcome " + quoted (historyOutcomeText (records.back())) + " by "
                                                                + quoted (records.back().program) + " on "
                                                                + quoted (records.back().inputPort))
                       + warningsOf (cli.events));
    return cli.run.exitStatus == 0 ? cli.run.ms : 0;
}

namespace
{
std::vector<juce::var> moduleEventsOf (const std::vector<juce::var>& events)
{
    std::vector<juce::var> modules;
    for (const auto& event : events)
        if (event["event"].toString() == "module")
            modules.push_back (event);
    return modules;
}

std::string placesOf (const std::vector<juce::var>& modules)
{
    std::string text;
    for (const auto& m : modules)
        text += (text.empty() ? "" : ", ") + quoted (m["port"].toString()) + " at " + m["card"].toString().toStdString()
              + " usb " + m["usbPath"].toString().toStdString();
    return "[" + text + "]";
}
} // namespace

// Changes nothing on the modules: it runs "list" twice, first for all modules and then with --port
// set to the second module's card. The first list must tell the modules apart by USB path, and the
// second must hold just the module asked for.
void checkCommandLineIdentities (Checks& checks, const juce::File& program, const juce::File& rigFolder, int modules)
{
    const auto image = prepareFolder (rigFolder, "identity", rig::laterFirmware());
    if (! image.has_value())
    {
        checks.result ("command-line-identities", false, "cannot write the working folder beside " + rigFolder.getFullPathName().toStdString());
        return;
    }
    const auto folder = image->getParentDirectory().getParentDirectory();

    const auto listed = moduleEventsOf (runInFolder (program, folder, { "list" }).events);
    std::set<juce::String> paths, names;
    for (const auto& m : listed)
    {
        // A module without a USB path or card adds nothing to the set, and two modules on one path
        // add a single entry. Either way the set ends up smaller than the number of modules.
        if (m["usbPath"].isString() && m["card"].isString())
            paths.insert (m["usbPath"].toString());
        // The names are counted for the report only. They may be fewer than the modules, since two
        // modules can share a name.
        names.insert (m["outputPort"].toString());
    }
    // With 2 modules, two lines but one distinct path is not enough: both counts have to be 2.
    const auto apart = (int) listed.size() == modules && (int) paths.size() == modules;

    // The second module by its card alone.
    const auto second = std::find_if (listed.begin(), listed.end(),
                                      [] (const juce::var& m) { return m["port"].toString().endsWith (rig::secondModulePortText); });
    std::vector<juce::var> picked;
    std::string card;
    // Without a second module or its card there is nothing to ask for, so the second run is
    // skipped and the empty list fails the check below.
    if (second != listed.end() && (*second)["card"].isString())
    {
        card = (*second)["card"].toString().toStdString();
        picked = moduleEventsOf (runInFolder (program, folder, { "--port", card, "list" }).events);
    }
    // The first two conditions guard front() and the dereference of second, so they have to stay
    // ahead of the comparisons.
    const auto pickedSecond = picked.size() == 1 && second != listed.end()
                           && picked.front()["card"].toString().toStdString() == card
                           && picked.front()["usbPath"] == (*second)["usbPath"];

    checks.result ("command-line-identities", apart && pickedSecond,
                   "list: " + placesOf (listed) + " (" + std::to_string (paths.size()) + " USB path(s) for "
                       + std::to_string (names.size()) + " port name(s)); --port " + quoted (juce::String (card))
                       + " list: " + placesOf (picked));
}

namespace
{
/** What the JSON lines of an update --all say, module by module (by port). */
struct AllModulesEvents
{
    std::set<juce::String> updatedPorts;   // a moduleResult: updated, exit status 0
    // Compared with updatedPorts: equal sets mean that no module ended in another way.
    std::set<juce::String> endedPorts;     // any moduleResult
    std::string secondsByPort;             // each module's time, for the RESULT line
    int linesWithoutPort = 0;              // other than the closing result
    // -1 stands until a closing result with whole numbers is seen, so a missing one cannot pass
    // for status 0.
    int closingModules = -1, closingStatus = -1;
    /** Whether some module's progress began before another's had ended: the
        updates ran at once, not one after the other. */
    bool interleaved = false;
};

// Goes through the lines once, sorting them into the closing result, lines without a port, and
// lines of a module. The progress spans gathered on the way are compared in pairs at the end.
AllModulesEvents readAllModulesEvents (const std::vector<juce::var>& events)
{
    AllModulesEvents seen;
    // Positions in the event list serve as the clock here, so no time stamps are needed.
    std::map<juce::String, std::pair<std::size_t, std::size_t>> progressSpan;   // port: first and last progress line

    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const auto& event = events[i];
        const auto kind = event["event"].toString();
        const auto port = event["port"].toString();

        // Handled before the port test, because the closing result belongs to no module and would
        // otherwise be counted as a line without a port.
        if (kind == "result" && event["command"].toString() == "update" && (bool) event["all"])
        {
            // The type is tested because casting a missing field to int gives 0, which for the
            // status would look like success.
            seen.closingModules = event["modules"].isInt() ? (int) event["modules"] : -1;
            seen.closingStatus = event["exitStatus"].isInt() ? (int) event["exitStatus"] : -1;
            continue;
        }
        if (port.isEmpty())
        {
            ++seen.linesWithoutPort;
            continue;
        }

        if (isUpdatedResult (event))
            seen.updatedPorts.insert (port);
        if (kind == "moduleResult")
        {
            seen.endedPorts.insert (port);
            seen.secondsByPort += (seen.secondsByPort.empty() ? "" : ", ") + quoted (port) + " "
                                + juce::String ((double) event["elapsedSeconds"], 1).toStdString() + " s";
        }
        if (kind == "progress")
        {
            const auto found = progressSpan.find (port);
            // The first progress line opens the span with both ends at i; later ones move only the
            // end.
            if (found == progressSpan.end())
                progressSpan[port] = { i, i };
            else
                found->second.second = i;
        }
    }

    // Two spans overlap when each begins before the other ends. Spans 2 to 9 and 4 to 12 do, as 2
    // < 12 and 4 < 9; spans 2 to 5 and 6 to 9 do not, as 6 < 5 is false. A span would overlap
    // itself, hence the test for different ports.
    for (const auto& [port, span] : progressSpan)
        for (const auto& [otherPort, otherSpan] : progressSpan)
            if (port != otherPort && span.first < otherSpan.second && otherSpan.first < span.second)
                seen.interleaved = true;
    return seen;
}

std::string listed (const std::set<juce::String>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + quoted (name);
    return "[" + text + "]";
}
} // namespace

// Runs one "update --all" and requires three accounts to agree on the number of modules: the
// result lines per port, the closing result and the history. The updates must also have overlapped
// in time. Unlike the single update, the time is returned only if the whole check passed.
double checkUpdateOfAllModules (Checks& checks, const juce::File& program, const juce::File& rigFolder, int modules)
{
    const auto image = prepareFolder (rigFolder, "all", rig::newestFirmware());
    if (! image.has_value())
    {
        checks.result ("command-line-update-of-all-modules", false,
                       "cannot write the working folder beside " + rigFolder.getFullPathName().toStdString());
        return 0;
    }

    const auto cli = runInFolder (program, image->getParentDirectory().getParentDirectory(),
                                  { "update", "--all", image->getFullPathName().toStdString() });
    const auto seen = readAllModulesEvents (cli.events);

    const auto records = readHistory (cli.historyFile);
    // Keyed by input and output name together. Two records for the same pair fold into one entry,
    // so a module recorded twice cannot stand in for one that has no record.
    std::set<juce::String> recordedPorts;
    for (const auto& r : records)
        if (r.program == "velmora-updater-cli" && r.outcome == HistoryOutcome::updated && r.fileName == image->getFileName())
            recordedPorts.insert (r.inputPort + " / " + r.outputPort);

    const auto count = (std::size_t) modules;
    // The record count and the set of recorded ports are both needed: the first rules out surplus
    // records, such as a failed attempt, and the second shows that each record belongs to a
    // different pair of ports.
    const auto ok = cli.run.exitStatus == 0 && seen.updatedPorts.size() == count && seen.endedPorts == seen.updatedPorts
                 && seen.linesWithoutPort == 0 && seen.closingModules == modules && seen.closingStatus == 0
                 && seen.interleaved && records.size() == count && recordedPorts.size() == count;

    checks.result ("command-line-update-of-all-modules", ok,
                   "exit status " + std::to_string (cli.run.exitStatus) + ", " + std::to_string ((int) cli.run.ms) + " ms, "
                       + image->getFileName().toStdString() + "; updated and verified on " + listed (seen.updatedPorts)
                       + ", modules ended: " + listed (seen.endedPorts) + " (" + seen.secondsByPort
                       + "), closing result: "
                       + std::to_string (seen.closingModules) + " module(s), status " + std::to_string (seen.closingStatus)
                       + ", event lines without a port: " + std::to_string (seen.linesWithoutPort)
                       + ", progress interleaved: " + (seen.interleaved ? "yes" : "no") + "; history: "
                       + std::to_string (records.size()) + " record(s), updated and verified on " + listed (recordedPorts)
                       + warningsOf (cli.events));
    return ok ? cli.run.ms : 0;
}
