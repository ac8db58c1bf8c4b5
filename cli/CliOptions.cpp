#include "cli/CliOptions.h"

#include "cli/PrintableText.h"
#include "update/ModelTable.h"

#include <algorithm>
#include <vector>

namespace
{
juce::String squeezed (const juce::String& text)
{
    return text.removeCharacters (" \t-_").toLowerCase();
}

CliParse failure (const juce::String& message)
{
    return { std::nullopt, message };
}

/** An argument in a message, in quotes, its control characters shown. */
juce::String quoted (const juce::String& argument)
{
    return "'" + printableText (argument) + "'";
}
} // namespace

const char* commandName (CliOptions::Command command)
{
    switch (command)
    {
        case CliOptions::Command::list:    return "list";
        case CliOptions::Command::update:  return "update";
        case CliOptions::Command::verify:  return "verify";
        case CliOptions::Command::history: return "history";
        case CliOptions::Command::none:    break;
    }
    return "";
}

int findModelIndex (const juce::String& name)
{
    for (int i = 0; i < (int) firmwareModels.size(); ++i)
        if (sameModelName (firmwareModels[(size_t) i], name))
            return i;

    return -1;
}

bool sameModelName (const juce::String& a, const juce::String& b)
{
    return squeezed (a) == squeezed (b) && squeezed (a).isNotEmpty();
}

std::optional<juce::Time> parseLocalDate (const juce::String& text)
{
    const auto digitsAt = [&text] (int start, int count)
    {
        return text.substring (start, start + count).containsOnly ("0123456789");
    };

    if (text.length() != 10 || text[4] != '-' || text[7] != '-' || ! digitsAt (0, 4) || ! digitsAt (5, 2) || ! digitsAt (8, 2))
        return std::nullopt;

    const auto year = text.substring (0, 4).getIntValue();
    const auto month = text.substring (5, 7).getIntValue();
    const auto day = text.substring (8, 10).getIntValue();
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int daysIn[] { 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysIn[month - 1])
        return std::nullopt;

    return juce::Time (year, month - 1, day, 0, 0, 0, 0, true);
}

juce::StringArray joinOptionValues (const juce::StringArray& arguments)
{
    juce::StringArray joined;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        const auto takesValue = a == "--folder" || a == "--port" || a == "--wait" || a == "--model"
                             || a == "--last" || a == "--since" || a == "--trace";
        if (takesValue && i + 1 < arguments.size() && ! arguments[i + 1].startsWith ("--"))
            joined.add (a + "=" + arguments[++i]);
        else
            joined.add (a);
    }
    return joined;
}

