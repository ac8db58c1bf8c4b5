#pragma once

#include "device/MidiPorts.h"
#include "sim/SimLinkFaults.h"
#include "sim/SimulatedModule.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** A MIDI service whose port lists hold simulated modules' ports among other devices' ports.

    The lists keep the order in which ports were added; a port can vanish from
    them and come back. An opened input delivers its module's messages on the
    module's thread, only between start() and stop(); stop() and the port's
    destructor wait for a delivery in progress (one delivery lock per port),
    also when called from inside that delivery. An opened output hands each
    message to its module without blocking; on another device's output the
    message is only recorded. Other devices are silent unless a test injects
    traffic. When a port vanishes its opened handles go dead for good: they
    neither deliver nor send (send() answers false), even after the port
    comes back.

    Messages between the host and a module pass through a link-fault model
    (getLinkFaults()), which is off until a test configures it: then each
    message, either way, may be dropped, delivered twice, damaged or cut short.

    Each module's ports have a made-up identity, as if the n-th module made
    were card n on USB: "hw:n", device "hw:n,0,0", USB path "sim-n", serial
    "SIM000n". Other devices' ports have none.

    The backend owns its modules and must outlive every port it opened. The
    MidiPortBackend calls belong to the message thread; the set-up and test
    calls may come from any thread.
*/
class VirtualMidiBackend : public MidiPortBackend
{
public:
    using Bytes = std::vector<std::uint8_t>;

    VirtualMidiBackend();
    ~VirtualMidiBackend() override;

    /** A new module owned by the backend; give it ports with addInput / addOutput. */
    SimulatedModule& createModule (SimModuleSettings settings = {});

    /** Appends a port to the input list (messages towards the host) or the output list
        (messages from the host), with its module's identity. A null module makes it
        another device's port. */
    void addInput (const std::string& name, SimulatedModule* module = nullptr);
    void addOutput (const std::string& name, SimulatedModule* module = nullptr);

    /** createModule, then its input and output appended to the lists. */
    SimulatedModule& addModule (const std::string& inputName, const std::string& outputName,
                                SimModuleSettings settings = {});

    /** Takes every port of that name out of the lists, or puts it back. */
    void setPortPresent (const std::string& name, bool present);

    /** Unplugs or replugs all ports of a module. */
    void setModulePresent (const SimulatedModule& module, bool present);

    /** Another device sends a message on the named input; delivered on a thread
        of its own, and returns once delivered. */
    void injectFromDevice (const std::string& inputName, const Bytes& message);

    /** What the host sent on another device's output of that name. */
    std::vector<Bytes> getSentToDevice (const std::string& outputName) const;

    /** The link between the host and every module of this backend; off by default. */
    SimLinkFaults& getLinkFaults() { return linkFaults; }

    int getOpenInputCount() const;
    /** The module's inputs opened and not yet closed, dead ones included. */
    int getOpenInputCount (const SimulatedModule& module) const;
    int getOpenOutputCount() const;

    //==============================================================================
    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    struct Port;
    struct Receiver;
    class VirtualInput;
    class VirtualOutput;

    using PortList = std::vector<std::shared_ptr<Port>>;

    static std::vector<std::string> presentNames (const PortList& list);
    static std::vector<PortIdentity> presentIdentities (const PortList& list);
    PortIdentity identityOf (const SimulatedModule* module) const;
    static std::shared_ptr<Port> presentPort (const PortList& list, int index);
    static bool isAlive (const Port& port, int generation);
    void setPresent (bool present, const std::function<bool (const Port&)>& matches);

    void deliverFromModule (const SimulatedModule* module, const std::uint8_t* data, std::size_t size);
    bool sendFromHost (const Port& port, int generation, const std::uint8_t* data, std::size_t size);
    void forget (const Receiver* receiver);
    void outputClosed();

    mutable std::mutex lock;            // guards the lists, the open ports and the recorded traffic
    PortList inputs, outputs;
    std::vector<std::shared_ptr<Receiver>> receivers;
    std::map<std::string, std::vector<Bytes>> deviceTraffic;
    int openOutputs = 0;

    SimLinkFaults linkFaults;           // thread-safe on its own

    std::vector<std::unique_ptr<SimulatedModule>> modules;
};
