// The help texts, made from the command line's declarations (CliDeclaration).

#include "cli/CliDeclaration.h"

#include <algorithm>

namespace
{
// nameColumn is counted from the start of the line, so it includes the two blanks row() puts
// before a name.
constexpr std::size_t lineWidth = 79, nameColumn = 18;

/** Words laid out after `lead`, each line at most lineWidth long where the
    words allow, the lines after the first indented as far as `lead` is long. */
std::string wrapped (const std::string& lead, const std::vector<std::string>& words)
{
    // "Usage: velmora-updater-cli " is 27 long, so later lines start at column 27. A lead over 40
    // would leave little room for words, so the indent drops to 4.
    const auto indent = lead.size() <= 40 ? lead.size() : (std::size_t) 4;
    // `line` repeats only the current line of `text`, to measure it.
    std::string text = lead, line = lead;
    bool first = true;
    for (const auto& word : words)
    {
        // A line of 70 takes a word of 8 (70 + 1 + 8 = 79); one of 9 wraps. The first word stays
        // beside the lead whatever its length, without an added blank, so the lead must end in
        // one.
        if (! first && line.size() + 1 + word.size() > lineWidth)
        {
            text += "\n" + std::string (indent, ' ');
            line = std::string (indent, ' ');
        }
        else if (! first)
        {
            text += " ";
            line += " ";
        }
        text += word;
        line += word;
        first = false;
    }
    return text + "\n";
}

bool isAboutTheProgram (const CliDeclaration& d, const CLI::Option* option)
{
    // Compared by address, so `option` must come from this same `d`.
    return option == d.app.get_option_no_throw ("--help") || option == d.app.get_option_no_throw ("--version");
}

std::string usageWord (const CLI::Option& option)
{
    const auto value = optionValueName (option);
    // front() needs a long name, so this must not be given a positional.
    return "[--" + option.get_lnames().front() + (value.empty() ? "" : " " + value) + "]";
}

/** One line per name (its description's lines under each other). */
std::string row (const std::string& name, const std::string& description)
{
    auto text = "  " + name;
    // "--wait SECONDS" makes 16 characters with its indent and gets 2 blanks. "--trace-level
    // LEVEL" makes 21, so its description starts on the next line.
    text += text.size() < nameColumn ? std::string (nameColumn - text.size(), ' ')
                                     : "\n" + std::string (nameColumn, ' ');
    for (const auto c : description)
        text += c == '\n' ? "\n" + std::string (nameColumn, ' ') : std::string (1, c);
    return text + "\n";
}

std::string optionRows (const std::vector<const CLI::Option*>& options)
{
    std::string text;
    for (const auto* option : options)
    {
        const auto value = optionValueName (*option);
        text += row (optionNames (*option) + (value.empty() ? "" : " " + value), option->get_description());
    }
    return text;
}

/** A command's word for what it takes: FILE... for several, TRACE for one. */
std::string positionalWord (const CLI::Option& option)
{
    // FILE of update is bound to a vector and gets the dots; TRACE takes one word.
    return option.get_type_name() + (option.get_items_expected_max() > 1 ? "..." : "");
}

/** A command's usage: the program's options it takes, the command, its files and its options. */
std::string commandUsageLine (const CliDeclaration& d, CliOptions::Command command)
{
    // Not checked for nullptr: commandUsage() has already turned away a command without a
    // subcommand.
    const auto* sub = d.commandApp (command);
    std::vector<std::string> before, after { sub->get_name() };

    // The positionals join the command's name as one word, so wrapping cannot part "replay TRACE
    // [FILE]".
    for (const auto* option : sub->get_options ([] (const CLI::Option* o) { return ! o->nonpositional(); }))
        after.front() += " " + positionalWord (*option);

    const auto owned = sub->get_options();
    for (const auto* option : d.optionsFor (command))
    {
        if (isAboutTheProgram (d, option))
            continue;
        // By address again, so history's own --port lands after the command. Its line reads
        // "[--json] history [--last N] [--port TEXT]" and so on.
        const auto own = std::find (owned.begin(), owned.end(), option) != owned.end();
        (own ? after : before).push_back (usageWord (*option));
    }
    before.insert (before.end(), after.begin(), after.end());
    return wrapped ("Usage: " + d.app.get_name() + " ", before);
}

std::string firstLine (const std::string& text)
{
    // Without a newline find() gives npos, and substr() then returns the whole text.
    return text.substr (0, text.find ('\n'));
}
} // namespace

juce::String cliUsage (const juce::String& programName)
{
    // A fresh declaration that is never parsed, so the text does not depend on what was typed.
    const CliDeclaration d (programName);
    const auto name = d.app.get_name();

    std::vector<std::string> words;
    for (const auto* option : d.globalOptions())
        if (! isAboutTheProgram (d, option))
            words.push_back (usageWord (*option));
    words.push_back ("COMMAND ...");

    auto text = wrapped ("Usage: " + name + " ", words)
              + "       " + name + " -V | --version | --help | COMMAND --help\n"
              + "\n" + d.app.get_description() + "\n"
              + "\nCommands (COMMAND --help: its own help, with examples):\n";
    for (const auto command : CliDeclaration::commands)
        text += row (commandName (command), firstLine (d.commandApp (command)->get_description()));

    text += "\nOptions:\n" + optionRows (d.globalOptions()) + "\n" + d.app.get_footer();
    // The std::string holds UTF-8 bytes, so the conversion has to say so.
    return juce::String::fromUTF8 (text.c_str());
}

juce::String commandUsage (const juce::String& programName, CliOptions::Command command)
{
    const CliDeclaration d (programName);
    const auto* sub = d.commandApp (command);
    // With no command there is nothing specific to show, so the program's help stands in.
    if (sub == nullptr)
        return cliUsage (programName);

    std::string own;
    for (const auto* option : sub->get_options ([] (const CLI::Option* o) { return ! o->nonpositional(); }))
        own += row (positionalWord (*option), option->get_description());

    std::vector<const CLI::Option*> owned, program;
    const auto declared = sub->get_options();
    // Splits the options without reordering them, so each table keeps the order of optionsFor().
    for (const auto* option : d.optionsFor (command))
        (std::find (declared.begin(), declared.end(), option) != declared.end() ? owned : program).push_back (option);
    own += optionRows (owned);

    auto text = commandUsageLine (d, command) + "\n" + sub->get_description() + "\n\n";
    // `own` holds positionals as well as options; only a command with neither gets the single
    // table.
    if (own.empty())
        text += "Options (before or after the command):\n";
    else
        text += "Options:\n" + own + "\nThe program's options (before or after the command):\n";
    text += optionRows (program) + "\nExamples:\n";
    // Every footer line becomes a command line, so a blank one would print the bare program name.
    for (const auto& example : CLI::detail::split (sub->get_footer(), '\n'))
        text += "  " + d.app.get_name() + " " + example + "\n";
    return juce::String::fromUTF8 (text.c_str());
}
