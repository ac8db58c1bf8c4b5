/*
 * Turns an update session's callbacks into one module's run with one recorded ending. start() sets
 * the session going; readoutFinished() then either ends a listing or gets a file and passes it to
 * startFlashCommand(), which checks it and leads to beginJob(), directly or after a hold that
 * proceed() releases. Progress, warnings and verdicts come back through the listener methods,
 * which write JSON events and tell the reporter. Endings go through finish(), and status, -1 until
 * then, is the guard by which most callbacks ignore what arrives afterwards.
 */
#include "cli/ModuleRun.h"

#include "cli/CliBasics.h"
#include "cli/CliOutput.h"
#include "cli/ErrorHints.h"
#include "cli/InterruptSignals.h"
#include "cli/JsonEvents.h"
#include "cli/ModuleHistory.h"
#include "device/MidiTrace.h"
#include "update/ModelTable.h"

namespace
{
// Starts in lower case because it is joined on after "Run the update again; " in both interrupt()
// and warningRaised().
const char* const halfWrittenAdvice =
    "a module that does not start can be started in boot mode by holding + and - while switching it on.";

juce::String orUnknown (const juce::String& text)
{
    return text.isNotEmpty() ? text : juce::String ("unknown");
}

/** A sound version whose bytes read as erased flash is no version: said so. */
juce::String soundVersionText (const juce::String& version)
{
    if (version == "V255.255")
        return version + " (not a version: its bytes read as erased flash; the sound data may be missing)";
    return orUnknown (version);
}

// The finished phase is not among these, so followProgress() lets a successful end through by a
// test of its own.
bool isJobPhase (SessionPhase phase)
{
    return phase == SessionPhase::findingDriver || phase == SessionPhase::erasing
        || phase == SessionPhase::writing || phase == SessionPhase::verifying;
}
} // namespace

juce::String moduleReadoutText (const ModuleFacts& m, const juce::String& incompleteLastUpdate)
{
    const auto identity = identityText (m.identity);
    // The text ends without a newline. The optional last line therefore brings its own leading
    // one, and a caller adds the final break.
    return "module on " + m.inputPort + " / " + m.outputPort + "\n"
         + "  identity:      " + (identity.isNotEmpty() ? identity : juce::String ("not known")) + "\n"
         + "  model:         " + (m.model.isNotEmpty() ? m.model : juce::String ("not named by its port")) + "\n"
         + "  boot mode:     " + (m.bootMode ? "yes" : "no") + "\n"
         + "  firmware:      " + (m.build.isNotEmpty() ? "build " + m.build : juce::String ("unknown")) + "\n"
         + "  sound:         " + soundVersionText (m.soundVersion) + "\n"
         + "  sound ROM:     " + orUnknown (m.soundRom)
         + (incompleteLastUpdate.isNotEmpty() ? "\n  last update:   " + incompleteLastUpdate + " (it may be half-written: an update rewrites it)"
                                              : juce::String());
}

//==============================================================================
ModuleRun::ModuleRun (ModuleRunSetup s, ModuleRunReporter& r, CliOutput& o)
    : setup (std::move (s)), reporter (r), output (o)
{
    UpdateSessionOptions options;
    // Read from setup, not from s, which was moved from in the initialiser list.
    options.workingFolder = setup.folder;
    // Ctrl-C is acted on while a chosen file is being read, too.
    options.stopReadingFile = [] { return InterruptSignals::requested().load(); };
    options.ports = setup.ports;
    options.historyFile = setup.historyFile;
    options.programName = setup.programName;
    options.timing = setup.timing;
    // The hand-overs are reported, never carried out: no program is started,
    // and the session's quit ends this run.
    options.platform.startProgram = [] (const juce::File&) { return true; };
    // Both quit requests only raise a flag. The session may still be in the middle of its own work
    // when it calls them, so the ending is left to tick().
    options.platform.requestQuit = [this] { quitAsked = true; };
    options.platform.quitNow = [this] { quitAsked = true; };

    session = std::make_unique<UpdateSession> (std::move (options));
    session->setListener (this);
}

ModuleRun::~ModuleRun()
{
    // Members are destroyed in reverse order of declaration, so the session outlives the file,
    // ending and progress fields declared after it. A callback during its destruction would
    // otherwise reach fields that are already gone.
    session->setListener (nullptr);
}

