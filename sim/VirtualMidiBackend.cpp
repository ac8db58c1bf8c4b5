/*
 * Connects the host's port handles to simulated modules, and to plain recording ports, inside one
 * process. Opening a port pairs a shared list entry with the generation it had at that moment, and
 * traffic passes only while the two still agree. Messages from a module or from injectFromDevice()
 * are matched to open receivers under the backend's lock, then delivered after it is released,
 * each under its receiver's own delivery lock. Messages from the host take the opposite way
 * through sendFromHost(), which also calls the module unlocked. Keep the two kinds of lock apart:
 * listeners may close ports, and closing takes both, one after the other.
 */
#include "sim/VirtualMidiBackend.h"

#include "device/PortDelivery.h"

#include <algorithm>
#include <atomic>
#include <thread>

/** One entry of a port list. Its fields change only under the backend's lock;
    the name, module and identity never change once it is listed. */
struct VirtualMidiBackend::Port
{
    std::string name;
    SimulatedModule* module = nullptr;
    PortIdentity identity;
    bool present = true;
    int generation = 0;     // grows each time the port vanishes; older handles are dead
};

/** The delivery side of one opened input, shared by the port object and any
    delivery in progress, so that the port may be destroyed from inside its own
    listener call. */
struct VirtualMidiBackend::Receiver
{
    Receiver (std::shared_ptr<Port> p, int gen, MidiPortListener& l)
        : port (std::move (p)), generation (gen), listener (l)
    {
    }


    // Both conditions are tested inside the delivery, not before it, because the sender chose this
    // receiver earlier and the port may have been stopped or destroyed since. In that case the
    // message is silently dropped.
    void deliver (const std::uint8_t* data, std::size_t size)
    {
        delivery.deliver ([&]
        {
            if (started && owner != nullptr)
                listener.portMessageReceived (*owner, data, size);
        });
    }

    const std::shared_ptr<Port> port;
    const int generation;
    // Held by reference, so the listener has to stay alive until the input is stopped or
    // destroyed.
    MidiPortListener& listener;

    PortDelivery delivery;
    bool started = false;                   // under delivery
    MidiInputPort* owner = nullptr;         // under delivery; null once the port is gone
};

class VirtualMidiBackend::VirtualInput : public MidiInputPort
{
public:
    VirtualInput (VirtualMidiBackend& b, std::shared_ptr<Receiver> r)
        : backend (b), receiver (std::move (r))
    {
        receiver->delivery.exclusive ([this] { receiver->owner = this; });
    }

    ~VirtualInput() override
    {
        // Clearing the owner comes first: a delivery that has already picked this receiver keeps
        // it alive through its shared pointer, finds no owner and leaves the listener alone.
        // forget() runs after the delivery lock is released, so the backend's lock is not taken
        // while holding it.
        receiver->delivery.exclusive ([this] { receiver->started = false; receiver->owner = nullptr; });
        backend.forget (receiver.get());
    }

    void start() override { receiver->delivery.exclusive ([this] { receiver->started = true; }); }
    void stop() override  { receiver->delivery.exclusive ([this] { receiver->started = false; }); }
    // Reads the port without the backend's lock, which is allowed only because name and identity
    // stay fixed after listing.
    std::string getName() const override { return receiver->port->name; }
    PortIdentity getIdentity() const override { return receiver->port->identity; }

private:
    VirtualMidiBackend& backend;
    const std::shared_ptr<Receiver> receiver;
};

class VirtualMidiBackend::VirtualOutput : public MidiOutputPort
{
public:
    VirtualOutput (VirtualMidiBackend& b, std::shared_ptr<Port> p, int gen)
        : backend (b), port (std::move (p)), generation (gen)
    {
    }

    ~VirtualOutput() override { backend.outputClosed(); }

    bool send (const std::uint8_t* data, std::size_t size) override { return backend.sendFromHost (*port, generation, data, size); }
    std::string getName() const override { return port->name; }

private:
    VirtualMidiBackend& backend;
    const std::shared_ptr<Port> port;
    const int generation;
};

//==============================================================================
VirtualMidiBackend::VirtualMidiBackend() = default;

VirtualMidiBackend::~VirtualMidiBackend()
{
    // The modules' threads end first: none of them may deliver into a half-destroyed backend.
    modules.clear();
}

SimulatedModule& VirtualMidiBackend::createModule (SimModuleSettings settings)
{
    auto module = std::make_unique<SimulatedModule> (settings);
    auto* raw = module.get();
    // The raw pointer tells deliverFromModule() which module spoke. It stays valid because the
    // module lives on the heap: when the vector grows, only the owning pointers move.
    raw->setOutputSink ([this, raw] (const std::uint8_t* data, std::size_t size) { deliverFromModule (raw, data, size); });

    const std::lock_guard<std::mutex> guard (lock);
    modules.push_back (std::move (module));
    return *raw;
}

