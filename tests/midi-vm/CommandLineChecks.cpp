#include "CommandLineChecks.h"

#include "ProgramRun.h"
#include "RigSetup.h"
#include "update/UpdateHistory.h"

#include <optional>
#include <vector>

namespace
{
constexpr int runTimeoutMs = 5 * 60 * 1000;

/** A fresh working folder beside the rig's, holding the driver and the image. */
std::optional<juce::File> prepareFolder (const juce::File& rigFolder, const juce::String& suffix,
                                         const SampleFirmware& firmware)
{
    const auto folder = rigFolder.getSiblingFile (rigFolder.getFileName() + "-" + suffix);
    folder.deleteRecursively();
    const auto written = writeSampleFolder (folder.getFullPathName().toStdString(), rig::driver(), { firmware });
    if (! written.has_value() || written->firmwarePaths.empty())
        return std::nullopt;
    return juce::File (written->firmwarePaths.front());
}

/** One run of the program in the folder: the run, and its standard output as JSON objects. */
struct CliRun
{
    ProgramRun run;
    std::vector<juce::var> events;
    juce::File historyFile;
};

CliRun runInFolder (const juce::File& program, const juce::File& folder, const std::vector<std::string>& command)
{
    CliRun cli;
    cli.historyFile = folder.getChildFile ("history.jsonl");
    const auto outputFile = folder.getChildFile ("cli-output.jsonl"), messagesFile = folder.getChildFile ("cli-messages.txt");

    std::vector<std::string> arguments { program.getFullPathName().toStdString(), "--folder",
                                         folder.getFullPathName().toStdString(), "--json" };
    arguments.insert (arguments.end(), command.begin(), command.end());

    std::string commandLine;
    for (const auto& a : arguments)
        commandLine += (commandLine.empty() ? "" : " ") + (a.find (' ') != std::string::npos ? "'" + a + "'" : a);
    std::printf ("cli: %s\n", commandLine.c_str());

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
    for (const auto& line : lines)
        cli.events.push_back (juce::JSON::parse (line));
    return cli;
}

std::string warningsOf (const std::vector<juce::var>& events)
{
    std::string text;
    for (const auto& event : events)
        if (event["event"].toString() == "warning")
            text += "; warning " + event["code"].toString().toStdString() + ": " + event["text"].toString().toStdString();
    return text;
}

bool isUpdatedResult (const juce::var& event)
{
    return event["event"].toString() == "result" && event["command"].toString() == "update"
        && event["outcome"].toString() == "updated and verified";
}
} // namespace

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

    const auto resultSeen = std::any_of (cli.events.begin(), cli.events.end(), isUpdatedResult);
    const auto records = readHistory (cli.historyFile);
    const auto recorded = records.size() == 1 && records.front().program == "velmora-updater-cli"
                       && records.front().outcome == "completed and verified" && records.front().fileName == image->getFileName();

    checks.result ("command-line-update", cli.run.exitStatus == 0 && resultSeen && recorded,
                   "exit status " + std::to_string (cli.run.exitStatus) + ", " + std::to_string ((int) cli.run.ms) + " ms, "
                       + image->getFileName().toStdString() + " on the port holding " + quoted (juce::String (portText)) + ", result "
                       + (resultSeen ? "'updated and verified'" : "missing") + ", history: " + std::to_string (records.size())
                       + " record(s)"
                       + (records.empty() ? std::string() : ", outcome " + quoted (records.back().outcome) + " by "
                                                                + quoted (records.back().program) + " on "
                                                                + quoted (records.back().port))
                       + warningsOf (cli.events));
    return cli.run.exitStatus == 0 ? cli.run.ms : 0;
}
