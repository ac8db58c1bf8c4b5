// The updater's side of the test machine, with two modules of one model and
// one USB name plugged in (each a USB MIDI gadget of its own, a card of its
// own on this side). Against the first module, alone on its card: the
// updater's own update session (the one the window shows) on the ALSA raw
// MIDI backend, through the kernel's USB MIDI driver, finds the module, starts
// the driver, reads the versions, checks the image and updates the module,
// and records the update in the history; a long SysEx goes through JUCE's MIDI
// output to show what the sequencer does to it. Given the command-line
// updater, it then has that program write a later image into the second
// module, picked with --port, and checks that the first kept its image; then
// `update --all` writes the newest image into both at once. Last, given the
// first gadget's UDC file, it unplugs that module and checks that the raw
// ports notice and the other module stays. The module players compare the
// flashes. Prints one RESULT line per check and the figures; exits 0 only
// when every check passed.
//   midi-vm-host [working folder] [first gadget's UDC file] [command-line updater]

#include "CardPorts.h"
#include "CommandLineChecks.h"
#include "CountingMidiBackend.h"
#include "RigChannel.h"
#include "RigChecks.h"
#include "RigSetup.h"
#include "SysexPathCheck.h"
#include "device/RawMidiInputPort.h"
#include "session/UpdateSession.h"
#include "SessionProbe.h"
#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t dataBlockMessageSize = 4689;

/** The program the history names. */
constexpr const char* hostProgramName = "midi-vm-host";