void VirtualMidiBackend::addInput (const std::string& name, SimulatedModule* module)
{
    const std::lock_guard<std::mutex> guard (lock);
    inputs.push_back (std::make_shared<Port> (Port { name, module, identityOf (module) }));
}

void VirtualMidiBackend::addOutput (const std::string& name, SimulatedModule* module)
{
    const std::lock_guard<std::mutex> guard (lock);
    outputs.push_back (std::make_shared<Port> (Port { name, module, identityOf (module) }));
}

// Call with the lock held, since it searches the module list. The number is the module's position
// plus one, and stays the same because modules are only appended until the backend is destroyed.
// For the second module, found - begin is 1, so n is "2" and the serial "SIM0002". A pointer this
// backend does not own gets an empty identity, as null does.
PortIdentity VirtualMidiBackend::identityOf (const SimulatedModule* module) const
{
    const auto found = std::find_if (modules.begin(), modules.end(), [module] (const auto& m) { return m.get() == module; });
    if (module == nullptr || found == modules.end())
        return {};

    const auto n = std::to_string (found - modules.begin() + 1);
    PortIdentity identity;
    identity.device = "hw:" + n + ",0,0";
    identity.card = "hw:" + n;
    identity.usbPath = "sim-" + n;
    identity.serial = "SIM000" + n;
    identity.cardName = "simulated module " + n;
    return identity;
}

SimulatedModule& VirtualMidiBackend::addModule (const std::string& inputName, const std::string& outputName,
                                                SimModuleSettings settings)
{
    auto& module = createModule (settings);
    addInput (inputName, &module);
    addOutput (outputName, &module);
    return module;
}

void VirtualMidiBackend::setPortPresent (const std::string& name, bool present)
{
    // The name is looked for in both lists, so an input and an output that share it vanish and
    // return together.
    setPresent (present, [&name] (const Port& port) { return port.name == name; });
}

void VirtualMidiBackend::setModulePresent (const SimulatedModule& module, bool present)
{
    setPresent (present, [&module] (const Port& port) { return port.module == &module; });
}

void VirtualMidiBackend::setPresent (bool present, const std::function<bool (const Port&)>& matches)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto* list : { &inputs, &outputs })
    {
        for (auto& port : *list)
        {
            // A port already in the wanted state is skipped, so unplugging twice raises the
            // generation only once.
            if (! matches (*port) || port->present == present)
                continue;

            // Raised on leaving, not on return. A handle opened at generation 0 is dead while the
            // port is away, and still dead when it is back, as the port is then at generation 1.
            if (! present)
                ++port->generation;

            port->present = present;
        }
    }
}

void VirtualMidiBackend::injectFromDevice (const std::string& inputName, const Bytes& message)
{
    // Shared pointers are copied so that delivery can run without the lock. A listener that closes
    // its port ends up in forget(), which takes the same non-recursive mutex and would deadlock if
    // it were still held here.
    std::vector<std::shared_ptr<Receiver>> targets;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& receiver : receivers)
            if (receiver->port->name == inputName && isAlive (*receiver->port, receiver->generation))
                targets.push_back (receiver);
    }

    // Capturing by reference is sound only because of the join below, which keeps both locals
    // alive until the thread is done. Injected messages do not pass through the link faults.
    std::thread device ([&targets, &message]
    {
        for (const auto& receiver : targets)
            receiver->deliver (message.data(), message.size());
    });

    device.join();
}

std::vector<VirtualMidiBackend::Bytes> VirtualMidiBackend::getSentToDevice (const std::string& outputName) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Traffic is keyed by name, so outputs of the same name share one record. The caller gets a
    // copy, empty if nothing was recorded.
    const auto found = deviceTraffic.find (outputName);
    return found != deviceTraffic.end() ? found->second : std::vector<Bytes>();
}

int VirtualMidiBackend::getOpenInputCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return static_cast<int> (receivers.size());
}

int VirtualMidiBackend::getOpenInputCount (const SimulatedModule& module) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) std::count_if (receivers.begin(), receivers.end(), [&module] (const auto& r) { return r->port->module == &module; });
}

int VirtualMidiBackend::getOpenOutputCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return openOutputs;
}

//==============================================================================
std::vector<std::string> VirtualMidiBackend::getInputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return presentNames (inputs);
}

std::vector<std::string> VirtualMidiBackend::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return presentNames (outputs);
}

std::vector<PortIdentity> VirtualMidiBackend::getInputIdentities()
{
    const std::lock_guard<std::mutex> guard (lock);
    return presentIdentities (inputs);
}

