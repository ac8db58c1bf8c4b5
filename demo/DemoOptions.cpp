/*
 * Turns the demo's command line into option structs and builds the usage texts. Two independent
 * parsers each walk the argument list once, left to right: parseDemoOptions refuses whatever it
 * does not know, while takeDemoCliOptions picks out the simulation's options and hands the others
 * on in their order. Both stop at the first error and return it as text without options, so a
 * caller looks at the error or the empty options before using a result. The helpers check a
 * value's characters and length before converting it, because std::stoi and std::stod throw on
 * text they cannot read.
 */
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
        // Only the space character is dropped; a tab or a hyphen still counts. The cast to
        // unsigned char is needed because std::tolower is undefined for negative values, which
        // bytes of non-ASCII text have where char is signed.
        for (const auto c : name)
            if (c != ' ')
                result += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        return result;
    }

    // Both sides are compared in their loose form, but the list's own spelling is returned, so the
    // callers store one spelling whatever the user typed. The first match in list order wins.
    std::optional<std::string> modelNamed (const std::string& name)
    {
        for (const auto* model : firmwareModels)
            if (looseName (model) == looseName (name))
                return std::string (model);
        return std::nullopt;
    }

    /** A whole number of at most seven digits, or nothing. */
    std::optional<int> numberFrom (const std::string& text)
    {
        // Seven digits keep the result at 9999999 or less, which fits a 32-bit int, so std::stoi
        // cannot overflow. Signs, blanks and points are refused: "-1" and "+5" give nothing.
        // Leading zeros count towards the length, so "00000012" is too long.
        if (text.empty() || text.size() > 7 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;

        return std::stoi (text);
    }

    /** "K:SECONDS", a module's number and up to an hour in seconds, with a fraction. */
    bool lateModuleFrom (const std::string& text, int& module, double& seconds)
    {
        // The text is split at the first colon: "2:0.3" gives module 2 and 0.3 seconds. A second
        // colon ends up in the seconds and fails the character check there, as in "2:1:5".
        const auto colon = text.find (':');
        if (colon == std::string::npos)
            return false;

        const auto number = numberFrom (text.substr (0, colon));
        const auto secondsText = text.substr (colon + 1);
        // Digits with at most one point, and not a lone point, leave std::stod something to read;
        // "5." and ".5" pass. Signs, exponents and words such as "inf" or "nan" are refused, so
        // the value cannot be negative or endless.
        const auto digitsAndPoint = ! secondsText.empty() && secondsText.size() <= 8
            && std::all_of (secondsText.begin(), secondsText.end(), [] (char c) { return (c >= '0' && c <= '9') || c == '.'; })
            && std::count (secondsText.begin(), secondsText.end(), '.') <= 1 && secondsText != ".";
        if (! number || *number < 1 || ! digitsAndPoint)
            return false;

        // Both outputs are already written when the one-hour limit is tested, so they mean
        // something only when the result is true. The caller drops its whole option set on false.
        // Zero seconds is accepted.
        module = *number;
        seconds = std::stod (secondsText);
        return seconds <= 3600.0;
    }

    // At most six digits and never zero, so a limit lies between 1 and 999999 seconds; "0" is
    // refused just as text is.
    std::optional<int> secondsFrom (const std::string& text)
    {
        const auto seconds = text.size() <= 6 ? numberFrom (text) : std::nullopt;
        return seconds && *seconds > 0 ? seconds : std::nullopt;
    }

    DemoOptionsResult failure (const std::string& error)
    {
        return { std::nullopt, error };
    }
}

// Expects the arguments without the program's name, since each entry must be a known option.
// Values are separate arguments here: "--folder=x" is unknown. When an option is repeated the last
// value wins, and --help does not end the parsing, so a wrong argument after it is still an error.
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

        // Unknown names are refused before a value is looked for, so a misspelt last argument is
        // reported as unknown and not as lacking a value. This also leaves --time-limit as the one
        // case for the final else below.
        if (argument != "--folder" && argument != "--screenshots" && argument != "--model" && argument != "--time-limit")
            return failure ("unknown argument: " + argument);

        // An empty value is refused because an empty folder or screenshots string already stands
        // for the default.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return failure (argument + " needs a value");

        // Moving i on consumes the value, so the loop does not read it as an option of its own.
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