void ModuleRun::noteInTrace (const juce::String& text)
{
    if (setup.trace == nullptr)
        return;
    // The port in front tells the lines of several modules apart when their runs share one trace;
    // before a port is known the text stands alone.
    const auto where = port();
    setup.trace->note ((where.isNotEmpty() ? where + ": " + text : text).toStdString());
}

double ModuleRun::now() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

void ModuleRun::start()
{
    // Taken before the session starts, so that an ending reached during the call already has a
    // start to measure from.
    startedMs = now();
    session->start();
}

void ModuleRun::tick()
{
    // What was posted before the quit is reported first.
    if (quitAsked && status < 0 && ++quitTicks > 2)
    {
        // The quit is acted on at the third tick after it was asked: quitTicks goes 1, 2, 3 and
        // only 3 passes the test. A hand-over is a complete answer to a list command, but for
        // update or verify it means the job was not done, hence the warning status.
        if (handedOver)
            finish (RunOutcome::handedOver, setup.command == CliOptions::Command::list ? CliExit::done : CliExit::warning,
                    "handed over");
        else
            finish (RunOutcome::warning, CliExit::warning, "ended");
    }
}

juce::String ModuleRun::port() const
{
    return setup.port.isNotEmpty() ? setup.port : session->getState().module.inputPort;
}

juce::String ModuleRun::model() const
{
    // The file's model comes first because the image was checked against it, then the name the
    // port gave, then the index from the setup. An index of -1, the default, fails the range test
    // and falls through to the next source.
    if (juce::isPositiveAndBelow (file.modelIndex, (int) firmwareModels.size()))
        return firmwareModels[(size_t) file.modelIndex];
    if (session->getState().module.model.isNotEmpty())
        return session->getState().module.model;
    if (juce::isPositiveAndBelow (setup.modelIndex, (int) firmwareModels.size()))
        return firmwareModels[(size_t) setup.modelIndex];
    return {};
}

bool ModuleRun::mayBeHalfWritten() const
{
    // flashChanged keeps what stateChanged() once saw, while the session's own state covers a
    // change not yet reported here. Only a completed update clears the answer.
    return (flashChanged || session->getState().flashTouched) && ! updated;
}

void ModuleRun::finish (RunOutcome outcome, int exitStatus, const juce::String& text)
{
    // The first ending wins. A later call, such as a quit noticed after a warning, changes nothing
    // and writes no second result line.
    if (status >= 0)
        return;
    // Set before anything is reported, so a callback that arrives during the reporting already
    // finds the run ended.
    status = exitStatus;

    const auto& state = session->getState();
    ending.port = port();
    // An identity that equals a default-constructed one means the session knows no place for the
    // module, so the one from the setup stands in.
    ending.identity = state.module.identity != ModuleIdentity() ? state.module.identity : setup.identity;
    ending.model = model();
    ending.outcome = outcome;
    ending.exitStatus = exitStatus;
    ending.warningCode = outcome == RunOutcome::warning ? warningCode : 0;
    ending.halfWritten = mayBeHalfWritten();
    ending.buildBefore = moduleBuild;
    // A flash left half-written holds no build anybody can name.
    ending.buildAfter = updated ? state.file.build : (ending.halfWritten ? juce::String() : moduleBuild);
    ending.file = fileGiven ? file.file : juce::File();
    ending.firstDifference = outcome == RunOutcome::differs ? state.firstDifference : -1;
    // The run's own time: not the time its owner held it at the plan (a person reading it).
    ending.elapsedSeconds = (now() - startedMs - heldMs - (held ? now() - heldSinceMs : 0.0)) / 1000.0;
    ending.text = text;
    noteInTrace ("ended: " + text + " (exit status " + juce::String (exitStatus) + ")");

    // A module that never answered a single run has no line of its own.
    if (setup.port.isNotEmpty() || hasModuleAnswered())
    {
        // Tells the owner that a result line exists; a run set up with a port gets one even if its
        // module stayed silent.
        endingLine = true;
        output.event (JsonEvents::moduleResult (ending));
    }
}

double ModuleRun::secondsSilent() const
{
    // If the last change came at 5000 ms and it is now 12500, the answer is 7.5. A held run gives
    // 0, because jobBegun is set only in beginJob().
    return jobBegun && status < 0 ? (now() - lastMovedMs) / 1000.0 : 0.0;
}

