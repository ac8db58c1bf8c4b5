#pragma once

#include <juce_core/juce_core.h>

/** velmora-updater-demo --cli [--modules N] [--failing-module K]
    [--link-rate B] [--late-module K:SECONDS] [--module-model NAME]
    <arguments of velmora-updater-cli>: the command-line
    updater against the simulated module, or N of them of one model on ports
    of one name (see DemoCliOptions; these options are taken out before the
    rest reaches the command line's parser).

    The working folder (--folder; by default a fresh folder under the temp
    folder that only this user can enter) is prepared with the demo's sample
    files, and the simulated module keeps its flash there between runs (module 1 in SimulatedModule/flash.bin, module
    N in SimulatedModule/flash-N.bin), so that an update and then a verify in two runs
    behave as with a real module. Updates are recorded in the folder's
    history.jsonl unless VELMORA_HISTORY_FILE names another file.
*/
int runDemoCli (const juce::StringArray& arguments);   // the program's, "--cli" first, read as UTF-8
