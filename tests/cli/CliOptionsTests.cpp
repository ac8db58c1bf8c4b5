// The command line as parseCliOptions reads it, and the progress bar's text.

#include "cli/BenchTable.h"
#include "cli/PrintableText.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliRun.h"
#include "cli/TerminalControl.h"
#include "cli/UpdatePlan.h"
#include "update/ModelTable.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace
{
using Command = CliOptions::Command;

// Turns an index into the table's spelling of the model, so the cases below can state a name and
// don't depend on the table's order. An index outside the table gives "(none)"; -1, which the
// parser leaves when no model is named, is one of those.
juce::String modelName (int index)
{
    return juce::isPositiveAndBelow (index, (int) firmwareModels.size()) ? juce::String (firmwareModels[(size_t) index])
                                                                         : juce::String ("(none)");
}

/** A current folder with a firmware file and a working folder in it. */
struct CommandLineFolder
{
    // The members below are initialised before this body runs, so the paths are already set when
    // the folder and the file are put on disk.
    CommandLineFolder()
    {
        work.createDirectory();
        firmware.replaceWithText ("not an image: the command line only checks that it exists");
    }

    // Must stay the first member: members are initialised in the order they are declared, and
    // current, work and firmware are each built from the one before or from this folder.
    TempFolder temp;
    juce::File current = temp.folder;
    juce::File work = current.getChildFile ("work");
    juce::File firmware = current.getChildFile ("QM4200_20240115.bin");
};

// Each case holds the whole result expected of one command line, so a field the arguments don't
// touch is checked for its default too. The folder passed as the current one is f.current, against
// which "work" and "QM4200_20240115.bin" must resolve to the same files as their full paths.
TEST (CliOptions, goodCommandLinesGiveTheirCommandFolderFileAndModel)
{
    CommandLineFolder f;
    const auto file = f.firmware.getFullPathName();
    const auto work = f.work.getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        Command command;
        // Left as {} in a case, firmware is an empty juce::File, so the parser must not have
        // filled one in for list or history.
        juce::File folder, firmware;
        // The model as the table spells it, not as typed: "vexar65" and "VEXAR 65" both expect
        // "Vexar 65". An empty port means no --port was given.
        juce::String model, port;
        // This value and the one below stand for a command line without --wait and --json. Cases
        // that end their braces early keep them, so a change of the parser's default wait has to
        // be made here as well.
        double wait = 5.0;
        bool json = false;
    };

    // The pair to keep in mind when touching the model lookup is "qm4200" and "qm420": the second
    // is the start of the first, yet it must give QM420, so an exact match has to win over a
    // longer name. The words after "--" are files, and a repeated option takes its last value,
    // here --wait 1 and then 2 giving 2.0.
    const Case cases[] {
        { "list in the current folder", { "list" }, Command::list, f.current, {}, "(none)", {} },
        { "--folder DIR", { "--folder", work, "list" }, Command::list, f.work, {}, "(none)", {} },
        { "--folder=DIR", { "--folder=" + work, "list" }, Command::list, f.work, {}, "(none)", {} },
        { "a relative folder", { "--folder", "work", "history" }, Command::history, f.work, {}, "(none)", {} },
        { "a port with a blank, a wait and JSON", { "--json", "--port", "QM4200 LP46", "--wait", "2.5", "list" },
          Command::list, f.current, {}, "(none)", "QM4200 LP46", 2.5, true },
        { "options after the command, with =", { "list", "--port=LP46", "--wait=0.5", "--json" },
          Command::list, f.current, {}, "(none)", "LP46", 0.5, true },
        { "update", { "update", file, "--model", "QM4200" }, Command::update, f.current, f.firmware, "QM4200", {} },
        { "verify with a relative file", { "verify", "QM4200_20240115.bin", "--model=QM4200" },
          Command::verify, f.current, f.firmware, "QM4200", {} },
        { "the program's options before the command", { "--folder", work, "--port", "LP46", "update", file, "--model", "QM4200" },
          Command::update, f.work, f.firmware, "QM4200", "LP46" },
        { "an option given twice: the last counts", { "--folder", f.current.getFullPathName(), "--folder", work, "list",
                                                      "--wait", "1", "--wait=2" },
          Command::list, f.work, {}, "(none)", {}, 2.0 },
        { "a flag given twice", { "--json", "list", "--json" }, Command::list, f.current, {}, "(none)", {}, 5.0, true },
        { "a file after --", { "verify", "--model", "QM4200", "--", "QM4200_20240115.bin" },
          Command::verify, f.current, f.firmware, "QM4200", {} },
        { "a model in small letters", { "update", file, "--model", "qm4200" }, Command::update, f.current, f.firmware, "QM4200", {} },
        { "a model that is the start of another", { "update", file, "--model", "qm420" },
          Command::update, f.current, f.firmware, "QM420", {} },
        { "a model without its blank", { "verify", file, "--model", "vexar65" }, Command::verify, f.current, f.firmware, "Vexar 65", {} },
        { "a model in capitals with its blank", { "update", file, "--model", "VEXAR 65" },
          Command::update, f.current, f.firmware, "Vexar 65", {} },
        { "update without a model, which the module's port names", { "update", file, "--wait", "2" },
          Command::update, f.current, f.firmware, "(none)", {}, 2.0 },
        { "history of one port", { "history", "--port", "MIDI 1" }, Command::history, f.current, {}, "(none)", "MIDI 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parse = parseCliOptions (c.arguments, f.current);
        // Has to be an ASSERT, because the next line dereferences the optional. It leaves the
        // whole test at the first case that fails to parse and prints the parser's message.
        ASSERT_TRUE (parse.options.has_value()) << parse.error;
        const auto& o = *parse.options;
        EXPECT_EQ (o.command, c.command);
        EXPECT_EQ (o.folder, c.folder);
        EXPECT_EQ (o.firmware, c.firmware);
        // Compares names and not indices, so reordering the model table breaks no case.
        EXPECT_EQ (modelName (o.modelIndex), c.model);
        EXPECT_EQ (o.port, c.port);
        EXPECT_DOUBLE_EQ (o.waitSeconds, c.wait);
        EXPECT_EQ (o.json, c.json);
        EXPECT_FALSE (o.help || o.version);
    }

    // --all takes any number of files, each once, and no model.
    const auto other = f.current.getChildFile ("QM310_20240115.bin");
    // Only has to exist; without it the parser would refuse the second file as missing.
    other.create();
    // Three files are typed, one by its relative name and the first one again at the end. Two must
    // come out, in the order they were first typed: f.firmware, then other.
    const auto all = parseCliOptions ({ "update", "--all", file, "QM310_20240115.bin", file, "--json" }, f.current);
    ASSERT_TRUE (all.options.has_value()) << all.error;
    EXPECT_TRUE (all.options->all);
    EXPECT_EQ (all.options->modelIndex, -1);
    EXPECT_EQ (all.options->firmwareFiles, juce::Array<juce::File> ({ f.firmware, other }));

    for (const auto* flag : { "--help", "-h", "--version", "-V" })
    {
        SCOPED_TRACE (flag);
        const auto parse = parseCliOptions ({ flag }, f.current);
        ASSERT_TRUE (parse.options.has_value()) << parse.error;
        // Compared through juce::String, since == on two const char* would compare addresses and
        // not letters. Exactly one of help and version must be set for each flag.
        const auto isVersion = juce::String (flag) == "--version" || juce::String (flag) == "-V";
        EXPECT_EQ (parse.options->help, ! isVersion);
        EXPECT_EQ (parse.options->version, isVersion);
    }
}

// A request for help wins over whatever else is wrong on the line: the missing.bin after "verify
// -h" goes unreported, and in "update --port --help" the last word is taken as the help option,
// not as the port's value. An unknown command such as "upgrayde" falls back to the general help.
TEST (CliOptions, eachCommandHasItsOwnHelpAndAMistypedOneIsNamed)
{
    CommandLineFolder f;
    // The heading is a piece of text found in the one help that is meant, so a right helpCommand
    // with the wrong text behind it still fails.
    struct Case { std::vector<const char*> arguments; CliOptions::Command command; const char* heading; };
    const Case cases[] = {
        { { "update", "--help" }, CliOptions::Command::update, "Writes FILE into the module's flash" },
        { { "verify", "-h", "missing.bin" }, CliOptions::Command::verify, "Reads the module's flash back" },
        { { "--help", "history" }, CliOptions::Command::history, "The updates and verifications recorded" },
        { { "list", "--help" }, CliOptions::Command::list, "Looks for modules on the MIDI ports" },
        { { "--help" }, CliOptions::Command::none, "Exit status:" },
        { { "upgrayde", "--help" }, CliOptions::Command::none, "Exit status:" },
        { { "update", "--port", "--help" }, CliOptions::Command::update, "Writes FILE into the module's flash" },
        { { "help" }, CliOptions::Command::none, "Exit status:" },
        { { "help", "verify" }, CliOptions::Command::verify, "Reads the module's flash back" },
        { { "--json", "help", "nothing" }, CliOptions::Command::none, "Exit status:" },
    };
    for (const auto& k : cases)
    {
        juce::StringArray arguments;
        for (const auto* a : k.arguments)
            arguments.add (a);
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto parse = parseCliOptions (arguments, f.current);
        ASSERT_TRUE (parse.options.has_value()) << parse.error;
        EXPECT_EQ (parse.options->helpCommand, k.command);
        const auto text = commandUsage ("velmora-updater-cli", parse.options->helpCommand);
        EXPECT_TRUE (text.contains (k.heading)) << text;
        // Reads as "if it is a command's help, it has examples"; the general help, Command::none,
        // is let off.
        EXPECT_TRUE (k.command == CliOptions::Command::none || text.contains ("Examples:")) << text;
    }

    // Its start, or two letters off at most, in any case; nothing for what is further.
    struct Typo { const char* typed; const char* meant; };
    // "udpate" has two letters in the wrong place, which is within reach of "update". "upgrade" is
    // three edits away (d to g, an added r, t to d), so it gets no suggestion. A start counts as
    // well: "hist" and "ver" are enough, but the single letter "u" is not, although update begins
    // with it.
    for (const auto& t : { Typo { "udpate", "update" }, Typo { "lsit", "list" }, Typo { "LIST", "list" },
                           Typo { "verfy", "verify" }, Typo { "histroy", "history" }, Typo { "upgrade", "" },
                           Typo { "hist", "history" }, Typo { "ver", "verify" }, Typo { "u", "" },
                           Typo { "", "" }, Typo { "x", "" } })
    {
        SCOPED_TRACE (t.typed);
        EXPECT_EQ (closestCommand (t.typed), juce::String (t.meant));
    }
    // The same suggestion seen through the parser. The command is still refused, not corrected, so
    // a mistyped word can't start a write to a module.
    const auto mistyped = parseCliOptions ({ "udpate", f.firmware.getFullPathName() }, f.current);
    EXPECT_EQ (mistyped.error, "unknown command 'udpate' (did you mean 'update'? see --help)");
}

// Every usage error ends with status 2, says what is wrong by the name typed
// (the option, the command, the file) and writes nothing on standard output.
TEST (CliOptions, everyUsageErrorSaysWhatIsWrongWithStatus2)
{
    CommandLineFolder f;
    const auto file = f.firmware.getFullPathName();
    const auto work = f.work.getFullPathName();
    // These two paths are only worked out and nothing is created at them; the parser must repeat
    // them in its message just as they are here.
    const auto missingFile = f.current.getChildFile ("QM4200_missing.bin").getFullPathName();
    const auto missingFolder = f.current.getChildFile ("nowhere").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        // A piece the message must contain, not the whole of it; several stop in the middle of a
        // sentence. That lets the rest of the wording change without touching the case.
        juce::String error;
    };

    // The limits come in pairs with the good cases above: a wait of 0 and one of 3601 are refused,
    // as the range is more than 0 and up to 3600. An option is not swallowed as a value, so
    // "--port --json" lacks one, while "--last=-2" does hand over a value and fails on its range.
    // For a folder given twice the last counts here too, so a good first one doesn't save a
    // missing second one.
    const Case cases[] {
        { "an unknown long option", { "--force", "list" }, "unknown option '--force' (see --help)" },
        { "an unknown short option", { "list", "-v" }, "unknown option '-v'" },
        { "a mistyped option", { "update", "--dryrun", file }, "unknown option '--dryrun' (did you mean '--dry-run'? see --help)" },
        { "a mistyped program option", { "--prot", "LP46", "list" }, "unknown option '--prot' (did you mean '--port'?" },
        { "an option's start", { "history", "--las", "3" }, "unknown option '--las' (did you mean '--last'?" },
        { "a folder without its value", { "list", "--folder" }, "--folder needs a value" },
        { "a model without its value", { "update", file, "--model" }, "--model needs a value" },
        { "an option where the value belongs", { "--port", "--json", "list" }, "--port needs a value" },
        { "an empty port", { "--port=", "list" }, "--port needs a value" },
        { "an empty port, apart", { "--port", "", "list" }, "--port needs a value" },
        { "a flag given a value", { "--json=yes", "list" }, "--json takes no value" },
        { "a wait that is no number", { "--wait", "soon", "list" }, "--wait takes a number of seconds" },
        { "no number of modules to expect", { "list", "--expect", "all" }, "--expect takes a number of modules from 1 to 64" },
        { "no modules to expect", { "list", "--expect", "0" }, "--expect takes a number of modules from 1 to 64" },
        { "modules expected of a single update", { "update", "--expect", "2", "QM4200_20240115.bin" }, "--expect goes with --all" },
        { "a wait of nothing", { "--wait", "0", "list" }, "--wait takes a number of seconds, more than 0 and up to 3600" },
        { "a wait of more than an hour", { "--wait", "3601", "list" }, "--wait takes a number of seconds" },
        { "no command", {}, "no command given" },
        { "only an option", { "--json" }, "no command given" },
        { "an unknown command", { "upgrade", file, "--model", "QM4200" }, "unknown command 'upgrade' (see --help)" },
        { "a mistyped command", { "udpate", file }, "unknown command 'udpate' (did you mean 'update'? see --help)" },
        { "a command's start", { "hist" }, "unknown command 'hist' (did you mean 'history'? see --help)" },
        { "a word before the command", { "now", "list" }, "unknown command 'now'" },
        { "a command with a control character, shown", { "up\x1b[2Jdate" }, "unknown command 'up\\x1b[2Jdate'" },
        { "list with a file", { "list", "extra" }, "'list' takes no file" },
        { "list with a model", { "list", "--model", "QM4200" }, "'list' takes no --model (only 'update', 'verify' and 'history' do)" },
        { "list since a day", { "list", "--since", "2024-05-01" }, "'list' takes no --since (only 'history' does)" },
        { "update with --last", { "update", file, "--last", "3" }, "'update' takes no --last" },
        { "verify since a day", { "verify", file, "--since=2024-05-01" }, "'verify' takes no --since" },
        { "a command's option before it", { "--model", "QM4200", "update", file }, "--model goes after 'update' (see update --help)" },
        { "a command's option and no command", { "--all", file }, "--all goes after a command: 'update' or 'verify'" },
        { "history --last 0", { "history", "--last", "0" }, "--last takes a number of records from 1 to 1000000" },
        { "history --last of no number", { "history", "--last", "ten" }, "--last takes a number of records" },
        { "history --last negative", { "history", "--last=-2" }, "--last takes a number of records" },
        { "history --last too many", { "history", "--last", "99999999" }, "--last takes a number of records" },
        { "history --last without its value", { "history", "--last" }, "--last needs a value" },
        { "history --trace", { "history", "--trace", "t.trace" }, "'history' takes no --trace" },
        { "update without a file", { "update", "--model", "QM4200" }, "'update' takes one firmware file" },
        { "verify with two files", { "verify", file, file, "--model", "QM4200" }, "'verify' takes one firmware file" },
        { "update with two files", { "update", file, file }, "'update --all' takes several, each for the modules of its model" },
        { "an unknown model", { "update", file, "--model", "QM9999" }, "unknown model 'QM9999'" },
        { "a model's first letters only", { "verify", file, "--model", "QM" }, "unknown model 'QM'" },
        { "a missing firmware file", { "update", missingFile, "--model", "QM4200" },
          "the firmware file '" + missingFile + "' does not exist" },
        { "a folder given as the firmware file", { "update", work, "--model", "QM4200" },
          "the firmware file '" + work + "' does not exist" },
        { "a missing folder", { "--folder", missingFolder, "list" }, "the folder '" + missingFolder + "' does not exist" },
        { "a missing folder given last", { "--folder", work, "--folder", missingFolder, "list" }, "the folder '" + missingFolder + "'" },
        { "--all without a file", { "update", "--all" }, "'update --all' takes one or more firmware files" },
        { "--all with a model", { "update", "--all", file, "--model", "QM4200" }, "takes each module's model from the module" },
        { "--all with a missing file", { "verify", "--all", file, missingFile }, "the firmware file '" + missingFile + "' does not exist" },
        { "list --all", { "list", "--all" }, "'list' takes no --all" },
        { "--reinstall without --all", { "update", file, "--reinstall" }, "--reinstall goes with 'update --all'" },
        { "verify --all --reinstall", { "verify", "--all", file, "--reinstall" }, "'verify' takes no --reinstall (only 'update' does)" },
        { "--yes on a single update", { "update", file, "--yes" }, "--yes goes with 'update --all'" },
        { "verify --dry-run", { "verify", "--all", file, "--dry-run" }, "'verify' takes no --dry-run" },
        { "list --dry-run", { "list", "--dry-run" }, "'list' takes no --dry-run" },
        { "history -y", { "history", "-y" }, "'history' takes no -y" },
        { "a file given as the folder", { "--folder", file, "list" }, "the folder '" + file + "' does not exist" },
        { "the completion's words with a mistake", { "--completion-words", "--bad" }, "unknown option '--bad'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto parse = parseCliOptions (c.arguments, f.current);
        // A failed parse gives no options and a message; callers may tell success from failure by
        // the optional alone.
        EXPECT_FALSE (parse.options.has_value());
        EXPECT_TRUE (parse.error.contains (c.error)) << parse.error;

        std::ostringstream results, messages;
        // The surroundings only point at the two streams, so these must outlive the call to
        // runCli.
        CliSurroundings surroundings;
        surroundings.results = &results;
        surroundings.messages = &messages;
        // Runs the same arguments through the whole program. Each case must stop at the command
        // line, before any work with modules starts. The wording was checked on the parse above,
        // so here only the status, the empty results and the program's name in front of the
        // message are looked at.
        EXPECT_EQ (runCli (c.arguments, surroundings), CliExit::usage);
        EXPECT_EQ (results.str(), "");
        EXPECT_TRUE (juce::String (messages.str()).startsWith ("velmora-updater-cli: ")) << messages.str();
    }
}

// Each line of each help fits 80 columns; each option a command's help shows
// is one that command takes, and the completion offers exactly those.
TEST (CliOptions, theHelpFitsTheTerminalAndTheCompletionOffersWhatEachCommandTakes)
{
    CommandLineFolder f;
    // The list is written out by hand: a new command has to be added here or its help goes
    // unmeasured. Command::none stands for the general help.
    for (const auto command : { Command::none, Command::list, Command::update, Command::verify, Command::history, Command::replay })
    {
        SCOPED_TRACE (commandName (command));
        // The limit is 79 and not 80, which leaves the last column of an 80-column terminal free.
        for (const auto& line : juce::StringArray::fromLines (commandUsage ("velmora-updater-cli", command)))
            EXPECT_LE (line.length(), 79) << line;
    }

    // Sets, so the order in which the completion lists the models doesn't matter, only which ones
    // it lists.
    std::set<juce::String> models, modelsListed;
    for (const auto* m : firmwareModels)
        models.insert (m);

    // Each line is a record of words: "model NAME", or "option COMMAND OPTION" with a placeholder
    // such as DIR behind it if the option takes a value. Without trimEnd a newline at the end
    // would give one more, empty line, which fails the check for two words.
    for (const auto& line : juce::StringArray::fromLines (completionWords().trimEnd()))
    {
        const auto words = juce::StringArray::fromTokens (line, " ", {});
        ASSERT_GE (words.size(), 2) << line;
        if (words[0] == "model")
        {
            // Takes all that follows the first blank and not words[1], because a model's name may
            // hold a blank itself: "model Vexar 65" must give "Vexar 65", not "Vexar".
            modelsListed.insert (line.fromFirstOccurrenceOf (" ", false, false));
            continue;
        }
        // Passes over other kinds of records, those with "-" in the command's place, and the help
        // and version options. A short record is no danger here or below: juce::StringArray gives
        // an empty string for an index past its end.
        if (words[0] != "option" || words[1] == "-" || words[2].startsWith ("--h") || words[2].startsWith ("-h")
            || words[2] == "--version" || words[2] == "-V")
            continue;

        // The option, with a value that passes, on a command line that is otherwise good.
        SCOPED_TRACE (line);
        // Swaps the placeholder for a value the parser accepts: a folder that exists, a model in
        // the table, and 3, which lies within the ranges of --wait, --expect and --last alike. Any
        // other placeholder gets "x", so an option with a new kind of restricted value needs its
        // own entry here.
        const auto value = words[3] == "DIR" ? f.current.getFullPathName() : words[3] == "MODEL" ? juce::String ("QM4200")
                         : words[3] == "SECONDS" || words[3] == "N" ? juce::String ("3") : words[3] == "DATE" ? "2024-05-01"
                         : words[3] == "LEVEL" ? "summary" : "x";
        juce::StringArray arguments { words[1], words[2] };
        // Only an option with a value has a fourth word. Giving one to a flag would add a stray
        // word that the parser takes for a file.
        if (words.size() > 3)
            arguments.add (value);
        // These commands need a firmware file, and --all is there because some of their options
        // are accepted only with it. For --expect the line becomes "update --expect 3 --all FILE".
        if (words[1] == "update" || words[1] == "verify")
            arguments.addArray ({ "--all", f.firmware.getFullPathName() });
        // --model and --all exclude each other on update and verify, so --all comes out again and
        // "update --model QM4200 FILE" is left. history has a --model too, but was given no --all.
        if (words[2] == "--model" && words[1] != "history")
            arguments.removeString ("--all");
        // On an update line --all is there already, so it now stands twice; that passes, as a
        // repeated flag does.
        if (words[2] == "--reinstall" || words[2] == "--yes" || words[2] == "-y")
            arguments.add ("--all");
        // A trace level is tried together with the trace file it belongs to.
        if (words[2] == "--trace-level")
            arguments.addArray ({ "--trace", "t.trace" });
        if (words[1] == "replay")
            arguments.add (f.firmware.getFullPathName());   // any file passes as the trace here
        const auto parse = parseCliOptions (arguments, f.current);
        EXPECT_TRUE (parse.options.has_value()) << arguments.joinIntoString (" ") << ": " << parse.error;
    }
    // Equal sets fail both ways: for a model the completion leaves out and for one it offers that
    // the table doesn't hold.
    EXPECT_EQ (modelsListed, models);
}

// history takes what narrows its records: a number, any model name (an old
// history may hold models no longer listed), a day in local time.
TEST (CliOptions, historyTakesItsFilters)
{
    CommandLineFolder f;
    const auto parse = parseCliOptions ({ "history", "--last", "20", "--model", "qm 4200", "--since", "2024-02-29",
                                          "--port", "LP46" }, f.current);
    ASSERT_TRUE (parse.options.has_value()) << parse.error;
    const auto& o = *parse.options;
    EXPECT_EQ (o.command, Command::history);
    EXPECT_EQ (o.historyLast, 20);
    // Kept as typed, with its small letters and its blank. For history the name is not looked up
    // in the model table, unlike for update, where "qm4200" becomes the table's QM4200.
    EXPECT_EQ (o.historyModel, "qm 4200");
    EXPECT_EQ (o.port, "LP46");
    ASSERT_TRUE (o.historySince.has_value());
    // juce::Time counts months from 0, so 1 is February. The last argument asks for local time; in
    // UTC the day could start on the wrong side of midnight.
    EXPECT_EQ (*o.historySince, juce::Time (2024, 1, 29, 0, 0, 0, 0, true));

    const auto plain = parseCliOptions ({ "history" }, f.current);
    ASSERT_TRUE (plain.options.has_value()) << plain.error;
    // 0 means that --last was not given. A typed 0 is refused as a usage error, so the two can't
    // be confused.
    EXPECT_EQ (plain.options->historyLast, 0);
    EXPECT_FALSE (plain.options->historySince.has_value());

    struct Case { const char* date; bool good; };
    // 2000 was a leap year and 1900 was not, which a plain "divides by 4" would get wrong. The
    // range starts at 1970-01-01. The numbers near the end are there because --since also takes a
    // count of days: -1 and 1.5 are no such count, and 100000 days, some 273 years, reach back
    // before 1970. "+024-05-01" has the right length and dashes but a sign where a digit belongs.
    const Case dates[] {
        { "2024-05-01", true }, { "1970-01-01", true }, { "2000-02-29", true }, { "9999-12-31", true },
        { "2023-02-29", false }, { "1900-02-29", false }, { "2024-04-31", false }, { "2024-13-01", false },
        { "2024-00-10", false }, { "2024-05-00", false }, { "1969-12-31", false }, { "2024-5-1", false },
        { "2024/05/01", false }, { "20240501", false }, { "2024-05-01T00:00", false }, { "tomorrow", false },
        { "-1", false }, { "1.5", false }, { "100000", false },
        { "+024-05-01", false }, { "2024-05-0\x01", false },
    };
    for (const auto& c : dates)
    {
        SCOPED_TRACE (c.date);
        // The three ways in must agree on each of these texts. parseSince takes words and day
        // counts besides dates, so a text like "7" doesn't belong in this table: parseLocalDate
        // takes dates only.
        EXPECT_EQ (parseLocalDate (c.date).has_value(), c.good);
        EXPECT_EQ (parseSince (c.date, juce::Time::getCurrentTime()).has_value(), c.good);
        const auto since = parseCliOptions ({ "history", "--since", c.date }, f.current);
        EXPECT_EQ (since.options.has_value(), c.good);
        if (! c.good)
        {
            EXPECT_TRUE (since.error.contains ("--since takes a date as YYYY-MM-DD")) << since.error;
        }
    }

    // Words and days count back from now, to that day's local midnight.
    const auto now = juce::Time (2024, 2, 1, 10, 30, 0, 0, true);   // 1 March 2024, after a 29 February
    // Month 2 is March here. Seven days back from 1 March 2024 is 23 February, as that February
    // has 29 days; a count that missed the leap day would land on the 22nd. "0" and "today" are
    // the same day.
    const struct { const char* text; juce::Time midnight; } days[] {
        { "today", juce::Time (2024, 2, 1, 0, 0, 0, 0, true) },
        { "0", juce::Time (2024, 2, 1, 0, 0, 0, 0, true) },
        { "yesterday", juce::Time (2024, 1, 29, 0, 0, 0, 0, true) },
        { "7", juce::Time (2024, 1, 23, 0, 0, 0, 0, true) },
    };
    for (const auto& d : days)
    {
        SCOPED_TRACE (d.text);
        const auto since = parseSince (d.text, now);
        ASSERT_TRUE (since.has_value());
        // Compared as text down to the minute, which shows both the day and that the time is
        // midnight, and reads better in a failure than two counts of milliseconds.
        EXPECT_EQ (since->formatted ("%Y-%m-%d %H:%M"), d.midnight.formatted ("%Y-%m-%d %H:%M"));
    }
}

// The same progress is laid out for several widths. As columns run short the bar shrinks first,
// then the times go, then the bar itself, then the figures one by one, and last the phase is cut;
// the percentage and the start of the phase stay to the end.
TEST (CliOutput, progressShowsTheShareThePhaseTheFiguresAndFitsTheTerminal)
{
    using Phase = SessionPhase;

    // Made as a run makes it, from the session's facts and the time taken;
    // the time left given is the one those make.
    const auto progress = [] (double fraction, Phase phase, juce::int64 done, juce::int64 total, double elapsed, double left)
    {
        SessionState state;
        state.phase = phase;
        state.progress.fraction = fraction;
        state.progress.bytesDone = done;
        state.progress.bytesTotal = total;
        auto p = moduleProgress (state, elapsed);
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. The exact
        // comparison holds because the numbers are chosen for it: half done after 5.0 s leaves 5.0
        // s. A left of -1.0 means it can't be told yet, as with nothing done.
        EXPECT_EQ (p.secondsLeft, left) << fraction << " after " << elapsed << " s";
        return p;
    };

    struct Case
    {
        ModuleProgress progress;
        int columns;
        const char* text;
    };

    // The lambda runs while this array is built, so a wrong time left is reported before the loop
    // and without a case's name. The rate is 524288 bytes in 5 s, 102.4 KiB/s, shown as 102. At 80
    // columns the text beside the bar leaves 15 cells, of which half, rounded down, is 7; the line
    // is then 79 long. Fractions of 1.7 and -0.3 are held to 100% and 0%.
    const Case cases[] {
        { progress (0.0, Phase::findingDriver, 0, 0, 0.0, -1.0), 80, "[------------------------------]   0% preparing  0:00 elapsed" },
        { progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), 100,
          "[###############---------------]  50% writing  0.5/1.0 MiB, 102 KiB/s, 0:05 elapsed, 0:05 left" },
        { progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), 80,
          "[#######--------]  50% writing  0.5/1.0 MiB, 102 KiB/s, 0:05 elapsed, 0:05 left" },
        { progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), 60, "[##########----------]  50% writing  0.5/1.0 MiB, 102 KiB/s" },
        // In its first second a rate says nothing yet.
        { progress (0.01, Phase::erasing, 32768, 1048576, 0.4, -1.0), 80,
          "[------------------------------]   1% erasing  0.0/1.0 MiB, 0:00 elapsed" },
        { progress (1.7, Phase::verifying, 65536, 65536, 65.0, 0.0), 80,
          "[#############] 100% verifying  64.0/64.0 KiB, 1 KiB/s, 1:05 elapsed, 0:00 left" },
        { progress (-0.3, Phase::writing, 0, 65536, 2.0, -1.0), 80, "[---------------------------]   0% writing  0.0/64.0 KiB, 0 KiB/s, 0:02 elapsed" },
        // Narrow: no bar, and of the figures the whole ones that fit.
        { progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), 40, " 50% writing, 0.5/1.0 MiB, 102 KiB/s" },
        { progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), 20, " 50% writing" },
        { progress (0.5, Phase::verifying, 524288, 1048576, 5.0, 5.0), 12, " 50% verify" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto bar = CliOutput::progressBar (c.progress, c.columns);
        EXPECT_EQ (bar, juce::String (c.text));
        // Strictly shorter than the terminal: a line that fills the last column can make a
        // terminal wrap, and the bar would then no longer redraw in its place.
        EXPECT_LT (bar.length(), c.columns);
    }

    // A fixed moment handed in, so the line's clock time doesn't depend on when the test runs.
    const auto at = juce::Time (2024, 4, 3, 14, 5, 9);
    EXPECT_EQ (CliOutput::progressLine (progress (0.5, Phase::writing, 524288, 1048576, 5.0, 5.0), at),
               "14:05:09 writing 50% (0.5/1.0 MiB, 102 KiB/s, 0:05 elapsed, 0:05 left)");
    // With several modules at work the name in brackets tells their lines apart. With no total
    // known, the sizes and the rate are left out and only the elapsed time remains.
    EXPECT_EQ (CliOutput::progressLine (progress (0.0, Phase::findingDriver, 0, 0, 0.0, -1.0), at, "QM310 LP46 MIDI 1 #2"),
               "14:05:09 [QM310 LP46 MIDI 1 #2] preparing 0% (0:00 elapsed)");

    // The closing line of a job: how much, how long, how fast.
    struct Moved { juce::int64 bytes; double seconds; const char* text; };
    // 1048576 bytes in 9.6 s are 106.7 KiB/s, rounded to 107; 1122304 bytes are 1.07 MiB, shown as
    // 1.1. With no time taken the rate is left out, as it would divide by zero.
    for (const auto& m : { Moved { 1048576, 9.6, "wrote 1.0 MiB in 9.6 s (107 KiB/s)" },
                           Moved { 1122304, 9.764, "wrote 1.1 MiB in 9.8 s (112 KiB/s)" },
                           Moved { 65536, 0.5, "wrote 64.0 KiB in 0.5 s (128 KiB/s)" },
                           Moved { 0, 0.0, "wrote 0.0 KiB in 0.0 s" } })
    {
        SCOPED_TRACE (m.text);
        EXPECT_EQ (CliOutput::transferText ("wrote", m.bytes, m.seconds), juce::String (m.text));
    }
}
} // namespace