std::vector<PortIdentity> VirtualMidiBackend::getOutputIdentities()
{
    const std::lock_guard<std::mutex> guard (lock);
    return presentIdentities (outputs);
}

std::unique_ptr<MidiInputPort> VirtualMidiBackend::openInput (int index, MidiPortListener& listener)
{
    std::shared_ptr<Port> port;
    int generation = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        port = presentPort (inputs, index);

        if (port == nullptr)
            return nullptr;

        // Remembered under the same lock as the lookup. If the port vanishes before the receiver
        // is listed below, the generations differ and the new input is simply dead from the start.
        generation = port->generation;
    }

    auto receiver = std::make_shared<Receiver> (std::move (port), generation, listener);
    auto input = std::make_unique<VirtualInput> (*this, receiver);

    // Declared after the input on purpose: should push_back throw, the guard is released before
    // the input's destructor calls forget(), which needs the lock.
    const std::lock_guard<std::mutex> guard (lock);
    receivers.push_back (std::move (receiver));
    return input;
}

std::unique_ptr<MidiOutputPort> VirtualMidiBackend::openOutput (int index)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto port = presentPort (outputs, index);

    if (port == nullptr)
        return nullptr;

    // Balanced by outputClosed() in the handle's destructor, so a dead output still counts until
    // it is destroyed.
    ++openOutputs;
    const int generation = port->generation;
    return std::make_unique<VirtualOutput> (*this, std::move (port), generation);
}

//==============================================================================
std::vector<std::string> VirtualMidiBackend::presentNames (const PortList& list)
{
    std::vector<std::string> names;

    // Skips absent ports just as presentIdentities() and presentPort() do; that is what makes a
    // position in the returned list a valid index for opening. The caller holds the lock.
    for (const auto& port : list)
        if (port->present)
            names.push_back (port->name);

    return names;
}

std::vector<PortIdentity> VirtualMidiBackend::presentIdentities (const PortList& list)
{
    std::vector<PortIdentity> identities;

    for (const auto& port : list)
        if (port->present)
            identities.push_back (port->identity);

    return identities;
}

std::shared_ptr<VirtualMidiBackend::Port> VirtualMidiBackend::presentPort (const PortList& list, int index)
{
    // The index is counted down only on present ports, because && stops early on absent ones. With
    // A present, B absent, C present and index 1, A lowers it to 0, B is passed over and C is
    // returned. A negative index or one past the end gives null.
    for (const auto& port : list)
        if (port->present && index-- == 0)
            return port;

    return nullptr;
}

bool VirtualMidiBackend::isAlive (const Port& port, int generation)
{
    return port.present && port.generation == generation;
}

void VirtualMidiBackend::deliverFromModule (const SimulatedModule* module, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::shared_ptr<Receiver>> targets;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& receiver : receivers)
            if (receiver->port->module == module && isAlive (*receiver->port, receiver->generation))
                targets.push_back (receiver);
    }

    // Without faults the module's bytes are handed on directly, with no copy made.
    if (! linkFaults.isOn())
    {
        for (const auto& receiver : targets)
            receiver->deliver (data, size);
        return;
    }

    // The fault model is asked once per message, before the fan-out, so all open inputs of the
    // module see the same loss or damage. It is asked even if no input is open.
    for (const auto& message : linkFaults.pass (SimDirection::out, data, size))
        for (const auto& receiver : targets)
            receiver->deliver (message.data(), message.size());
}

bool VirtualMidiBackend::sendFromHost (const Port& port, int generation, const std::uint8_t* data, std::size_t size)
{
    SimulatedModule* module = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! isAlive (port, generation))
            return false;

        if (port.module == nullptr)
        {
            // Recorded while the lock is still held, and without link faults, which concern only
            // modules.
            deviceTraffic[port.name].emplace_back (data, data + size);
            return true;
        }

        // Only the pointer is taken out of the locked block. Calling receive() unlocked lets a
        // module's answer enter deliverFromModule(), which needs the lock. The pointer stays good
        // because modules are freed only with the backend.
        module = port.module;
    }

    if (! linkFaults.isOn())
    {
        module->receive (data, size);
        return true;
    }

    // What the faulty link loses on the way still left the host whole.
    for (const auto& message : linkFaults.pass (SimDirection::in, data, size))
        module->receive (message.data(), message.size());
    return true;
}

void VirtualMidiBackend::forget (const Receiver* receiver)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Removes the list's reference only; a delivery in progress may still hold the receiver. A
    // receiver that was never listed is ignored.
    receivers.erase (std::remove_if (receivers.begin(), receivers.end(),
                                     [receiver] (const auto& r) { return r.get() == receiver; }),
                     receivers.end());
}

void VirtualMidiBackend::outputClosed()
{
    const std::lock_guard<std::mutex> guard (lock);
    --openOutputs;
}