bool ModuleRun::isWritingFlash() const
{
    // Blocks are written and read back in turn: from the first erase to the
    // update's end, a stop leaves the flash half-written.
    return status < 0 && mayBeHalfWritten();
}

bool ModuleRun::hasModuleAnswered()
{
    // The connection is sampled only when this is called, and a yes is kept, so a link that drops
    // later does not take it back.
    answered = answered || moduleRead || handedOver || session->getState().module.connected;
    return answered;
}

void ModuleRun::interrupt()
{
    if (status >= 0)
        return;

    // Asked before the stop, since the answer partly rests on the session's state and the messages
    // must describe the moment of the interruption.
    const auto written = mayBeHalfWritten();
    session->stop();

    if (! written)
        reporter.noted (*this, "Interrupted; nothing was written to the module.");
    else if (setup.adviceInSummary)
        reporter.noted (*this, "Interrupted while the module was being written: it may be half-written.");
    else
        reporter.noted (*this, juce::String ("Interrupted while the module was being written: it is half-written and may not start. "
                                             "Run the update again; ") + halfWrittenAdvice);
    finish (RunOutcome::interrupted, CliExit::interrupted, written ? "interrupted, may be half-written" : "interrupted, nothing written");
}

void ModuleRun::moduleLeft()
{
    if (status >= 0)
        return;
    // Set before the session is told, because a warning raised from within that call reads it to
    // add ", unplugged" to the ending's text.
    unplugged = true;
    session->moduleLeft();
}

void ModuleRun::giveUp (const juce::String& why)
{
    if (status >= 0)
        return;

    // Nothing is sent to the reporter here; the reason goes only into the ending and the trace.
    session->stop();
    finish (RunOutcome::noAnswer, CliExit::warning, why);
}

//==============================================================================
void ModuleRun::stateChanged (const SessionState& state)
{
    if (status >= 0)
        return;

    // Latched, so a later state without flashTouched cannot make a changed flash look untouched.
    flashChanged = flashChanged || state.flashTouched;
    lastMovedMs = now();   // the session tells only of changes: each one is the module's work moving on

    if (state.phase != tracedPhase)
    {
        tracedPhase = state.phase;
        noteInTrace (juce::String ("phase ") + phaseName (state.phase));
    }

    // What the run is doing, said as the command line says it.
    if (const auto text = CliOutput::statusText (state.phase); text.isNotEmpty() && text != lastStatus)
    {
        lastStatus = text;
        reporter.statusChanged (*this, text);
    }

    // The file this run gave, each time its check finds otherwise.
    if (fileGiven && ! (state.file == lastFile))
    {
        // Remembered even when the verdict is none, which is not written out, so the next
        // comparison is always with the latest facts.
        lastFile = state.file;
        if (state.file.verdict != FileVerdict::none)
            output.event (JsonEvents::file (port(), state.file));
    }

    if (jobBegun)
        followProgress (state);
}

void ModuleRun::followProgress (const SessionState& state)
{
    // A successful end still gets its last progress report. A job that finished any other way gets
    // none, and its warning or verdict tells the rest.
    const auto completed = state.phase == SessionPhase::finished
                        && (state.outcome == SessionOutcome::updated || state.outcome == SessionOutcome::matches);
    if (! isJobPhase (state.phase) && ! completed)
        return;

    const auto progress = moduleProgress (state, (now() - jobStartedMs) / 1000.0);
    const auto percent = wholePercent (progress.fraction);
    // States can arrive far more often than the whole per cent changes; those that would repeat
    // the last line stop here.
    if (progress.phase == lastProgress.phase && percent == lastPercent)
        return;

    // One bit per phase, so the phase values must stay below the number of bits in an unsigned.
    // Going from 19 to 20 per cent makes a line due (1 against 2), from 20 to 21 does not. Since
    // writing and verifying alternate block by block, a return to a phase whose bit is set is not
    // due either. The first report is due through its unset bit, even at 0 per cent, where -1 / 10
    // also gives 0.
    const auto phaseBit = 1u << (unsigned) progress.phase;
    const auto lineDue = percent / 10 != lastPercent / 10 || (phasesBegun & phaseBit) == 0;
    phasesBegun |= phaseBit;
    lastPercent = percent;
    lastProgress = progress;

    output.event (JsonEvents::progress (port(), progress));
    reporter.progressChanged (*this, progress, lineDue);
}

