#pragma once

#include <optional>
#include <string>
#include <vector>

/** What the demo was asked to do on its command line.

    velmora-updater-demo [--autopilot] [--folder DIR] [--screenshots DIR]
                         [--model NAME] [--time-limit SECONDS] [--help]
*/
struct DemoOptions
{
    bool help = false;
    bool autopilot = false;
    std::string folder;        // empty: a fresh folder under the temp folder
    std::string screenshots;   // empty: "screenshots" inside the working folder
    std::string model = "QM4200";
    int timeLimitSeconds = 120;
};

/** The options, or an error text naming the argument that is wrong. A model
    may be given as in the model list or without its blank, in any case
    ("vexar65"); it is stored as the list spells it. */
struct DemoOptionsResult
{
    std::optional<DemoOptions> options;
    std::string error;
};

DemoOptionsResult parseDemoOptions (const std::vector<std::string>& arguments);

/** The usage text. */
std::string demoUsage();
