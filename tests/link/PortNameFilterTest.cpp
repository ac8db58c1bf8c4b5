#include "device/BoundModulePorts.h"
#include "device/ModulePortPairs.h"
#include "device/PortNameFilter.h"
#include "device/SysexCodec.h"
#include "device/UniquePortNames.h"
#include "sim/VirtualMidiBackend.h"
#include "update/ModelTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace
{
struct NoListener : MidiPortListener
{
    void portMessageReceived (MidiInputPort&, const std::uint8_t*, std::size_t) override {}
};
} // namespace

// A bench runs one updater per module: the filter shows only the ports whose
// names hold the text, and opens the inner port each of them stands for.
TEST (PortNameFilter, listsAndOpensOnlyThePortsWhoseNamesHoldTheText)
{
    VirtualMidiBackend ports;
    ports.addInput ("Midi Through Port-0");
    ports.addOutput ("Midi Through Port-0");
    ports.addModule ("QM310 LP46 MIDI 1", "QM310 LP46 MIDI 1");
    ports.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1");

    struct Case { const char* fragment; std::vector<std::string> names; };
    const Case cases[] = {
        { "QM4200", { "QM4200 LP46 MIDI 1" } },
        { "LP46", { "QM310 LP46 MIDI 1", "QM4200 LP46 MIDI 1" } },
        { "lp46 midi", { "QM310 LP46 MIDI 1", "QM4200 LP46 MIDI 1" } },
        { "nothing like it", {} },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.fragment);
        PortNameFilter filter (ports, k.fragment);
        EXPECT_EQ (filter.getInputNames(), k.names);
        EXPECT_EQ (filter.getOutputNames(), k.names);

        NoListener listener;
        for (int i = 0; i < (int) k.names.size(); ++i)
        {
            auto input = filter.openInput (i, listener);
            auto output = filter.openOutput (i);
            ASSERT_NE (input, nullptr);
            ASSERT_NE (output, nullptr);
            EXPECT_EQ (input->getName(), k.names[(size_t) i]);
            EXPECT_EQ (output->getName(), k.names[(size_t) i]);
        }

        EXPECT_EQ (filter.openInput ((int) k.names.size(), listener), nullptr);
        EXPECT_EQ (filter.openOutput (-1), nullptr);
    }
}

