#pragma once

// What the whole-update tests share: the completion text, the sample driver
// of a QXR571 board, the model list's index of a model, and a working folder
// with a simulated module on virtual ports.

#include "sim/SampleFiles.h"
#include "sim/VirtualMidiBackend.h"
#include "update/FirmwareNameRule.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <string>

inline const juce::String completionText = "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. You can now quit this app. ";

/** A QXR571 board with 32 MiB of flash in 128 KiB sectors. */
inline SampleDriver qxr571Driver()
{
    SampleDriver d;
    d.fileName = "flash.bin";
    d.boardId = "QXR571";
    d.chipId = "VM29F256";
    d.sectors = { { 128, 256 } };
    return d;
}

/** A QXR571 board on an erase-only chip: the flash (192 MiB) is erased as a
    whole first, then written. */
inline SampleDriver eraseOnlyDriver()
{
    auto d = qxr571Driver();
    d.chipId = "S29GL256x2_R";
    d.sectors = { { 128, 0x600 } };
    return d;
}

/** A firmware image of the given size for the model, its sound data version on page 7. */
inline SampleFirmware sampleFirmware (std::uint32_t size, const std::string& model = "QM4200")
{
    SampleFirmware f;
    f.model = model;
    f.size = size;
    f.soundPage = 7;
    return f;
}

/** Writes the sample folder of one firmware image (with the driver and the
    support files) into folder, and adds a module on the ports, next to
    another device's, with the image's older version installed. Answers the
    image's file, or nothing when the folder could not be written. Read
    packets of 256 bytes become 1024, as the updater asks of modules that
    answer with extended read blocks.
*/
inline std::optional<juce::File> prepareSampleModule (const juce::File& folder, const SampleDriver& driver,
                                                      const SampleFirmware& firmware, VirtualMidiBackend& ports,
                                                      SimulatedModule*& module, const std::string& portName,
                                                      SimModuleSettings settings = {})
{
    const auto written = writeSampleFolder (folder.getFullPathName().toStdString(), driver, { firmware });
    if (! written.has_value())
        return std::nullopt;

    settings.transcriptByteLimit = 64 * 1024;
    if (settings.readPacketSize == 256)
        settings.readPacketSize = 1024;

    ports.addInput ("Midi Through Port-0");
    ports.addOutput ("Midi Through Port-0");
    module = &ports.addModule (portName, portName, settings);

    for (const auto& patch : installedFirmwarePatches (installedFirmwareFor (firmware)))
        module->writeFlash (patch.address, patch.bytes);

    return juce::File (juce::String::fromUTF8 (written->firmwarePaths.front().c_str()));
}
