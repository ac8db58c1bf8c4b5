#pragma once

#include "device/JobQueue.h"
#include "device/LinkMessages.h"
#include "device/LinkTiming.h"
#include "platform/ScratchSweep.h"
#include "session/SessionReports.h"
#include "session/SessionState.h"
#include "session/WindowLines.h"
#include "update/FirmwareFileChoice.h"
#include "update/JobProgress.h"
#include "update/ModuleVersionReadout.h"
#include "update/UpdateHistory.h"
#include "update/UpdateReadiness.h"
#include "update/UpdateWorkflow.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>

/** What an update session takes from its surroundings. The programs use the
    defaults; tests, the demo and the bench replace parts of it.
*/
struct UpdateSessionOptions
{
    /** The base of every support path: Drivers/ and QxrDoc/ are found here. */
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();

    /** The MIDI ports; null means the system's ports (createSystemMidiBackend). */
    MidiPortBackend* ports = nullptr;

    LinkTiming timing;

    /** Hand-overs and quitting; its working folder is set from workingFolder. */
    PlatformHooks platform;

    /** Where each update is recorded; a non-existent parent is made. An empty
        File records nothing. */
    juce::File historyFile;

    /** Where the session makes its private scratch folder (for the flash and
        version read-backs and the copy of the chosen file), removed when the
        session ends; empty: QxrDoc/, or the temp folder when there is none.
        Every session has a folder of its own, whatever the working folder. */
    juce::File scratchFolder;

    /** Asked while a chosen file is being read (at least once a MiB): true
        stops the reading, and the file is not taken (the program is being
        interrupted). */
    std::function<bool()> stopReadingFile;
    /** The program named in the history ("velmora-updater", "velmora-updater-cli"). */
    juce::String programName = "velmora-updater";
};