CliParse parseCliOptions (const juce::StringArray& arguments, const juce::File& currentFolder)
{
    juce::ArgumentList args ("velmora-updater-cli", joinOptionValues (arguments));
    CliOptions o;
    o.folder = currentFolder;

    o.help = args.removeOptionIfFound ("--help|-h");
    o.version = args.removeOptionIfFound ("--version|-V");
    o.json = args.removeOptionIfFound ("--json");
    o.all = args.removeOptionIfFound ("--all");
    o.reinstall = args.removeOptionIfFound ("--reinstall");
    o.yes = args.removeOptionIfFound ("--yes|-y");
    o.dryRun = args.removeOptionIfFound ("--dry-run");

    // Each option with a value, given as "--name value" or "--name=value".
    const auto valueOf = [&args] (const char* option, juce::String& value)
    {
        const auto root = juce::String (option).substring (2);
        bool given = false;
        for (const auto& a : args.arguments)
            given = given || a.isLongOption (root);
        if (given)
            value = args.removeValueForOption (option);
        return given;
    };

    juce::String folder, port, wait, model, last, since, trace;
    const auto folderGiven = valueOf ("--folder", folder);
    const auto portGiven = valueOf ("--port", port);
    const auto waitGiven = valueOf ("--wait", wait);
    const auto modelGiven = valueOf ("--model", model);
    const auto lastGiven = valueOf ("--last", last);
    const auto sinceGiven = valueOf ("--since", since);
    const auto traceGiven = valueOf ("--trace", trace);

    if (o.help || o.version)
    {
        if (o.help && args.size() > 0)
        {
            const auto& first = args[0].text;
            for (const auto c : { CliOptions::Command::list, CliOptions::Command::update,
                                  CliOptions::Command::verify, CliOptions::Command::history })
                if (first == commandName (c))
                    o.helpCommand = c;
        }
        return { o, {} };
    }

    for (const auto& a : args.arguments)
        if (a.isOption())
            return failure ("unknown option " + quoted (a.text) + " (see --help)");

    if ((folderGiven && folder.isEmpty()) || (portGiven && port.isEmpty()) || (waitGiven && wait.isEmpty())
        || (modelGiven && model.isEmpty()) || (lastGiven && last.isEmpty()) || (sinceGiven && since.isEmpty())
        || (traceGiven && trace.isEmpty()))
        return failure ("an option is missing its value (see --help)");

    if (folderGiven)
    {
        o.folder = currentFolder.getChildFile (folder);
        if (! o.folder.isDirectory())
            return failure ("the folder " + quoted (folder) + " does not exist");
    }

    o.port = port;
    // Made (or emptied) when the command runs; a file that cannot be written is refused then.
    if (traceGiven)
        o.trace = currentFolder.getChildFile (trace);

    if (waitGiven)
    {
        o.waitSeconds = wait.getDoubleValue();
        if (! wait.containsOnly ("0123456789.") || o.waitSeconds <= 0.0 || o.waitSeconds > 3600.0)
            return failure ("--wait takes a number of seconds from 0 to 3600");
    }

    if (args.size() == 0)
        return failure ("no command given (see --help)");

    const auto command = args[0].text;
    const auto operands = args.size() - 1;

    if (command == "list" || command == "history")
    {
        if (operands != 0)
            return failure ("'" + command + "' takes no file");
        if (command == "history" && traceGiven)
            return failure ("'history' takes no --trace (it speaks to no module)");
        if (command == "list" && (modelGiven || lastGiven || sinceGiven))
            return failure ("'list' takes no " + juce::String (modelGiven ? "--model" : lastGiven ? "--last" : "--since"));
        if (o.all || o.reinstall || o.yes || o.dryRun)
            return failure ("'" + command + "' takes no "
                            + (o.all ? "--all" : o.reinstall ? "--reinstall" : o.yes ? "--yes" : "--dry-run"));
        o.command = command == "list" ? CliOptions::Command::list : CliOptions::Command::history;

        if (lastGiven)
        {
            o.historyLast = last.getIntValue();
            if (! last.containsOnly ("0123456789") || last.length() > 7 || o.historyLast < 1 || o.historyLast > 1000000)
                return failure ("--last takes a number of records from 1 to 1000000, not " + quoted (last));
        }
        if (sinceGiven)
        {
            o.historySince = parseLocalDate (since);
            if (! o.historySince.has_value())
                return failure ("--since takes a date as YYYY-MM-DD (such as 2024-05-01), not " + quoted (since));
        }
        o.historyModel = model;
        return { o, {} };
    }

    if (command != "update" && command != "verify")
    {
        const auto meant = closestCommand (command);
        return failure ("unknown command " + quoted (command)
                        + (meant.isNotEmpty() ? " (did you mean '" + meant + "'? see --help)" : juce::String (" (see --help)")));
    }
    if (lastGiven || sinceGiven)
        return failure ("'" + command + "' takes no " + (lastGiven ? "--last" : "--since") + " (only 'history' does)");

    o.command = command == "update" ? CliOptions::Command::update : CliOptions::Command::verify;
    if (o.reinstall && ! (o.all && o.command == CliOptions::Command::update))
        return failure ("--reinstall goes with 'update --all' (a single update always writes)");
    if (o.yes && ! (o.all && o.command == CliOptions::Command::update))
        return failure ("--yes goes with 'update --all' (a single update asks nothing)");
    if (o.dryRun && o.command != CliOptions::Command::update)
        return failure ("--dry-run goes with 'update' ('verify' writes nothing anyway)");

    if (o.all)
    {
        if (operands < 1)
            return failure ("'" + command + " --all' takes one or more firmware files");
        if (modelGiven)
            return failure ("'" + command + " --all' takes each module's model from the module: leave out --model");
        for (int i = 1; i < args.size(); ++i)
        {
            const auto file = currentFolder.getChildFile (args[i].text);
            if (! file.existsAsFile())
                return failure ("the firmware file " + quoted (args[i].text) + " does not exist");
            o.firmwareFiles.addIfNotAlreadyThere (file);
        }
        return { o, {} };
    }

    if (operands != 1)
        return failure ("'" + command + "' takes one firmware file");
    // Without --model the module's port names the model (ModuleModel).
    o.modelIndex = modelGiven ? findModelIndex (model) : -1;
    if (modelGiven && o.modelIndex < 0)
        return failure ("unknown model " + quoted (model) + " (see --help for the models)");

    o.firmware = currentFolder.getChildFile (args[1].text);
    if (! o.firmware.existsAsFile())
        return failure ("the firmware file " + quoted (args[1].text) + " does not exist");

    return { o, {} };
}

