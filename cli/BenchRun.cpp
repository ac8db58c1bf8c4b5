#include "cli/BenchRun.h"

#include "cli/BenchScreen.h"
#include "cli/BenchTable.h"
#include "cli/ErrorHints.h"
#include "cli/FileForModel.h"
#include "cli/JsonEvents.h"
#include "cli/ModuleLookout.h"
#include "cli/ModuleHistory.h"
#include "cli/ModuleRun.h"
#include "cli/ModuleWatch.h"
#include "cli/RunLoop.h"
#include "cli/TerminalControl.h"
#include "cli/UpdatePlan.h"
#include "cli/Utf8.h"
#include "device/BoundModulePorts.h"
#include "device/ModulePortPairs.h"
#include "update/ModelTable.h"

#include <algorithm>
#include <ostream>

namespace
{
class BenchRun : private ModuleRunReporter,
                 private RunLoop::Owner
{
public:
    BenchRun (const CliOptions& o, MidiPortBackend& p, const CliSurroundings& s, CliOutput& out)
        : options (o), ports (p), surroundings (s), output (out),
          personAsked (s.personAtTerminal.value_or (false)),
          screen (out, out.isTerminal() && ! out.isJson() && o.command != CliOptions::Command::list && terminalTakesCursorMoves()),
          watch (p),
          history (s.historyFile),
          loop (*this, personAsked)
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
        {
            output.event (JsonEvents::result (commandName (options.command), options.all, 0, status, finishTrace (surroundings.trace)));
            return status;
        }

        // The ports listed once for all the modules' places.
        const auto inputs = ports.getInputNames(), outputs = ports.getOutputNames();
        const auto inputPlaces = ports.getInputIdentities(), outputPlaces = ports.getOutputIdentities();
        for (const auto& pair : pairs)
            addModule (pair, placeOfPort (inputs, inputPlaces, pair.input), placeOfPort (outputs, outputPlaces, pair.output));

        // Each link pauses once it is built before it is used; built one after
        // another, the links share one pause instead of queueing theirs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (LinkTiming().constructionPauseMs);

        say ("Found " + juce::String ((int) modules.size()) + (modules.size() == 1 ? " module." : " modules."));
        startedMs = juce::Time::getMillisecondCounterHiRes();
        for (auto& m : modules)
            m->run->start();

        if (options.command == CliOptions::Command::update)
        {
            // Nothing is written before the plan has been shown (and agreed to).
            runUntil ([] (Module& m) { return m.run->isHeld() || m.run->isFinished(); });
            settlePlan();
        }
        runUntil ([] (Module& m) { return m.run->isFinished(); });
        watchModules (juce::Time::getMillisecondCounterHiRes(), true);   // one that came back at the end is said too
        screen.endTable();   // the summary takes its place
        summarise();
        return worstStatus();
    }

private:
    struct Module
    {
        ModulePortPair pair;
        juce::String port;   // the input port's name, as text whatever bytes it holds
        ModuleIdentity identity;   // where that port sits, as listed when the module was found
        int modelIndex = -1;
        std::unique_ptr<BoundModulePorts> ports;   // its own two ports, wherever the lists put them
        std::unique_ptr<ModuleRun> run;
        std::optional<ModuleFacts> readout;   // list: shown once every module has been read, in port order
        juce::String phase = "connecting";   // in the live table: the status line, the job's phase, then the outcome
        bool ended = false;
        bool left = false, backSaid = false;   // it left the lists during its run; it is back, and that was said
    };

    /** update --all and verify --all wait for the set of modules to settle:
        modules plugged in together enumerate one after another. */
    std::vector<ModulePortPair> lookForModules()
    {
        ModuleLookout lookout (ports, options.waitSeconds, options.all || options.expectModules > 0, options.expectModules);
        loop.runUntil ([&]
        {
            lookout.look();
            return lookout.isDone() || lookout.foundNone() || loop.isInterrupted();
        });

        if (loop.isInterrupted())
        {
            say ("Interrupted; nothing was written to any module.");
            status = CliExit::interrupted;
            return {};
        }
        if (lookout.foundNone())
        {
            say (ModuleLookout::noModuleText (options.waitSeconds));
            const auto choice = surroundings.portChoice ? surroundings.portChoice() : juce::String();
            say (choice.isNotEmpty() ? choice : noModuleHint());
            status = CliExit::warning;
            return {};
        }
        if (lookout.foundTooFew())
        {
            sayTooFew (lookout.getFound());
            status = CliExit::warning;
            return {};
        }
        return lookout.getFound();
    }