std::string joined (const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return "[" + text + "]";
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (millisecondsSince (start) > timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

/** The modules' cards once there are as many as the rig plugs in, or as
    many as there are when the time is up. */
std::vector<ModuleCard> waitForModuleCards (int timeoutMs)
{
    std::vector<ModuleCard> cards;
    waitUntil ([&] { return (cards = findModuleCards (rig::hostPortFragment)).size() >= (std::size_t) rig::moduleCount; },
               timeoutMs);
    return cards;
}

std::string describe (const std::vector<ModuleCard>& modules)
{
    std::string text;
    for (const auto& m : modules)
        text += (text.empty() ? "" : ", ") + std::string ("card ") + std::to_string (m.card) + " ('" + m.inputName
              + "' / '" + m.outputName + "')";
    return std::to_string (modules.size()) + " module(s): " + text;
}

/** "module 1 (card 3)": the modules are numbered in card order, as the
    updater numbers ports of one name. */
std::string label (int number, const ModuleCard& module)
{
    return "module " + std::to_string (number) + " (card " + std::to_string (module.card) + ")";
}

int indexOfModulePort (const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find (rig::hostPortFragment) != std::string::npos)
            return (int) i;
    return -1;
}

struct IgnoreMessages : MidiPortListener
{
    void portMessageReceived (MidiInputPort&, const std::uint8_t*, std::size_t) override {}
};

/** Unbinds the first gadget from its controller, as pulling the cable would:
    the reader ends, sends fail, and that module's ports leave the lists; the
    other module's stay. */
void checkUnplug (Checks& checks, const std::string& udcFile, const ModuleCard& unplugged, const ModuleCard& other)
{
    CardMidiBackend ports (unplugged.card);
    IgnoreMessages ignore;
    auto input = ports.openInput (indexOfModulePort (ports.getInputNames()), ignore);
    auto output = ports.openOutput (indexOfModulePort (ports.getOutputNames()));
    auto* reader = dynamic_cast<RawMidiInputPort*> (input.get());
    const auto ping = rig::request (rig::Command::reportRequest);

    if (reader == nullptr || output == nullptr || ! output->send (ping.data(), ping.size()))
    {
        checks.result ("unplugged-module-ends-the-reader-and-fails-sends", false, "the module's ports cannot be opened");
        return;
    }

    reader->start();
    std::ofstream (udcFile) << "\n";

    const auto readerEnded = waitUntil ([&] { return ! reader->isReading(); }, 20000);
    const auto sendFails = waitUntil ([&] { return ! output->send (ping.data(), ping.size()); }, 20000);
    const auto portsGone = waitUntil ([&] { return indexOfModulePort (ports.getInputNames()) < 0
                                                && indexOfModulePort (ports.getOutputNames()) < 0; }, 20000);
    input.reset();
    output.reset();

    const auto remaining = findModuleCards (rig::hostPortFragment);
    const auto otherStays = remaining.size() == 1 && remaining.front().card == other.card;

    checks.result ("unplugged-module-ends-the-reader-and-fails-sends", readerEnded && sendFails && portsGone && otherStays,
                   label (1, unplugged) + ": reader ended: " + (readerEnded ? "yes" : "no") + ", send fails: "
                       + (sendFails ? "yes" : "no") + ", ports gone from the lists: " + (portsGone ? "yes" : "no")
                       + "; " + label (2, other) + " stays: " + (otherStays ? "yes" : "no") + ", " + describe (remaining));
}

std::string describe (const std::optional<rig::ProbeReport>& report)
{
    if (! report.has_value())
        return "no answer from the module player";
    return "sent=" + std::to_string (dataBlockMessageSize) + " received=" + std::to_string (report->bytesSeen)
         + " ends_with_F7=" + (report->complete ? "yes" : "no") + " intact=" + (report->intact ? "yes" : "no");
}

void checkSysexPaths (Checks& checks, int card)
{
    // JUCE 7 sends a SysEx as one sequencer event; the kernel's bridge to the
    // raw port keeps 4096 bytes of it. Should a JUCE or kernel version carry it
    // whole, this check fails, and the reason for the raw backend is gone.
    const auto juce = probeThroughJuce (card, rig::hostPortFragment, dataBlockMessageSize);
    checks.result ("juce-sequencer-output-cuts-a-4689-byte-sysex",
                   juce.has_value() && ! juce->complete && juce->bytesSeen < dataBlockMessageSize, describe (juce));

    const auto raw = probeThroughRawMidi (card, rig::hostPortFragment, dataBlockMessageSize);
    checks.result ("raw-midi-output-delivers-a-4689-byte-sysex-whole",
                   raw.has_value() && raw->intact && raw->bytesSeen == dataBlockMessageSize, describe (raw));
}

struct UpdateFigures
{
    double updateMs = 0;
    std::uint64_t bytesSent = 0, bytesReceived = 0;
};

/** What the session reports, and what it asks of the platform: the rig
    starts no program and does not quit, it writes both down. */
struct SessionRecord : UpdateSessionListener
{
    void warningRaised (const SessionWarning& warning) override { warnings.push_back (warning); }
    void readoutFinished (const SessionLines&) override { readoutFinishedReported = true; }
    void updateCompleted() override { updateCompletedReported = true; }
    void handOverRequested (const juce::String& programName) override { handOvers.push_back (programName); }
    void quitRequested() override { quitAsked = true; }

    PlatformHooks hooks()
    {
        PlatformHooks platform;
        platform.startProgram = [this] (const juce::File& program)
        {
            programsStarted.push_back (program.getFileName());
            return false;
        };
        platform.requestQuit = [this] { quitAsked = true; };
        platform.quitNow = [this] { quitAsked = true; };
        return platform;
    }

    /** Whether anything went against an update: a warning, a hand-over, a quit. */
    bool troubled() const
    {
        return ! warnings.empty() || ! handOvers.empty() || ! programsStarted.empty() || quitAsked;
    }

    /** The warnings with their codes, the hand-overs and the quits, for a RESULT line. */
    std::string trouble() const
    {
        std::string text;
        for (const auto& w : warnings)
            text += "; warning " + std::to_string (w.code) + " (" + std::to_string (w.param1) + ", " + std::to_string (w.param2)
                  + ") '" + w.title.toStdString() + "': " + w.text.toStdString();
        for (const auto& name : handOvers)
            text += "; hand-over to '" + name.toStdString() + "'";
        for (const auto& name : programsStarted)
            text += "; program started: '" + name.toStdString() + "'";
        if (quitAsked)
            text += "; quit asked for";
        return text;
    }

    std::vector<SessionWarning> warnings;
    std::vector<juce::String> handOvers, programsStarted;
    bool readoutFinishedReported = false, updateCompletedReported = false, quitAsked = false;
};

/** Runs the message loop until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (millisecondsSince (start) > timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** The history holds one record, of this update, completed and verified. */
void checkHistory (Checks& checks, const juce::File& historyFile, const juce::File& image)
{
    int skipped = 0;
    const auto records = readHistory (historyFile, &skipped);
    if (records.size() != 1)
    {
        checks.result ("history-records-the-update", false,
                       std::to_string (records.size()) + " records and " + std::to_string (skipped) + " bad lines in "
                           + historyFile.getFullPathName().toStdString() + ", expected one record");
        return;
    }

    const auto& r = records.front();
    const auto ok = r.outcome == HistoryOutcome::updated && r.warningCode == 0 && r.program == hostProgramName
                 && r.model == juce::String (rig::firmware().model) && r.fileName == image.getFileName()
                 && r.fileSize == image.getSize() && r.fileSha256.length() == 64 && skipped == 0;
    checks.result ("history-records-the-update", ok,
                   "outcome " + quoted (historyOutcomeText (r)) + ", program " + quoted (r.program) + ", port "
                       + quoted (r.inputPort + " / " + r.outputPort) + ", model " + quoted (r.model) + ", before "
                       + quoted (r.firmwareBefore.build + " " + r.firmwareBefore.version) + " sound "
                       + quoted (r.soundBefore.version + " " + r.soundBefore.rom) + ", file " + quoted (r.fileName) + " " + std::to_string (r.fileSize)
                       + " bytes sha256 " + r.fileSha256.substring (0, 16).toStdString() + "..., "
                       + juce::String (r.durationSeconds, 3).toStdString() + " s"
                       + (skipped > 0 ? ", " + std::to_string (skipped) + " bad lines" : std::string()));
}

/** The updater's own update session, as the window drives it, on the ports
    of one card: it finds the module, starts the driver and reads the versions
    by itself; the rig picks the model and the image and presses UPDATE. */
UpdateFigures runTheLink (Checks& checks, int card, const juce::File& folder, const juce::File& image,
                          const juce::File& historyFile)
{
    CardMidiBackend cardPorts (card);
    CountingMidiBackend ports (cardPorts);
    SessionRecord record;
    UpdateFigures figures;

    UpdateSessionOptions options;
    options.workingFolder = folder;
    options.ports = &ports;
    options.platform = record.hooks();
    options.historyFile = historyFile;
    options.programName = hostProgramName;

    UpdateSession session (options);
    session.setListener (&record);
    const auto stopped = [&] { return session.isEnding() || record.troubled(); };

    auto start = Clock::now();
    session.start();
    const auto found = [&] { return session.getState().module.connected; };
    const auto connected = pumpUntil ([&] { return found() || stopped(); }, 60000) && found();
    checks.result ("discovery", connected,
                   std::to_string ((int) millisecondsSince (start)) + " ms, phase "
                       + phaseName (session.getState().phase) + ", ports " + quoted (session.getState().module.inputPort)
                       + record.trouble());
    if (! connected)
        return figures;

    // The driver has answered its start once the readout of the versions has begun.
    start = Clock::now();
    // The driver's start is not a fact the session reports: the rig times it from inside.
    const auto& workflow = UpdateSessionProbe::workflow (session);
    const auto driverStarted = [&] { return workflow.connectStage == ConnectStage::readoutStarted; };
    const auto started = pumpUntil ([&] { return driverStarted() || stopped(); }, 60000) && driverStarted();
    checks.result ("driver-upload-and-start", started,
                   std::to_string ((int) millisecondsSince (start)) + " ms, driver "
                       + quoted (workflow.driverFile.getFileName()) + record.trouble());
    if (! started)
        return figures;

    start = Clock::now();
    const auto readoutDone = [&] { return record.readoutFinishedReported; };
    const auto read = pumpUntil ([&] { return readoutDone() || stopped(); }, 60000) && readoutDone();
    const auto& module = session.getState().module;
    checks.result ("version-readout", read && module.build == "20231101",
                   std::to_string ((int) millisecondsSince (start)) + " ms, build code '" + module.build.toStdString()
                       + "', sound " + quoted (module.soundVersion) + record.trouble());
    if (! read)
        return figures;

    const auto modelIndex = modelIndexOf (rig::firmware().model);
    session.chooseModel (modelIndex);
    const auto outcome = session.chooseFile (image);
    const auto& file = session.getState().file;
    const auto accepted = modelIndex >= 0 && outcome == FirmwareChoiceOutcome::accepted
                       && file.verdict == FileVerdict::usable && session.getState().updateMayStart;
    checks.result ("firmware-file-check", accepted,
                   image.getFileName().toStdString() + " for " + rig::firmware().model + ", verdict "
                       + verdictName (file.verdict) + ", hint " + std::to_string ((int) file.hint)
                       + ", UPDATE " + (session.getState().updateMayStart ? "may start" : "may not start") + record.trouble());
    if (! accepted)
        return figures;

    const auto sentBefore = ports.getBytesSent(), receivedBefore = ports.getBytesReceived();
    start = Clock::now();
    session.pressUpdate();
    const auto completed = [&] { return record.updateCompletedReported; };
    const auto updated = pumpUntil ([&] { return completed() || stopped(); }, 15 * 60 * 1000)
                      && completed() && ! record.troubled() && session.isUpdateFinished();
    figures.updateMs = millisecondsSince (start);
    figures.bytesSent = ports.getBytesSent() - sentBefore;
    figures.bytesReceived = ports.getBytesReceived() - receivedBefore;
    checks.result ("update-1-MiB-with-read-back-and-compare", updated,
                   std::to_string ((int) figures.updateMs) + " ms, progress " + quoted (session.getProgress().text)
                       + ", outcome " + outcomeName (session.getState().outcome) + record.trouble());

    checkHistory (checks, historyFile, image);
    return figures;
}

/** The module player behind the card compares its flash with the image;
    its answer carries the module's byte counts so far. */
std::optional<rig::VerifyAnswer> checkModuleFlash (Checks& checks, const char* name, int number, const ModuleCard& module,
                                                   rig::Image image)
{
    auto channel = RigChannel::openWhenFree (module.card, rig::hostPortFragment);
    if (channel == nullptr)
    {
        checks.result (name, false, label (number, module) + ": its ports cannot be opened");
        return std::nullopt;
    }

    const auto answer = channel->ask (rig::verifyRequest ((std::uint8_t) image), rig::Command::verifyAnswer, 30000);
    const auto verdict = answer ? rig::parseVerify (answer->data(), answer->size()) : std::nullopt;
    if (! verdict)
    {
        checks.result (name, false, label (number, module) + ": no answer from the module player");
        return std::nullopt;
    }

    const auto build = rig::imageFirmware (image).buildCode;
    const auto where = verdict->flashMatches
                         ? "flash holds the image of build " + build
                         : "first difference from the image of build " + build + " at 0x"
                               + juce::String::toHexString ((juce::int64) verdict->firstDifference).toStdString();
    checks.result (name, verdict->flashMatches,
                   label (number, module) + ": " + where + "; so far the module received "
                       + std::to_string (verdict->bytesToModule) + " bytes and sent " + std::to_string (verdict->bytesFromModule));
    return verdict;
}
} // namespace

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;   // the link's timers and messages

    const juce::File folder (argc > 1 ? argv[1] : "/tmp/velmora-vm");
    const auto written = writeSampleFolder (folder.getFullPathName().toStdString(), rig::driver(), { rig::firmware() });
    if (! written.has_value())
    {
        std::printf ("RESULT working-folder FAIL cannot write %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    const juce::File image (written->firmwarePaths.front());
    const auto historyFile = folder.getChildFile ("history.jsonl");
    historyFile.deleteFile();

    Checks checks;
    const auto modules = waitForModuleCards (30000);
    AlsaRawMidiBackend ports;
    const auto listed = modules.size() == (std::size_t) rig::moduleCount;
    checks.result ("module-ports-listed", listed,
                   describe (modules) + "; inputs " + joined (ports.getInputNames()) + " outputs "
                       + joined (ports.getOutputNames()));
    if (! listed)
        return 1;

    const auto& first = modules[0];
    const auto& second = modules[1];

    checkSysexPaths (checks, first.card);
    const auto figures = runTheLink (checks, first.card, folder, image, historyFile);
    checkModuleFlash (checks, "module-flash-holds-the-image", 1, first, rig::Image::first);

    auto commandLineMs = 0.0, allModulesMs = 0.0;
    std::optional<rig::VerifyAnswer> before[rig::moduleCount], after[rig::moduleCount];   // module 1, module 2
    if (argc > 3)
    {
        const juce::File program (argv[3]);
        checkCommandLineIdentities (checks, program, folder, rig::moduleCount);
        commandLineMs = checkCommandLineUpdate (checks, program, folder, rig::secondModulePortText);
        before[1] = checkModuleFlash (checks, "module-flash-holds-the-command-line-image", 2, second, rig::Image::later);
        before[0] = checkModuleFlash (checks, "other-module-keeps-its-image", 1, first, rig::Image::first);

        allModulesMs = checkUpdateOfAllModules (checks, program, folder, rig::moduleCount);
        after[0] = checkModuleFlash (checks, "module-1-flash-holds-the-all-modules-image", 1, first, rig::Image::newest);
        after[1] = checkModuleFlash (checks, "module-2-flash-holds-the-all-modules-image", 2, second, rig::Image::newest);
    }

    if (argc > 2)
        checkUnplug (checks, argv[2], first, second);

    if (figures.updateMs > 0)
        std::printf ("FIGURES update_ms=%.0f host_to_module_bytes=%llu module_to_host_bytes=%llu bytes_per_ms=%.1f\n",
                     figures.updateMs, (unsigned long long) figures.bytesSent, (unsigned long long) figures.bytesReceived,
                     (double) (figures.bytesSent + figures.bytesReceived) / figures.updateMs);
    if (commandLineMs > 0)
        std::printf ("FIGURES command_line_update_ms=%.0f (the whole program run)\n", commandLineMs);
    if (allModulesMs > 0)
    {
        std::printf ("FIGURES all_modules_update_ms=%.0f (the whole program run, %d modules at once)\n", allModulesMs,
                     rig::moduleCount);
        for (int m = 0; m < rig::moduleCount; ++m)
            if (before[m] && after[m])
                std::printf ("FIGURES all_modules_update module=%d host_to_module_bytes=%llu module_to_host_bytes=%llu "
                             "(as its module player counted them)\n", m + 1,
                             (unsigned long long) (after[m]->bytesToModule - before[m]->bytesToModule),
                             (unsigned long long) (after[m]->bytesFromModule - before[m]->bytesFromModule));
    }

    return checks.failures == 0 ? 0 : 1;
}
