#pragma once

#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

/** The command line, declared once: each command with its options, their
    help and its examples. Parsing, the help texts and the words the bash
    completion offers are all read from here.

    What the declarations bind is the text as typed; parseCliOptions checks
    and converts it.
*/
class CliDeclaration
{
public:
    /** What the command line gave, as typed (an option left out stays empty). */
    struct Given
    {
        std::optional<std::string> folder, port, wait, trace, traceLevel, model, last, since, historyPort, expect;
        std::optional<std::string> replayTrace, replayFile;
        bool help = false, version = false, json = false, completionWords = false;
        bool all = false, reinstall = false, yes = false, dryRun = false;
        std::vector<std::string> files;
        std::vector<std::string> helpTopics;   // "help COMMAND"
    };

    explicit CliDeclaration (const juce::String& programName = "velmora-updater-cli");

    CLI::App app;
    Given given;

    /** Parses the arguments into `given`; throws CLI::ParseError. Words
        none of the declarations takes are left in app.remaining (true). */
    void parse (const juce::StringArray& arguments);

    /** The subcommand of a command; nullptr for none. */
    CLI::App* commandApp (CliOptions::Command command) const;

    /** The command the last parse met, or none ("help" is none). */
    CliOptions::Command parsedCommand() const;

    /** True after a parse that met "help" as the command. */
    bool helpCommandParsed() const;

    /** The commands, in their order. */
    static constexpr CliOptions::Command commands[] { CliOptions::Command::list, CliOptions::Command::update,
                                                      CliOptions::Command::verify, CliOptions::Command::history,
                                                      CliOptions::Command::replay };

    /** The options that only serve the commands speaking to modules: history's
        usage leaves them out. */
    bool servesModulesOnly (const CLI::Option& option) const;

    /** The program's options replay refuses (--port, --trace, --trace-level, --json). */
    static bool replayRefuses (const CLI::Option& option);

    /** The options a command's usage, help and completion show: its own, then
        the program's that apply to it (for none: the program's own). */
    std::vector<const CLI::Option*> optionsFor (CliOptions::Command command) const;

    /** The options the program's help shows (the global ones). */
    std::vector<const CLI::Option*> globalOptions() const;

    /** The file name patterns a command's files complete to (update, verify, replay). */
    static std::vector<std::string> filePatterns (CliOptions::Command command);

private:
    std::vector<const CLI::Option*> modulesOnly;
    std::vector<CLI::App*> commandApps;   // in the order of `commands`
    CLI::App* help = nullptr;
};

/** An option's names as help shows them: "--yes, -y". */
std::string optionNames (const CLI::Option& option);

/** The word an option's value is shown as (DIR, FILE ...); "" for a flag. */
std::string optionValueName (const CLI::Option& option);
