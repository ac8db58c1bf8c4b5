#pragma once

#include <optional>
#include <string>
#include <vector>

/** What the demo was asked to do on its command line.

    velmora-updater-demo [--autopilot] [--folder DIR] [--screenshots DIR]
                         [--model NAME] [--time-limit SECONDS] [--help]
    velmora-updater-demo --cli [--modules N] [--failing-module K] [--link-rate B]
                         [--late-module K:SECONDS] [--module-model NAME]
                         <arguments of velmora-updater-cli>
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

/** What velmora-updater-demo --cli takes beside the arguments of
    velmora-updater-cli, each as "--name value" or "--name=value", anywhere
    among them. */
struct DemoCliOptions
{
    int modules = 1;                    // simulated modules of the model, 1 to 16, all with one port name
    int failingModule = 0;              // 1-based: that module falls silent while writing; 0: none
    int linkRate = -1;                  // bytes per millisecond on each module's link (0: no delay); -1: the demo's pace
    int lateModule = 0;                 // 1-based: that module's ports appear lateSeconds after the start; 0: none
    double lateSeconds = 0.0;
    int unpluggedModule = 0;            // 1-based: that module leaves the lists unpluggedSeconds after the start, back 1 s later; 0: none
    double unpluggedSeconds = 0.0;
    std::string moduleModel;            // the modules' model as the model list spells it; empty: the demo chooses
    std::vector<std::string> rest;      // the other arguments, in order, for the command line
};

struct DemoCliOptionsResult
{
    std::optional<DemoCliOptions> options;
    std::string error;
};

/** Takes the demo's own options out of the arguments after "--cli"; an error
    names the option that is wrong. */
DemoCliOptionsResult takeDemoCliOptions (const std::vector<std::string>& arguments);

/** The lines of the usage text that describe those options. */
std::string demoCliOptionsUsage();

/** The usage text. */
std::string demoUsage();
