// One command on one module, driven through its ModuleRun in the run loop.

#include "cli/CliCommand.h"

#include "cli/CliOutput.h"
#include "cli/ErrorHints.h"
#include "cli/JsonEvents.h"
#include "cli/ModuleModel.h"
#include "cli/UpdatePlan.h"

CliCommand::CliCommand (const CliOptions& o, MidiPortBackend& ports, const CliSurroundings& s, CliOutput& out,
                        std::function<juce::String()> early)
    : options (o), output (out), lookout (ports, o.waitSeconds, false), history (s.historyFile),
      loop (*this, s.personAtTerminal.value_or (false)), trace (s.trace), portChoice (s.portChoice), endEarly (std::move (early))
{
    ModuleRunSetup setup;
    setup.command = options.command;
    setup.ports = &ports;
    setup.folder = options.folder;
    setup.historyFile = s.historyFile;
    setup.programName = s.programName;
    setup.holdBeforeWriting = options.dryRun;
    setup.trace = s.trace;
    setup.history = &history;
    setup.chooseFile = [this] (const ModuleFacts& module, juce::String& whyNot) -> std::optional<ModuleFile>
    {
        const auto model = modelForModule (module.outputPort, options.modelIndex, whyNot);
        if (! model.has_value())
            return std::nullopt;
        return ModuleFile { options.firmware, *model };
    };
    run = std::make_unique<ModuleRun> (std::move (setup), static_cast<ModuleRunReporter&> (*this), output);
    loop.add (*run);
}

CliCommand::~CliCommand() = default;

int CliCommand::execute()
{
    startedMs = juce::Time::getMillisecondCounterHiRes();

    // A --port that picks several modules on the ports is said before
    // anything is sent to any of them.
    if (options.command != CliOptions::Command::list)
    {
        lookout.look();
        if (lookout.getFound().size() > 1)
            severalPicked();
    }
    if (! run->isFinished())
        run->start();
    loop.runUntil ([this] { return run->isFinished(); });

    output.endProgress();
    output.event (JsonEvents::result (commandName (options.command), false, run->hasEndingLine() ? 1 : 0, run->exitStatus(),
                                      finishTrace (trace)));
    return run->exitStatus();
}

/** --dry-run: the module is read and the file checked; say what an update would write. */
void CliCommand::endDryRun()
{
    const auto& state = run->getSession().getState();
    const PlanRow row { run->port(), state.module.model, state.module.build,
                        run->getFile().file.getFileName(), state.file.build, {}, identityText (state.module.identity),
                        run->getIncompleteLastUpdate() };
    output.event (JsonEvents::plan (row, true));
    output.text ("Plan:\n" + planText ({ row }).trimEnd());
    output.message ("Dry run: nothing was written.");
    run->leaveAsPlanned ("dry run: would write " + state.file.build, CliExit::done);
}

void CliCommand::warnBeforeStopping (const std::vector<ModuleRun*>&)
{
    output.message (ctrlCWarning ({}));
}

void CliCommand::turnEnded (double now)
{
    if (run->isFinished())
        return;
    if (endEarly)
        if (const auto why = endEarly(); why.isNotEmpty())
        {
            run->giveUp (why);
            return;
        }
    if (run->isHeld())
    {
        endDryRun();
        return;
    }

    // list waits as long for the readout; update and verify for the
    // module, on the ports or answering, and then as long as it takes.
    if (options.command == CliOptions::Command::list)
    {
        if (! run->isRead() && now - startedMs > options.waitSeconds * 1000.0)
            noModuleWithin();
    }
    else if (! lookout.isDone() && ! run->hasModuleAnswered())
    {
        lookout.look();
        if (lookout.foundNone())
            noModuleWithin();
    }
}

/** --port picked no module though there are some, or none are there at all. */
void CliCommand::noModuleWithin()
{
    const auto text = ModuleLookout::noModuleText (options.waitSeconds);
    output.message (text);
    const auto choice = portChoice ? portChoice() : juce::String();
    output.message (choice.isNotEmpty() ? choice : noModuleHint());
    run->giveUp (text);
}

/** --port picked several modules: which one is meant is the user's to say. */
void CliCommand::severalPicked()
{
    const auto choice = portChoice ? portChoice() : juce::String();
    if (choice.isEmpty())
        return;
    output.message (choice);
    run->giveUp (choice);
}

void CliCommand::statusChanged (ModuleRun&, const juce::String& text)
{
    output.message (text);
}

void CliCommand::progressChanged (ModuleRun&, const ModuleProgress& progress, bool lineDue)
{
    output.progress (progress, lineDue);
}

void CliCommand::moduleRead (ModuleRun&, const ModuleFacts& module)
{
    output.text (moduleReadoutText (module, run->getIncompleteLastUpdate()));
}

void CliCommand::noted (ModuleRun&, const juce::String& text)
{
    output.message (text);
}

void CliCommand::resulted (ModuleRun&, const juce::String& text)
{
    output.text (text);
}
