// The words the bash completion (resources/completion) offers, read from the
// command line's declarations: it never scrapes the help.

#include "cli/CliDeclaration.h"
#include "update/ModelTable.h"

// Writes one text of newline-ended lines, each led by its kind: "command", "option", "files" or
// "model". One lambda writes the option lines, first under the scope "-" for Command::none, then
// under each command's own name, followed by that command's file patterns. Models come from
// firmwareModels, the rest from CliDeclaration, so a new command or option shows up here without
// an edit.
juce::String completionWords()
{
    const CliDeclaration d;
    std::string text;

    const auto options = [&text, &d] (const std::string& scope, CliOptions::Command command)
    {
        for (const auto* option : d.optionsFor (command))
        {
            // An empty value name leaves the line ending at the option's name, so a fourth word on
            // an option line means that the option has a named value.
            const auto value = optionValueName (*option);
            for (const auto& name : option->get_lnames())
                text += "option " + scope + " --" + name + (value.empty() ? "" : " " + value) + "\n";
            for (const auto& name : option->get_snames())
                text += "option " + scope + " -" + name + (value.empty() ? "" : " " + value) + "\n";
        }
    };

    for (const auto command : CliDeclaration::commands)
        text += "command " + std::string (commandName (command)) + "\n";
    options ("-", CliOptions::Command::none);

    for (const auto command : CliDeclaration::commands)
    {
        options (commandName (command), command);
        for (const auto& pattern : CliDeclaration::filePatterns (command))
            text += "files " + std::string (commandName (command)) + " " + pattern + "\n";
    }

    for (const auto* model : firmwareModels)
        text += "model " + std::string (model) + "\n";

    return juce::String::fromUTF8 (text.c_str());
}
