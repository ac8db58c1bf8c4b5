/*
 * Turns the words of a command line into checked CliOptions, or into a message about the first
 * problem met. The words go through a CliDeclaration, and parseCliOptions then works in a fixed
 * order: help and version, malformed options, leftover words, missing values, and last the values
 * and files of the chosen command. That order decides which message a user sees when several
 * things are wrong. The helpers in the unnamed namespaces only find and word the refusals. Nothing
 * is kept between calls, since each parse builds its own declaration.
 */
#include "cli/CliOptions.h"

#include "cli/ClosestWord.h"
#include "cli/CliDeclaration.h"
#include "cli/PrintableText.h"
#include "update/ModelTable.h"


namespace
{
// A key for comparing names, not for showing them: "AB-12 c" and "ab_12C" both become "ab12c".
juce::String squeezed (const juce::String& text)
{
    return text.removeCharacters (" \t-_").toLowerCase();
}

// Empty options mark the failure; a success carries options and an empty message.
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
        case CliOptions::Command::replay:  return "replay";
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

// The last test keeps names with nothing left after squeezing, such as "" and "- -", from counting
// as equal.
bool sameModelName (const juce::String& a, const juce::String& b)
{
    return squeezed (a) == squeezed (b) && squeezed (a).isNotEmpty();
}

std::optional<juce::Time> parseLocalDate (const juce::String& text)
{
    // containsOnly is true for an empty string, so this test means something only once the length
    // is known to be 10.
    const auto digitsAt = [&text] (int start, int count)
    {
        return text.substring (start, start + count).containsOnly ("0123456789");
    };

    // The length comes first so that the indexes below it are in range. The digits are checked
    // here because getIntValue would also read text with a sign or a leading blank.
    if (text.length() != 10 || text[4] != '-' || text[7] != '-' || ! digitsAt (0, 4) || ! digitsAt (5, 2) || ! digitsAt (8, 2))
        return std::nullopt;

    const auto year = text.substring (0, 4).getIntValue();
    const auto month = text.substring (5, 7).getIntValue();
    const auto day = text.substring (8, 10).getIntValue();
    // Gives February its length: 2024 divides by 4 and not by 100, so 2024-02-29 passes, while
    // 2100 divides by 100 but not by 400, so 2100-02-29 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int daysIn[] { 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

    // The month must be tested before the day, because it indexes daysIn; month 13 would otherwise
    // read past the array.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysIn[month - 1])
        return std::nullopt;

    // juce::Time counts months from 0, so 2024-05-01 is passed as month 4. The final true asks for
    // local time instead of UTC.
    return juce::Time (year, month - 1, day, 0, 0, 0, 0, true);
}

std::optional<juce::Time> parseSince (const juce::String& text, juce::Time now)
{
    if (const auto date = parseLocalDate (text))
        return date;

    // Stays -1 when no form below matches, since 0 is a valid answer (today).
    int daysAgo = -1;
    if (text == "today")
        daysAgo = 0;
    else if (text == "yesterday")
        daysAgo = 1;
    else if (text.isNotEmpty() && text.length() <= 5 && text.containsOnly ("0123456789"))
        daysAgo = text.getIntValue();
    // At most five digits get this far, so the number is at most 99999 and cannot overflow an int.
    if (daysAgo < 0)
        return std::nullopt;

    // The subtraction keeps the time of day, which the next line drops: "3" at 15:30 on 10 May
    // gives 15:30 on 7 May, then midnight of that day.
    const auto day = now - juce::RelativeTime::days (daysAgo);
    return juce::Time (day.getYear(), day.getMonth(), day.getDayOfMonth(), 0, 0, 0, 0, true);
}

juce::String closestCommand (const juce::String& typed)
{
    juce::StringArray names;
    for (const auto command : CliDeclaration::commands)
        names.add (commandName (command));
    return closestWord (typed, names);
}

namespace
{
using Command = CliOptions::Command;

// CLI11 hands over std::string, and file names in it may hold more than ASCII, so the bytes are
// read explicitly as UTF-8.
juce::String text (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

/** Every option of the program and its commands (hidden ones too). */
std::vector<const CLI::Option*> everyOption (const CliDeclaration& d)
{
    // The pointers in the list belong to d and must not be used after it is gone.
    auto options = d.app.get_options();
    for (const auto command : CliDeclaration::commands)
        for (const auto* option : d.commandApp (command)->get_options())
            options.push_back (option);
    return options;
}

/** "--port=" with nothing after the '=' (CLI11 would take the next word as
    its value), or "--json=..." on an option that takes none. */
std::optional<juce::String> badEquals (const CliDeclaration& d, const juce::StringArray& arguments)
{
    for (const auto& a : arguments)
    {
        // Without an '=' this is the whole argument, which the next test skips.
        const auto name = a.upToFirstOccurrenceOf ("=", false, false);
        if (! a.startsWith ("--") || ! a.containsChar ('='))
            continue;
        // An option is checked wherever it is declared, whichever command was typed, so this works
        // even when the parse itself failed.
        for (const auto* option : everyOption (d))
            if (option->check_name (name.toStdString()))
            {
                if (optionValueName (*option).empty())
                    return name + " takes no value (see --help)";
                // One character more than the name means the '=' ends the argument: "--port=" has
                // 7 characters, "--port" 6.
                if (a.length() == name.length() + 1)
                    return name + " needs a value (see --help)";
            }
    }
    return std::nullopt;
}

/** What CLI11 refused, said by the option's name where it names one. */
juce::String parseFailure (const CLI::ParseError& e)
{
    const auto what = text (e.what());
    // Such a text starts with the option's name and a colon, so "--port: 1 required ..." becomes
    // "--port needs a value (see --help)". Other failures keep CLI11's own words.
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&e) != nullptr && what.startsWith ("-") && what.contains ("required"))
        return what.upToFirstOccurrenceOf (":", false, false) + " needs a value (see --help)";
    return printableText (what) + " (see --help)";
}

/** A value option given an empty value, or another option where its value belongs. */
std::optional<juce::String> missingValue (const CliDeclaration& d, Command command)
{
    // The command's positional arguments are left out below, so a file argument is never reported
    // as an option without a value. With no command there is no sub-app and only the program's
    // options are checked.
    auto options = d.app.get_options();
    if (const auto* sub = d.commandApp (command))
        for (const auto* option : sub->get_options ([] (const CLI::Option* o) { return o->nonpositional(); }))
            options.push_back (option);

    // Only options that take a value and were given count. As a result no option value may start
    // with "--"; a folder with such a name has to be typed as "./--name".
    for (const auto* option : options)
        if (! optionValueName (*option).empty() && option->count() > 0)
            for (const auto& value : option->results())
                if (value.empty() || juce::String (value).startsWith ("--"))
                    return text (option->get_name()) + " needs a value (see --help)";
    return std::nullopt;
}

/** Says what an argument the declarations did not take is: another command's
    option, one given before its command, a mistyped option or command. */
juce::String unexpected (const CliDeclaration& d, Command command, const juce::String& word, const juce::StringArray& arguments)
{
    const auto commandWord = juce::String (commandName (command));
    const auto didYouMean = [] (const juce::String& meant)
    {
        return meant.isNotEmpty() ? " (did you mean '" + meant + "'? see --help)" : juce::String (" (see --help)");
    };

    // A lone "-" is not treated as an option and falls through to the command and file messages.
    if (word.length() > 1 && word.startsWithChar ('-'))
    {
        // Cut at the '=' so that "--model=x" is looked up, and compared for spelling, as
        // "--model".
        const auto name = word.upToFirstOccurrenceOf ("=", false, false);
        juce::StringArray takers, known;
        for (const auto c : CliDeclaration::commands)
            if (d.commandApp (c)->get_option_no_throw (name.toStdString()) != nullptr)
                takers.add (commandName (c));

        // Joins the commands for a sentence: three of them with " and " read "'a', 'b' and 'c'",
        // two read "'a' and 'b'", and one stands alone.
        const auto named = [&takers] (const char* lastJoin)
        {
            juce::String shown;
            for (int i = 0; i < takers.size(); ++i)
                shown << (i == 0 ? "" : i == takers.size() - 1 ? lastJoin : ", ") << "'" << takers[i] << "'";
            return shown;
        };
        // The chosen command does declare this option, so its being left over is put down to its
        // place before the command.
        if (takers.contains (commandWord))
            return name + " goes after '" + commandWord + "' (see " + commandWord + " --help)";
        if (command != Command::none && ! takers.isEmpty())
            return "'" + commandWord + "' takes no " + name + " (only " + named (" and ") + (takers.size() == 1 ? " does)" : " do)");
        if (! takers.isEmpty())
            return name + " goes after a command: " + named (" or ") + " (see --help)";

        // Options with an empty group are the ones CLI11 hides from its help, so they are not
        // suggested either. With a command chosen, only the options that go with it are
        // candidates.
        for (const auto* option : command == Command::none ? everyOption (d) : d.optionsFor (command))
            if (! option->get_group().empty())
                known.addArray (juce::StringArray::fromTokens (text (optionNames (*option)), ", ", {}));
        // fromTokens breaks at each comma and each blank, so a list such as "-a, --all" leaves an
        // empty token between its names.
        known.removeEmptyStrings();
        return "unknown option " + quoted (word) + didYouMean (closestWord (name, known));
    }

    // Position tells a mistyped command from a surplus file: in "updat list" the stray word stands
    // before the command that was recognised, so it is taken for a command.
    if (command == Command::none || arguments.indexOf (word) < arguments.indexOf (commandWord))
        return "unknown command " + quoted (word) + didYouMean (closestCommand (word));
    if (command == Command::replay)
        return "'replay' takes a trace and at most one firmware file";
    return "'" + commandWord + "' takes no file";
}

// The raw words are searched too, because a parse that stopped at an error may not have counted
// the flag. An argument that names the flag therefore counts wherever it stands, even after an
// option that wants a value.
bool asked (const CLI::Option* flag, const juce::StringArray& arguments)
{
    if (flag->count() > 0)
        return true;
    for (const auto& a : arguments)
        if (flag->check_name (a.toStdString()))
            return true;
    return false;
}
} // namespace

