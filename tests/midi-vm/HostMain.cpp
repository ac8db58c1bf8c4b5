// The updater's side of the test machine: the real device link on the ALSA
// raw MIDI backend, through the kernel's USB MIDI driver, against the module
// player on the gadget side of a virtual USB cable. It also sends a long
// SysEx through JUCE's MIDI output to show what the sequencer does to it.
// Last, given the gadget's UDC file, it unplugs the module and checks that
// the raw ports notice. Prints one RESULT line per check and the figures;
// exits 0 only when every check passed.
//   midi-vm-host [working folder] [gadget UDC file]

#include "CountingMidiBackend.h"
#include "HeadlessUpdate.h"
#include "RigChannel.h"
#include "RigSetup.h"
#include "SysexPathCheck.h"
#include "device/AlsaRawMidiBackend.h"
#include "device/RawMidiInputPort.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::size_t dataBlockMessageSize = 4689;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

std::string joined (const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "'" : ", '") + name + "'";
    return "[" + text + "]";
}

struct Checks
{
    void result (const char* name, bool ok, const std::string& detail = {})
    {
        std::printf ("RESULT %s %s %s\n", name, ok ? "PASS" : "FAIL", detail.c_str());
        failures += ok ? 0 : 1;
    }

    int failures = 0;
};

