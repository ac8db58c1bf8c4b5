#pragma once

#include "cli/CliOptions.h"
#include "session/UpdateSession.h"

#include <functional>
#include <memory>
#include <optional>

class ModuleRun;

/** What a module's readout found, as the command line shows it. */
struct ModuleReadout
{
    juce::String input, output;      // the ports the module answered on
    juce::String firmware, build, sound;
};

/** The file a module is given, and the model it is checked against. */
struct ModuleFile
{
    juce::File file;
    int modelIndex = -1;
};

/** Where a module's run reports: the single-module command's output, or a
    bench of modules. Called on the message thread. */
struct ModuleRunReporter
{
    virtual ~ModuleRunReporter() = default;
    virtual void statusChanged (ModuleRun&, const juce::String& text) = 0;
    virtual void progressChanged (ModuleRun&, const SessionProgress& progress) = 0;
    virtual void moduleRead (ModuleRun&, const ModuleReadout& readout) = 0;
    /** A message for people (a warning, a refusal), with its JSON event (void: none). */
    virtual void noted (ModuleRun&, const juce::String& text, const juce::var& event) = 0;
    /** What the command came to: a verdict, an update done, a hand-over. */
    virtual void resulted (ModuleRun&, const juce::String& text, const juce::var& event) = 0;
};

/** How a module's run is set up. */
struct ModuleRunSetup
{
    CliOptions::Command command = CliOptions::Command::list;
    MidiPortBackend* ports = nullptr;
    juce::File folder, historyFile;
    juce::String programName;
    LinkTiming timing;
    /** For update and verify, once the module is read: its file, or nothing
        to leave the module alone (the text says why). */
    std::function<std::optional<ModuleFile> (const ModuleReadout&, juce::String& whyNot)> chooseFile;
};

/** One module driven through an update session without a window: found,
    read, then listed, updated or verified, with the same checks as the
    window. The owner runs the message loop and calls tick() now and then.
*/
class ModuleRun : private UpdateSessionListener
{
public:
    ModuleRun (ModuleRunSetup setup, ModuleRunReporter& reporter);
    ~ModuleRun() override;

    void start();
    /** Ends the run once a quit the session asked for has had its reports out. */
    void tick();
    /** Ctrl-C: the session is given up and the link shut down (status 3). */
    void interrupt();
    /** Ends a run that waited long enough for its module (status 1); the caller says so. */
    void giveUp (const juce::String& why);

    bool isFinished() const noexcept { return status >= 0; }
    /** 0, 1 or 3 (CliExit) once finished, -1 before. */
    int exitStatus() const noexcept { return status; }
    bool isRead() const noexcept { return moduleRead; }
    /** A module has answered on the ports since the start: it was connected,
        read or handed over (the link lets go of it now and then while it looks). */
    bool hasModuleAnswered();
    /** The update has begun to change the flash and did not complete. */
    bool mayBeHalfWritten() const noexcept { return (flashChanged || flashBeingChanged()) && ! updated; }

    /** What the module holds: its build code at the readout, the file's once updated. */
    juce::String buildBefore() const { return readout.build; }
    juce::String buildAfter() const;
    /** "updated and verified", "warning 42", "left alone: ...", as the run ended. */
    const juce::String& getOutcome() const noexcept { return outcome; }
    int getWarningCode() const noexcept { return warningCode; }
    const ModuleReadout& getReadout() const noexcept { return readout; }
    const juce::File& getFile() const noexcept { return file.file; }
    UpdateSession& getSession() noexcept { return *session; }

private:
    void finish (int exitStatus, const juce::String& outcomeText);
    bool flashBeingChanged() const;
    void startFlashCommand();

    void linesChanged (const SessionLines& lines) override;
    void progressChanged (const SessionProgress& progress) override;
    void warningRaised (const SessionWarning& warning) override;
    void readoutFinished (const SessionLines& lines) override;
    void updateCompleted() override;
    void verifyFinished (bool matches, juce::int64 address) override;
    void handOverRequested (const juce::String& program) override;

    const ModuleRunSetup setup;
    ModuleRunReporter& reporter;
    std::unique_ptr<UpdateSession> session;

    ModuleReadout readout;
    ModuleFile file;
    juce::String outcome, lastStatus;
    int status = -1, warningCode = 0, quitTicks = 0;
    bool quitAsked = false, handedOver = false, moduleRead = false, verifying = false, answered = false;
    bool flashChanged = false, updated = false;   // the update has changed the flash; it completed
};

/** The readout as the command line prints it ("module on ... / ..." and its
    lines), and as its JSON event. */
juce::String moduleReadoutText (const ModuleReadout& readout);
juce::var moduleReadoutEvent (const ModuleReadout& readout);