// Each value is checked on its own inside the loop, but a module's number is compared with the
// module count only afterwards, because --modules may come later: "--failing-module 3 --modules 4"
// is valid although the count is still 1 when the 3 is read.
DemoCliOptionsResult takeDemoCliOptions (const std::vector<std::string>& arguments)
{
    DemoCliOptions options;
    bool failingGiven = false;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        std::string name, value;

        for (const auto* option : { "--modules", "--failing-module", "--link-rate", "--late-module", "--unplugged-module",
                                    "--module-model" })
        {
            // The "=" belongs to the prefix, so "--modules=4" matches --modules alone, and
            // "--modulesX" matches nothing and goes to the rest.
            const std::string withValue = std::string (option) + "=";

            if (argument == option)
            {
                if (i + 1 >= arguments.size())
                    return { std::nullopt, argument + " needs a value" };
                name = option;
                // The reference argument stays bound to the option's name while i moves on to the
                // value, so the remaining rounds of this loop still compare the name and not the
                // value.
                value = arguments[++i];
            }
            else if (argument.compare (0, withValue.size(), withValue) == 0)
            {
                name = option;
                // The value may be empty here, as in "--modules="; numberFrom and lateModuleFrom
                // refuse empty text further down.
                value = argument.substr (withValue.size());
            }
        }

        if (name.empty())
        {
            options.rest.push_back (argument);
            continue;
        }

        // Read for every option, although the late, unplugged and model branches check the value
        // themselves and ignore this result.
        const auto number = numberFrom (value);

        if (name == "--late-module")
        {
            if (! lateModuleFrom (value, options.lateModule, options.lateSeconds))
                return { std::nullopt, "--late-module needs a module's number and seconds, as 2:0.3: '" + value + "'" };
        }
        else if (name == "--unplugged-module")
        {
            if (! lateModuleFrom (value, options.unpluggedModule, options.unpluggedSeconds))
                return { std::nullopt, "--unplugged-module needs a module's number and seconds, as 2:1.5: '" + value + "'" };
        }
        else if (name == "--module-model")
        {
            const auto model = modelNamed (value);
            if (! model)
                return { std::nullopt, "--module-model needs a model of the list: '" + value + "'" };
            options.moduleModel = *model;
        }
        else if (name == "--modules")
        {
            if (! number || *number < 1 || *number > 16)
                return { std::nullopt, "--modules needs a number from 1 to 16: '" + value + "'" };
            options.modules = *number;
        }
        else if (name == "--failing-module")
        {
            if (! number || *number < 1)
                return { std::nullopt, "--failing-module needs a module's number, from 1: '" + value + "'" };
            options.failingModule = *number;
            failingGiven = true;
        }
        else
        {
            // 0 is allowed and means no delay. A negative rate cannot be entered, so the default
            // of -1 still tells that no rate was given.
            if (! number || *number > 1000000)
                return { std::nullopt, "--link-rate needs bytes per millisecond, 0 to 1000000: '" + value + "'" };
            options.linkRate = *number;
        }
    }

    if (failingGiven && options.failingModule > options.modules)
        return { std::nullopt, "--failing-module " + std::to_string (options.failingModule) + " names no module of "
                                   + std::to_string (options.modules) + " (see --modules)" };
    // The default 0 passes these checks, since the count is at least 1.
    if (options.lateModule > options.modules)
        return { std::nullopt, "--late-module " + std::to_string (options.lateModule) + " names no module of "
                                   + std::to_string (options.modules) + " (see --modules)" };
    if (options.unpluggedModule > options.modules)
        return { std::nullopt, "--unplugged-module " + std::to_string (options.unpluggedModule) + " names no module of "
                                   + std::to_string (options.modules) + " (see --modules)" };

    return { options, {} };
}

std::string demoCliOptionsUsage()
{
    // The text repeats figures kept in code: the range of 1 to 16 checked above and the one second
    // in DemoRig::unplugLater. A change to either has to be made here too.
    return "  --modules N          N simulated modules of the model (1 to 16, default 1), all on ports of\n"
           "                       the same name, as modules of one model are; module 1 keeps its flash in\n"
           "                       SimulatedModule/flash.bin, module N in SimulatedModule/flash-N.bin\n"
           "  --failing-module K   module K (from 1) answers the driver upload, the readout and the erases,\n"
           "                       then falls silent for good partway through writing, once it has taken as\n"
           "                       many data blocks as make half the image: its update ends with warning 42,\n"
           "                       \"Device has no response!\", after the updater's 12.5 s of silence\n"
           "  --link-rate B        each module's link carries B bytes per millisecond (0: no delay; default:\n"
           "                       an update takes about ten seconds)\n"
           "  --late-module K:S    module K's ports appear S seconds (a fraction will do) after the start, as\n"
           "                       a module that enumerates late on a hub\n"
           "  --unplugged-module K:S  module K is unplugged S seconds after the start and plugged back a\n"
           "                       second later, as a cable bumped on a bench\n"
           "  --module-model NAME  the modules' model (default: the --model given, else the model the\n"
           "                       folder's module had, else QM4200), so that a --model can contradict it\n";
}

std::string demoUsage()
{
    std::string models;
    // Built from the same list that modelNamed searches, so the help names the models that --model
    // accepts.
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
           "  --help             this text\n"
           "\n"
           "usage: velmora-updater-demo --cli [--modules N] [--failing-module K] [--link-rate B]\n"
           "                                  [--late-module K:SECONDS] [--unplugged-module K:SECONDS] [--module-model NAME]\n"
           "                                  <arguments of velmora-updater-cli>\n"
           "Runs the command-line updater against simulated modules (see velmora-updater-demo --cli --help).\n"
         + demoCliOptionsUsage();
}
