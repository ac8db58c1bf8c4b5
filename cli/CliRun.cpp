// The command-line updater: one update session driven without a window,
// reporting on standard output and standard error.

#include "cli/CliRun.h"

#include "cli/CliOutput.h"
#include "device/PortNameFilter.h"
#include "device/SystemMidiBackend.h"
#include "session/UpdateSession.h"
#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <atomic>
#include <csignal>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
std::atomic<bool> interruptRequested { false };

extern "C" void onInterrupt (int)
{
    interruptRequested = true;
}

bool isTerminal (std::ostream& stream)
{
    if (&stream != &std::cerr)
        return false;
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return isatty (STDERR_FILENO) != 0;
   #endif
}

juce::String joined (const juce::String& a, const juce::String& b)
{
    return (a.trim() + " " + b.trim()).trim();
}

/** One command's run: the session, what it reports, and the exit status. */
class CliCommand : private UpdateSessionListener
{
public:
    CliCommand (const CliOptions& o, const CliSurroundings& s, CliOutput& out)
        : options (o), surroundings (s), output (out)
    {
        if (surroundings.ports == nullptr)
            systemPorts = createSystemMidiBackend();
        MidiPortBackend& ports = surroundings.ports != nullptr ? *surroundings.ports : *systemPorts;

        if (options.port.isNotEmpty())
            filter = std::make_unique<PortNameFilter> (ports, options.port.toStdString());

        UpdateSessionOptions sessionOptions;
        sessionOptions.workingFolder = options.folder;
        sessionOptions.ports = filter != nullptr ? static_cast<MidiPortBackend*> (filter.get()) : &ports;
        sessionOptions.historyFile = surroundings.historyFile;
        sessionOptions.programName = surroundings.programName;
        // The hand-overs are reported, never carried out: no program is started,
        // and the session's quit ends this run.
        sessionOptions.platform.startProgram = [] (const juce::File&) { return true; };
        sessionOptions.platform.requestQuit = [this] { quitAsked = true; };
        sessionOptions.platform.quitNow = [this] { quitAsked = true; };

        session = std::make_unique<UpdateSession> (std::move (sessionOptions));
        session->setListener (this);
    }

    ~CliCommand() override
    {
        session->setListener (nullptr);
    }

    int run()
    {
        auto* mm = juce::MessageManager::getInstance();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        session->start();

        while (status < 0)
        {
            mm->runDispatchLoopUntil (20);

            if (interruptRequested)
                interrupt();
            else if (quitAsked && ++quitTicks > 2)   // what was posted before the quit is reported first
                finish (handedOver ? (options.command == CliOptions::Command::list ? CliExit::done : CliExit::warning)
                                   : CliExit::warning);
            else if (options.command == CliOptions::Command::list && ! moduleRead
                     && juce::Time::getMillisecondCounterHiRes() - began > options.waitSeconds * 1000.0)
                noModuleWithin();
        }

        output.endProgress();
        return status;
    }

private:
    void finish (int exitStatus)
    {
        if (status < 0)
            status = exitStatus;
    }

    /** An update has begun to change the module's flash: its driver search is over. */
    bool flashBeingChanged() const
    {
        const auto phase = session->workflow.updatePhase();
        return session->isUpdateRunning() && ! verifying
            && phase != UpdatePhase::findingDriver && phase != UpdatePhase::driverStarted
            && phase != UpdatePhase::readingVersions;
    }

    void interrupt()
    {
        const auto written = flashChanged || flashBeingChanged();
        session->abandonUpdate();
        session->finishJob();
        session->jobQueue.deviceLink.shutDown();

        const juce::String text = written
            ? "Interrupted while the module was being written: it is half-written and may not start. "
              "Run the update again; a module that does not start can be started in boot mode by holding + and - "
              "while switching it on."
            : "Interrupted; nothing was written to the module.";
        output.message (text);
        output.event (jsonObject ({ { "event", "interrupted" }, { "halfWritten", written }, { "text", text } }));
        finish (CliExit::interrupted);
    }

    void noModuleWithin()
    {
        const auto text = "No module found within " + juce::String (options.waitSeconds) + " s.";
        output.message (text);
        output.event (jsonObject ({ { "event", "result" }, { "command", "list" }, { "modulesFound", 0 } }));
        finish (CliExit::warning);
    }

    //==============================================================================
    void linesChanged (const SessionLines& lines) override
    {
        if (lines.status != lastStatus)
        {
            lastStatus = lines.status;
            output.message (lines.status);
            output.event (jsonObject ({ { "event", "status" }, { "text", lines.status } }));
        }
    }

    void progressChanged (const SessionProgress& progress) override
    {
        if (session == nullptr || ! session->isUpdateRunning())
            return;

        flashChanged = flashChanged || flashBeingChanged();
        output.progress (progress);
    }

    void warningRaised (const SessionWarning& w) override
    {
        output.message ("warning " + juce::String (w.code) + ": " + w.text);
        if (flashChanged && ! updated)
            output.message ("The update did not finish: the module may be half-written and may not start. Run the update "
                            "again; a module that does not start can be started in boot mode by holding + and - while "
                            "switching it on.");
        output.event (jsonObject ({ { "event", "warning" }, { "code", w.code }, { "title", w.title },
                                    { "text", w.text }, { "endsProgram", w.endsProgram } }));
        finish (CliExit::warning);
    }