// Relative paths are all resolved against currentFolder, including firmware and trace files when
// --folder is given; --folder changes only o.folder.
CliParse parseCliOptions (const juce::StringArray& arguments, const juce::File& currentFolder)
{
    CliDeclaration d;
    std::optional<juce::String> error;
    try
    {
        d.parse (arguments);
    }
    catch (const CLI::ParseError& e)
    {
        // Held back instead of returned, because a request for help outranks it and badEquals may
        // explain the cause better.
        error = parseFailure (e);
    }

    CliOptions o;
    o.folder = currentFolder;
    const auto& g = d.given;

    // Help and the version whatever else the command line holds.
    o.help = asked (d.app.get_option ("--help"), arguments) || d.helpCommandParsed();
    o.version = asked (d.app.get_option ("--version"), arguments);
    if (o.help || o.version)
    {
        // In "help update" the topic names the command and replaces the parsed one; a topic that
        // matches no command leaves the parsed one in place. o.command stays none on this path, so
        // callers must look at help and version first.
        o.helpCommand = d.parsedCommand();
        for (const auto command : CliDeclaration::commands)
            if (! g.helpTopics.empty() && g.helpTopics.front() == commandName (command))
                o.helpCommand = command;
        return { o, {} };
    }
    // Comes before the parser's own error: after "--port=" CLI11 takes the next word as the value,
    // and its complaint would then point at something else.
    if (const auto equals = badEquals (d, arguments))
        return failure (*equals);
    if (error.has_value())
        return failure (*error);

    const auto command = d.parsedCommand();
    // The true collects leftovers from the command's own app as well. A bare "--" only separates
    // options from files and is passed over.
    for (const auto& word : d.app.remaining (true))
        if (word != "--")
            return failure (unexpected (d, command, text (word), arguments));
    if (const auto missing = missingValue (d, command))
        return failure (*missing);
    // Returned before a command is required, so o.command is none here too.
    if (g.completionWords)
    {
        o.completionWords = true;
        return { o, {} };
    }

    o.json = g.json;
    o.all = g.all;
    o.reinstall = g.reinstall;
    o.yes = g.yes;
    o.dryRun = g.dryRun;

    if (g.folder.has_value())
    {
        o.folder = currentFolder.getChildFile (text (*g.folder));
        if (! o.folder.isDirectory())
            return failure ("the folder " + quoted (text (*g.folder)) + " does not exist");
    }

    // The history command's own --port wins over the program's; with neither, the port stays
    // empty.
    o.port = text (g.historyPort.value_or (g.port.value_or ("")));
    // Made (or emptied) when the command runs; a file that cannot be written is refused then.
    if (g.trace.has_value())
        o.trace = currentFolder.getChildFile (text (*g.trace));
    if (g.traceLevel.has_value())
    {
        const auto level = text (*g.traceLevel);
        if (level != "full" && level != "summary")
            return failure ("--trace-level takes full or summary, not " + quoted (level));
        if (! g.trace.has_value())
            return failure ("--trace-level goes with --trace");
        o.traceSummary = level == "summary";
    }

    if (g.wait.has_value())
    {
        const auto wait = text (*g.wait);
        // Converted first, checked next: "2.5" passes, "0" fails the range, and "1e3" is refused
        // for its letter although it reads as 1000.
        o.waitSeconds = wait.getDoubleValue();
        if (! wait.containsOnly ("0123456789.") || o.waitSeconds <= 0.0 || o.waitSeconds > 3600.0)
            return failure ("--wait takes a number of seconds, more than 0 and up to 3600, not " + quoted (wait));
    }

    if (command == Command::none)
        return failure ("no command given (see --help)");

    o.command = command;
    const auto name = juce::String (commandName (command));
    const auto model = text (g.model.value_or (""));

    if (g.expect.has_value())
    {
        const auto expect = text (*g.expect);
        o.expectModules = expect.getIntValue();
        // The length limit rules out digit strings too long for an int, while "064" still passes
        // as 64.
        if (! expect.containsOnly ("0123456789") || expect.length() > 3 || o.expectModules < 1 || o.expectModules > 64)
            return failure ("--expect takes a number of modules from 1 to 64, not " + quoted (expect));
        if (command != Command::list && ! o.all)
            return failure ("--expect goes with --all (a single " + name + " takes one module)");
    }

    if (command == Command::list)
        return { o, {} };

    // Each option that would contradict the recording is refused instead of ignored. The firmware
    // file is optional, and o.firmware stays an empty File without it.
    if (command == Command::replay)
    {
        // The trace says which command ran, on which ports, with which model.
        if (g.trace.has_value())
            return failure ("'replay' records no trace (it speaks to no module): leave out --trace");
        if (g.port.has_value())
            return failure ("'replay' takes the --port the trace recorded: leave out --port");
        if (o.json)
            return failure ("'replay' has no JSON lines: leave out --json");
        if (! g.replayTrace.has_value())
            return failure ("'replay' takes a trace file (see replay --help)");
        o.replayTrace = currentFolder.getChildFile (text (*g.replayTrace));
        if (! o.replayTrace.existsAsFile())
            return failure ("the trace " + quoted (text (*g.replayTrace)) + " does not exist or is not a file");
        if (g.replayFile.has_value())
        {
            o.firmware = currentFolder.getChildFile (text (*g.replayFile));
            if (! o.firmware.existsAsFile())
                return failure ("the firmware file " + quoted (text (*g.replayFile)) + " does not exist");
        }
        return { o, {} };
    }

    if (command == Command::history)
    {
        if (g.trace.has_value())
            return failure ("'history' takes no --trace (it speaks to no module)");
        if (g.last.has_value())
        {
            const auto last = text (*g.last);
            o.historyLast = last.getIntValue();
            // Seven digits are just enough for 1000000; 9999999 passes the length test and is
            // stopped by the range.
            if (! last.containsOnly ("0123456789") || last.length() > 7 || o.historyLast < 1 || o.historyLast > 1000000)
                return failure ("--last takes a number of records from 1 to 1000000, not " + quoted (last));
        }
        if (g.since.has_value())
        {
            o.historySince = parseSince (text (*g.since), juce::Time::getCurrentTime());
            if (! o.historySince.has_value())
                return failure ("--since takes a date as YYYY-MM-DD (such as 2024-05-01), today, yesterday or a number "
                                "of days, not " + quoted (text (*g.since)));
        }
        // Not looked up in firmwareModels, so a name missing from that list is accepted here,
        // unlike in update and verify.
        o.historyModel = model;
        return { o, {} };
    }

    // Only update and verify get this far; the other commands have returned above.
    if (o.reinstall && ! (o.all && command == Command::update))
        return failure ("--reinstall goes with 'update --all' (a single update always writes)");
    if (o.yes && ! (o.all && command == Command::update))
        return failure ("--yes goes with 'update --all' (a single update asks nothing)");

    if (o.all)
    {
        if (g.files.empty())
            return failure ("'" + name + " --all' takes one or more firmware files");
        if (g.model.has_value())
            return failure ("'" + name + " --all' takes each module's model from the module: leave out --model");
        for (const auto& f : g.files)
        {
            const auto file = currentFolder.getChildFile (text (f));
            if (! file.existsAsFile())
                return failure ("the firmware file " + quoted (text (f)) + " does not exist");
            // A file named twice is kept once, at the place of its first mention.
            o.firmwareFiles.addIfNotAlreadyThere (file);
        }
        return { o, {} };
    }

    if (g.files.empty())
        return failure ("'" + name + "' takes one firmware file");
    if (g.files.size() > 1)
        return failure ("'" + name + "' takes one firmware file; '" + name + " --all' takes several, each for the modules of its model");
    // Without --model the module's port names the model (ModuleModel).
    o.modelIndex = g.model.has_value() ? findModelIndex (model) : -1;
    // An index of -1 is an error only when --model was given; without it, -1 is the normal value.
    if (g.model.has_value() && o.modelIndex < 0)
        return failure ("unknown model " + quoted (model) + " (see " + name + " --help for the models)");

    // The two checks above leave exactly one file, so front() is valid.
    o.firmware = currentFolder.getChildFile (text (g.files.front()));
    if (! o.firmware.existsAsFile())
        return failure ("the firmware file " + quoted (text (g.files.front())) + " does not exist");

    return { o, {} };
}

// Parses afresh and skips the checks of parseCliOptions, so the value may name a folder that does
// not exist. The name is passed with its dashes, and when an option is repeated the last value
// counts.
std::optional<juce::String> givenOptionValue (const juce::StringArray& arguments, const juce::String& option)
{
    CliDeclaration d;
    try
    {
        d.parse (arguments);
    }
    catch (const CLI::ParseError&)
    {
        return std::nullopt;
    }

    // The command's own option before the program's of the same name.
    const auto name = option.toStdString();
    // The casts give both pointers one type, as the braced list needs. The first is null when no
    // command was parsed, which the condition below allows for.
    for (const auto* app : { static_cast<const CLI::App*> (d.commandApp (d.parsedCommand())), static_cast<const CLI::App*> (&d.app) })
        if (const auto* given = app != nullptr ? app->get_option_no_throw (name) : nullptr;
            given != nullptr && given->count() > 0 && ! given->results().empty())
            return text (given->results().back());
    return std::nullopt;
}
