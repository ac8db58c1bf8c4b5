// The command-line updater: an update session per module driven without a
// window, reporting on standard output and standard error.

#include "cli/CliRun.h"

#include "cli/BenchRun.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/HistoryCommand.h"
#include "cli/InterruptSignals.h"
#include "cli/PortChoice.h"
#include "cli/PrintableText.h"
#include "cli/RecordedRun.h"
#include "cli/ReplayCommand.h"
#include "cli/TerminalControl.h"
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
    output.setResultsOnTerminal (output.isTerminal() && &results == &std::cout && standardStreamIsTerminal (1));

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
                                   error, inputs, options.traceSummary ? midiTrace::Level::summary : midiTrace::Level::full);
        if (trace == nullptr)
        {
            messages << surroundings.programName << ": " << printableText (juce::String::fromUTF8 (error.c_str()))
                     << " (see --trace)" << std::endl;
            return CliExit::usage;
        }
        run.trace = trace.get();
        trace->note (commandNote (options));
    }

    const InterruptSignals::Scope signals;

    if (options.command == CliOptions::Command::replay)
        return runReplay (options, run, output);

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