// The bench's table lines its columns up, and a port name can move no
// cursor: its control characters are shown as escapes.
TEST (BenchTable, columnsLineUpAndPortNamesCannotMoveTheCursor)
{
    // The second row's -1 and -1.0 mean not known and leave their cells empty, with no blanks
    // trailing after the phase. Column widths must be taken after the escaping: the one escape
    // character becomes the four characters \x1b, and MODEL still lines up.
    const auto text = benchTableText ({ { "QM4200 LP46 MIDI 1", "QM4200", "writing", 42, 65.0 },
                                        { "QM310 LP46\x1b[2J", "QM310", "warning 42", -1, -1.0 } });
    EXPECT_EQ (text, "PORT                MODEL   PHASE       DONE  LEFT\n"
                     "QM4200 LP46 MIDI 1  QM4200  writing     42%   1:05\n"
                     "QM310 LP46\\x1b[2J   QM310   warning 42\n");

    // 72.4 s comes out as 1:13, so a second that has begun counts in full here; the progress bar,
    // by contrast, shows 0.4 s as 0:00.
    const auto summary = benchSummaryText ({ { "QM4200 LP46 MIDI 1 #2", "QM4200", "20231101", "20240115", "updated and verified", 72.4 } });
    EXPECT_EQ (summary, "MODULE                 MODEL   BEFORE    AFTER     OUTCOME               TIME\n"
                        "QM4200 LP46 MIDI 1 #2  QM4200  20231101  20240115  updated and verified  1:13\n");
}

