/*
 * Builds the demo's simulated surroundings and changes them on request. DemoRig::create writes the
 * sample files, then sets up the ports and the modules with older firmware in their flash; faults,
 * link rates and pluggings are applied to those modules afterwards. Timed pluggings go through
 * plugAt into a list guarded by plugLock, and one background thread carries them out by due time.
 * The destructor ends that thread before the ports it uses are destroyed.
 */
#include "demo/DemoRig.h"

#include "sim/SimSysex.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace
{
    constexpr std::uint32_t sampleSize = 0x100000;
    constexpr std::uint32_t largeSampleSize = 0x4000000;
    const char* const otherModels[] { "QM4200", "QM2350", "Vexar 65", "QM310" };

    SampleFirmware sampleFor (const std::string& model)
    {
        SampleFirmware firmware;
        firmware.model = model;
        firmware.size = (model == "QM750" || model == "QM790") ? largeSampleSize : sampleSize;
        return firmware;
    }

    /** A module with extended read blocks whose link is slow enough for the
        user to follow the update: writing and checking an image moves about
        2.5 times its size over the link, which takes some 10 seconds here. */
    SimModuleSettings moduleSettings (std::uint32_t imageSize)
    {
        SimModuleSettings settings;
        settings.identifyFlag = 0x01;
        settings.readPacketSize = 1024;
        // A quarter of the image per second makes the time independent of the size: 1 MiB gives
        // 262144 bytes per second, and 2.5 times the image then takes 10 seconds.
        settings.bytesPerSecond = imageSize / 4.0;
        settings.transcriptByteLimit = 16;   // sizes are kept; the bytes only as far as they tell the command
        return settings;
    }
}

std::vector<SampleFirmware> demoFirmwareSamples (const std::string& model)
{
    // The given model must stay first: create takes the front sample for the modules' image, size
    // and installed firmware. The loop below skips it so that it is not listed twice.
    std::vector<SampleFirmware> samples { sampleFor (model) };

    for (const auto* other : otherModels)
        if (other != model)
            samples.push_back (sampleFor (other));

    return samples;
}

std::unique_ptr<DemoRig> DemoRig::create (const std::string& folder, const std::string& model, std::string& error,
                                          int moduleCount)
{
    // Checked before anything is written, so a wrong count leaves the folder untouched.
    if (moduleCount < 1 || moduleCount > maxModules)
    {
        error = "the demo simulates 1 to " + std::to_string (maxModules) + " modules, not " + std::to_string (moduleCount);
        return nullptr;
    }

    const auto samples = demoFirmwareSamples (model);
    const auto written = writeSampleFolder (folder, SampleDriver(), samples);

    if (! written)
    {
        error = "cannot write the sample files into " + folder;
        return nullptr;
    }

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DemoRig> rig (new DemoRig());
    rig->firmwarePath = written->firmwarePaths.front();
    rig->portName = model + " LP46 MIDI 1";
    rig->imageSize = samples.front().size;

    // The other device's ports are added first, which puts module i at position i + 1 in both
    // lists.
    rig->ports.addInput ("Midi Through Port-0");
    rig->ports.addOutput ("Midi Through Port-0");

    const auto patches = installedFirmwarePatches (installedFirmwareFor (samples.front()));

    for (int i = 0; i < moduleCount; ++i)
    {
        auto& module = rig->ports.addModule (rig->portName, rig->portName, moduleSettings (rig->imageSize));

        for (const auto& patch : patches)
            module.writeFlash (patch.address, patch.bytes);

        // The rig keeps plain pointers, so a module has to stay at its address while further ones
        // are added; ports owns them.
        rig->modules.push_back (&module);
    }

    return rig;
}

DemoRig::~DemoRig()
{
    {
        // The flag is set under the lock so that the thread cannot miss it between its test and
        // its wait. The lock is released before the join, because the thread needs it to finish.
        const std::lock_guard<std::mutex> guard (plugLock);
        closing = true;
    }
    plugWake.notify_all();
    if (plugger.joinable())
        plugger.join();
}

void DemoRig::plugInLater (int index, double seconds)
{
    auto& module = getModule (index);
    ports.setModulePresent (module, false);
    plugAt (module, seconds, true);
}

void DemoRig::unplugLater (int index, double seconds)
{
    auto& module = getModule (index);
    // Two separate entries: with 1.5 seconds the module leaves at 1.5 and returns at 2.5.
    plugAt (module, seconds, false);
    plugAt (module, seconds + 1.0, true);
}

void DemoRig::plugAt (SimulatedModule& module, double seconds, bool present)
{
    const std::lock_guard<std::mutex> guard (plugLock);
    const auto due = std::chrono::steady_clock::now()
                   + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
    pluggings.push_back ({ due, &module, present });
    // Wakes a running thread so that it looks at the list again, since the new entry may be due
    // before the one it waits for.
    plugWake.notify_all();

    if (plugger.joinable())
        return;

    // Started once and kept until the destructor, even while the list is empty. It first waits for
    // plugLock, which the caller still holds.
    plugger = std::thread ([this]
    {
        std::unique_lock<std::mutex> held (plugLock);
        while (! closing)
        {
            // The earliest entry is searched afresh after every wake, so early wake-ups and
            // entries added meanwhile need no handling of their own.
            const auto next = std::min_element (pluggings.begin(), pluggings.end(),
                                                [] (const auto& x, const auto& y) { return x.due < y.due; });
            if (next == pluggings.end())
                plugWake.wait (held);
            else if (next->due > std::chrono::steady_clock::now())
                plugWake.wait_until (held, next->due);
            else
            {
                // Copied first, because erase invalidates the iterator. The call below runs with
                // plugLock held, so it must not lead back into plugAt.
                const auto plugging = *next;
                pluggings.erase (next);
                ports.setModulePresent (*plugging.module, plugging.present);
            }
        }
    });
}

std::string DemoRig::getFirmwareFolder() const
{
    return std::filesystem::u8path (firmwarePath).parent_path().u8string();
}

int DemoRig::getBlocksBeforeFailure() const
{
    // Whole blocks only; the division rounds down.
    return static_cast<int> (imageSize / SimSysex::blockSize / 2);
}

void DemoRig::failWhileWriting (int index)
{
    // Uploads, reads and erases are other kinds of message: only written Data blocks count.
    auto fault = SimFault::silenceFromFirst (SimMessageKind::writeBlock);
    fault.skip = getBlocksBeforeFailure();
    getModule (index).addFault (fault);
}

void DemoRig::setLinkRate (double bytesPerMillisecond)
{
    for (auto* module : modules)
    {
        auto settings = module->getSettings();
        // Bytes per millisecond become bytes per second; the other settings are written back as
        // they were.
        settings.bytesPerSecond = bytesPerMillisecond * 1000.0;
        module->setSettings (settings);
    }
}
