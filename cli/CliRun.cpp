// The command-line updater: an update session per module driven without a
// window, reporting on standard output and standard error.

#include "cli/CliRun.h"

#include "cli/BenchRun.h"
#include "cli/CliOutput.h"
#include "cli/ErrorHints.h"
#include "cli/HistoryCommand.h"
#include "cli/InterruptSignals.h"
#include "cli/JsonEvents.h"
#include "cli/ModuleLookout.h"
#include "cli/ModuleHistory.h"
#include "cli/ModuleModel.h"
#include "cli/ModuleRun.h"
#include "cli/PortChoice.h"
#include "cli/PrintableText.h"
#include "cli/RunLoop.h"
#include "cli/TerminalControl.h"
#include "cli/UpdatePlan.h"
#include "device/ModulePortPairs.h"
#include "device/MidiTrace.h"
#include "device/PortNameFilter.h"
#include "device/SystemMidiBackend.h"
#include "device/TracingMidiBackend.h"
#include "device/UniquePortNames.h"
#include "update/UpdateHistory.h"

#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
/** Whether standard input (0), output (1) or error (2) is a terminal. */
bool standardStreamIsTerminal (int fd)
{
   #if JUCE_WINDOWS
    return _isatty (fd) != 0;
   #else
    return isatty (fd) != 0;
   #endif
}

/** The ports the command line works on: the system's or the demo's, each
    under a name of its own, recorded into the trace when there is one (all
    of them, as the names the user sees), narrowed to --port when given. */
class CliPorts
{
public:
    CliPorts (MidiPortBackend* given, const juce::String& portFilter, MidiTrace* trace)
    {
        if (given == nullptr)
            system = createSystemMidiBackend();
        unique = std::make_unique<UniquePortNames> (given != nullptr ? *given : *system);
        if (trace != nullptr)
            tracing = std::make_unique<TracingMidiBackend> (*unique, *trace);
        if (portFilter.isNotEmpty())
            filter = std::make_unique<PortNameFilter> (named(), portFilter.toStdString());
    }

    MidiPortBackend& get() { return filter != nullptr ? static_cast<MidiPortBackend&> (*filter) : named(); }

    /** What --port picked, when that is not one module (portChoiceText()). */
    juce::String choiceText (const juce::String& portText)
    {
        return filter != nullptr ? portChoiceText (portText, named(), *filter) : juce::String();
    }

    /** Several modules on the ports now: list shows them all. */
    bool showSeveralModules()
    {
        auto& ports = get();
        return findModulePortPairs (ports.getInputNames(), ports.getOutputNames()).size() > 1;
    }

private:
    MidiPortBackend& named() { return tracing != nullptr ? static_cast<MidiPortBackend&> (*tracing) : *unique; }

    std::unique_ptr<MidiPortBackend> system;
    std::unique_ptr<UniquePortNames> unique;
    std::unique_ptr<TracingMidiBackend> tracing;
    std::unique_ptr<PortNameFilter> filter;
};

/** One command on one module: its run, what it reports, and the exit status. */
class CliCommand : private ModuleRunReporter,
                   private RunLoop::Owner
{
public:
    CliCommand (const CliOptions& o, MidiPortBackend& ports, const CliSurroundings& s, CliOutput& out)
        : options (o), output (out), lookout (ports, o.waitSeconds, false), history (s.historyFile),
          loop (*this, s.personAtTerminal.value_or (false)), trace (s.trace), portChoice (s.portChoice)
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

    int execute()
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

private:
    /** --dry-run: the module is read and the file checked; say what an update would write. */
    void endDryRun()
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

    void warnBeforeStopping (const std::vector<ModuleRun*>&) override
    {
        output.message (ctrlCWarning ({}));
    }

    void turnEnded (double now) override
    {
        if (run->isFinished())
            return;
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
    void noModuleWithin()
    {
        const auto text = ModuleLookout::noModuleText (options.waitSeconds);
        output.message (text);
        const auto choice = portChoice ? portChoice() : juce::String();
        output.message (choice.isNotEmpty() ? choice : noModuleHint());
        run->giveUp (text);
    }

    /** --port picked several modules: which one is meant is the user's to say. */
    void severalPicked()
    {
        const auto choice = portChoice ? portChoice() : juce::String();
        if (choice.isEmpty())
            return;
        output.message (choice);
        run->giveUp (choice);
    }

    void statusChanged (ModuleRun&, const juce::String& text) override
    {
        output.message (text);
    }

    void progressChanged (ModuleRun&, const ModuleProgress& progress, bool lineDue) override
    {
        output.progress (progress, lineDue);
    }

    void moduleRead (ModuleRun&, const ModuleFacts& module) override
    {
        output.text (moduleReadoutText (module, run->getIncompleteLastUpdate()));
    }

    void noted (ModuleRun&, const juce::String& text) override
    {
        output.message (text);
    }

    void resulted (ModuleRun&, const juce::String& text) override
    {
        output.text (text);
    }

    const CliOptions& options;
    CliOutput& output;
    ModuleLookout lookout;
    ModuleHistory history;   // the module's last update, once it is read
    std::unique_ptr<ModuleRun> run;
    RunLoop loop;
    MidiTrace* const trace;
    const std::function<juce::String()> portChoice;
    double startedMs = 0.0;
};
} // namespace