    /** --expect: the places that answered, so that the missing sockets show. */
    void sayTooFew (const std::vector<ModulePortPair>& found)
    {
        const auto names = ports.getInputNames();
        const auto places = ports.getInputIdentities();
        juce::StringArray seen;
        for (const auto& pair : found)
            seen.add (utf8Text (pair.input) + inBrackets (identityText (moduleIdentity (placeOfPort (names, places, pair.input)))));
        say ("Expected " + juce::String (options.expectModules) + " modules, found " + juce::String ((int) found.size())
             + " within " + juce::String (options.waitSeconds) + " s: " + seen.joinIntoString (", ")
             + ". Nothing was done; check the missing modules' cables and power, then run again."); 
    }

    void addModule (const ModulePortPair& pair, const PortIdentity& inputPlace, const PortIdentity& outputPlace)
    {
        auto m = std::make_unique<Module>();
        m->pair = pair;
        m->port = utf8Text (pair.input);
        m->modelIndex = modelIndexForPortName (pair.output);
        m->identity = moduleIdentity (inputPlace);
        m->ports = std::make_unique<BoundModulePorts> (ports, pair.input, inputPlace, outputPlace);
        watch.add (inputPlace);

        // Each session makes a scratch folder of its own, private and unique.
        ModuleRunSetup setup;
        setup.command = options.command;
        setup.ports = m->ports.get();
        setup.folder = options.folder;
        setup.historyFile = surroundings.historyFile;
        setup.programName = surroundings.programName;
        setup.trace = surroundings.trace;
        setup.history = &history;
        setup.timing.constructionPauseMs = 0;   // one pause for all: see run()
        setup.port = m->port;
        setup.identity = m->identity;
        setup.modelIndex = m->modelIndex;
        setup.leaveSameBuild = ! options.reinstall;
        setup.adviceInSummary = true;
        setup.holdBeforeWriting = options.command == CliOptions::Command::update;
        setup.chooseFile = [this, modelIndex = m->modelIndex] (const ModuleFacts&, juce::String& whyNot)
        {
            return fileForModel (options.firmwareFiles, modelIndex, whyNot);
        };

        m->run = std::make_unique<ModuleRun> (std::move (setup), static_cast<ModuleRunReporter&> (*this), output);
        loop.add (*m->run);
        modules.push_back (std::move (m));
    }

    /** Runs every module's session until each one is where it should be. */
    void runUntil (const std::function<bool (Module&)>& settled)
    {
        loop.runUntil ([&] { return std::all_of (modules.begin(), modules.end(), [&] (auto& m) { return settled (*m); }); });
    }

    void warnBeforeStopping (const std::vector<ModuleRun*>& writing) override
    {
        juce::StringArray names;
        for (auto* run : writing)
            names.add (moduleOf (*run).port);
        say (ctrlCWarning (names));
    }

    void turnEnded (double now) override
    {
        if (modules.empty())
            return;   // still looking for them

        // list waits for the readouts as long as a single module's list does.
        if (options.command == CliOptions::Command::list && now - startedMs > options.waitSeconds * 1000.0)
            for (auto& m : modules)
                if (! m->run->isFinished())
                {
                    const auto why = "no answer within " + juce::String (options.waitSeconds) + " s";
                    m->run->giveUp (why);
                    sayFor (*m, why);
                }

        watchModules (now);

        for (auto& m : modules)
            if (m->run->isFinished() && ! std::exchange (m->ended, true))
            {
                m->phase = m->run->getEnding().text;
                screen.changed();
            }

        // Redrawn on a change, and each second for the seconds a silent
        // module has waited; not while the plan is on the screen.
        if (! planShown && screen.tableDue (now))
            drawTable (now);
    }