// The live table never wraps, however narrow the terminal: below 60 columns
// it folds to one short line per module; each line leaves the last column free.
TEST (BenchTable, theLiveTableFitsTheTerminalsWidth)
{
    // With these rows the whole table is 71 columns wide: 23 for the port, 8 for the model, 30 for
    // the phase, 6 for DONE and 4 for LEFT. So it stands whole at 80 and has to fold at 60.
    const std::vector<BenchRow> rows { { "QM4200 LP46 MIDI 1 #2", "QM4200", "waiting for the module (3 s)", 37, 65.0 },
                                       { "QM310 LP46 MIDI 1", "QM310", "connecting", -1, -1.0 } };

    EXPECT_EQ (benchTableForWidth (rows, 120), benchTableText (rows));
    EXPECT_EQ (benchTableForWidth (rows, 80), benchTableText (rows));
    // Too narrow for the whole table: each module on a short line.
    EXPECT_EQ (benchTableForWidth (rows, 60), juce::String::fromUTF8 ("QM4200 LP\xe2\x80\xa6MIDI 1 #2   37% waiting for the module (3 s) 1:05\n"
                                                                       "QM310 LP46 MIDI 1  connecting\n"));
    // At 40 columns the first name is cut to 8 characters, the phase is cut short and the time
    // left is dropped, which makes 39. The second name is shown whole, because its row has the
    // room.
    EXPECT_EQ (benchTableForWidth (rows, 40), juce::String::fromUTF8 ("QM42\xe2\x80\xa6" " #2   37% waiting for the module (\n"
                                                                       "QM310 LP46 MIDI 1  connecting\n"));

    // Lengths are counted in characters, so the ellipsis counts as one although it takes three
    // bytes in UTF-8.
    for (const int width : { 20, 39, 59, 60, 61, 80 })
        for (const auto& line : juce::StringArray::fromLines (benchTableForWidth (rows, width).trimEnd()))
            EXPECT_LT (line.length(), width) << width << ": " << line;

    // Four characters from each end and the ellipsis make 9, so the "#2" that tells two like
    // modules apart survives. The literal is split in two because a hex escape runs on over any
    // hex digit, and the 1 would be read as part of it.
    EXPECT_EQ (cutInMiddle ("QM4200 LP46 MIDI 1 #2", 9), juce::String::fromUTF8 ("QM42\xe2\x80\xa6" "1 #2"));
    EXPECT_EQ (cutInMiddle ("short", 9), "short");
    // With room for one character there is none for the ellipsis, so the first letter stands
    // alone.
    EXPECT_EQ (cutInMiddle ("abc", 1), "a");
}