// Modules of one model show one port name. Each gets a name of its own (the
// n-th input and the n-th output of a name keep the same one), each pair is
// found as a module, and the ports bound to one of them reach that module
// alone: its answer arrives from the port that was opened, under the new name.
TEST (UniquePortNames, modulesOfOneNameAreToldApartAndEachIsReachedAlone)
{
    VirtualMidiBackend ports;
    ports.addInput ("Midi Through Port-0");
    ports.addOutput ("Midi Through Port-0");
    std::vector<SimulatedModule*> modules;
    for (int i = 0; i < 3; ++i)
        modules.push_back (&ports.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1"));
    ports.addModule ("QM310 LP46 MIDI 1", "QM310 LP46 MIDI 1");

    UniquePortNames unique (ports);
    const std::vector<std::string> names { "QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1 #2", "QM4200 LP46 MIDI 1 #3",
                                           "QM310 LP46 MIDI 1" };
    std::vector<std::string> expected { "Midi Through Port-0" };
    expected.insert (expected.end(), names.begin(), names.end());
    EXPECT_EQ (unique.getInputNames(), expected);
    EXPECT_EQ (unique.getOutputNames(), expected);

    const auto pairs = findModulePortPairs (unique.getInputNames(), unique.getOutputNames());
    ASSERT_EQ (pairs.size(), 4u);
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ (pairs[i], (ModulePortPair { names[i], names[i] }));

    struct Recorder : MidiPortListener
    {
        std::mutex lock;
        std::vector<MidiInputPort*> sources;
        void portMessageReceived (MidiInputPort& source, const std::uint8_t*, std::size_t) override
        {
            std::lock_guard<std::mutex> guard (lock);
            sources.push_back (&source);
        }
        size_t count() { std::lock_guard<std::mutex> guard (lock); return sources.size(); }
    } recorder;

    // A part of a name picks every port holding it, unless a port is named
    // exactly so: then that one alone, though "<name> #2" holds its name too.
    EXPECT_EQ (PortNameFilter (unique, "qm4200 lp46 midi 1").getInputNames(), std::vector<std::string> { names[0] });
    EXPECT_EQ (PortNameFilter (unique, "#3").getOutputNames(), std::vector<std::string> { names[2] });
    EXPECT_EQ (PortNameFilter (unique, "QM4200").getInputNames().size(), 3u);

    BoundModulePorts second (unique, "QM4200 LP46 MIDI 1 #2", unique.getInputIdentities()[2], unique.getOutputIdentities()[2]);
    ASSERT_EQ (second.getInputNames(), std::vector<std::string> { "QM4200 LP46 MIDI 1 #2" });
    ASSERT_EQ (second.getOutputNames(), std::vector<std::string> { "QM4200 LP46 MIDI 1 #2" });
    auto input = second.openInput (0, recorder);
    auto output = second.openOutput (0);
    ASSERT_TRUE (input != nullptr && output != nullptr);
    EXPECT_EQ (input->getName(), "QM4200 LP46 MIDI 1 #2");
    EXPECT_EQ (output->getName(), "QM4200 LP46 MIDI 1 #2");

    input->start();
    const auto identify = sysex::identify (0);
    ASSERT_TRUE (output->send (identify.data(), identify.size()));
    for (auto* m : modules)
        m->waitUntilIdle (std::chrono::seconds (5));
    for (int i = 0; i < 500 && recorder.count() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    input->stop();

    ASSERT_EQ (recorder.count(), 1u);
    EXPECT_EQ (recorder.sources.front(), input.get());
    EXPECT_EQ (modules[0]->getMessagesIn() + modules[2]->getMessagesIn(), 0u);
    EXPECT_EQ (modules[1]->getMessagesIn(), 1u);
}

// A module names its model in its port name; the longest model name or
// port-name fragment the name holds decides.
TEST (UniquePortNames, theModelIsTheOneThePortNames)
{
    const std::pair<const char*, const char*> cases[] {
        { "QM4200 LP46 MIDI 1", "QM4200" },
        { "QM4200 LP46 MIDI 1 #2", "QM4200" },
        { "QM420 LP46 MIDI 1", "QM420" },
        { "QM640 LP46", "Vexar 65" },
        { "Vexar 85 LP46 MIDI 1", "Vexar 85" },
        { "QM2350 LP46", "QM2350" },
    };
    for (const auto& [port, model] : cases)
        EXPECT_EQ (modelIndexForPortName (port), modelIndexOf (model)) << port;

    EXPECT_EQ (modelIndexForPortName ("LP46 MIDI 1"), -1);
    EXPECT_EQ (modelIndexForPortName ("Midi Through Port-0"), -1);
}

namespace
{
/** Ports with set names and identities, as a system's might list them; the
    identity lists can be made to disagree with the names. */
class PlacedPorts : public MidiPortBackend
{
public:
    struct Listed { std::string name; PortIdentity identity; };

    explicit PlacedPorts (std::vector<Listed> listed) : ports (std::move (listed)) {}

    std::vector<std::string> getInputNames() override { return names(); }
    std::vector<std::string> getOutputNames() override { return names(); }
    std::vector<PortIdentity> getInputIdentities() override { return identities(); }
    std::vector<PortIdentity> getOutputIdentities() override { return identities(); }

    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener&) override
    {
        if (index < 0 || index >= (int) ports.size())
            return nullptr;
        return std::make_unique<Input> (ports[(size_t) index]);
    }

    std::unique_ptr<MidiOutputPort> openOutput (int) override { return nullptr; }

    bool identitiesLagBehind = false;   // the ports changed between the two listings

private:
    struct Input : MidiInputPort
    {
        explicit Input (Listed p) : port (std::move (p)) {}
        void start() override {}
        void stop() override {}
        std::string getName() const override { return port.name; }
        PortIdentity getIdentity() const override { return port.identity; }
        Listed port;
    };

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& p : ports)
            result.push_back (p.name);
        return result;
    }

    std::vector<PortIdentity> identities() const
    {
        std::vector<PortIdentity> result;
        for (const auto& p : ports)
            result.push_back (p.identity);
        if (identitiesLagBehind)
            result.pop_back();
        return result;
    }

    std::vector<Listed> ports;
};

PortIdentity usbCard (int card, const std::string& usbPath, const std::string& serial = {})
{
    const auto n = std::to_string (card);
    return { "hw:" + n + ",0,0", "hw:" + n, usbPath, serial, "Velmora QM4200 LP46 at usb-0000:00:14.0-" + usbPath };
}
} // namespace

