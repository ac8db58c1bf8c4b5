#pragma once

#include "sim/SampleFiles.h"
#include "sim/VirtualMidiBackend.h"

#include <memory>
#include <string>

/** The demo's surroundings: a working folder holding a flash driver, the
    "QxrDoc" images and sample firmware images, and a module of one model,
    with older firmware installed, on virtual MIDI ports next to another
    device's ports.

    The rig owns the ports; it must outlive everything that opened them.
*/
class DemoRig
{
public:
    /** Prepares the folder (created when missing) and the module; nothing,
        with the reason in error, when the folder cannot be written. */
    static std::unique_ptr<DemoRig> create (const std::string& folder, const std::string& model, std::string& error);

    VirtualMidiBackend& getPorts() { return ports; }
    SimulatedModule& getModule() { return *module; }

    /** The sample image for the module's model, and the folder of all samples (UTF-8 paths). */
    const std::string& getFirmwarePath() const { return firmwarePath; }
    std::string getFirmwareFolder() const;

    /** The name of the module's MIDI ports. */
    const std::string& getPortName() const { return portName; }

private:
    DemoRig() = default;

    VirtualMidiBackend ports;
    SimulatedModule* module = nullptr;
    std::string firmwarePath;
    std::string portName;
};

/** The sample images the demo folder holds: one for the given model first,
    then those of a few other models. A model that takes only large files
    (QM750, QM790) gets a 64 MiB image, the others 1 MiB. */
std::vector<SampleFirmware> demoFirmwareSamples (const std::string& model);