// Where the modules' places are known, each table tells the modules apart by
// them in a column of its own; one not known shows "-".
TEST (BenchTable, identitiesShowInAColumnOfTheirOwnWhereAnyIsKnown)
{
    // The column appears because one row has an identity; the rows of the tests above have none
    // and get no such heading. The empty LEFT cell stays blank but is padded, since IDENTITY
    // follows it.
    const auto text = benchTableText ({ { "QM4200 LP46 MIDI 1", "QM4200", "writing", 42, 65.0, "hw:1 usb 1-1.3" },
                                        { "QM4200 LP46 MIDI 1 #2", "QM4200", "erasing", 3, -1.0, "" } });
    EXPECT_EQ (text, "PORT                   MODEL   PHASE    DONE  LEFT  IDENTITY\n"
                     "QM4200 LP46 MIDI 1     QM4200  writing  42%   1:05  hw:1 usb 1-1.3\n"
                     "QM4200 LP46 MIDI 1 #2  QM4200  erasing  3%          -\n");

    const auto summary = benchSummaryText ({ { "QM4200 LP46 MIDI 1 #2", "QM4200", "20231101", "20240115", "updated and verified",
                                               72.4, "hw:2 usb 3-2 serial A1" } });
    EXPECT_EQ (summary, "MODULE                 MODEL   BEFORE    AFTER     OUTCOME               TIME  IDENTITY\n"
                        "QM4200 LP46 MIDI 1 #2  QM4200  20231101  20240115  updated and verified  1:13  hw:2 usb 3-2 serial A1\n");

    // A module that could not be read still gets its row: "-" for the firmware and the sound, and
    // the reason after the last column, under no heading.
    const auto list = benchListText ({ { "QM4200 LP46 MIDI 1", "QM4200", "20231101", "V2.1", "", "hw:1 usb 1-1" },
                                       { "QM4200 LP46 MIDI 1 #2", "QM4200", "", "", "no answer within 5 s", "hw:2 usb 2-1" } });
    EXPECT_EQ (list, "MODULE                 MODEL   FIRMWARE  SOUND  IDENTITY\n"
                     "QM4200 LP46 MIDI 1     QM4200  20231101  V2.1   hw:1 usb 1-1\n"
                     "QM4200 LP46 MIDI 1 #2  QM4200  -         -      hw:2 usb 2-1  not read: no answer within 5 s\n");

    // Narrower than the table: each module's place under its row, whole.
    const auto narrow = benchListText ({ { "QM4200 LP46 MIDI 1", "QM4200", "20231101", "V2.1", "", "hw:1 usb 1-1" },
                                         { "QM4200 LP46 MIDI 1 #2", "QM4200", "", "", "no answer", "hw:2 usb 2-1" } }, 72);
    // On one line the second row would need 81 columns: 48 up to the identity, 14 for it and 19
    // for the reason. With the identity moved below, the row takes 67 and fits into 72. It moves
    // for both modules, also for the first, whose row would have fitted.
    EXPECT_EQ (narrow, "MODULE                 MODEL   FIRMWARE  SOUND\n"
                       "QM4200 LP46 MIDI 1     QM4200  20231101  V2.1\n"
                       "    hw:1 usb 1-1\n"
                       "QM4200 LP46 MIDI 1 #2  QM4200  -         -      not read: no answer\n"
                       "    hw:2 usb 2-1\n");
}

