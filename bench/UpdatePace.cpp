// Times whole updates through the main component (the product's update code
// and timer periods) against the simulated module on a link model, and sets
// the time against the link's own floor: what the messages and bytes that
// crossed take on that link, one after another (a latency per message, the
// bytes at the link's rate). Each image size runs in a process of its own, so
// that its peak memory is its own. Needs a display: run it under xvfb-run.
//
//   bench-update-pace [--sizes 1,32] [--large] [--rate BYTES_PER_MS] [--latency-us US]
//                     [--disk-load] [--threads]
//
// --large adds 192 MiB. --disk-load runs another process that writes with
// O_DSYNC beside the working folder while each update runs (see DiskLoad.h).
// The simulated module keeps its flash in a sparse file outside the process's
// memory, so the memory figure is the updater's own.
//
// Prints one row per size: the load, time, floor, time / floor, the simulated
// module's own handling time (its work on the messages, which the floor does
// not count) and the ratio without it, CPU seconds per MiB of the updater (the
// process less the simulated module's own work on its thread) and of the
// whole process, peak resident memory above the idle program (and what the
// simulated module's flash model holds in memory), fsync calls, bytes the
// updater read from files per image byte. --threads adds each thread's CPU
// seconds. Linux only for the memory, read, fsync and thread figures.

#include "DiskLoad.h"
#include "ProcessFigures.h"
#include "TestHelpers.h"
#include "ThreadCpu.h"
#include "UpdateSamples.h"
#include "sim/SampleFiles.h"
#include "update/FirmwareNameRule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

#if defined(__linux__)
 #include <dlfcn.h>

namespace
{
std::atomic<long> fsyncCalls { 0 };
}

/** Every fsync of the process passes here first, to be counted. */
extern "C" int fsync (int fd)
{
    using Fsync = int (*) (int);
    static const auto real = reinterpret_cast<Fsync> (dlsym (RTLD_NEXT, "fsync"));
    ++fsyncCalls;
    return real != nullptr ? real (fd) : 0;
}
#endif

