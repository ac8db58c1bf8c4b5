#include "device/PortNameFilter.h"
#include "sim/VirtualMidiBackend.h"

#include <gtest/gtest.h>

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