void ModuleRun::warningRaised (const SessionWarning& w)
{
    if (status >= 0)
        return;

    output.event (JsonEvents::warning (port(), w));
    noteInTrace ("warning " + juce::String (w.code) + " (" + juce::String (w.param1) + ", " + juce::String (w.param2) + "): " + w.text);
    reporter.noted (*this, "warning " + juce::String (w.code) + ": " + w.text);
    // The hint is looked up with the session's present state, so it follows the warning at once,
    // before the run is ended.
    if (const auto hint = warningHint (w.code, session->getState()); hint.isNotEmpty())
        reporter.noted (*this, hint);

    const auto halfWritten = mayBeHalfWritten();
    if (halfWritten && ! setup.adviceInSummary)
        reporter.noted (*this, juce::String ("The update did not finish: the module may be half-written and may not start. "
                                             "Run the update again; ") + halfWrittenAdvice);

    // Must come before finish(), which copies it into the ending.
    warningCode = w.code;
    finish (RunOutcome::warning, CliExit::warning, "warning " + juce::String (w.code) + (unplugged ? ", unplugged" : "")
                                                       + (halfWritten ? ", may be half-written" : ""));
}

void ModuleRun::historyNotWritten (const juce::String& error)
{
    // Has no status guard and ends nothing: a failed history write is reported even after the run
    // is over, and leaves the outcome and exit status as they are.
    reporter.noted (*this, "The update history could not be written: " + error);
}

void ModuleRun::readoutFinished (const SessionLines&)
{
    if (status >= 0)
        return;

    moduleRead = true;
    const auto& module = session->getState().module;
    // Kept from the readout, because the ending needs it as the build before the job, and as the
    // build after it when the flash was not changed.
    moduleBuild = module.build;

    // Looked up before the module event is written, since that line carries the result.
    if (setup.history != nullptr)
        incompleteLastUpdate = setup.history->incompleteLastUpdate (module.identity);
    output.event (JsonEvents::module (port(), module, incompleteLastUpdate));
    noteInTrace ("module read: model " + orUnknown (module.model) + ", build " + orUnknown (module.build)
                 + ", sound " + orUnknown (module.soundVersion) + (module.bootMode ? ", boot mode" : ""));
    reporter.moduleRead (*this, module);

    if (setup.command == CliOptions::Command::list)
    {
        finish (RunOutcome::listed, CliExit::done, "listed");
        return;
    }

    juce::String whyNot;
    // The chooser fills whyNot when it returns nothing, and that text goes both to the reporter
    // and into the ending.
    const auto chosen = setup.chooseFile != nullptr ? setup.chooseFile (module, whyNot) : std::nullopt;
    if (! chosen.has_value())
    {
        reporter.noted (*this, "Left alone: " + whyNot);
        finish (RunOutcome::leftAlone, CliExit::warning, "left alone: " + whyNot);
        return;
    }

    file = *chosen;
    startFlashCommand();
}

void ModuleRun::startFlashCommand()
{
    // The model has to be chosen first, as the file is checked against it.
    session->chooseModel (file.modelIndex);
    // Set before the check, so that stateChanged() writes the file event for what the check finds,
    // and an ending raised by the check names the file.
    fileGiven = true;
    const auto outcomeOfCheck = session->chooseFile (file.file);
    if (status >= 0)
        return;   // the check's warning ended the run

    // Ctrl-C while the file was being read: nothing was sent.
    if (outcomeOfCheck == FirmwareChoiceOutcome::stopped)
    {
        interrupt();
        return;
    }

    // An update needs a file it may write; a verification only one that
    // passed the checks (an image no newer than the module's compares well).
    const auto verdict = session->getState().file.verdict;
    const auto usable = verdict == FileVerdict::usable
                     || (setup.command == CliOptions::Command::verify && verdict == FileVerdict::checkedOnly);
    if (outcomeOfCheck != FirmwareChoiceOutcome::accepted || ! usable)
    {
        const auto hint = fileRefusalHint (session->getState().file);
        reporter.noted (*this, "The file cannot be used for this module" + (hint.isNotEmpty() ? ": " + hint : juce::String (".")));
        // Refused as no newer than the module's firmware: nothing failed, and a script can tell.
        const auto notNewer = session->getState().file.notNewer;
        finish (RunOutcome::refused, notNewer ? CliExit::notNewer : CliExit::warning,
                "refused: " + (hint.isNotEmpty() ? hint : juce::String ("the file cannot be used")));
        return;
    }

    const auto update = setup.command == CliOptions::Command::update;
    const auto& facts = session->getState();
    // Two empty builds are not the same build: a module whose build is unknown goes on to be
    // written. The comparison waits until here because the file's build is known only from its
    // check.
    if (update && facts.module.build.isNotEmpty() && facts.module.build == facts.file.build)
    {
        if (setup.leaveSameBuild)
        {
            reporter.noted (*this, "Left alone: the module already holds " + facts.file.build + " (--reinstall writes it again).");
            finish (RunOutcome::leftAlone, CliExit::done, "already holds " + facts.file.build);
            return;
        }
        reporter.noted (*this, "The module already holds " + facts.file.build + ": it is written again.");
    }

    // The hold comes after every check, so a held run has a file that may be written and nothing
    // sent of it. A verification is not held, as it writes nothing.
    if (update && setup.holdBeforeWriting)
    {
        held = true;
        heldSinceMs = now();
        return;
    }

    beginJob();
}

