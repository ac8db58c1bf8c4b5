#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the command line asks for.

    velmora-updater-cli [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE]
                        list | update FILE [--model MODEL] | verify FILE [--model MODEL]
                        | update --all [--reinstall] [--yes] FILE... | verify --all FILE...
                        (update takes --dry-run)
                        | history [--last N] [--port TEXT] [--model MODEL] [--since YYYY-MM-DD]
                        | replay TRACE [FILE]
                        (list, update and verify take --trace-level full|summary after --trace)
    velmora-updater-cli -V | --version | --help | COMMAND --help | help [COMMAND]

    The program's options go before or after the command, the command's own after it;
    CliDeclaration declares them all.
*/
struct CliOptions
{
    enum class Command { none, list, update, verify, history, replay };

    Command command = Command::none;
    bool help = false, version = false, json = false;
    bool completionWords = false;         // the words the bash completion offers, one a line
    Command helpCommand = Command::none;   // --help after a command: that command's help
    bool all = false;           // every module found, each given the file that fits its model
    bool reinstall = false;     // update --all: also the modules that already hold the file's build
    bool yes = false;           // update --all: write without asking (a person at a terminal is asked)
    bool dryRun = false;        // update: read the modules and check the files, show the plan, write nothing
    juce::File folder;          // holds Drivers/ and QxrDoc/; the current folder when not given
    juce::File firmware;        // update and verify
    juce::Array<juce::File> firmwareFiles;   // update --all and verify --all
    int modelIndex = -1;        // into firmwareModels; update and verify; -1: the module's port names it
    juce::String port;          // only the module on a port whose name holds this
    double waitSeconds = 5.0;   // how long every command on modules looks for them
    int expectModules = 0;      // list, update --all, verify --all: wait for this many; 0: take the set once it settles
    juce::File trace;           // list, update, verify: the MIDI talk recorded there (docs/TRACE.md); none when not given
    bool traceSummary = false;  // --trace-level summary: long messages as their size, kind and digest

    // replay: the trace played back as the module, and the file its run was given (firmware, when given)
    juce::File replayTrace;

    // history: which records it shows (and port, above: those on a port whose name holds it)
    int historyLast = 0;                  // only the last N of those; 0: all
    juce::String historyModel;            // only those of this model (ignoring case and blanks)
    std::optional<juce::Time> historySince;   // only those from this local midnight on
};

/** "list", "update", "verify", "history", "replay" ("" for none), as --help and the JSON lines name them. */
const char* commandName (CliOptions::Command command);

/** The options, or a message saying what is wrong with the command line
    (exit status 2: nothing is sent to a module). Files and folders are
    checked here too: a missing firmware file or working folder is bad usage. */
struct CliParse
{
    std::optional<CliOptions> options;
    juce::String error;
};

CliParse parseCliOptions (const juce::StringArray& arguments, const juce::File& currentFolder);

/** The value a command line gives an option ("--folder"), as typed and
    unchecked, for a program that wraps this one; nothing when it gives none
    or does not parse. */
std::optional<juce::String> givenOptionValue (const juce::StringArray& arguments, const juce::String& option);

/** The --help text, with the exit statuses. */
juce::String cliUsage (const juce::String& programName);

/** One command's help (COMMAND --help): what it does, its options and a few examples. */
juce::String commandUsage (const juce::String& programName, CliOptions::Command command);

/** What the bash completion offers, one word a line: "command NAME", "option
    COMMAND NAME [VALUE]" (COMMAND "-" before any command; VALUE such as DIR,
    FILE or MODEL for an option that takes one), "files COMMAND PATTERN" and
    "model NAME" (a name may hold blanks). */
juce::String completionWords();

/** The command a mistyped one most likely meant (its start, or two letters off at most), or "". */
juce::String closestCommand (const juce::String& typed);

/** The model's index in the model list, ignoring case and blanks; -1 when none. */
int findModelIndex (const juce::String& name);

/** True when two model names are the same, ignoring case, blanks, '-' and '_'. */
bool sameModelName (const juce::String& a, const juce::String& b);

/** A date as YYYY-MM-DD (a real day of a year from 1970 to 9999): its
    midnight in local time; nothing for any other text. */
std::optional<juce::Time> parseLocalDate (const juce::String& text);

/** --since: a date (parseLocalDate), "today", "yesterday" or a number of days
    before today (0 to 99999): that day's midnight in local time, the days
    counted back from now; nothing for any other text. */
std::optional<juce::Time> parseSince (const juce::String& text, juce::Time now);
