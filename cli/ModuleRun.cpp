#include "cli/ModuleRun.h"

#include "cli/CliOutput.h"
#include "cli/CliRun.h"
#include "cli/InterruptSignals.h"

namespace
{
juce::String joined (const juce::String& a, const juce::String& b)
{
    return (a.trim() + " " + b.trim()).trim();
}

const char* const halfWrittenAdvice =
    "a module that does not start can be started in boot mode by holding + and - while switching it on.";
} // namespace

juce::String moduleReadoutText (const ModuleReadout& r)
{
    return "module on " + r.input + " / " + r.output + "\n"
         + "  identified as: " + r.output + "\n"
         + "  boot mode:     no\n"
         + "  firmware:      " + r.firmware + (r.build.isNotEmpty() ? " (build " + r.build + ")" : juce::String()) + "\n"
         + "  sound:         " + r.sound;
}

juce::var moduleReadoutEvent (const ModuleReadout& r)
{
    return jsonObject ({ { "event", "module" }, { "input", r.input }, { "output", r.output },
                         { "identifiedAs", r.output }, { "bootMode", false }, { "firmware", r.firmware },
                         { "build", r.build }, { "sound", r.sound } });
}

//==============================================================================
ModuleRun::ModuleRun (ModuleRunSetup s, ModuleRunReporter& r)
    : setup (std::move (s)), reporter (r)
{
    UpdateSessionOptions options;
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
    options.platform.requestQuit = [this] { quitAsked = true; };
    options.platform.quitNow = [this] { quitAsked = true; };

    session = std::make_unique<UpdateSession> (std::move (options));
    session->setListener (this);
}

ModuleRun::~ModuleRun()
{
    session->setListener (nullptr);
}

void ModuleRun::start()
{
    session->start();
}

void ModuleRun::tick()
{
    // What was posted before the quit is reported first.
    if (quitAsked && status < 0 && ++quitTicks > 2)
        finish (handedOver && setup.command == CliOptions::Command::list ? CliExit::done : CliExit::warning,
                handedOver ? "handed over" : (outcome.isNotEmpty() ? outcome : juce::String ("ended")));
}

void ModuleRun::finish (int exitStatus, const juce::String& outcomeText)
{
    if (status >= 0)
        return;
    status = exitStatus;
    outcome = outcomeText;
}

bool ModuleRun::flashBeingChanged() const
{
    return session->isUpdateRunning() && session->getState().flashTouched;
}

bool ModuleRun::hasModuleAnswered()
{
    answered = answered || moduleRead || handedOver || session->getState().module.connected;
    return answered;
}

juce::String ModuleRun::buildAfter() const
{
    return updated ? session->getState().file.build : readout.build;
}

void ModuleRun::interrupt()
{
    if (status >= 0)
        return;

    const auto written = mayBeHalfWritten();
    session->stop();

    const juce::String text = written
        ? juce::String ("Interrupted while the module was being written: it is half-written and may not start. "
                        "Run the update again; ") + halfWrittenAdvice
        : "Interrupted; nothing was written to the module.";
    reporter.noted (*this, text, jsonObject ({ { "event", "interrupted" }, { "halfWritten", written }, { "text", text } }));
    finish (CliExit::interrupted, written ? "interrupted, may be half-written" : "interrupted, nothing written");
}

void ModuleRun::giveUp (const juce::String& why)
{
    if (status >= 0)
        return;

    session->stop();
    finish (CliExit::warning, why);
}

//==============================================================================
void ModuleRun::linesChanged (const SessionLines& lines)
{
    if (lines.status != lastStatus)
    {
        lastStatus = lines.status;
        reporter.statusChanged (*this, lines.status);
    }
}

void ModuleRun::progressChanged (const SessionProgress& progress)
{
    if (session == nullptr || ! session->isUpdateRunning())
        return;

    flashChanged = flashChanged || flashBeingChanged();
    reporter.progressChanged (*this, progress);
}

