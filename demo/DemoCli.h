#pragma once

/** velmora-updater-demo --cli <arguments of velmora-updater-cli>: the
    command-line updater against the simulated module.

    The working folder (--folder, default a folder under the temp folder) is
    prepared with the demo's sample files, and the simulated module keeps its
    flash there between runs, so that an update and then a verify in two runs
    behave as with a real module. Updates are recorded in the folder's
    history.jsonl unless VELMORA_HISTORY_FILE names another file.
*/
int runDemoCli (int argc, char* argv[]);