// --port takes what list shows of a module: a port's name (whole, or a part
// of it, in any case), its card or device, its USB path or its serial: a
// bench script pins a module to its socket, or names the module itself. A
// card, device or path is matched whole, so "1-1" is not "1-1.3", and a name
// spelled exactly wins over all of them. Two modules of one name are told
// apart by any.
TEST (PortNameFilter, picksByNameCardDeviceUsbPathOrSerial)
{
    PlacedPorts system ({ { "Midi Through Port-0", { "hw:0,0,0", "hw:0", "", "", "Midi Through" } },
                          { "QM4200 LP46 MIDI 1", usbCard (1, "1-1", "SIM0001") },
                          { "QM4200 LP46 MIDI 1", usbCard (2, "1-1.3", "A2B") },
                          { "QM310 LP46 MIDI 1", usbCard (3, "2-4") } });
    UniquePortNames unique (system);

    const struct { const char* text; std::vector<std::string> names; } cases[] {
        { "QM4200 LP46 MIDI 1", { "QM4200 LP46 MIDI 1" } },
        { "qm4200 lp46 midi 1 #2", { "QM4200 LP46 MIDI 1 #2" } },
        { "QM4200", { "QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1 #2" } },
        { "hw:1", { "QM4200 LP46 MIDI 1" } },
        { "hw:2", { "QM4200 LP46 MIDI 1 #2" } },
        { "1-1", { "QM4200 LP46 MIDI 1" } },
        { "1-1.3", { "QM4200 LP46 MIDI 1 #2" } },
        { "2-4", { "QM310 LP46 MIDI 1" } },
        { "hw:0", { "Midi Through Port-0" } },
        { "hw:9", {} },
        { "1-1.3.2", {} },
        { "HW:1", {} },                 // a card is matched as the system spells it
        { "hw:1,0,0", { "QM4200 LP46 MIDI 1" } },
        { "hw:2,0,0", { "QM4200 LP46 MIDI 1 #2" } },
        { "hw:2,0", {} },
        { "SIM0001", { "QM4200 LP46 MIDI 1" } },
        { "a2b", { "QM4200 LP46 MIDI 1 #2" } },   // a serial in any case
        { "SIM000", {} },
        { "nothing like it", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        PortNameFilter filter (unique, c.text);
        EXPECT_EQ (filter.getInputNames(), c.names);
        EXPECT_EQ (filter.getOutputNames(), c.names);
        EXPECT_EQ (filter.getInputIdentities().size(), c.names.size());

        // The port it opens is the one meant, and says where it sits.
        NoListener listener;
        for (int i = 0; i < (int) c.names.size(); ++i)
        {
            auto input = filter.openInput (i, listener);
            ASSERT_NE (input, nullptr);
            EXPECT_EQ (input->getName(), c.names[(size_t) i]);
            EXPECT_EQ (input->getIdentity(), filter.getInputIdentities()[(size_t) i]);
        }
    }
}

// Identities that do not line up with the names (a port came or went between
// the two listings) pick nothing: better no module than the wrong one.
TEST (PortNameFilter, identitiesThatDoNotMatchTheNamesPickNothing)
{
    PlacedPorts system ({ { "QM4200 LP46 MIDI 1", usbCard (1, "1-1") }, { "QM4200 LP46 MIDI 1", usbCard (2, "1-2") } });
    system.identitiesLagBehind = true;
    UniquePortNames unique (system);

    EXPECT_TRUE (PortNameFilter (unique, "hw:1").getInputNames().empty());
    EXPECT_TRUE (PortNameFilter (unique, "1-2").getInputNames().empty());
    EXPECT_EQ (PortNameFilter (unique, "MIDI 1 #2").getInputNames(), std::vector<std::string> { "QM4200 LP46 MIDI 1 #2" });
}

// A bench's session is bound to where its module sits: when the module
// listed before it leaves, the lists give its "#2" to nobody and its old
// name to it, and the session still sees its own module alone, under the
// name it began with. While its module is away it sees no port at all.
TEST (BoundModulePorts, followTheirModuleWhateverTheListsCallIt)
{
    VirtualMidiBackend inner;
    auto& first = inner.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1");
    auto& second = inner.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1");
    UniquePortNames ports (inner);
    const std::string name = "QM4200 LP46 MIDI 1 #2";
    ASSERT_EQ (ports.getInputNames()[1], name);
    BoundModulePorts bound (ports, name, ports.getInputIdentities()[1], ports.getOutputIdentities()[1]);
    NoListener listener;

    const auto reachesSecond = [&]
    {
        if (bound.getInputNames() != std::vector<std::string> { name } || bound.getOutputNames() != std::vector<std::string> { name })
            return false;
        const auto input = bound.openInput (0, listener);
        return input != nullptr && input->getName() == name && input->getIdentity().usbPath == "sim-2"
            && bound.getInputIdentities().size() == 1 && bound.getInputIdentities()[0].serial == "SIM0002";
    };

    EXPECT_TRUE (reachesSecond());
    inner.setModulePresent (first, false);
    EXPECT_EQ (ports.getInputNames(), std::vector<std::string> { "QM4200 LP46 MIDI 1" });
    EXPECT_TRUE (reachesSecond());
    inner.setModulePresent (first, true);   // listed after it now: the lists call the first one "#2"
    EXPECT_TRUE (reachesSecond());

    inner.setModulePresent (second, false);
    EXPECT_TRUE (bound.getInputNames().empty());
    EXPECT_TRUE (bound.getOutputNames().empty());
    EXPECT_EQ (bound.openInput (0, listener), nullptr);
    EXPECT_EQ (bound.openOutput (0), nullptr);

    // Ports nothing is known of are picked by their name.
    inner.addInput ("Other LP46");
    inner.addOutput ("Other LP46");
    BoundModulePorts byName (ports, "Other LP46", {}, {});
    EXPECT_EQ (byName.getInputNames(), std::vector<std::string> { "Other LP46" });
    EXPECT_EQ (byName.getOutputNames(), std::vector<std::string> { "Other LP46" });
    EXPECT_NE (byName.openOutput (0), nullptr);
}
