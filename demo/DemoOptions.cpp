#include "demo/DemoOptions.h"

#include "update/FirmwareNameRule.h"

#include <algorithm>
#include <cctype>

namespace
{
    /** Lower case without blanks, so that "Vexar65" and "vexar 65" name the same model. */
    std::string looseName (const std::string& name)
    {
        std::string result;
        for (const auto c : name)
            if (c != ' ')
                result += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        return result;
    }

    std::optional<std::string> modelNamed (const std::string& name)
    {
        for (const auto* model : firmwareModels)
            if (looseName (model) == looseName (name))
                return std::string (model);
        return std::nullopt;
    }

    std::optional<int> secondsFrom (const std::string& text)
    {
        if (text.empty() || text.size() > 6 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;

        const auto seconds = std::stoi (text);
        return seconds > 0 ? std::optional<int> (seconds) : std::nullopt;
    }

    DemoOptionsResult failure (const std::string& error)
    {
        return { std::nullopt, error };
    }
}

DemoOptionsResult parseDemoOptions (const std::vector<std::string>& arguments)
{
    DemoOptions options;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            continue;
        }

        if (argument == "--autopilot")
        {
            options.autopilot = true;
            continue;
        }

        if (argument != "--folder" && argument != "--screenshots" && argument != "--model" && argument != "--time-limit")
            return failure ("unknown argument: " + argument);

        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return failure (argument + " needs a value");

        const auto& value = arguments[++i];

        if (argument == "--folder")
            options.folder = value;
        else if (argument == "--screenshots")
            options.screenshots = value;
        else if (argument == "--model")
        {
            const auto model = modelNamed (value);
            if (! model)
                return failure ("unknown model: " + value);
            options.model = *model;
        }
        else
        {
            const auto seconds = secondsFrom (value);
            if (! seconds)
                return failure ("--time-limit needs a number of seconds: " + value);
            options.timeLimitSeconds = *seconds;
        }
    }

    return { options, {} };
}

std::string demoUsage()
{
    std::string models;
    for (const auto* model : firmwareModels)
        models += std::string (models.empty() ? "" : ", ") + model;

    return "usage: velmora-updater-demo [--autopilot] [--folder DIR] [--screenshots DIR]\n"
           "                            [--model NAME] [--time-limit SECONDS] [--help]\n"
           "Runs the updater against a simulated module in a prepared working folder.\n"
           "  --autopilot        choose the sample file, press UPDATE, check the module's flash;\n"
           "                     exit 0 only when the update completed and the flash holds the image\n"
           "  --folder DIR       the working folder to prepare (default: a fresh one under the temp folder)\n"
           "  --screenshots DIR  where the autopilot saves its pictures (default: \"screenshots\" in the working folder)\n"
           "  --model NAME       the module's model (default QM4200): " + models + "\n"
           "  --time-limit S     the autopilot gives up after S seconds (default 120)\n"
           "  --help             this text\n";
}