bool hasPort (const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (name.find (rig::hostPortFragment) != std::string::npos)
            return true;
    return false;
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

bool waitForModulePorts (AlsaRawMidiBackend& ports, int timeoutMs)
{
    return waitUntil ([&] { return hasPort (ports.getInputNames()) && hasPort (ports.getOutputNames()); }, timeoutMs);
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

/** Unbinds the gadget from its controller, as pulling the cable would: the
    reader ends, sends fail, and the ports leave the lists. */
void checkUnplug (Checks& checks, const std::string& udcFile)
{
    AlsaRawMidiBackend ports;
    IgnoreMessages ignore;
    auto input = ports.openInput (indexOfModulePort (ports.getInputNames()), ignore);
    auto output = ports.openOutput (indexOfModulePort (ports.getOutputNames()));
    auto* reader = dynamic_cast<RawMidiInputPort*> (input.get());
    const auto ping = rig::request (rig::Command::reportRequest);

    if (reader == nullptr || output == nullptr || ! output->send (ping.data(), ping.size()))
    {
        checks.result ("unplugged-module", false, "the module's ports cannot be opened");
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

    checks.result ("unplugged-module-ends-the-reader-and-fails-sends", readerEnded && sendFails && portsGone,
                   std::string ("reader ended: ") + (readerEnded ? "yes" : "no") + ", send fails: "
                       + (sendFails ? "yes" : "no") + ", ports gone from the lists: " + (portsGone ? "yes" : "no"));
}

std::string describe (const std::optional<rig::ProbeReport>& report)
{
    if (! report.has_value())
        return "no answer from the module player";
    return "sent=" + std::to_string (dataBlockMessageSize) + " received=" + std::to_string (report->bytesSeen)
         + " ends_with_F7=" + (report->complete ? "yes" : "no") + " intact=" + (report->intact ? "yes" : "no");
}

void checkSysexPaths (Checks& checks)
{
    // JUCE 7 sends a SysEx as one sequencer event; the kernel's bridge to the
    // raw port keeps 4096 bytes of it. Should a JUCE or kernel version carry it
    // whole, this check fails, and the reason for the raw backend is gone.
    const auto juce = probeThroughJuce (rig::hostPortFragment, dataBlockMessageSize);
    checks.result ("juce-sequencer-output-cuts-a-4689-byte-sysex",
                   juce.has_value() && ! juce->complete && juce->bytesSeen < dataBlockMessageSize, describe (juce));

    const auto raw = probeThroughRawMidi (rig::hostPortFragment, dataBlockMessageSize);
    checks.result ("raw-midi-output-delivers-a-4689-byte-sysex-whole",
                   raw.has_value() && raw->intact && raw->bytesSeen == dataBlockMessageSize, describe (raw));
}

struct UpdateFigures
{
    double updateMs = 0;
    std::uint64_t bytesSent = 0, bytesReceived = 0;
};

UpdateFigures runTheLink (Checks& checks, const juce::File& folder, const juce::File& image)
{
    AlsaRawMidiBackend alsa;
    CountingMidiBackend ports (alsa);
    HeadlessUpdate link (ports, folder);
    UpdateFigures figures;

    auto start = Clock::now();
    const auto connected = link.connect (60000);
    checks.result ("discovery", connected, std::to_string ((int) millisecondsSince (start)) + " ms");
    if (! connected)
        return figures;

    start = Clock::now();
    const auto started = link.startDriver (60000);
    checks.result ("driver-upload-and-start", started,
                   std::to_string ((int) millisecondsSince (start)) + " ms, code " + std::to_string (link.getFailureCode()));
    if (! started)
        return figures;

    const auto read = link.readVersions (60000);
    const auto& versions = link.getVersions();
    checks.result ("version-readout", read && versions.moduleBuildCode == "20231101",
                   "'" + versions.devFirmwareLabel + "' sound '" + versions.devSoundVersionValueLabel + "', code "
                       + std::to_string (link.getFailureCode()));

    const auto accepted = link.checkFirmware (image, rig::firmware().model);
    checks.result ("firmware-file-check", accepted, image.getFileName().toStdString());
    if (! read || ! accepted)
        return figures;

    const auto sentBefore = ports.getBytesSent(), receivedBefore = ports.getBytesReceived();
    start = Clock::now();
    const auto updated = link.update (image, 15 * 60 * 1000);
    figures.updateMs = millisecondsSince (start);
    figures.bytesSent = ports.getBytesSent() - sentBefore;
    figures.bytesReceived = ports.getBytesReceived() - receivedBefore;
    checks.result ("update-1-MiB-with-read-back-and-compare", updated,
                   std::to_string ((int) figures.updateMs) + " ms, code " + std::to_string (link.getFailureCode()));
    return figures;
}

void checkModuleFlash (Checks& checks)
{
    auto channel = RigChannel::openWhenFree (rig::hostPortFragment);
    if (channel == nullptr)
    {
        checks.result ("module-flash-holds-the-image", false, "the module's ports cannot be opened");
        return;
    }

    const auto answer = channel->ask (rig::request (rig::Command::verifyRequest), rig::Command::verifyAnswer, 30000);
    const auto verdict = answer ? rig::parseVerify (answer->data(), answer->size()) : std::nullopt;
    if (! verdict)
    {
        checks.result ("module-flash-holds-the-image", false, "no answer from the module player");
        return;
    }

    const auto where = verdict->flashMatches
                         ? std::string ("flash holds the image")
                         : "first difference at 0x" + juce::String::toHexString ((juce::int64) verdict->firstDifference).toStdString();
    checks.result ("module-flash-holds-the-image", verdict->flashMatches,
                   where + "; in the whole session the module received " + std::to_string (verdict->bytesToModule)
                       + " bytes and sent " + std::to_string (verdict->bytesFromModule));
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

    Checks checks;
    AlsaRawMidiBackend ports;
    const auto listed = waitForModulePorts (ports, 30000);
    checks.result ("module-ports-listed", listed,
                   "inputs " + joined (ports.getInputNames()) + " outputs " + joined (ports.getOutputNames()));
    if (! listed)
        return 1;

    checkSysexPaths (checks);
    const auto figures = runTheLink (checks, folder, image);
    checkModuleFlash (checks);
    if (argc > 2)
        checkUnplug (checks, argv[2]);

    if (figures.updateMs > 0)
        std::printf ("FIGURES update_ms=%.0f host_to_module_bytes=%llu module_to_host_bytes=%llu bytes_per_ms=%.1f\n",
                     figures.updateMs, (unsigned long long) figures.bytesSent, (unsigned long long) figures.bytesReceived,
                     (double) (figures.bytesSent + figures.bytesReceived) / figures.updateMs);

    return checks.failures == 0 ? 0 : 1;
}