    /** Shows what the update will do to each module; then writes, or with
        --dry-run, or when the person asked says no, leaves them all alone. */
    void settlePlan()
    {
        if (loop.isInterrupted())
            return;
        screen.endTable();
        const juce::ScopedValueSetter<bool> afterwards (planShown, true, false);

        std::vector<PlanRow> rows;
        int toWrite = 0;
        for (const auto& m : modules)
        {
            const auto& state = m->run->getSession().getState();
            PlanRow row { m->port, modelNameOf (m->modelIndex), state.module.build, {}, {}, {}, identityText (m->identity),
                          m->run->getIncompleteLastUpdate() };
            if (m->run->isHeld())
            {
                row.fileName = m->run->getFile().file.getFileName();
                row.buildToGet = state.file.build;
                output.event (JsonEvents::plan (row, options.dryRun));
                ++toWrite;
            }
            else
            {
                row.leftAlone = m->run->getEnding().text;
            }
            rows.push_back (row);
        }

        // A dry run's result is its plan; otherwise the plan is said before
        // the work, with the messages (under --json too when a person is
        // asked about it).
        const bool asking = toWrite > 0 && ! options.dryRun && ! options.yes && personAsked;
        const auto plan = "Plan:\n" + planText (rows, output.isTerminal() ? output.columns() : 0).trimEnd();
        if (options.dryRun)
            output.text (plan);
        else if (! output.isJson() || asking)
            say (plan);
        if (toWrite == 0)
            return;

        if (options.dryRun)
        {
            for (auto& m : modules)
                m->run->leaveAsPlanned ("dry run: would write " + m->run->getSession().getState().file.build, CliExit::done);
            say ("Dry run: nothing was written.");
            return;
        }

        // The scratch folder's disk must hold the file's copy for every
        // module: when it could not for one, the bench is written to as a
        // whole or not at all.
        const auto noRoom = std::any_of (modules.begin(), modules.end(), [] (const auto& m)
                                         { return m->run->getSession().getState().file.verdict == FileVerdict::noRoom; });
        if (noRoom)
        {
            for (auto& m : modules)
                m->run->leaveAsPlanned ("not written: no room for every module's copy of the file", CliExit::warning);
            say ("Nothing was written: the scratch folder's disk has no room for a copy of the file for every module "
                 "(see above). Make room there and run again.");
            return;
        }

        if (! options.yes && ! personAsked)
            say ("not asking: no terminal; --yes to say so");

        if (asking && ! confirmed (toWrite))
        {
            if (loop.isInterrupted())
                return;
            for (auto& m : modules)
                m->run->leaveAsPlanned ("not confirmed", CliExit::warning);
            say ("Nothing was written.");
            return;
        }

        for (auto& m : modules)
            m->run->proceed();
    }

    /** Asks once; the sessions go on answering their modules meanwhile. */
    bool confirmed (int toWrite)
    {
        screen.ask (planQuestion (toWrite));
        AnswerReader reader (surroundings.answers);
        std::optional<bool> answer;

        // Nothing is written while the question waits: Ctrl-C stops at once.
        loop.runUntil ([&]
        {
            if (! answer.has_value())
                if (const auto line = reader.poll())
                    answer = isYes (*line);
            return answer.has_value() || loop.isInterrupted();
        });

        screen.answered();
        if (loop.isInterrupted())
        {
            output.messageStream() << std::endl;
            return false;
        }
        return *answer;
    }