/** One module's update, without a window: the job queue with the device link,
    the update workflow, the version readout and the firmware file check.

    Every event arrives in handleMessage(), posted by the device link from any
    thread or handed over directly by the session's own operations; the session
    decides the next step and reports what a face shows to its listener. A face
    hands in the user's commands: a model chosen, a file chosen, UPDATE.
    Several sessions may live in one process, each on its own ports and
    working folder. Everything but linkMessage() runs on the message thread.
*/
class UpdateSession : public juce::MessageListener,
                      public LinkListener
{
public:
    explicit UpdateSession (UpdateSessionOptions options = {});
    ~UpdateSession() override;

    void setListener (UpdateSessionListener* newListener) { listener = newListener; }

    /** Starts looking for the module, or warns (52) when Drivers/ is missing. */
    void start();

    //==============================================================================
    // The user's commands

    /** The model list's choice (an index into firmwareModels): the file has to
        be chosen again; for QM2350 the hint says which file the module takes. */
    void chooseModel (int modelIndex);
    int getModelIndex() const noexcept { return modelIndex; }
    /** The model the face shows selected, without the consequences of a new
        choice: the file check and UPDATE use it. */
    void setModelIndex (int newModelIndex) noexcept { modelIndex = newModelIndex; }

    /** A file chosen (BROWSE): checked against the model and the module, and
        shown. Ignored (nothing) while an update runs. */
    std::optional<FirmwareChoiceOutcome> chooseFile (const juce::File& file);

    /** UPDATE: starts the update of the file shown when it may start now;
        otherwise warns (44, 45, 46) or ignores the press, as the window does. */
    void pressUpdate();

    /** Instead of UPDATE: reads the module's flash back over the range the
        update would write and compares it with the file shown, writing
        nothing. Starts only when UPDATE could; ends with verifyFinished(). */
    void startVerify();

    /** A key after the update has completed ends the program. */
    void keyPressed();

    //==============================================================================
    /** What the session knows, as facts (reported to stateChanged() too). */
    const SessionState& getState() const noexcept { return state; }
    /** The window's lines (windowLines() of the facts) and progress bar. */
    const SessionLines& getLines() const noexcept { return lines; }
    const SessionProgress& getProgress() const noexcept { return progress; }
    bool isUpdateRunning() const noexcept { return updateRunning; }
    /** A warning that ends the program has been raised, or the session was stopped: nothing else happens. */
    bool isEnding() const noexcept { return ending; }
    bool isUpdateFinished() const noexcept { return workflow.updateFinished; }
    UpdateReadiness updateReadiness() const;
    /** The Drivers/ folder is there (or the session warns at start()). */
    bool hasDriversFolder() const { return driversFolder.isDirectory(); }

    /** The one way every face ends a session early (Ctrl-C, a signal, the
        window's "Quit anyway", a program that gave up waiting): the job
        stops, the link lets go of the module, an update or verification under
        way is recorded as interrupted, and the state says so. Nothing else
        happens afterwards. */
    void stop();

    /** The module's ports have left the port lists (a bench that watches
        them says so): the session ends as when a send finds the device gone,
        with warning 8, and an update under way is recorded with it. */
    void moduleLeft();

    //==============================================================================
    void handleMessage (const juce::Message& message) override;
    /** Any thread: posts the link's message to handleMessage(). */
    void linkMessage (int code, int param1, int param2) override;

private:
    /** The update or verification under way, to be recorded when it ends. */
    struct HistoryEntry
    {
        HistoryRecord record;
        HistoryFirmware fileFirmware;   // the file's values, as checked: the module's after an update
        HistorySound fileSound;
        double startedMs = 0.0;
        bool unwritable = false;        // a line could not be written, and that was said
        bool begun = false;             // the begin line has been written
    };

    /** The session's private scratch folder, removed (with what it holds)
        once the device link that writes into it has gone, and locked while
        the session lives: a later run sweeps it only if this one was killed. */
    struct ScratchFolder
    {
        juce::File folder;
        ScratchFolderLock lock;

        ~ScratchFolder()
        {
            lock = {};
            if (folder != juce::File())
                folder.deleteRecursively (false);
        }
    };

    // The steps of an update, as the workflow's decisions call for them
    void readModuleFirmwareVersion();
    void readModuleSoundVersion();
    /** Ends whatever job runs; the link looks for the module again. */
    void finishJob();

    PlatformHooks hooksFor (const UpdateSessionOptions& opts);
    void buildPaths();
    void handleSelf (int code, int param1 = 0, int param2 = 0);
    void report (WorkflowProblem problem);
    void raiseWarning (int code, int param1, int param2);
    void requestQuit();
    /** Reports the lines and the progress as they stand. */
    void publish();
    /** The facts the readout and the file check hold now, and the window's lines made from them. */
    void takeVersionFacts();
    /** The running step's report of what it did: counted, and shown on the bar. */
    void stepDid (StepWork work, int bytes);
    void showStepPhase();
    void setProgress (SessionProgress newProgress);
    void moduleConnected();
    void runWorkflowPhase();
    void carryOut (const WorkflowAction& action);
    void buildJob (UpdateJob job);
    void runSteps (const StepList& steps);
    void showFirmwareVersion();
    void showSoundVersion();
    void completeUpdate();
    void handOverBootModule();
    void applyModuleVersions();
    void forgetModuleVersions();
    void applyFileChoice();
    void clearFileChoice();
    FirmwareChoiceOutcome checkAndShowFile (const juce::File& file);
    /** Copies the file into the scratch folder, read once, for the check and the
        update; or takes the earlier copy again when the file still reads as it did. */
    SnapshotResult takeSnapshot (const std::string& path, const FirmwareSnapshot& earlier, FirmwareSnapshot& snapshot);
    bool fileStillAsChecked (const juce::File& file);
    bool readoutGoesOnAfter (int code) const;
    bool planOrReport();
    void runBuiltJob (JobProgress::Job kind, const BuiltJob& job);
    juce::String firmwarePath() const;
    /** Works out whether UPDATE would start now (the fact), and reports. */
    void refreshUpdateButton();
    /** UPDATE's checks and start: the file shown, still as it was checked, on a
        module whose readout has ended. False when nothing starts. */
    bool beginWithCheckedFile();
    /** The verification's end: the flash holds the image, or the first difference. */
    void finishVerify (bool matches);
    void noteVerifiedBlock();
    /** Where the read-back of the last compare first differs from the image (-1 when it cannot be told). */
    juce::int64 firstDifference() const;
    // The history (UpdateSessionHistory.cpp)
    /** UPDATE started: the record of the update (its begin line written), or
        of the verification when verifying. */
    void beginHistoryRecord();
    void prepareHistoryRecord (HistoryKind kind);
    /** The update under way has ended: completed (warningCode 0) or with that warning. */
    void recordUpdate (int warningCode);
    /** The update under way has begun to erase or write: its begin line. */
    void recordWritingBegun();
    /** The update or verification under way was stopped (stop()). */
    void recordInterruption();
    /** The verification has ended: the flash holds the image, or it first
        differs at that address (-1 when it cannot be told). */
    void recordVerification (bool matches, juce::int64 firstDifferingAddress);
    /** Writes the end line of the update or verification under way. */
    void endHistoryRecord (HistoryOutcome outcome, int warningCode, std::optional<juce::int64> differsAt = std::nullopt);
    void appendToHistory (HistoryEntry& entry);

    /** The facts after an event: the phase and progress of the job under way. */
    void followJob();
    void publishState();
    void takeModuleFacts();
    void takeFileFacts (FirmwareChoiceOutcome outcome, const juce::File& file);

    friend struct UpdateSessionProbe;   // the tests' one way inside

    UpdateSessionOptions options;
    UpdateSessionListener* listener = nullptr;
    std::unique_ptr<MidiPortBackend> ownedPorts;
    FirmwareChoiceState fileChoice;     // fileBuildCode, qm2350Selected, fileSize, file versions
    ModuleVersionState moduleVersions;  // moduleBuildCode, module versions, soundPage
    juce::File appFolder, docFolder, driversFolder;
    juce::File logoPath, flashProgrammerPath, specialPath, special808Path, special808_1600Path,
               boot2Path, compareTempPath, versionTempPath, versionTempVoicePath, imageCopyPath;
    UpdateWorkflow workflow;            // declared before the job queue: the device link uses its shared state
    WindowMemory window;                // what only the window's lines remember
    SessionLines lines;                 // windowLines() of the facts; reported whole after every event
    SessionProgress progress;
    SessionState state, publishedState;
    JobProgress jobProgress;     // the job under way, as it was handed to the queue
    ScratchFolder scratch;   // before the job queue: it outlives the link's open files
    juce::File scratchParent;    // the folder the scratch folder was made in
    /** The room the last copy of a chosen file needed, and what its disk had. */
    struct CopyRoom
    {
        juce::File folder;
        juce::int64 bytesFree = -1, bytesNeeded = 0;
    } copyRoom;
    JobQueue jobQueue;

    int modelIndex = -1;
    juce::File updateFile;       // the firmware file, taken once when UPDATE is pressed
    FirmwareSnapshot updateImage;   // ... and its bytes as checked then: what is written and compared
    /** The file chosen (BROWSE), as UPDATE takes it: none before any choice,
        an empty File once the choice was undone or its name refused. */
    std::optional<juce::File> chosenFile;
    bool updateRunning = false;  // from the UPDATE press until the job ends; BROWSE and the model list are off
    bool ending = false;         // a warning that ends the program has been raised
    bool fileChecked = false;    // the file lines show a file checked against the module's versions
    bool fileAccepted = false;   // ... and the check found it may be written to this module
    bool filePassed = false;     // ... or at least passed the check's rules (a verification needs no more)
    std::unique_ptr<HistoryEntry> history;
    bool verifying = false;      // the running job compares the flash with the file and writes nothing
    JobStep lastReadBack, lastCompare;   // while verifying: the block being compared

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateSession)
};