juce::String cliUsage (const juce::String& programName)
{
    juce::StringArray models;
    for (const auto* m : firmwareModels)
        models.add (m);

    return "Usage:\n"
           "  " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] list\n"
           "  " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] update FILE [--model NAME]\n"
           "  " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] verify FILE [--model NAME]\n"
           "  " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] update --all [--reinstall] [--yes] FILE...\n"
           "  " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] verify --all FILE...\n"
           "  " + programName + " [--json] history [--last N] [--port TEXT] [--model NAME] [--since YYYY-MM-DD]\n"
           "  " + programName + " -V | --version | --help | COMMAND --help\n"
           "\n"
           "Commands (COMMAND --help: its own help, with examples):\n"
           "  list     look for modules on the MIDI ports and show each one's ports, boot mode and versions\n"
           "  update   update the module with FILE, with the same checks as the window; asks nothing;\n"
           "           --dry-run reads the module and checks FILE, says what it would write, writes nothing\n"
           "  verify   read the module's flash back over FILE's range and compare, writing nothing\n"
           "  history  the updates and verifications recorded on this computer, in local time; an update\n"
           "           whose end was never recorded shows as \"did not finish: may be half-written\"\n"
           "           (or as running, while its program still writes the module)\n"
           "\n"
           "  update --all, verify --all: every module found at once, each in its own session; each module\n"
           "  gets the FILE whose name fits its model (as its port names it); a module no FILE fits is\n"
           "  left alone, and so is a module that already holds the FILE's build, unless --reinstall.\n"
           "  update --all shows the plan first (each module, its build, the file and build it gets) and,\n"
           "  when a person is at a terminal, asks once before writing (--yes: do not ask; with standard\n"
           "  input not a terminal it never asks). A live table on a terminal, a summary at the end.\n"
           "  A Ctrl-C while a flash is being written asks to be pressed again within 5 s (at a terminal);\n"
           "  before writing, or with SIGTERM, it stops at once.\n"
           "\n"
           "Options:\n"
           "  --folder DIR    the working folder holding Drivers/ and QxrDoc/ (default: the current folder)\n"
           "  --port NAME     only the module on the MIDI port whose name contains NAME, or whose\n"
           "                  sound card (hw:1) or USB path (1-1.3) is NAME, as list shows them\n"
           "  --wait SECONDS  how long to look for modules (default 5); --all then waits until the\n"
           "                  modules found have stayed the same for a second\n"
           "  --all           update or verify every module found (see above)\n"
           "  --reinstall     update --all: write also the modules that already hold the file's build\n"
           "  --yes, -y       update --all: write without asking\n"
           "  --dry-run       update: read the modules, check the files, show the plan; write nothing\n"
           "  --json          one JSON object per event and result on standard output\n"
           "  --trace FILE    record every MIDI message to and from the modules, with the ports' names\n"
           "                  and the run's phases, in FILE (made afresh), to send to support\n"
           "  --model NAME    the module's model, where its port does not name it (a --model that\n"
           "                  contradicts the port is refused): " + models.joinIntoString (", ") + "\n"
           "\n"
           "  history shows only the records that match all of these:\n"
           "  --port TEXT     on a port (input or output) whose name contains TEXT, in any case\n"
           "  --model NAME    of that model (in any case, blanks optional)\n"
           "  --since DATE    from that day on (YYYY-MM-DD, from midnight local time)\n"
           "  --last N        the last N of them\n"
           "\n"
           "Results go to standard output; messages and progress to standard error.\n"
           "\n"
           "Exit status:\n"
           "  0  updated and verified; the flash holds the image (verify); a module was found (list);\n"
           "     with --all: every module updated and verified (or holding its image)\n"
           "  1  a warning ended it (its code and text on standard error and in the JSON), or the\n"
           "     plan was not confirmed (update --all, nothing written), or the\n"
           "     flash differs from the image (verify), or no module was found within --wait, or --model\n"
           "     contradicts the module's port, or neither names the model (nothing was written), or the\n"
           "     history file exists but cannot be read (history)\n"
           "  2  bad usage: unknown option or command, missing file or folder, an argument that is\n"
           "     not UTF-8, a bad --since date or --last count, a --trace FILE that cannot be written;\n"
           "     nothing was sent\n"
           "  3  interrupted (Ctrl-C, SIGTERM, SIGHUP); the module may be half-written: run the update again\n"
           "  4  update refused: the file is no newer than the module's firmware (its model's rule); nothing\n"
           "     was written\n"
           "  With --all, the status of the worst outcome (3, then 1, then 4); the summary names each module's.\n";
}