    /** A module unplugged ends its own run at once, and the others go on; one
        that comes back is said, and left for the next run. */
    void watchModules (double now, bool force = false)
    {
        for (const auto& seen : watch.look (now, force))
        {
            if (seen.change == ModuleWatch::Change::appeared)
            {
                // The bench is not the whole bench any more: the run says so in its status.
                const auto identity = moduleIdentity (seen.identity);
                lateModules.add (utf8Text (seen.name) + inBrackets (identityText (identity)));
                output.event (JsonEvents::moduleAppeared (utf8Text (seen.name), identity));
                say ("[" + utf8Text (seen.name) + "] Appeared" + inBrackets (identityText (identity))
                     + " after the start: not in this run; run again to include it.");
                continue;
            }

            auto& m = *modules[(size_t) seen.module];
            if (seen.change == ModuleWatch::Change::left && ! m.run->isFinished())
            {
                m.left = true;
                const auto halfWritten = m.run->isWritingFlash();
                output.event (JsonEvents::moduleLeft (m.port, m.identity, halfWritten));
                sayFor (m, "Unplugged" + placeInBrackets (m) + (halfWritten ? " while being written" : ""));
                m.run->moduleLeft();
            }
            else if (seen.change == ModuleWatch::Change::left)
            {
                // Its run found it gone first (a send failed), or had failed:
                // back again, it is said all the same. One done is let go.
                m.left = m.run->exitStatus() != CliExit::done;
            }
            else if (seen.change == ModuleWatch::Change::back && m.left && ! std::exchange (m.backSaid, true))
            {
                output.event (JsonEvents::moduleBack (m.port, m.identity));
                sayFor (m, "Back" + placeInBrackets (m) + ", but not in this run: run again to include it.");
            }
        }
    }

    static juce::String inBrackets (const juce::String& place)
    {
        return place.isNotEmpty() ? " (" + place + ")" : juce::String();
    }

