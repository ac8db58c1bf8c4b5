#pragma once

#include "sim/SampleFiles.h"
#include "sim/VirtualMidiBackend.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** The demo's surroundings: a working folder holding a flash driver, the
    "QxrDoc" images and sample firmware images, and one or more modules of one
    model, with older firmware installed, on virtual MIDI ports next to
    another device's ports.

    Several modules of one model carry the same port name, as real ones do:
    the lists hold "Midi Through Port-0" first, then each module's input (and
    output) in module order, so module i is on input and output i + 1.

    The rig owns the ports; it must outlive everything that opened them.
*/
class DemoRig
{
public:
    static constexpr int maxModules = 16;

    /** Prepares the folder (created when missing) and moduleCount modules
        (1 to maxModules); nothing, with the reason in error, when the folder
        cannot be written or the count is out of range. */
    static std::unique_ptr<DemoRig> create (const std::string& folder, const std::string& model, std::string& error,
                                            int moduleCount = 1);

    ~DemoRig();

    VirtualMidiBackend& getPorts() { return ports; }

    int getModuleCount() const { return static_cast<int> (modules.size()); }

    /** The module of that index, 0-based; the first one without an index. */
    SimulatedModule& getModule (int index = 0) { return *modules.at (static_cast<std::size_t> (index)); }

    /** The sample image for the modules' model, and the folder of all samples (UTF-8 paths). */
    const std::string& getFirmwarePath() const { return firmwarePath; }
    std::string getFirmwareFolder() const;

    /** The size of that sample image. */
    std::uint32_t getImageSize() const { return imageSize; }

    /** The name of every module's MIDI ports (one name for all of them). */
    const std::string& getPortName() const { return portName; }

    /** Makes the module of that index (0-based) fall silent partway through
        writing: it answers the driver upload, the version readout, erases and
        the first getBlocksBeforeFailure() Data blocks written to its flash
        as usual; from the next written Data block on it neither acts nor
        answers anything, for good (the updater's silence supervision then
        ends that update with "Device has no response!"). */
    void failWhileWriting (int index);

    /** The written Data blocks the failing module still answers: half the
        blocks of the sample image. */
    int getBlocksBeforeFailure() const;

    /** Every module's link carries this many bytes per millisecond, each way
        (0: no link model, as fast as the module works). Unless set, the link
        is slowed so that an update takes some ten seconds. */
    void setLinkRate (double bytesPerMillisecond);

    /** Takes the module of that index (0-based) off the port lists now and
        puts its ports back after the given seconds, as a module on a hub that
        enumerates late. Once only. */
    void plugInLater (int index, double seconds);

    /** Takes the module of that index (0-based) off the port lists the given
        seconds from now, and puts it back a second later, as a cable bumped
        on a bench. */
    void unplugLater (int index, double seconds);

private:
    DemoRig() = default;

    /** The module's ports leave or join the lists the given seconds from now. */
    void plugAt (SimulatedModule& module, double seconds, bool present);

    struct Plugging
    {
        std::chrono::steady_clock::time_point due;
        SimulatedModule* module;
        bool present;
    };

    std::thread plugger;                // started with the first plugging due
    std::mutex plugLock;
    std::condition_variable plugWake;
    std::vector<Plugging> pluggings;    // under plugLock, not yet done
    bool closing = false;

    VirtualMidiBackend ports;
    std::vector<SimulatedModule*> modules;
    std::string firmwarePath;
    std::string portName;
    std::uint32_t imageSize = 0;
};

/** The sample images the demo folder holds: one for the given model first,
    then those of a few other models. A model that takes only large files
    (QM750, QM790) gets a 64 MiB image, the others 1 MiB. */
std::vector<SampleFirmware> demoFirmwareSamples (const std::string& model);