void ModuleRun::proceed()
{
    // isHeld() also requires an unfinished run, so a confirmation that comes after an interruption
    // writes nothing.
    if (! isHeld())
        return;
    held = false;
    heldMs += now() - heldSinceMs;
    beginJob();
}

void ModuleRun::leaveAsPlanned (const juce::String& text, int exitStatus)
{
    if (! isHeld())
        return;
    // Cleared and added to heldMs before finish(), which would otherwise subtract the same hold
    // twice.
    held = false;
    heldMs += now() - heldSinceMs;
    finish (RunOutcome::leftAlone, exitStatus, text);
}

void ModuleRun::beginJob()
{
    const auto update = setup.command == CliOptions::Command::update;
    const auto& facts = session->getState();
    reporter.noted (*this, juce::String (update ? "Updating" : "Verifying") + " with " + file.file.getFullPathName());
    // The file's name only: its folder may name the user.
    noteInTrace (juce::String (update ? "update" : "verify") + " with " + file.file.getFileName() + ", build "
                 + orUnknown (facts.file.build) + ", " + juce::String (facts.file.size) + " bytes");

    // Set before the session is started on the job, so that state changes reported during that
    // call are already followed as progress. The clocks start here too, which keeps the time held
    // at the plan out of the transfer rate.
    jobBegun = true;
    jobStartedMs = lastMovedMs = now();
    if (update)
        session->pressUpdate();
    else
        session->startVerify();
}

void ModuleRun::updateCompleted()
{
    if (status >= 0)
        return;

    // Must precede finish(): with it set, the ending is not marked half-written and takes the
    // file's build as the build after.
    updated = true;
    const auto seconds = (now() - jobStartedMs) / 1000.0;
    reporter.noted (*this, CliOutput::transferText ("wrote", session->getState().progress.bytesTotal, seconds) + ", verified");
    reporter.resulted (*this, "updated and verified: " + file.file.getFileName());
    finish (RunOutcome::updated, CliExit::done, "updated and verified");
}

void ModuleRun::verifyFinished (bool matches, juce::int64 address)
{
    if (status >= 0)
        return;

    // An address of 4096 is shown as 0x00001000; a negative one means that no place is known.
    const auto where = address >= 0 ? "0x" + juce::String::toHexString (address).paddedLeft ('0', 8) : juce::String ("an unknown address");
    if (matches)
        reporter.noted (*this, CliOutput::transferText ("read back", session->getState().progress.bytesTotal,
                                                        (now() - jobStartedMs) / 1000.0) + ", the same as the file");
    reporter.resulted (*this, matches ? "holds this image: " + file.file.getFileName()
                                      : "differs from this image, first at " + where);
    finish (matches ? RunOutcome::matches : RunOutcome::differs, matches ? CliExit::done : CliExit::warning,
            matches ? "holds the image" : "differs at " + where);
}

void ModuleRun::handOverRequested (const juce::String& program)
{
    if (status >= 0)
        return;

    // Does not end the run. The flag lets tick() choose the hand-over ending once the session asks
    // to quit, and counts as an answer from the module.
    handedOver = true;
    const auto boot = program == juce::String (bootHandOverProgramName);
    output.event (JsonEvents::handOver (port(), program, boot));
    reporter.resulted (*this, boot ? "The module is in boot mode: the window would hand it to '" + program + "'."
                                   : "The module's port does not take this updater: the window would hand it to '" + program + "'.");
}