juce::String closestCommand (const juce::String& typed)
{
    // The edit distance (one letter added, left out or changed) to each command.
    const auto distance = [] (const juce::String& a, const juce::String& b)
    {
        std::vector<int> row ((size_t) b.length() + 1);
        for (int j = 0; j <= b.length(); ++j)
            row[(size_t) j] = j;
        for (int i = 1; i <= a.length(); ++i)
        {
            auto diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.length(); ++j)
            {
                const auto above = row[(size_t) j];
                const auto same = juce::CharacterFunctions::toLowerCase (a[i - 1]) == juce::CharacterFunctions::toLowerCase (b[j - 1]);
                row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (same ? 0 : 1) });
                diagonal = above;
            }
        }
        return row.back();
    };

    // Longer than any command by far: nothing to compare (and no time spent on it).
    if (typed.length() > 16)
        return {};

    juce::String best;
    int bestDistance = 3;
    for (const auto* name : { "list", "update", "verify", "history" })
    {
        const auto d = distance (typed, name);
        if (d < bestDistance)
            best = name, bestDistance = d;
    }
    return best;
}

juce::String commandUsage (const juce::String& programName, CliOptions::Command command)
{
    const auto p = "  " + programName + " ";
    switch (command)
    {
        case CliOptions::Command::list:
            return "Usage: " + programName + " [--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] list\n"
                   "\n"
                   "Looks for modules on the MIDI ports and shows each one's ports, boot mode and versions.\n"
                   "Writes nothing. Exit status 0 when a module was found, 1 when none answered within --wait.\n"
                   "\n"
                   "Examples:\n"
                 + p + "list\n"
                 + p + "--wait 30 list              # give a module just switched on time to answer\n"
                 + p + "--json list | jq -r .build  # each module's build code\n";

        case CliOptions::Command::update:
            return "Usage:\n"
                 + p + "[--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] update FILE [--model NAME]\n"
                 + p + "[--folder DIR] [--wait SECONDS] [--json] [--trace FILE] update --all [--reinstall] [--yes] FILE...\n"
                 + p + "... update [--all] --dry-run FILE...\n"
                   "\n"
                   "Writes FILE into the module's flash, reads it back and compares it, with the same checks\n"
                   "as the window. With several modules on the ports, --port picks one; --all updates every\n"
                   "module found, each with the FILE whose name fits its model, and leaves alone a module that\n"
                   "already holds the FILE's build unless --reinstall; it shows the plan first, and asks once\n"
                   "when a person is at a terminal (--yes: do not ask). --dry-run shows the plan and writes\n"
                   "nothing. --model is needed only where the\n"
                   "module's port does not name its model. Exit status 0 updated and verified, 1 a warning\n"
                   "ended it, 3 interrupted (the module may be half-written), 4 refused as no newer than the\n"
                   "module's firmware.\n"
                   "\n"
                   "Examples:\n"
                 + p + "update QM4200_20240115.bin\n"
                 + p + "--port \"MIDI 1 #2\" update QM4200_20240115.bin\n"
                 + p + "update --all QM4200_20240115.bin QM310_20240115.bin\n"
                 + p + "update --all --dry-run *.bin     # what would be written, writing nothing\n";

        case CliOptions::Command::verify:
            return "Usage:\n"
                 + p + "[--folder DIR] [--port NAME] [--wait SECONDS] [--json] [--trace FILE] verify FILE [--model NAME]\n"
                 + p + "[--folder DIR] [--wait SECONDS] [--json] [--trace FILE] verify --all FILE...\n"
                   "\n"
                   "Reads the module's flash back over the range an update with FILE would write and compares\n"
                   "it with FILE, writing nothing: \"holds this image\", or the first address where it differs.\n"
                   "Exit status 0 when the flash holds the image, 1 when it differs or a warning ended it.\n"
                   "\n"
                   "Examples:\n"
                 + p + "verify QM4200_20240115.bin\n"
                 + p + "--json verify QM4200_20240115.bin | jq .firstDifference\n";

        case CliOptions::Command::history:
            return "Usage: " + programName + " [--json] history [--last N] [--port TEXT] [--model NAME] [--since YYYY-MM-DD]\n"
                   "\n"
                   "The updates and verifications recorded on this computer, oldest first, in local time. An\n"
                   "update whose end was never recorded shows as \"did not finish: may be half-written\"\n"
                   "(\"running now\" while the program that writes it still runs).\n"
                   "\n"
                   "Examples:\n"
                 + p + "history --last 10\n"
                 + p + "history --model QM4200 --since 2024-05-01\n"
                 + p + "--json history --port \"MIDI 1 #2\"\n";

        case CliOptions::Command::none:
            break;
    }
    return cliUsage (programName);
}