#if JUCE_LINUX
namespace juce
{
// The step of the program's own message loop (MessageManager::runDispatchLoop):
// waits for the next event and dispatches it. JUCE keeps it internal.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace
{
struct Options
{
    std::vector<int> sizesMiB { 1, 32 };
    double bytesPerMs = 3000;
    int latencyUs = 1000;
    bool diskLoad = false;
    bool threads = false;
    int oneMiB = 0;          // the child process: run this size only
    std::string dsyncWriter; // the writer's process: write to this file
    std::string self;
};

/** Where the simulated module keeps its flash: a memory file system where
    there is one, so that its pages cost the disk nothing, else the temp folder. */
std::string flashFolder()
{
    const juce::File shm ("/dev/shm");
    const auto folder = shm.isDirectory() && shm.hasWriteAccess()
                            ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getFullPathName().toStdString();
}

long fsyncsSoFar()
{
   #if defined(__linux__)
    return fsyncCalls.load();
   #else
    return -1;
   #endif
}

/** Runs the message loop as the program does, until done() holds or the time
    limit passes. The tests' pumpUntil sleeps a millisecond whenever the queue
    is empty, which would add up to that to each of the update's hand-overs to
    the message thread; the program's loop waits on its events instead. */
bool runLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
   #if JUCE_LINUX
    struct Tick : juce::Timer
    {
        void timerCallback() override {}
    } tick;
    tick.startTimer (1000);     // the loop wakes at least this often to see the time limit

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
   #else
    return pumpUntil (done, timeoutMs);
   #endif
}

/** One update of an image of the given size; prints a RESULT line. */
int runOne (const Options& options)
{
   #if defined(__GLIBC__)
    // The allocator maps blocks from 128 KiB up on their own, as it does until
    // the program frees its first such block; pinned, so that freeing the
    // sample image made below (its size differs per run) does not change where
    // the updater's buffers land, nor what the peak counts of them.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
   #endif

    const auto size = (std::uint32_t) options.oneMiB * 0x100000u;
    TempFolder temp;

    SampleDriver driver = qxr571Driver();
    driver.sectors = { { 128, 0x600 } };   // 192 MiB: room for every size
    SampleFirmware firmware;
    firmware.model = "QM4200";
    firmware.size = size;
    const auto folder = writeSampleFolder (temp.folder.getFullPathName().toStdString(), driver, { firmware });
    if (! folder.has_value())
        return 1;

    const juce::File firmwareFile (juce::String::fromUTF8 (folder->firmwarePaths.front().c_str()));

    SimModuleSettings settings;
    settings.readPacketSize = 1024;
    settings.bytesPerSecond = options.bytesPerMs * 1000.0;
    settings.latency = std::chrono::microseconds (options.latencyUs);
    settings.transcriptByteLimit = 0;
    settings.transcriptEntryLimit = 0;   // counted, not kept: the transcript would grow with the image
    settings.uploadsKept = 1;            // and so would the driver uploads, one per block
    settings.flashFolder = flashFolder();
    VirtualMidiBackend ports;
    auto& module = ports.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1", settings);
    if (! module.isFlashInFile())
    {
        std::cerr << "the simulated module's flash cannot be kept in a file in " << settings.flashFolder << "\n";
        return 1;
    }

    for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (firmware)))
        module.writeFlash (patch.address, patch.bytes);

    int quitRequests = 0;
    auto componentOptions = testOptions (ports, temp.folder, quitRequests);
    componentOptions.session.timing = LinkTiming();   // the product's periods
    componentOptions.session.historyFile = temp.folder.getChildFile ("history.jsonl");   // not the user's
    componentOptions.chooseFile = [&] { return firmwareFile; };
    WarningCatcher warnings;
    auto component = std::make_unique<MainComponent> (componentOptions);

    if (! pumpUntil ([&] { return component->session->getState().module.read || ! warnings.seen.empty(); }, 120000)
        || ! warnings.seen.empty())
    {
        std::cerr << "no readout\n";
        return 1;
    }

    component->modelComboBox->setSelectedItemIndex (modelIndexOf (firmware.model), juce::dontSendNotification);
    component->buttonClicked (component->browseButton.get());
    if (! component->updateButton->isEnabled())
    {
        std::cerr << "the file was not accepted: " << component->hintLabel->getText() << "\n";
        return 1;
    }

    diskload::Writer writer;
    if (options.diskLoad
        && ! writer.start (options.self, temp.folder.getFullPathName().toStdString() + "-dsync-load"))
    {
        std::cerr << "the O_DSYNC writer did not start\n";
        return 1;
    }

    // Idle: the program as it stands before UPDATE, without the memory the
    // allocator keeps of what was freed while setting up (the updater's own
    // allocations would reuse it unseen). The peak starts afresh here.
   #if defined(__GLIBC__)
    malloc_trim (0);
   #endif
    const auto idleKiB = procFigure ("status", "VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";

    const auto handling0 = module.getHandlingTime();
    const auto moduleCpu0 = module.getOwnCpuTime();
    const auto sink0 = module.getSinkTime();
    const auto messages0 = module.getMessagesIn() + module.getMessagesOut();
    const auto bytes0 = module.getBytesIn() + module.getBytesOut();
    const auto read0 = procFigure ("io", "rchar:") - (long long) module.getFlashFileBytesRead();
    const auto fsync0 = fsyncsSoFar();
    const auto threads0 = threadcpu::sample();
    const auto cpu0 = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();

    component->buttonClicked (component->updateButton.get());
    const auto clickSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto done = runLoopUntil ([&] { return component->hintLabel->getText() == completionText || ! warnings.seen.empty(); },
                                    4 * 3600 * 1000);

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto cpu = cpuSeconds() - cpu0;
    const auto threadSeconds = threadcpu::byName (threads0, threadcpu::sample());
    const auto peakKiB = procFigure ("status", "VmHWM:");
    const auto writes = writer.stop();
    const auto messages = (double) (module.getMessagesIn() + module.getMessagesOut() - messages0);
    const auto bytes = (double) (module.getBytesIn() + module.getBytesOut() - bytes0);
    const auto floor = messages * options.latencyUs / 1e6 + bytes / (options.bytesPerMs * 1000.0);
    const auto read = procFigure ("io", "rchar:") - (long long) module.getFlashFileBytesRead() - read0;
    const auto handling = std::chrono::duration<double> (module.getHandlingTime() - handling0).count();
    const auto moduleCpu = std::chrono::duration<double> (module.getOwnCpuTime() - moduleCpu0).count();
    const auto sinkSeconds = std::chrono::duration<double> (module.getSinkTime() - sink0).count();

    if (! done || ! warnings.seen.empty())
    {
        std::cerr << "the update did not complete" << (warnings.seen.empty() ? "" : ": " + warnings.seen.front().text) << "\n";
        return 1;
    }

    if (options.diskLoad && writes < 0)
    {
        std::cerr << "the O_DSYNC writer did not run to the end\n";
        return 1;
    }

    std::cout << "THREADS";
    for (const auto& [name, threadCpu] : threadSeconds)
        std::cout << " " << juce::String (name).replaceCharacter (' ', '_') << "=" << juce::String (threadCpu, 3);
    std::cout << "; the updater on the module's thread " << juce::String (sinkSeconds, 3)
              << " s, UPDATE's own call " << juce::String (clickSeconds, 3) << " s\n";

    std::cout << "RESULT " << options.oneMiB << " " << seconds << " " << floor << " " << cpu << " "
              << (peakKiB - idleKiB) << " " << module.getFlashBytesHeld() / 1024 << " "
              << (fsyncsSoFar() - fsync0) << " " << (double) read / size << " " << handling << " "
              << moduleCpu << " " << writes << " " << clickSeconds << std::endl;
    component.reset();
    return 0;
}

