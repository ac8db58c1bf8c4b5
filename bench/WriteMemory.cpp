// Writes a large image (64 MiB unless a size in MiB is given) to the simulated
// module through the device link, in one WriteRegion over a driver table that
// covers it, and prints the peak resident memory and the bytes read from files.
//
// The simulated module keeps what it is sent in its own flash model, so the
// peak includes about one image of module memory; the link itself should add
// no more than a few blocks.

#include "device/JobQueue.h"
#include "sim/VirtualMidiBackend.h"
#include "session/CCustomMessage.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace
{
// Size of every sector in the driver table, in KiB. The image sizes main() accepts, 1 to 256 MiB,
// give 8 to 2048 sectors, which fits the table's 16-bit count.
constexpr int sectorKiB = 128;

/** Answers the link's messages as the main component does: the next step on 0 and 43. */
class JobRunner : public juce::MessageListener,
                  public LinkListener
{
public:
    explicit JobRunner (JobQueue& q) : queue (q) {}

    // Only posts the message, so the next step is started later from the message loop and not from
    // inside the link's own callback. JUCE's queue takes ownership of the object.
    void linkMessage (int code, int param1, int param2) override
    {
        postMessage (new CCustomMessage (code, param1, param2));
    }

    void handleMessage (const juce::Message& message) override
    {
        auto* m = dynamic_cast<const CCustomMessage*> (&message);
        if (m == nullptr)
            return;

        switch (m->code)
        {
            case MessageCode::moduleConnected: connected = true; break;
            case MessageCode::searching:
            case MessageCode::bootProbeRepeated:
            case MessageCode::stepProgress:    break;
            case MessageCode::stepFinished:
            // A non-zero result from runNext() is taken as the end of the job, which ends the wait
            // in run(). Zero means another step is under way and its message will come here too.
            case MessageCode::continueJob:     finished = queue.runNext() != 0; break;
            // Every code not listed above counts as a failure, and a later one replaces an earlier
            // one.
            default:                           failure = m->code; break;
        }
    }

    JobQueue& queue;
    bool connected = false, finished = false;
    // Stays at -1 until a failure arrives; run() stops waiting once it is 0 or more.
    int failure = -1;
};

/** A value in KiB from /proc/self/status ("VmHWM", "VmRSS"), or -1. */
long statusKiB (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    // rfind from position 0 matches only at the start of the line. strtol then skips the padding
    // after the colon and stops at the unit.
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::strtol (line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// Dispatches messages in slices of 5 ms between checks, so the handlers that change the condition
// can run. The final check also counts a condition met in the last slice.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

// A zeroed 4 KiB driver with two 16-bit fields, low byte first: sector size in KiB at 16, sector
// count at 18. For 64 MiB the count is 512, stored as 0x00, 0x02.
juce::File writeDriver (const juce::File& folder, int sectorCount)
{
    juce::MemoryBlock driver (4096, true);
    auto* bytes = static_cast<std::uint8_t*> (driver.getData());
    bytes[16] = (std::uint8_t) sectorKiB;
    bytes[17] = (std::uint8_t) (sectorKiB >> 8);
    bytes[18] = (std::uint8_t) sectorCount;
    bytes[19] = (std::uint8_t) (sectorCount >> 8);

    const auto file = folder.getChildFile ("driver.bin");
    file.replaceWithData (driver.getData(), driver.getSize());
    return file;
}

// Growing an empty file by resizing makes it read as zeros without writing any data, which run()
// relies on when it checks the flash.
juce::File writeSparseImage (const juce::File& folder, juce::int64 size)
{
    const auto file = folder.getChildFile ("image.bin");
    file.create();
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
    return file;
}

int run (int sizeMiB)
{
    const auto imageBytes = (juce::int64) sizeMiB * 1024 * 1024;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmora-bench", {}, false);
    folder.createDirectory();
    // Whole MiB always divide evenly by 128 KiB, so the table covers the image exactly: 64 MiB
    // gives 512 sectors.
    const auto driver = writeDriver (folder, (int) (imageBytes / (sectorKiB * 1024)));
    const auto image = writeSparseImage (folder, imageBytes);

    VirtualMidiBackend backend;
    SimModuleSettings settings;
    settings.transcriptByteLimit = 16;
    // Differs from the image's zeros, so the "last bytes zero" line can tell written flash from
    // untouched flash.
    settings.untouchedFlash = 0xFF;
    auto& module = backend.addModule ("QM750 LP46 In", "QM750 LP46 Out", settings);

    WorkflowState workflow;
    JobQueue queue (backend, workflow, LinkTiming { 100, 500, 80, 0 });
    JobRunner runner (queue);
    // Set before the scan, so that the connection message has a listener.
    queue.deviceLink.setListener (&runner);

    queue.deviceLink.scanPorts();
    if (! pumpUntil ([&] { return runner.connected; }, 5000))
    {
        std::cerr << "no module\n";
        folder.deleteRecursively();
        return 1;
    }

    queue.addUpload (driver.getFullPathName().toStdString());
    queue.addStart (0);
    queue.addWriteRegion (image.getFullPathName().toStdString(), 0, 0, 0, 0);

    // Taken once connected, as a baseline for the job. VmHWM below is the peak of the whole
    // process life, setup included.
    const auto residentBefore = statusKiB ("VmRSS");
    const auto readBefore = BlockSource::totalBytesRead();
    const auto started = std::chrono::steady_clock::now();

    // Starts the first step; handleMessage() starts the rest. If the 30 minutes run out with
    // neither flag set, the result prints as failed with code -1.
    queue.runNext();
    pumpUntil ([&] { return runner.finished || runner.failure >= 0; }, 30 * 60 * 1000);

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto written = module.readFlash ((std::uint32_t) imageBytes - 16, 16);

    std::cout << "image            " << sizeMiB << " MiB (" << imageBytes << " bytes, sparse file)\n"
              << "result           " << (runner.finished ? "finished" : "failed, code " + std::to_string (runner.failure)) << "\n"
              << "last bytes zero  " << (std::all_of (written.begin(), written.end(), [] (auto b) { return b == 0; }) ? "yes" : "no") << "\n"
              << "time             " << seconds << " s\n"
              << "VmRSS before job " << residentBefore << " KiB\n"
              << "VmHWM            " << statusKiB ("VmHWM") << " KiB\n"
              << "bytes read       " << (BlockSource::totalBytesRead() - readBefore) << "\n"
              << "bytes to module  " << module.getBytesIn() << "\n";

    folder.deleteRecursively();
    return runner.finished ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto sizeMiB = argc > 1 ? std::atoi (argv[1]) : 64;
    // atoi gives 0 for text that is not a number, so that ends in the usage line too.
    if (sizeMiB <= 0 || sizeMiB > 256)
    {
        std::cerr << "usage: bench-write-memory [size in MiB, 1 to 256]\n";
        return 2;
    }
    return run (sizeMiB);
}