void ModuleRun::warningRaised (const SessionWarning& w)
{
    reporter.noted (*this, "warning " + juce::String (w.code) + ": " + w.text,
                    jsonObject ({ { "event", "warning" }, { "code", w.code }, { "title", w.title },
                                  { "text", w.text }, { "endsProgram", w.endsProgram } }));
    if (flashChanged && ! updated)
        reporter.noted (*this, juce::String ("The update did not finish: the module may be half-written and may not start. "
                                             "Run the update again; ") + halfWrittenAdvice, {});

    if (status < 0)
        warningCode = w.code;
    finish (CliExit::warning, "warning " + juce::String (w.code) + (flashChanged && ! updated ? ", may be half-written" : ""));
}

void ModuleRun::readoutFinished (const SessionLines& lines)
{
    moduleRead = true;
    const auto& module = session->getState().module;
    readout.input = module.inputPort;
    readout.output = module.outputPort;
    readout.firmware = joined (lines.devFirmware, lines.devFirmwareValue);
    readout.sound = joined (joined (lines.devSoundVersion, lines.devSoundVersionValue),
                            joined (lines.devSoundRom, lines.devSoundRomValue));
    readout.build = module.build;

    reporter.moduleRead (*this, readout);

    if (setup.command == CliOptions::Command::list)
    {
        finish (CliExit::done, "listed");
        return;
    }

    juce::String whyNot;
    const auto chosen = setup.chooseFile != nullptr ? setup.chooseFile (readout, whyNot) : std::nullopt;
    if (! chosen.has_value())
    {
        const auto text = "Left alone: " + whyNot;
        reporter.noted (*this, text, jsonObject ({ { "event", "leftAlone" }, { "text", text } }));
        finish (CliExit::warning, "left alone: " + whyNot);
        return;
    }

    file = *chosen;
    startFlashCommand();
}

void ModuleRun::startFlashCommand()
{
    session->chooseModel (file.modelIndex);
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
    const auto usable = setup.command == CliOptions::Command::verify || session->getLines().updateEnabled;
    if (outcomeOfCheck != FirmwareChoiceOutcome::accepted || ! usable)
    {
        const auto hint = session->getLines().hint.trim();
        const auto text = "The file cannot be used for this module" + (hint.isNotEmpty() ? ": " + hint : juce::String ("."));
        reporter.noted (*this, text, jsonObject ({ { "event", "refused" }, { "text", text } }));
        finish (CliExit::warning, "refused: " + (hint.isNotEmpty() ? hint : juce::String ("the file cannot be used")));
        return;
    }

    const auto update = setup.command == CliOptions::Command::update;
    reporter.noted (*this, juce::String (update ? "Updating" : "Verifying") + " with " + file.file.getFullPathName(), {});

    if (update)
    {
        session->pressUpdate();
    }
    else
    {
        verifying = true;
        session->startVerify();
    }
}

void ModuleRun::updateCompleted()
{
    updated = true;
    SessionProgress done;
    done.visible = true;
    done.fraction = 1.0;
    done.phase = SessionProgress::Phase::writing;
    reporter.progressChanged (*this, done);
    reporter.resulted (*this, "updated and verified: " + file.file.getFileName(),
                       jsonObject ({ { "event", "result" }, { "command", "update" }, { "outcome", "updated and verified" },
                                     { "file", file.file.getFullPathName() } }));
    finish (CliExit::done, "updated and verified");
}

void ModuleRun::verifyFinished (bool matches, juce::int64 address)
{
    const auto where = address >= 0 ? "0x" + juce::String::toHexString (address).paddedLeft ('0', 8) : juce::String ("an unknown address");
    reporter.resulted (*this, matches ? "holds this image: " + file.file.getFileName()
                                      : "differs from this image, first at " + where,
                       jsonObject ({ { "event", "result" }, { "command", "verify" }, { "matches", matches },
                                     { "firstDifference", address >= 0 ? juce::var (address) : juce::var() } }));
    finish (matches ? CliExit::done : CliExit::warning, matches ? "holds the image" : "differs at " + where);
}

void ModuleRun::handOverRequested (const juce::String& program)
{
    handedOver = true;
    const auto boot = program == juce::String (bootHandOverProgramName);
    const auto text = boot ? "The module is in boot mode: the window would hand it to '" + program + "'."
                           : "The module's port does not take this updater: the window would hand it to '" + program + "'.";
    reporter.resulted (*this, text, jsonObject ({ { "event", "handOver" }, { "program", program }, { "bootMode", boot } }));
}