    static juce::String placeInBrackets (const Module& m)
    {
        return inBrackets (identityText (m.identity));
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

    /** A line on standard error, above the live table. */
    void say (const juce::String& text)
    {
        screen.say (text);
    }

    void sayFor (const Module& m, const juce::String& text)
    {
        say ("[" + m.port + "] " + text);
    }

    void statusChanged (ModuleRun& run, const juce::String& text) override
    {
        auto& m = moduleOf (run);
        if (m.run->getProgress().phase == SessionPhase::starting && text.isNotEmpty())
        {
            m.phase = text;
            screen.changed();
        }
        if (! screen.showsTable() && text.isNotEmpty())
            sayFor (m, text);
    }

    void progressChanged (ModuleRun& run, const ModuleProgress& p, bool lineDue) override
    {
        auto& m = moduleOf (run);
        m.phase = CliOutput::phaseWord (p.phase);
        screen.changed();
        if (! screen.showsTable() && lineDue && ! output.isJson())
            say (CliOutput::progressLine (p, juce::Time::getCurrentTime(), m.port));
    }

    void moduleRead (ModuleRun& run, const ModuleFacts& module) override
    {
        auto& m = moduleOf (run);
        m.readout = module;
        if (output.isJson())
            return;
        if (options.command != CliOptions::Command::list)
            sayFor (m, "firmware " + (module.build.isNotEmpty() ? "build " + module.build : juce::String ("unknown")));
    }

    void noted (ModuleRun& run, const juce::String& text) override
    {
        sayFor (moduleOf (run), text);
    }

    void resulted (ModuleRun& run, const juce::String& text) override
    {
        sayFor (moduleOf (run), text);
    }

    //==============================================================================
    void drawTable (double now)
    {
        std::vector<BenchRow> rows;
        for (const auto& m : modules)
        {
            const auto& p = m->run->getProgress();
            const auto percent = p.phase != SessionPhase::starting ? wholePercent (p.fraction) : -1;
            const auto running = ! m->run->isFinished() && percent >= 0;
            // A module that has not answered for a while: how long, and no time left that would be a guess.
            const auto waiting = running && m->run->secondsSilent() > 2.0;
            rows.push_back ({ m->port, modelNameOf (m->modelIndex),
                              waiting ? "waiting for the module (" + juce::String ((int) m->run->secondsSilent()) + " s)" : m->phase,
                              running || percent == 100 ? percent : -1,
                              running && ! waiting ? p.secondsLeft : -1.0, identityText (m->identity) });
        }
        screen.drawTable (rows, now);
    }

    void summarise()
    {
        if (options.command == CliOptions::Command::list)
        {
            listModules();
            return;
        }

        // A dry run's result is its plan, shown already: no summary to repeat it.
        if (options.dryRun)
        {
            sayLateModules();
            output.event (JsonEvents::result (commandName (options.command), options.all, (int) modules.size(), worstStatus(),
                                              finishTrace (surroundings.trace)));
            return;
        }

        std::vector<BenchSummaryRow> rows;
        juce::StringArray halfWritten;
        for (const auto& m : modules)
        {
            const auto& e = m->run->getEnding();
            rows.push_back ({ m->port, modelNameOf (m->modelIndex), e.buildBefore,
                              e.halfWritten && e.buildAfter.isEmpty() ? juce::String ("?") : e.buildAfter,
                              e.text, e.elapsedSeconds, identityText (e.identity) });
            if (e.halfWritten)
                halfWritten.add (m->port);
        }

        output.text (benchSummaryText (rows, output.isTerminal() ? output.columns() : 0).trimEnd());
        sayLateModules();

        if (! halfWritten.isEmpty())
            say ("May be half-written, and may not start: " + halfWritten.joinIntoString (", ")
                 + ". Run the update again; a module that does not start can be started in boot mode by holding + and - "
                   "while switching it on.");

        output.event (JsonEvents::result (commandName (options.command), options.all, (int) modules.size(), worstStatus(),
                                          finishTrace (surroundings.trace)));
    }

    /** Each module's readout in the order of the ports (not in the order
        the readouts ended), under its own port names, then a table of them. */
    void listModules()
    {
        std::vector<BenchListRow> rows;
        for (const auto& m : modules)
        {
            const auto& e = m->run->getEnding();
            if (m->readout.has_value() && ! output.isJson())
            {
                auto shown = *m->readout;
                shown.inputPort = m->port;
                shown.outputPort = utf8Text (m->pair.output);
                output.text (moduleReadoutText (shown, m->run->getIncompleteLastUpdate()));
            }
            rows.push_back ({ m->port, m->readout.has_value() ? m->readout->model : modelNameOf (m->modelIndex),
                              m->readout.has_value() ? m->readout->build : juce::String(),
                              m->readout.has_value() ? m->readout->soundVersion : juce::String(),
                              m->readout.has_value() ? juce::String() : e.text,
                              identityText (m->readout.has_value() ? m->readout->identity : m->identity) });
        }

        output.text (benchListText (rows, output.isTerminal() ? output.columns() : 0).trimEnd());
        sayLateModules();
        output.event (JsonEvents::result (commandName (options.command), options.all, (int) modules.size(), worstStatus(),
                                          finishTrace (surroundings.trace)));
    }

    void sayLateModules()
    {
        if (! lateModules.isEmpty())
            say ("Not in this run: " + lateModules.joinIntoString (", ") + (lateModules.size() == 1 ? ", which" : ", which each")
                 + " appeared after the start. Run again to include " + (lateModules.size() == 1 ? "it." : "them."));
    }

    int worstStatus() const
    {
        // Interrupted, then a warning (or any failure), then a refusal as no newer.
        const auto rank = [] (int s)
        {
            return s == CliExit::interrupted ? 3 : s == CliExit::notNewer ? 1 : s == CliExit::done ? 0 : 2;
        };
        // A module that came after the start was left out: the bench is not done.
        int worst = lateModules.isEmpty() ? CliExit::done : CliExit::warning;
        for (const auto& m : modules)
            if (rank (m->run->exitStatus()) > rank (worst))
                worst = m->run->exitStatus();
        return worst;
    }

    const CliOptions& options;
    MidiPortBackend& ports;
    const CliSurroundings& surroundings;
    CliOutput& output;
    const bool personAsked;
    BenchScreen screen;
    ModuleWatch watch;
    ModuleHistory history;   // each module's last update, read once for all
    RunLoop loop;

    std::vector<std::unique_ptr<Module>> modules;
    int status = CliExit::warning;
    double startedMs = 0.0;
    juce::StringArray lateModules;   // appeared after the start, and left out: name (place)
    bool planShown = false;   // the plan (and its question) is on the screen: no live table below it
};
} // namespace

int runBench (const CliOptions& options, MidiPortBackend& ports, const CliSurroundings& surroundings,
              CliOutput& output)
{
    BenchRun bench (options, ports, surroundings, output);
    return bench.run();
}
