// Times update --all against N simulated modules at once, each on a link
// model of its own, through the command-line updater's own code, and sets the
// aggregate pace against N times a single module's. Each N runs in a process
// of its own, so that its peak memory is its own. Needs no display.
//
//   bench-update-all [--counts 1,2,4,8,16] [--size-mib 1] [--rate BYTES_PER_MS] [--latency-us US]
//
// Prints one row per N: wall time, aggregate image bytes per second,
// aggregate / (N x single) (the single module's pace from the N = 1 row),
// CPU seconds per MiB written (the whole process, the simulated modules'
// threads included), peak resident memory above the idle process, and the
// part of it the simulated modules' flash models hold. Linux only for the
// memory figures.

#include "ProcessFigures.h"
#include "TestSupport.h"
#include "UpdateSamples.h"
#include "cli/CliRun.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>


namespace
{
struct Options
{
    std::vector<int> counts { 1, 2, 4, 8, 16 };
    int sizeMiB = 1;
    double bytesPerMs = 3000;
    int latencyUs = 1000;
    int one = 0;             // the child process: run this N only
    std::string self;
};

/** update --all on N modules; prints a RESULT line. */
int runOne (const Options& options)
{
    juce::ScopedJuceInitialiser_GUI messageLoop;
    TempFolder temp;

    const auto firmware = sampleFirmware ((std::uint32_t) options.sizeMiB * 0x100000u);
    auto driver = qxr571Driver();
    driver.sectors = { { 128, 0x600 } };   // 192 MiB: room for every size
    const auto folder = writeSampleFolder (temp.folder.getFullPathName().toStdString(), driver, { firmware });
    if (! folder.has_value())
        return 1;
    const juce::File firmwareFile (juce::String::fromUTF8 (folder->firmwarePaths.front().c_str()));

    SimModuleSettings settings;
    settings.readPacketSize = 1024;
    settings.bytesPerSecond = options.bytesPerMs * 1000.0;
    settings.latency = std::chrono::microseconds (options.latencyUs);
    settings.transcriptByteLimit = 0;
    settings.transcriptEntryLimit = 0;   // counted, not kept
    settings.uploadsKept = 1;            // the driver goes up again for every block

    VirtualMidiBackend ports;
    std::vector<SimulatedModule*> modules;
    const auto patches = installedFirmwarePatches (installedFirmwareFor (firmware));
    for (int i = 0; i < options.one; ++i)
    {
        auto& module = ports.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1", settings);
        for (const auto& patch : patches)
            module.writeFlash (patch.address, patch.bytes);
        modules.push_back (&module);
    }

    std::ostringstream out, err;
    CliSurroundings surroundings;
    surroundings.ports = &ports;
    surroundings.results = &out;
    surroundings.messages = &err;

    std::size_t flashBefore = 0;
    for (auto* m : modules)
        flashBefore += m->getFlashBytesHeld();

    const auto idleKiB = procFigure ("status", "VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";   // the peak starts afresh here
    const auto cpu0 = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();

    const auto status = runCli ({ "--folder=" + temp.folder.getFullPathName(), "update", "--all", firmwareFile.getFullPathName() },
                                surroundings);

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto cpu = cpuSeconds() - cpu0;
    const auto peakKiB = procFigure ("status", "VmHWM:");

    std::size_t flashAfter = 0;
    const auto image = firmwareImageBytes (firmware);
    bool allHold = true;
    for (auto* m : modules)
    {
        flashAfter += m->getFlashBytesHeld();
        allHold = allHold && m->readFlash (0, image.size()) == image;
    }

    if (status != 0 || ! allHold)
    {
        std::cerr << "N = " << options.one << ": exit " << status << (allHold ? "" : ", a flash without the image")
                  << "\n" << out.str() << err.str();
        return 1;
    }

    std::cout << "RESULT " << options.one << " " << seconds << " " << cpu << " " << (peakKiB - idleKiB) << " "
              << (long long) (flashAfter - flashBefore) / 1024 << std::endl;
    return 0;
}

std::vector<int> numbersIn (const std::string& text)
{
    std::vector<int> numbers;
    std::stringstream in (text);
    std::string item;
    while (std::getline (in, item, ','))
        if (const auto n = std::atoi (item.c_str()); n > 0 && n <= 64)
            numbers.push_back (n);
    return numbers;
}

bool parse (int argc, char** argv, Options& options)
{
    options.self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (name == "--counts")          options.counts = numbersIn (value());
        else if (name == "--size-mib")   options.sizeMiB = std::atoi (value().c_str());
        else if (name == "--rate")       options.bytesPerMs = std::atof (value().c_str());
        else if (name == "--latency-us") options.latencyUs = std::atoi (value().c_str());
        else if (name == "--one")        options.one = std::atoi (value().c_str());
        else                             return false;
    }

    return ! options.counts.empty() && options.sizeMiB >= 1 && options.sizeMiB <= 192
        && options.bytesPerMs > 0 && options.latencyUs >= 0 && options.one >= 0 && options.one <= 64;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: bench-update-all [--counts 1,2,4,8,16] [--size-mib 1] [--rate BYTES_PER_MS] [--latency-us US]\n";
        return 2;
    }

    if (options.one > 0)
        return runOne (options);

    std::cout << "update --all, " << options.sizeMiB << " MiB image per module, link " << options.bytesPerMs
              << " bytes/ms and " << options.latencyUs << " us per message, each module on its own\n"
              << std::setw (4) << "N" << std::setw (10) << "wall s" << std::setw (14) << "agg KiB/s"
              << std::setw (16) << "agg/(N*single)" << std::setw (11) << "CPU s/MiB" << std::setw (14) << "peak KiB"
              << std::setw (16) << "(module flash)" << "\n";

    double single = 0.0;
    for (const auto n : options.counts)
    {
        juce::ChildProcess child;
        juce::StringArray args { options.self, "--one", juce::String (n), "--size-mib", juce::String (options.sizeMiB),
                                 "--rate", juce::String (options.bytesPerMs), "--latency-us", juce::String (options.latencyUs) };
        if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return 1;
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (-1);

        const auto line = juce::StringArray::fromLines (output).joinIntoString ("\n").fromFirstOccurrenceOf ("RESULT ", false, false)
                              .upToFirstOccurrenceOf ("\n", false, false);
        const auto f = juce::StringArray::fromTokens (line, " ", {});
        if (child.getExitCode() != 0 || f.size() < 5)
        {
            std::cerr << output << "\n";
            return 1;
        }

        const auto seconds = f[1].getDoubleValue();
        const auto aggregate = (double) n * options.sizeMiB * 1024.0 / seconds;
        if (single == 0.0)
            single = n == 1 ? aggregate : 0.0;
        std::cout << std::fixed << std::setw (4) << n << std::setw (10) << std::setprecision (2) << seconds
                  << std::setw (14) << std::setprecision (0) << aggregate
                  << std::setw (16) << std::setprecision (3) << (single > 0.0 ? aggregate / (n * single) : 0.0)
                  << std::setw (11) << std::setprecision (3) << f[2].getDoubleValue() / (n * options.sizeMiB)
                  << std::setw (14) << f[3] << std::setw (16) << f[4] << std::endl;
    }
    return 0;
}