int runCli (const juce::StringArray& arguments, const CliSurroundings& surroundings)
{
    auto& results = surroundings.results != nullptr ? *surroundings.results : std::cout;
    auto& messages = surroundings.messages != nullptr ? *surroundings.messages : std::cerr;

    const auto parse = parseCliOptions (arguments, juce::File::getCurrentWorkingDirectory());
    if (! parse.options.has_value())
    {
        messages << surroundings.programName << ": " << parse.error << std::endl;
        return CliExit::usage;
    }

    const auto& options = *parse.options;
    if (options.help)
    {
        results << commandUsage (surroundings.programName, options.helpCommand) << std::flush;
        return CliExit::done;
    }
    if (options.completionWords)
    {
        results << completionWords() << std::flush;
        return CliExit::done;
    }
    if (options.version)
    {
        results << surroundings.programName << " " << surroundings.version << std::endl;
        return CliExit::done;
    }

    // A dumb terminal, or one asked for plain output, gets plain lines.
    CliOutput output (results, messages, options.json, &messages == &std::cerr && standardStreamIsTerminal (2) && terminalTakesCursorMoves());

    if (options.command == CliOptions::Command::history)
        return showHistory (surroundings.historyFile, output,
                            { options.port, options.historyModel, options.historySince, options.historyLast },
                            &results == &std::cout && standardStreamIsTerminal (1) ? historyTableWidth : 0);

    if (! options.folder.getChildFile ("Drivers").isDirectory())
    {
        messages << surroundings.programName << ": the folder " << printableText (options.folder.getFullPathName())
                 << " holds no Drivers folder (see --folder)" << std::endl;
        return CliExit::usage;
    }

    // A trace asked for and not written would be missed only when support asks
    // for it. It never lands on what this run reads: its files, the history.
    auto run = surroundings;
    std::unique_ptr<MidiTrace> trace;
    if (options.trace != juce::File())
    {
        std::vector<juce::File> inputs { options.firmware, surroundings.historyFile };
        inputs.insert (inputs.end(), options.firmwareFiles.begin(), options.firmwareFiles.end());
        std::string error;
        trace = MidiTrace::create (options.trace, (surroundings.programName + " " + surroundings.version).toStdString(),
                                   error, inputs);
        if (trace == nullptr)
        {
            messages << surroundings.programName << ": " << printableText (juce::String::fromUTF8 (error.c_str()))
                     << " (see --trace)" << std::endl;
            return CliExit::usage;
        }
        run.trace = trace.get();
        trace->note ("command " + juce::String (commandName (options.command)).toStdString()
                     + (options.all ? " --all" : "") + (options.port.isNotEmpty() ? " --port " + options.port.toStdString() : ""));
    }

    const InterruptSignals::Scope signals;

    // A person is at the keyboard when standard input is a terminal: the
    // question and the Ctrl-C guard follow them however the output is drawn,
    // logged or piped (standard error, TERM and NO_COLOR change the drawing only).
    if (! run.personAtTerminal.has_value())
        run.personAtTerminal = surroundings.answers == nullptr && standardStreamIsTerminal (0);

    CliPorts ports (run.ports, options.port, run.trace);
    if (options.port.isNotEmpty())
        run.portChoice = [&ports, &options] { return ports.choiceText (options.port); };
    int status = CliExit::done;
    if (options.all || (options.command == CliOptions::Command::list && (options.expectModules > 1 || ports.showSeveralModules())))
    {
        status = runBench (options, ports.get(), run, output);
    }
    else
    {
        CliCommand command (options, ports.get(), run, output);
        status = command.execute();
    }

    // A trace cut short is said; the run's own status stands.
    if (const auto traced = finishTrace (trace.get()); traced.has_value() && traced->failure.isNotEmpty())
        output.message (surroundings.programName + ": the trace " + printableText (traced->file.getFullPathName())
                        + " is not whole: " + traced->failure
                        + (traced->linesDropped > 0 ? juce::String() : "; what came after was not recorded") + " (see --trace)");
    return status;
}
