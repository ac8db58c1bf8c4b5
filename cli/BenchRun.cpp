#include "cli/BenchRun.h"

#include "cli/BenchTable.h"
#include "cli/ModuleLookout.h"
#include "cli/ModuleRun.h"
#include "cli/Utf8.h"
#include "device/ModulePortPairs.h"
#include "device/PortNameFilter.h"
#include "update/FirmwareNameRule.h"
#include "update/ModelTable.h"

#include <ostream>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
/** Lets a console draw the table: Windows consoles take cursor movements only when asked to. */
bool terminalTakesCursorMoves()
{
   #if JUCE_WINDOWS
    const auto handle = GetStdHandle (STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode (handle, &mode) != 0 && SetConsoleMode (handle, mode | 0x0004 /* virtual terminal processing */) != 0;
   #else
    return true;
   #endif
}

juce::String modelNameOf (int modelIndex)
{
    return modelIndex >= 0 ? juce::String (firmwareModels[(size_t) modelIndex]) : juce::String ("?");
}

/** The given file whose name fits the model, or why none is given. */
std::optional<ModuleFile> fileForModel (const juce::Array<juce::File>& files, int modelIndex, juce::String& whyNot)
{
    if (modelIndex < 0)
    {
        whyNot = "its port names no model";
        return std::nullopt;
    }

    juce::Array<juce::File> fitting;
    for (const auto& file : files)
    {
        const auto verdict = checkFirmwareName (file.getFileName().toStdString(), modelIndex);
        if (verdict == NameVerdict::acceptedForModel || verdict == NameVerdict::acceptedAsVexar)
            fitting.add (file);
    }

    if (fitting.size() == 1)
        return ModuleFile { fitting.getFirst(), modelIndex };

    juce::StringArray names;
    for (const auto& file : fitting)
        names.add (file.getFileName());
    whyNot = fitting.isEmpty() ? "no file given fits " + modelNameOf (modelIndex)
                               : "several files fit " + modelNameOf (modelIndex) + " (" + names.joinIntoString (", ") + ")";
    return std::nullopt;
}

class BenchRun : private ModuleRunReporter
{
public:
    BenchRun (const CliOptions& o, MidiPortBackend& p, const CliSurroundings& s, CliOutput& out,
              const std::atomic<bool>& interrupted)
        : options (o), ports (p), surroundings (s), output (out), interruptRequested (interrupted),
          table (out.isTerminal() && ! out.isJson() && o.command != CliOptions::Command::list && terminalTakesCursorMoves())
    {
    }

    ~BenchRun() override
    {
        modules.clear();   // every session ends, and its ports close, and removes its scratch folder
    }

    int run()
    {
        const auto pairs = lookForModules();
        if (pairs.empty())
            return status;

        for (const auto& pair : pairs)
            addModule (pair);

        // Each link pauses once it is built before it is used; built one after
        // another, the links share one pause instead of queueing theirs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (LinkTiming().constructionPauseMs);

        say ("Found " + juce::String ((int) modules.size()) + (modules.size() == 1 ? " module." : " modules."));
        for (auto& m : modules)
            m->run->start();

        runUntilAllFinished();
        endTable();   // the summary takes its place
        summarise();
        return worstStatus();
    }

private:
    struct Module
    {
        ModulePortPair pair;
        juce::String port;   // the input port's name, as text whatever bytes it holds
        int modelIndex = -1;
        std::unique_ptr<PortNameFilter> ports;
        std::unique_ptr<ModuleRun> run;
        ProgressTrack track;
        juce::String phase = "connecting";
        double startedMs = 0.0, endedMs = 0.0;
    };

    /** update --all and verify --all wait for the set of modules to settle:
        modules plugged in together enumerate one after another. */
    std::vector<ModulePortPair> lookForModules()
    {
        auto* mm = juce::MessageManager::getInstance();
        ModuleLookout lookout (ports, options.waitSeconds, options.all);

        for (;;)
        {
            lookout.look();
            if (lookout.isDone())
                return lookout.getFound();

            if (interruptRequested)
            {
                say ("Interrupted; nothing was written to any module.");
                status = CliExit::interrupted;
                return {};
            }
            if (lookout.foundNone())
            {
                say (ModuleLookout::noModuleText (options.waitSeconds));
                output.event (jsonObject ({ { "event", "result" }, { "command", commandName() }, { "modulesFound", 0 } }));
                status = CliExit::warning;
                return {};
            }
            mm->runDispatchLoopUntil (20);
        }
    }

    void addModule (const ModulePortPair& pair)
    {
        auto m = std::make_unique<Module>();
        m->pair = pair;
        m->port = utf8Text (pair.input);
        m->modelIndex = modelIndexForPortName (pair.output);
        m->ports = std::make_unique<PortNameFilter> (ports, pair.input, PortNameFilter::Match::wholeName);

        // Each session makes a scratch folder of its own, private and unique.
        ModuleRunSetup setup;
        setup.command = options.command;
        setup.ports = m->ports.get();
        setup.folder = options.folder;
        setup.historyFile = surroundings.historyFile;
        setup.programName = surroundings.programName;
        setup.timing.constructionPauseMs = 0;   // one pause for all: see run()
        setup.chooseFile = [this, modelIndex = m->modelIndex] (const ModuleReadout&, juce::String& whyNot)
        {
            return fileForModel (options.firmwareFiles, modelIndex, whyNot);
        };

        m->startedMs = juce::Time::getMillisecondCounterHiRes();
        m->run = std::make_unique<ModuleRun> (std::move (setup), static_cast<ModuleRunReporter&> (*this));
        modules.push_back (std::move (m));
    }

    void runUntilAllFinished()
    {
        auto* mm = juce::MessageManager::getInstance();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        bool interrupted = false;

        for (;;)
        {
            mm->runDispatchLoopUntil (20);
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (interruptRequested && ! interrupted)
            {
                interrupted = true;
                for (auto& m : modules)
                    m->run->interrupt();
            }

            // list waits for the readouts as long as a single module's list does.
            if (options.command == CliOptions::Command::list && now - began > options.waitSeconds * 1000.0)
                for (auto& m : modules)
                    if (! m->run->isFinished())
                    {
                        const auto why = "no answer within " + juce::String (options.waitSeconds) + " s";
                        m->run->giveUp (why);
                        event (*m, jsonObject ({ { "event", "gaveUp" }, { "text", why } }));
                        sayFor (*m, why);
                    }

            bool allFinished = true;
            for (auto& m : modules)
            {
                m->run->tick();
                if (m->run->isFinished() && m->endedMs == 0.0)
                {
                    m->endedMs = now;
                    m->phase = m->run->getOutcome();
                    tableChanged = true;
                }
                allFinished = allFinished && m->run->isFinished();
            }

            if (allFinished)
                return;

            if (table && tableChanged && now - lastDrawMs > 250.0)
                drawTable();
        }
    }

    //==============================================================================
    Module& moduleOf (ModuleRun& run)
    {
        for (auto& m : modules)
            if (m->run.get() == &run)
                return *m;
        jassertfalse;
        return *modules.front();
    }

    /** The event with its module's port, on standard output with --json. */
    void event (const Module& m, const juce::var& object)
    {
        if (auto* o = object.getDynamicObject())
        {
            o->setProperty ("port", m.port);
            output.event (object);
        }
    }

    /** A line on standard error, above the live table. */
    void say (const juce::String& text)
    {
        endTable();
        output.message (text);
    }

    void sayFor (const Module& m, const juce::String& text)
    {
        say ("[" + m.port + "] " + text);
    }

    void statusChanged (ModuleRun& run, const juce::String& text) override
    {
        auto& m = moduleOf (run);
        event (m, jsonObject ({ { "event", "status" }, { "text", text } }));
        if (m.track.phase == SessionProgress::Phase::none && text.isNotEmpty())
        {
            m.phase = text;
            tableChanged = true;
        }
        if (! table && text.isNotEmpty())
            sayFor (m, text);
    }

    void progressChanged (ModuleRun& run, const SessionProgress& p) override
    {
        if (! p.visible && p.phase == SessionProgress::Phase::none)
            return;

        auto& m = moduleOf (run);
        bool tenStep = false;
        if (! m.track.take (p, juce::Time::getMillisecondCounterHiRes(), tenStep))
            return;

        m.phase = CliOutput::phaseName (p.phase);
        tableChanged = true;
        event (m, jsonObject ({ { "event", "progress" }, { "phase", m.phase }, { "percent", m.track.percent } }));
        if (! table && tenStep && ! output.isJson())
            sayFor (m, m.phase + " " + juce::String (m.track.percent) + "%");
    }

    void moduleRead (ModuleRun& run, const ModuleReadout& readout) override
    {
        auto& m = moduleOf (run);
        event (m, moduleReadoutEvent (readout));
        if (output.isJson())
            return;
        if (options.command == CliOptions::Command::list)
            output.result (moduleReadoutText (readout), {});
        else
            sayFor (m, "firmware " + readout.firmware + (readout.build.isNotEmpty() ? " (build " + readout.build + ")" : juce::String()));
    }

    void noted (ModuleRun& run, const juce::String& text, const juce::var& object) override
    {
        auto& m = moduleOf (run);
        event (m, object);
        sayFor (m, text);
    }

    void resulted (ModuleRun& run, const juce::String& text, const juce::var& object) override
    {
        auto& m = moduleOf (run);
        event (m, object);
        sayFor (m, text);
    }

    //==============================================================================
    void drawTable()
    {
        if (! table)
            return;

        std::vector<BenchRow> rows;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        for (const auto& m : modules)
        {
            const auto running = ! m->run->isFinished() && m->track.phase != SessionProgress::Phase::none;
            rows.push_back ({ m->port, modelNameOf (m->modelIndex), m->phase,
                              running || m->track.percent == 100 ? m->track.percent : -1,
                              running ? m->track.secondsLeft (now) : -1.0 });
        }

        const auto text = benchTableText (rows);
        auto& stream = output.messageStream();
        if (tableLines > 0)
            stream << "\x1b[" << tableLines << "A\r";
        stream << "\x1b[J" << text.toStdString() << std::flush;
        tableLines = juce::StringArray::fromLines (text.trimEnd()).size();
        tableChanged = false;
        lastDrawMs = now;
    }

    /** Takes the table off the screen, to be drawn again below what follows. */
    void endTable()
    {
        if (tableLines == 0)
            return;
        output.messageStream() << "\x1b[" << tableLines << "A\r\x1b[J" << std::flush;
        tableLines = 0;
        tableChanged = true;
    }

    void summarise()
    {
        std::vector<BenchSummaryRow> rows;
        juce::StringArray halfWritten;
        for (const auto& m : modules)
        {
            const auto seconds = ((m->endedMs > 0.0 ? m->endedMs : juce::Time::getMillisecondCounterHiRes()) - m->startedMs) / 1000.0;
            rows.push_back ({ m->port, modelNameOf (m->modelIndex), m->run->buildBefore(),
                              m->run->buildAfter(), m->run->getOutcome(), seconds });
            if (m->run->mayBeHalfWritten())
                halfWritten.add (m->port);

            event (*m, jsonObject ({ { "event", "summary" }, { "model", modelNameOf (m->modelIndex) },
                                     { "before", m->run->buildBefore() }, { "after", m->run->buildAfter() },
                                     { "outcome", m->run->getOutcome() }, { "code", m->run->getWarningCode() },
                                     { "exitStatus", m->run->exitStatus() }, { "halfWritten", m->run->mayBeHalfWritten() },
                                     { "file", m->run->getFile().getFullPathName() }, { "seconds", seconds } }));
        }

        if (! output.isJson())
            output.result (benchSummaryText (rows).trimEnd(), {});

        if (! halfWritten.isEmpty())
            say ("May be half-written, and may not start: " + halfWritten.joinIntoString (", ")
                 + ". Run the update again; a module that does not start can be started in boot mode by holding + and - "
                   "while switching it on.");

        output.event (jsonObject ({ { "event", "result" }, { "command", commandName() },
                                    { "modules", (int) modules.size() }, { "exitStatus", worstStatus() } }));
    }

    int worstStatus() const
    {
        int worst = CliExit::done;
        for (const auto& m : modules)
        {
            const auto s = m->run->exitStatus();
            if (s == CliExit::interrupted || (s != CliExit::done && worst == CliExit::done))
                worst = s;
        }
        return worst;
    }

    juce::String commandName() const
    {
        switch (options.command)
        {
            case CliOptions::Command::update: return "update --all";
            case CliOptions::Command::verify: return "verify --all";
            default:                          return "list";
        }
    }

    const CliOptions& options;
    MidiPortBackend& ports;
    const CliSurroundings& surroundings;
    CliOutput& output;
    const std::atomic<bool>& interruptRequested;
    const bool table;

    std::vector<std::unique_ptr<Module>> modules;
    int status = CliExit::warning;
    int tableLines = 0;
    bool tableChanged = true;
    double lastDrawMs = 0.0;
};
} // namespace

int runBench (const CliOptions& options, MidiPortBackend& ports, const CliSurroundings& surroundings,
              CliOutput& output, const std::atomic<bool>& interruptRequested)
{
    BenchRun bench (options, ports, surroundings, output, interruptRequested);
    return bench.run();
}