bool parse (int argc, char** argv, Options& options)
{
    options.self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (name == "--large")
        {
            options.sizesMiB.push_back (192);
        }
        else if (name == "--sizes")
        {
            options.sizesMiB.clear();
            std::stringstream list (value());
            for (std::string item; std::getline (list, item, ',');)
                if (const auto mib = std::atoi (item.c_str()); mib > 0 && mib <= 192)
                    options.sizesMiB.push_back (mib);
        }
        else if (name == "--rate")       options.bytesPerMs = std::atof (value().c_str());
        else if (name == "--latency-us") options.latencyUs = std::atoi (value().c_str());
        else if (name == "--disk-load")  options.diskLoad = true;
        else if (name == "--threads")    options.threads = true;
        else if (name == "--one")        options.oneMiB = std::atoi (value().c_str());
        else if (name == "--dsync-writer") options.dsyncWriter = value();
        else return false;
    }

    return ! options.sizesMiB.empty() && options.bytesPerMs > 0 && options.latencyUs >= 0
        && options.oneMiB >= 0 && options.oneMiB <= 192;
}

/** Runs each size in a child process and prints the table. */
int runAll (const Options& options)
{
    std::cout << "link: " << options.bytesPerMs << " bytes/ms, " << options.latencyUs << " us per message; "
              << "the simulated module's flash in a file in " << flashFolder() << "\n"
              << "  MiB  load             time s   floor s  time/floor  module s  (time-module)/floor"
                 "  CPU s/MiB updater (process)  peak KiB above idle (module's flash)  fsyncs  read/byte\n";

    int failures = 0;
    for (const auto mib : options.sizesMiB)
    {
        juce::ChildProcess child;
        juce::StringArray args { options.self, "--one", juce::String (mib), "--rate", juce::String (options.bytesPerMs),
                                 "--latency-us", juce::String (options.latencyUs) };
        if (options.diskLoad)
            args.add ("--disk-load");
        if (! child.start (args, juce::ChildProcess::wantStdOut))
            return 1;

        const auto output = child.readAllProcessOutput();
        const auto line = output.fromLastOccurrenceOf ("RESULT ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        auto fields = juce::StringArray::fromTokens (line, " ", {});
        if (! output.contains ("RESULT ") || fields.size() < 11)
        {
            std::cout << "  " << mib << " MiB: failed\n" << output << "\n";
            ++failures;
            continue;
        }

        const auto seconds = fields[1].getDoubleValue(), floor = fields[2].getDoubleValue(), module = fields[8].getDoubleValue();
        const auto processCpu = fields[3].getDoubleValue(), moduleCpu = fields[9].getDoubleValue();
        const auto writes = fields[10].getLargeIntValue();
        const auto load = writes < 0 ? juce::String ("none")
                                     : "dsync " + juce::String (juce::roundToInt ((double) writes / seconds)) + " w/s";

        std::cout << juce::String (mib).paddedLeft (' ', 5) << "  " << load.paddedRight (' ', 15)
                  << juce::String (seconds, 2).paddedLeft (' ', 10)
                  << juce::String (floor, 2).paddedLeft (' ', 10) << juce::String (seconds / floor, 4).paddedLeft (' ', 12)
                  << juce::String (module, 2).paddedLeft (' ', 10) << juce::String ((seconds - module) / floor, 4).paddedLeft (' ', 21)
                  << juce::String ((processCpu - moduleCpu) / mib, 4).paddedLeft (' ', 19)
                  << (" (" + juce::String (processCpu / mib, 4) + ")").paddedLeft (' ', 10)
                  << juce::String (fields[4]).paddedLeft (' ', 21) << (" (" + fields[5] + ")").paddedLeft (' ', 17)
                  << fields[6].paddedLeft (' ', 8) << juce::String (fields[7].getDoubleValue(), 3).paddedLeft (' ', 11) << "\n";

        if (options.threads)
            std::cout << "       thread CPU s: "
                      << output.fromFirstOccurrenceOf ("THREADS ", false, false).upToFirstOccurrenceOf ("\n", false, false)
                      << "\n";
    }

    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: bench-update-pace [--sizes 1,32] [--large] [--rate BYTES_PER_MS] [--latency-us US]"
                     " [--disk-load] [--threads]\n";
        return 2;
    }

    if (! options.dsyncWriter.empty())
        return diskload::runWriter (options.dsyncWriter);

    if (options.oneMiB == 0)
        return runAll (options);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return runOne (options);
}