    void readoutFinished (const SessionLines& lines) override
    {
        moduleRead = true;
        const auto ports = session->jobQueue.deviceLink.connectedPortNames();
        const juce::String input (ports.first), outputName (ports.second);
        const auto firmware = joined (lines.devFirmware, lines.devFirmwareValue);
        const auto sound = joined (joined (lines.devSoundVersion, lines.devSoundVersionValue),
                                   joined (lines.devSoundRom, lines.devSoundRomValue));
        const auto build = juce::String (session->moduleVersions.moduleBuildCode);

        output.result ("module on " + input + " / " + outputName + "\n"
                           + "  identified as: " + outputName + "\n"
                           + "  boot mode:     no\n"
                           + "  firmware:      " + firmware + (build.isNotEmpty() ? " (build " + build + ")" : juce::String()) + "\n"
                           + "  sound:         " + sound,
                       jsonObject ({ { "event", "module" }, { "input", input }, { "output", outputName },
                                     { "identifiedAs", outputName }, { "bootMode", false }, { "firmware", firmware },
                                     { "build", build }, { "sound", sound } }));

        if (options.command == CliOptions::Command::list)
        {
            finish (CliExit::done);
            return;
        }

        startFlashCommand();
    }

    void startFlashCommand()
    {
        session->chooseModel (options.modelIndex);
        const auto outcome = session->chooseFile (options.firmware);
        if (status >= 0)
            return;   // the check's warning ended the run

        // An update needs a file it may write; a verification only one that
        // passed the checks (an image no newer than the module's compares well).
        const auto usable = options.command == CliOptions::Command::verify || session->getLines().updateEnabled;
        if (outcome != FirmwareChoiceOutcome::accepted || ! usable)
        {
            const auto hint = session->getLines().hint.trim();
            const auto text = "The file cannot be used for this module" + (hint.isNotEmpty() ? ": " + hint : juce::String ("."));
            output.message (text);
            output.event (jsonObject ({ { "event", "refused" }, { "text", text } }));
            finish (CliExit::warning);
            return;
        }

        output.message (juce::String (options.command == CliOptions::Command::update ? "Updating" : "Verifying")
                        + " with " + options.firmware.getFullPathName());

        if (options.command == CliOptions::Command::update)
        {
            session->pressUpdate();
        }
        else
        {
            verifying = true;
            session->startVerify();
        }
    }

    void updateCompleted() override
    {
        updated = true;
        SessionProgress done;
        done.visible = true;
        done.fraction = 1.0;
        done.phase = SessionProgress::Phase::writing;
        output.progress (done);
        output.result ("updated and verified: " + options.firmware.getFileName(),
                       jsonObject ({ { "event", "result" }, { "command", "update" }, { "outcome", "updated and verified" },
                                     { "file", options.firmware.getFullPathName() } }));
        finish (CliExit::done);
    }

    void verifyFinished (bool matches, juce::int64 address) override
    {
        const auto where = address >= 0 ? "0x" + juce::String::toHexString (address).paddedLeft ('0', 8) : juce::String ("an unknown address");
        output.result (matches ? "holds this image: " + options.firmware.getFileName()
                               : "differs from this image, first at " + where,
                       jsonObject ({ { "event", "result" }, { "command", "verify" }, { "matches", matches },
                                     { "firstDifference", address >= 0 ? juce::var (address) : juce::var() } }));
        finish (matches ? CliExit::done : CliExit::warning);
    }

    void handOverRequested (const juce::String& program) override
    {
        handedOver = true;
        const auto boot = program == juce::String (bootHandOverProgramName);
        const auto text = boot ? "The module is in boot mode: the window would hand it to '" + program + "'."
                               : "The module's port does not take this updater: the window would hand it to '" + program + "'.";
        output.result (text, jsonObject ({ { "event", "handOver" }, { "program", program }, { "bootMode", boot } }));
    }

    const CliOptions& options;
    const CliSurroundings& surroundings;
    CliOutput& output;
    std::unique_ptr<MidiPortBackend> systemPorts;
    std::unique_ptr<PortNameFilter> filter;
    std::unique_ptr<UpdateSession> session;

    int status = -1;
    bool quitAsked = false, handedOver = false, moduleRead = false, verifying = false;
    bool flashChanged = false, updated = false;   // the update has changed the flash; it completed
    int quitTicks = 0;
    juce::String lastStatus;
};

int showHistory (const CliSurroundings& surroundings, CliOutput& output)
{
    int skipped = 0;
    const auto records = readHistory (surroundings.historyFile, &skipped);

    if (output.isJson())
    {
        for (const auto& record : records)
            output.event (historyRecordToJson (record));
    }
    else
    {
        output.result (formatHistoryTable (records).trimEnd(), {});
    }

    if (skipped > 0)
        output.message (juce::String (skipped) + " line(s) of " + surroundings.historyFile.getFullPathName() + " could not be read.");
    return CliExit::done;
}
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
        results << cliUsage (surroundings.programName) << std::flush;
        return CliExit::done;
    }
    if (options.version)
    {
        results << surroundings.programName << " " << surroundings.version << std::endl;
        return CliExit::done;
    }

    CliOutput output (results, messages, options.json, isTerminal (messages));

    if (options.command == CliOptions::Command::history)
        return showHistory (surroundings, output);

    if (! options.folder.getChildFile ("Drivers").isDirectory())
    {
        messages << surroundings.programName << ": the folder " << options.folder.getFullPathName()
                 << " holds no Drivers folder (see --folder)" << std::endl;
        return CliExit::usage;
    }

    interruptRequested = false;
    const auto previousInt = std::signal (SIGINT, onInterrupt);
    const auto previousTerm = std::signal (SIGTERM, onInterrupt);

    int status = CliExit::warning;
    {
        CliCommand command (options, surroundings, output);
        status = command.run();
    }

    std::signal (SIGINT, previousInt);
    std::signal (SIGTERM, previousTerm);
    return status;
}