// The two values are passed in and not read from the environment, so the cases need not change the
// process's variables. nullptr stands for a variable that isn't set.
TEST (TerminalControl, aDumbTerminalOrOneAskedForPlainOutputGetsNoCursorMoves)
{
    struct Case { const char* term; const char* noColor; bool wanted; };
    // Cursor moves need a terminal type that is set, not empty and not "dumb", and no non-empty
    // NO_COLOR. One failing condition is enough to turn them off, as the last case shows with a
    // capable terminal.
    const Case cases[] = {
        { "xterm-256color", nullptr, true },
        { "screen", "", true },           // NO_COLOR set but empty asks for nothing
        { "dumb", nullptr, false },
        { "", nullptr, false },
        { nullptr, nullptr, false },
        { "xterm", "1", false },
    };
    for (const auto& k : cases)
    {
        // The unset values have to be replaced before the text is put together: making or
        // extending a std::string from a null pointer is undefined.
        SCOPED_TRACE (std::string (k.term != nullptr ? k.term : "(unset)") + " / " + (k.noColor != nullptr ? k.noColor : "(unset)"));
        EXPECT_EQ (cursorMovesWanted (k.term, k.noColor), k.wanted);
    }
}

// The plan (right before its question) and the summary fit the terminal
// they are shown on: no line as wide as it, so none is wrapped mid-word;
// whole where they fit; every module still named, and where it sits.
TEST (BenchTable, thePlanAndTheSummaryFitTheTerminalWithoutWrapping)
{
    // The two kinds of row a plan can mix: one with a file and the version it brings, and one
    // passed over, with a reason in their place. The second also carries a long note on its last
    // attempt, which makes it the hard one to fit.
    const std::vector<PlanRow> plan {
        { "QM4200 LP46 MIDI 1", "QM4200", "20231101", "QM4200_20240115.bin", "20240115", {}, "hw:1 usb 1-1.1 serial SIM0001", {} },
        { "QM4200 LP46 MIDI 1 #2", "QM4200", "20231101", {}, {}, "already holds 20240115", "hw:2 usb 1-1.2 serial SIM0002",
          "did not complete: warning 42, may be half-written, 2026-12-18 01:41" },
    };
    const std::vector<BenchSummaryRow> summary {
        { "QM4200 LP46 MIDI 1", "QM4200", "20231101", "20240115", "updated and verified", 72.4, "hw:1 usb 1-1.1 serial SIM0001" },
        { "QM4200 LP46 MIDI 1 #2", "QM4200", "20231101", "", "warning 8, unplugged, may be half-written", 3.0,
          "hw:2 usb 1-1.2 serial SIM0002" },
    };

    // 0 stands for no known width and sets no limit. 200 is wide enough for everything, and the
    // other three force the tables to give way step by step.
    for (const int columns : { 0, 200, 100, 80, 40 })
    {
        SCOPED_TRACE (columns);
        for (const auto& text : { planText (plan, columns), benchSummaryText (summary, columns) })
        {
            for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
                EXPECT_TRUE (columns == 0 || line.length() < columns) << text;
            // The search runs over the whole text with its line ends, so a name broken over two
            // lines is not found and fails. Even at 40 columns the port's name has to stay in one
            // piece.
            for (const auto* piece : { "QM4200 LP46 MIDI 1", "#2", "hw:2" })
                EXPECT_TRUE (text.contains (piece)) << text;
        }
        if (columns == 0 || columns == 200)
        {
            // Where there is room, a given width must change nothing against the plan laid out
            // without one.
            EXPECT_EQ (planText (plan, columns), planText (plan));
            // The heading and one line for each of the two modules. Only the wide layouts are held
            // to this, as narrower ones may put parts of a row on lines of their own.
            EXPECT_EQ (juce::StringArray::fromLines (benchSummaryText (summary, columns).trimEnd()).size(), 3);
        }
    }
}

