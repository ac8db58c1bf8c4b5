/*
 * Builds the CLI11 parser for the whole command line and answers questions about what it declares.
 * The constructor sets the parser's rules first, then the program's options, then one subcommand
 * per command, each binding its typed text to a field of `given`. After parse(), parsedCommand()
 * and helpCommandParsed() tell which command was met. The help texts use the same declarations
 * unparsed: optionsFor() picks what a command shows, and optionNames() and optionValueName() word
 * each option. Option pointers serve as identities here, so they mean something only together with
 * the object they came from.
 */
#include "cli/CliDeclaration.h"

#include "update/ModelTable.h"

#include <algorithm>

namespace
{
/** The model list, as lines of at most `width` characters. */
std::string modelLines (std::size_t width)
{
    // Filled greedily: `line` is the line being built, `text` the finished ones, each with its
    // newline. The last line goes out without one, so the caller decides what follows.
    std::string text, line;
    for (const auto* model : firmwareModels)
    {
        // The comma belongs to the word, so it counts in the width and a line may end in it but
        // not begin with it.
        const auto word = std::string (model) + (model == firmwareModels.back() ? "" : ",");
        // The 1 is the blank between words. At width 60 a line of 50 takes a word of 9 (50 + 1 + 9
        // = 60), while one of 10 starts the next line. The test for an empty line lets a word
        // wider than the width stand alone rather than push out a blank line first.
        if (! line.empty() && line.size() + 1 + word.size() > width)
        {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return text + line;
}

// Declares an option with one value, kept as text so that no conversion can fail during the parse.
// An option left out never runs the callback, which is how `target` stays empty.
CLI::Option* addValue (CLI::App& app, const std::string& names, std::optional<std::string>& target,
                       const std::string& valueName, const std::string& help)
{
    // The callback holds a reference to `target`, so the Given must stay in place as long as the
    // app can parse. With take_last a repeated option is no error: "--wait 5 --wait 30" leaves
    // "30".
    return app.add_option_function<std::string> (names, [&target] (const std::string& v) { target = v; }, help)
              ->type_name (valueName)
              ->take_last();
}

/** --expect, as list and the commands with --all take it. */
void addExpect (CLI::App& command, CliDeclaration::Given& given)
{
    addValue (command, "--expect", given.expect, "N", "wait (up to --wait) for N modules; fewer is a failure\n"
                                                      "(exit status 1) that names the places found");
}

/** --model and --all, as update and verify both take them. */
void addModuleChoice (CLI::App& command, CliDeclaration::Given& given, const std::string& allHelp)
{
    // Update, verify and history all bind --model to the same field. That works because a parse
    // meets at most one of them. The model list is broken here because the help only indents
    // descriptions and does not wrap them: 60 characters after the 18 of the name column make 78,
    // within the help's 79.
    addValue (command, "--model", given.model, "MODEL",
              "the module's model, where its port does not name it\n"
              "(a --model that contradicts the port is refused):\n" + modelLines (60));
    command.add_flag ("--all", given.all, allHelp);
    addExpect (command, given);
}

void addFiles (CLI::App& command, CliDeclaration::Given& given)
{
    // Bound to a vector, so it takes any number of words, which is also why the help shows
    // "FILE...". It is not marked as required: without a FILE the parse succeeds and `files` stays
    // empty.
    command.add_option ("FILE", given.files,
                        "the firmware file; with --all one or more, each module\n"
                        "given the one whose name fits its model")
        ->type_name ("FILE");
}
} // namespace

// The order of the body matters. CLI11 copies the help flag, the option defaults, allow_extras and
// fallthrough into a subcommand when it is created, so these must be set before the first
// add_subcommand.
CliDeclaration::CliDeclaration (const juce::String& programName)
    : app ("Updates the firmware of Velmora drum modules over USB MIDI.", programName.toStdString())
{
    // The help flag is ours (help of the command it follows); each command
    // takes the program's options too, before or after it.
    app.set_help_flag();
    // Flags take no value: "--json=false" is a parse error rather than a way to switch the flag
    // off. The default reaches only options added after this line.
    app.option_defaults()->disable_flag_override();
    // A word that nothing takes does not make the parse throw; it is kept for the caller to
    // report.
    app.allow_extras();
    // Fallthrough hands an option the subcommand does not know to the program, so "list --wait 30"
    // works as well as "--wait 30 list".
    app.fallthrough();
    // No command at all is allowed, so that "--version" alone parses. The limit of one also makes
    // the second word of "help update" the topic of help instead of a second command.
    app.require_subcommand (0, 1);

    // Options that have no use without a module are also noted in modulesOnly, which optionsFor()
    // reads to leave them out of history's help. A new program option that history should not show
    // must be added the same way.
    modulesOnly.push_back (addValue (app, "--folder", given.folder, "DIR",
                                     "the working folder holding Drivers/ and QxrDoc/\n"
                                     "(default: the current folder)"));
    modulesOnly.push_back (addValue (app, "--port", given.port, "NAME",
                                     "only the module on the MIDI port whose name contains\n"
                                     "NAME, or whose sound card (hw:1), device (hw:1,0,0),\n"
                                     "USB path (1-1.3) or serial is NAME, as list shows them"));
    modulesOnly.push_back (addValue (app, "--wait", given.wait, "SECONDS",
                                     "how long to look for modules (default 5, at most\n"
                                     "3600); --all then waits until the modules found have\n"
                                     "stayed the same for a second"));
    // Not in modulesOnly, since history takes --json too.
    app.add_flag ("--json", given.json, "one JSON object per event and result on standard output");
    modulesOnly.push_back (addValue (app, "--trace", given.trace, "FILE",
                                     "record every MIDI message to and from the modules,\n"
                                     "with the ports' names and the run's phases, in FILE\n"
                                     "(made afresh), to send to support"));
    modulesOnly.push_back (addValue (app, "--trace-level", given.traceLevel, "LEVEL",
                                     "full (the default): every message's bytes, to be\n"
                                     "replayed; summary: a long message's size, kind and\n"
                                     "digest only, a trace small enough to mail"));
    // An ordinary flag: meeting it sets given.help and the parse goes on, where CLI11's own help
    // flag would throw. The caller can therefore still ask which command was met.
    app.add_flag ("-h,--help", given.help, "this help; after a command, that command's help");
    app.add_flag ("-V,--version", given.version, "the program's version");
    // The empty group marks the option as hidden: globalOptions() and optionsFor() skip it, though
    // it still parses.
    app.add_flag ("--completion-words", given.completionWords, "the words the bash completion offers")->group ("");

    // Printed as it stands at the end of the program's help, so its lines are broken by hand.
    app.footer ("Results go to standard output; messages and progress to standard error.\n"
                "\n"
                "Exit status:\n"
                "  0  updated and verified; the flash holds the image (verify); a module was\n"
                "     found (list); with --all: every module updated and verified (or\n"
                "     holding its image); the replay matched the trace to its end (replay)\n"
                "  1  a warning ended it (its code and text on standard error and in the\n"
                "     JSON), or the plan was not confirmed (update --all, nothing written),\n"
                "     or the flash differs from the image (verify), or no module was found\n"
                "     within --wait, or --model contradicts the module's port, or neither\n"
                "     names the model (nothing was written), or the history file exists but\n"
                "     cannot be read (history)\n"
                "  2  bad usage: unknown option or command, missing file or folder, an\n"
                "     argument that is not UTF-8, a bad --since date or --last count, a\n"
                "     --trace FILE that cannot be written, a trace replay cannot read or\n"
                "     the FILE it needs; nothing was sent\n"
                "  3  interrupted (Ctrl-C, SIGTERM, SIGHUP); the module may be half-written:\n"
                "     run the update again\n"
                "  4  update refused: the file is no newer than the module's firmware (its\n"
                "     model's rule); nothing was written\n"
                "  5  replay: the program's talk departed from the trace (the line is named)\n"
                "  6  replay: the trace cannot be played to its end (a summary trace, a\n"
                "     trace of update --all); what was played matched\n"
                "  With --all, the status of the worst outcome (3, then 1, then 4); the\n"
                "  summary names each module's.\n");

    // The first line of each command's description is also its entry in the program's list of
    // commands, so it must make sense alone.
    auto* list = app.add_subcommand ("list",
        "Looks for modules on the MIDI ports and shows their versions.\n"
        "\n"
        "For each module found: its ports, where it sits, its boot mode, the build of\n"
        "its firmware and its sound data. Writes nothing. Exit status 0 when a module\n"
        "was found, 1 when none answered within --wait.");
    addExpect (*list, given);
    // Each line of a command's footer is one example, and the help puts the program's name in
    // front of it. "--wait 30 list" is shown as "velmora-updater-cli --wait 30 list", so the name
    // is not written here.
    list->footer ("list\n"
                  "--wait 30 list              # a module just switched on\n"
                  "--json list | jq -r 'select(.build).build'  # builds");

    auto* update = app.add_subcommand ("update",
        "Writes FILE into the module's flash and verifies it.\n"
        "\n"
        "Reads the flash back after writing and compares it, with the same checks as\n"
        "the window; asks nothing. With several modules on the ports, --port picks\n"
        "one. --model is needed only where the module's port does not name its model.\n"
        "\n"
        "--all updates every module found at once, each in its own session, each with\n"
        "the FILE whose name fits its model (as its port names it); a module no FILE\n"
        "fits is left alone, and so is one that already holds the FILE's build,\n"
        "unless --reinstall. The plan comes first (each module, its build, the file\n"
        "and build it gets); a person at a terminal is asked once before anything is\n"
        "written (--yes: do not ask; with standard input not a terminal it never\n"
        "asks). A live table on a terminal, a summary at the end. --dry-run shows the\n"
        "plan and writes nothing.\n"
        "\n"
        "A Ctrl-C while a flash is being written asks to be pressed again within 5 s\n"
        "(at a terminal); before writing, or with SIGTERM, it stops at once.\n"
        "Exit status 0 updated and verified, 1 a warning ended it, 3 interrupted (the\n"
        "module may be half-written), 4 refused as no newer than the module's\n"
        "firmware.");
    addModuleChoice (*update, given, "update every module found (see above)");
    // Nothing in the declaration ties --reinstall or --yes to --all: "update --yes FILE" parses,
    // and given.all then tells that --all was missing.
    update->add_flag ("--reinstall", given.reinstall, "with --all: write also the modules that already hold\n"
                                                      "the file's build");
    update->add_flag ("-y,--yes", given.yes, "with --all: write without asking");
    update->add_flag ("--dry-run", given.dryRun, "read the modules, check the files, show the plan;\n"
                                                 "write nothing");
    addFiles (*update, given);
    update->footer ("update QM4200_20240115.bin\n"
                    "--port \"MIDI 1 #2\" update QM4200_20240115.bin\n"
                    "update --all QM4200_20240115.bin QM310_20240115.bin\n"
                    "update --all --dry-run *.bin   # what would be written");

    auto* verify = app.add_subcommand ("verify",
        "Reads the module's flash back and compares it with FILE.\n"
        "\n"
        "Reads the range an update with FILE would write and compares it with FILE,\n"
        "writing nothing: \"holds this image\", or the first address where it differs.\n"
        "Exit status 0 when the flash holds the image, 1 when it differs or a warning\n"
        "ended it.");
    addModuleChoice (*verify, given, "verify every module found, each against the FILE\n"
                                     "whose name fits its model");
    addFiles (*verify, given);
    verify->footer ("verify QM4200_20240115.bin\n"
                    "--json verify QM4200_20240115.bin | jq .firstDifference");

    auto* history = app.add_subcommand ("history",
        "The updates and verifications recorded on this computer.\n"
        "\n"
        "Oldest first, in local time. An update whose end was never recorded shows as\n"
        "\"did not finish: may be half-written\" (\"running now\" while the program that\n"
        "writes it still runs). Only the records that match all the options given.");
    addValue (*history, "--last", given.last, "N", "only the last N of them (1 to 1000000)");
    // A field of its own, apart from the program's --port. After the word history the subcommand's
    // option is found first and fills historyPort, while "--port X history" fills given.port, so
    // the two can be told apart.
    addValue (*history, "--port", given.historyPort, "TEXT", "only those on a port (input or output) whose name\n"
                                                             "contains TEXT, in any case, or of the module at\n"
                                                             "that card, USB path or serial");
    addValue (*history, "--model", given.model, "MODEL", "only those of that model (in any case, blanks optional)");
    addValue (*history, "--since", given.since, "DATE", "only those from that day on, from midnight local time:\n"
                                                        "YYYY-MM-DD, today, yesterday, or N days ago");
    history->footer ("history --last 10\n"
                     "history --model QM4200 --since 2024-05-01\n"
                     "--json history --port \"MIDI 1 #2\"");

    auto* replay = app.add_subcommand ("replay",
        "Plays a trace back as the module and reruns its command.\n"
        "\n"
        "Runs the recorded command (list, update or verify, with the trace's --port\n"
        "and --model) against the module of the trace, played back from its lines:\n"
        "no port of this computer is opened, nothing is written to a module and\n"
        "nothing is added to the history. FILE is the firmware file the recorded\n"
        "update or verify was given (the trace names it, never holds it); the\n"
        "working folder (--folder) must hold the Drivers of the recorded run.\n"
        "Says where the program's talk first departs from the trace: the trace's\n"
        "line, what it expected and what the program sent. A summary trace is\n"
        "matched by sizes and digests up to the first answer it holds no bytes of.\n"
        "Exit status 0 when the replay matched the trace to its end, 5 when it\n"
        "departed, 6 when the trace cannot be played to its end, 2 when the trace\n"
        "cannot be read or FILE is missing.");
    // Positionals are filled in the order they are declared: the first word after replay is the
    // trace, the second the firmware file. A third is left over as an extra.
    replay->add_option ("TRACE", given.replayTrace, "the trace (--trace FILE of the run to replay)")->type_name ("TRACE");
    // The brackets are part of the type name and reach the usage line unchanged, showing that FILE
    // may be left out, as for a trace of list.
    replay->add_option ("FILE", given.replayFile, "the firmware file the recorded update or verify was given")
        ->type_name ("[FILE]");
    replay->footer ("replay update.trace QM4200_20240115.bin\n"
                    "--folder /opt/velmora replay list.trace");

    // Matched by position with `commands` in the header. A new command goes at the same place in
    // both, or commandApp() would hand out the wrong subcommand. Help stays out, so it counts as
    // no command in parsedCommand().
    commandApps = { list, update, verify, history, replay };

    // "help" and "help COMMAND" as a command: the help asked for in words.
    help = app.add_subcommand ("help", "this help")->group ("");
    help->add_option ("COMMAND", given.helpTopics);
}

// Nothing empties `given` first, so a second parse on the same object would keep what the first
// one set. Use a new object for each command line.
void CliDeclaration::parse (const juce::StringArray& arguments)
{
    std::vector<std::string> words;   // CLI11 takes them last first
    // "list --wait 30" becomes { "30", "--wait", "list" }.
    for (int i = arguments.size(); --i >= 0;)
        words.push_back (arguments[i].toStdString());
    app.parse (words);
}

CLI::App* CliDeclaration::commandApp (CliOptions::Command command) const
{
    // The bound comes from commandApps, so `commands` must have at least as many entries.
    for (size_t i = 0; i < commandApps.size(); ++i)
        if (commands[i] == command)
            return commandApps[i];
    return nullptr;
}

CliOptions::Command CliDeclaration::parsedCommand() const
{
    // At most one subcommand can have been parsed, so the first hit is the only one. For "help
    // verify" none matches, as verify is then only a word given to help.
    for (const auto command : commands)
        if (const auto* sub = commandApp (command); sub != nullptr && sub->parsed())
            return command;
    return CliOptions::Command::none;
}

bool CliDeclaration::helpCommandParsed() const
{
    return help->parsed();
}

bool CliDeclaration::servesModulesOnly (const CLI::Option& option) const
{
    // Compared by address, not by name: history's own --port is a different option from the
    // program's and is not found here.
    return std::find (modulesOnly.begin(), modulesOnly.end(), &option) != modulesOnly.end();
}

bool CliDeclaration::replayRefuses (const CLI::Option& option)
{
    // The trace says which port; a replay records nothing and has no JSON lines.
    const auto names = option.get_lnames();
    // Compared by long name, which CLI11 keeps without the dashes, so no declaration object is
    // needed. The name alone decides, so history's own --port would match too; optionsFor() asks
    // only about the program's options.
    return std::any_of (names.begin(), names.end(), [] (const std::string& n)
                        { return n == "port" || n == "trace" || n == "trace-level" || n == "json"; });
}

std::vector<const CLI::Option*> CliDeclaration::globalOptions() const
{
    std::vector<const CLI::Option*> shown;
    // Kept in the order of declaration, which is the order the help shows.
    for (const auto* option : app.get_options())
        if (! option->get_group().empty())
            shown.push_back (option);
    return shown;
}

// For history this gives its own --last, --port, --model and --since, then --json, --help and
// --version. For replay, whose own entries are both positional, it leaves --folder, --wait, --help
// and --version.
std::vector<const CLI::Option*> CliDeclaration::optionsFor (CliOptions::Command command) const
{
    const auto* sub = commandApp (command);
    if (sub == nullptr)
        return globalOptions();

    std::vector<const CLI::Option*> shown;
    // Positionals are left out because the help words them differently and lists them separately.
    for (const auto* option : sub->get_options())
        if (! option->get_group().empty() && option->nonpositional())
            shown.push_back (option);

    for (const auto* option : globalOptions())
    {
        // A command's own option hides the program's option of the same long names, so history
        // shows one --port, with its own help.
        const auto ownNamed = std::any_of (shown.begin(), shown.end(), [option] (const CLI::Option* own)
                                           { return own->get_lnames() == option->get_lnames(); });
        if (! ownNamed && ! (command == CliOptions::Command::history && servesModulesOnly (*option))
            && ! (command == CliOptions::Command::replay && replayRefuses (*option)))
            shown.push_back (option);
    }
    return shown;
}

std::vector<std::string> CliDeclaration::filePatterns (CliOptions::Command command)
{
    // As the window's file chooser offers them.
    if (command == CliOptions::Command::update || command == CliOptions::Command::verify)
        return { "*.bin", "*.rom" };
    // The trace comes first and then the firmware files, as replay takes one of each.
    if (command == CliOptions::Command::replay)
        return { "*.trace", "*.bin", "*.rom" };
    return {};
}

std::string optionNames (const CLI::Option& option)
{
    // Both loops share the test for an empty string, so a comma appears only between names, even
    // for an option with short names only.
    std::string names;
    for (const auto& name : option.get_lnames())
        names += (names.empty() ? "--" : ", --") + name;
    for (const auto& name : option.get_snames())
        names += (names.empty() ? "-" : ", -") + name;
    return names;
}

std::string optionValueName (const CLI::Option& option)
{
    // A flag expects no values, so its minimum is 0; an option made by addValue expects one.
    // Without this test a flag could be shown with a value it does not take.
    return option.get_expected_min() > 0 ? option.get_type_name() : std::string();
}
