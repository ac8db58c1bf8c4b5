#pragma once

#include "cli/CliOptions.h"
#include "cli/RunFacts.h"
#include "session/UpdateSession.h"

#include <functional>
#include <memory>
#include <optional>

class CliOutput;
class MidiTrace;
class ModuleHistory;
class ModuleRun;

/** The file a module is given, and the model it is checked against. */
struct ModuleFile
{
    juce::File file;
    int modelIndex = -1;
};

/** Where a module's run reports for people: the single-module command's
    output, or a bench of modules. Its JSON lines the run writes itself
    (JsonEvents), the same whoever runs it. Called on the message thread. */
struct ModuleRunReporter
{
    virtual ~ModuleRunReporter() = default;
    /** The window's status line. */
    virtual void statusChanged (ModuleRun&, const juce::String& text) = 0;
    /** The job moved on: a new phase or a new whole per cent. A line of its
        own is due where no bar is drawn: a new ten per cent, or a phase the
        job had not been in. */
    virtual void progressChanged (ModuleRun&, const ModuleProgress& progress, bool lineDue) = 0;
    /** The module's versions have been read. */
    virtual void moduleRead (ModuleRun&, const ModuleFacts& module) = 0;
    /** A message (a warning, a refusal, advice). */
    virtual void noted (ModuleRun&, const juce::String& text) = 0;
    /** What the command came to: a verdict, an update done, a hand-over. */
    virtual void resulted (ModuleRun&, const juce::String& text) = 0;
};

/** How a module's run is set up. */
struct ModuleRunSetup
{
    CliOptions::Command command = CliOptions::Command::list;
    MidiPortBackend* ports = nullptr;
    juce::File folder, historyFile;
    juce::String programName;
    LinkTiming timing;
    /** The module's input port, where it sits and the model it names, when
        they are known before it answers (a bench's module); otherwise they
        come from the module that answers. */
    juce::String port;
    ModuleIdentity identity;
    int modelIndex = -1;
    /** For update and verify, once the module is read: its file, or nothing
        to leave the module alone (the text says why). */
    std::function<std::optional<ModuleFile> (const ModuleFacts&, juce::String& whyNot)> chooseFile;
    /** update: a module that already holds the file's build is left alone
        (a bench without --reinstall); otherwise it is written again, with a note. */
    bool leaveSameBuild = false;
    /** A bench: the advice for a half-written module is given once, for all
        of them, by its summary, not by each module's run. */
    bool adviceInSummary = false;
    /** update: the run stops once the module is read and its file checked,
        before anything is written, until its owner has shown the plan and
        proceeds (or leaves the module alone). */
    bool holdBeforeWriting = false;
    /** --trace: the run's phases, the module read, warnings and the ending are noted there. */
    MidiTrace* trace = nullptr;
    /** Where the module's last update is looked up once it is read; null: not looked up. */
    ModuleHistory* history = nullptr;
};

/** One module driven through an update session without a window: found,
    read, then listed, updated or verified, with the same checks as the
    window. It writes its JSON lines from the session's facts, the last one
    its moduleResult; the reporter words them for people. The owner runs
    the message loop and calls tick() now and then.
*/
class ModuleRun : private UpdateSessionListener
{
public:
    ModuleRun (ModuleRunSetup setup, ModuleRunReporter& reporter, CliOutput& output);
    ~ModuleRun() override;

    void start();
    /** Ends the run once a quit the session asked for has had its reports out. */
    void tick();
    /** Ctrl-C: the session is given up and the link shut down (status 3). */
    void interrupt();
    /** Its module has left the port lists: the run ends with warning 8, and
        an update under way is recorded with it. */
    void moduleLeft();
    /** Ends a run that waited long enough for its module (status 1); the caller says so. */
    void giveUp (const juce::String& why);

    bool isFinished() const noexcept { return status >= 0; }
    /** 0, 1 or 3 (CliExit) once finished, -1 before. */
    int exitStatus() const noexcept { return status; }
    bool isRead() const noexcept { return moduleRead; }
    /** Seconds since the job under way last moved on (a step answered);
        0 when no job runs. */
    double secondsSilent() const;
    /** Held before writing (holdBeforeWriting): its file is checked and may be written. */
    bool isHeld() const noexcept { return held && status < 0; }
    /** A held run goes on and writes. */
    void proceed();
    /** A held run ends without writing: a dry run, or a plan not confirmed. */
    void leaveAsPlanned (const juce::String& text, int exitStatus);
    /** The file given to the module (once it has been given one). */
    const ModuleFile& getFile() const noexcept { return file; }
    /** Its flash is being changed now (erased, written, read back between
        writes), and the update has not completed: a stop would leave it half-written. */
    bool isWritingFlash() const;
    /** A module has answered on the ports since the start: it was connected,
        read or handed over (the link lets go of it now and then while it looks). */
    bool hasModuleAnswered();
    /** The run ended with a moduleResult line: it had a module (a single
        run whose module never answered has none). */
    bool hasEndingLine() const noexcept { return endingLine; }

    /** How the run ended (once finished). */
    const ModuleEnding& getEnding() const noexcept { return ending; }
    /** Why the module's last recorded update may have left it half-written
        (ModuleHistory); empty when it did not, or it is not known. */
    const juce::String& getIncompleteLastUpdate() const noexcept { return incompleteLastUpdate; }
    /** The module's input port: the one set up, else the one it answered on. */
    juce::String port() const;
    /** The latest progress of its job; phase starting before one began. */
    const ModuleProgress& getProgress() const noexcept { return lastProgress; }
    UpdateSession& getSession() noexcept { return *session; }

private:
    void finish (RunOutcome outcome, int exitStatus, const juce::String& text);
    bool mayBeHalfWritten() const;
    juce::String model() const;
    void startFlashCommand();
    void beginJob();
    void followProgress (const SessionState& state);
    void noteInTrace (const juce::String& text);
    double now() const;

    void stateChanged (const SessionState& state) override;
    void warningRaised (const SessionWarning& warning) override;
    void readoutFinished (const SessionLines& lines) override;
    void updateCompleted() override;
    void verifyFinished (bool matches, juce::int64 address) override;
    void handOverRequested (const juce::String& program) override;
    void historyNotWritten (const juce::String& error) override;

    const ModuleRunSetup setup;
    ModuleRunReporter& reporter;
    CliOutput& output;
    std::unique_ptr<UpdateSession> session;

    ModuleFile file;
    juce::String moduleBuild, lastStatus, incompleteLastUpdate;
    ModuleEnding ending;
    ModuleProgress lastProgress;
    FileFacts lastFile;
    double startedMs = 0.0, jobStartedMs = 0.0, lastMovedMs = 0.0;
    double heldSinceMs = 0.0, heldMs = 0.0;   // held at the plan: since when, and for how long in all
    int status = -1, warningCode = 0, quitTicks = 0;
    int lastPercent = -1;
    SessionPhase tracedPhase = SessionPhase::starting;
    unsigned phasesBegun = 0;     // a bit for each phase the job has been in
    bool quitAsked = false, handedOver = false, moduleRead = false, answered = false;
    bool fileGiven = false, jobBegun = false, endingLine = false, held = false;
    bool flashChanged = false, updated = false;   // the update has changed the flash; it completed
    bool unplugged = false;                       // its module left the port lists
};

/** The readout as the command line prints it: "module on ... / ..." and its
    lines, with its last update when that did not complete. */
juce::String moduleReadoutText (const ModuleFacts& module, const juce::String& incompleteLastUpdate = {});
