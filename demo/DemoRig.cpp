#include "demo/DemoRig.h"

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
        settings.bytesPerSecond = imageSize / 4.0;
        settings.transcriptByteLimit = 16;   // sizes are kept; the bytes only as far as they tell the command
        return settings;
    }
}

std::vector<SampleFirmware> demoFirmwareSamples (const std::string& model)
{
    std::vector<SampleFirmware> samples { sampleFor (model) };

    for (const auto* other : otherModels)
        if (other != model)
            samples.push_back (sampleFor (other));

    return samples;
}

std::unique_ptr<DemoRig> DemoRig::create (const std::string& folder, const std::string& model, std::string& error)
{
    const auto samples = demoFirmwareSamples (model);
    const auto written = writeSampleFolder (folder, SampleDriver(), samples);

    if (! written)
    {
        error = "cannot write the sample files into " + folder;
        return nullptr;
    }

    std::unique_ptr<DemoRig> rig (new DemoRig());
    rig->firmwarePath = written->firmwarePaths.front();
    rig->portName = model + " LP46 MIDI 1";

    rig->ports.addInput ("Midi Through Port-0");
    rig->ports.addOutput ("Midi Through Port-0");
    rig->module = &rig->ports.addModule (rig->portName, rig->portName, moduleSettings (samples.front().size));

    for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (samples.front())))
        rig->module->writeFlash (patch.address, patch.bytes);

    return rig;
}

std::string DemoRig::getFirmwareFolder() const
{
    return std::filesystem::u8path (firmwarePath).parent_path().u8string();
}