// A module that stalls gets a long phase ("waiting for the module (12 s)"):
// at 100 columns the live table keeps its heading and every module's place,
// which then goes under its row, so the stalled socket stays in sight.
TEST (BenchTable, aStalledModuleKeepsTheLiveTablesHeadingAndPlaces)
{
    // With the identities in their own column the second row would be 103 columns wide: 74 up to
    // the identity and 29 for it. Without that column the table takes 72, so moving the places
    // under the rows is enough to fit 100.
    const std::vector<BenchRow> rows {
        { "QM4200 LP46 MIDI 1", "QM4200", "writing", 37, 12.0, "hw:1 usb 1-1.1 serial SIM0001" },
        { "QM4200 LP46 MIDI 1 #2", "QM4200", "waiting for the module (12 s)", 41, -1.0, "hw:2 usb 1-1.2 serial SIM0002" },
    };
    const auto text = benchTableForWidth (rows, 100);
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
        EXPECT_LT (line.length(), 100) << text;
    // The folded form, with one short line per module, has no heading; a start with PORT shows
    // that the table was kept.
    EXPECT_TRUE (text.startsWith ("PORT")) << text;
    EXPECT_TRUE (text.contains ("waiting for the module (12 s)")) << text;
    // The four leading blanks show that the place stands on a line of its own under the row, and
    // it must be there in full, serial included.
    EXPECT_TRUE (text.contains ("    hw:2 usb 1-1.2 serial SIM0002")) << text;
}
