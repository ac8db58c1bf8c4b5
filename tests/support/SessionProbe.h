#pragma once

#include "session/UpdateSession.h"

/** The tests' one way inside an update session: its workflow, job queue,
    readout, read-back files, steps and window lines, for the tests that set up a
    state no face can reach (a workflow phase, a module's build code) or
    look at one. The programs never use it. */
struct UpdateSessionProbe
{
    static UpdateWorkflow& workflow (UpdateSession& s) { return s.workflow; }
    static JobQueue& jobQueue (UpdateSession& s) { return s.jobQueue; }
    static ModuleVersionState& moduleVersions (UpdateSession& s) { return s.moduleVersions; }
    static SessionLines& lines (UpdateSession& s) { return s.lines; }
    static juce::File versionTempPath (const UpdateSession& s) { return s.versionTempPath; }
    static juce::File versionTempVoicePath (const UpdateSession& s) { return s.versionTempVoicePath; }

    /** Sets the file UPDATE takes, as the file line would name it: none (nothing
        chosen yet), an empty File (a choice undone), or a path. */
    static void setChosenFile (UpdateSession& s, std::optional<juce::File> file) { s.chosenFile = std::move (file); }

    /** The readout's two steps, as the workflow calls for them: the version
        block's and the sound page's read-backs parsed into the facts. */
    static void readFirmwareVersion (UpdateSession& s) { s.readModuleFirmwareVersion(); }
    static void readSoundVersion (UpdateSession& s) { s.readModuleSoundVersion(); }

    /** Ends whatever job runs, as any warning does: the link looks for the module again. */
    static void endJob (UpdateSession& s) { s.finishJob(); }
};
