#pragma once

#include "device/MidiPorts.h"

#include <juce_core/juce_core.h>

#include <functional>

/** The ports of another backend that a text picks (--port), and no others.

    It picks, of the first rule that picks any: the ports named exactly so,
    in any case; the ports whose place is the text (picksPlace()), so that a
    bench can pin a module to its socket or name it by its serial; the ports
    whose names contain the text, in any case.
*/
class PortNameFilter : public MidiPortBackend
{
public:
    PortNameFilter (MidiPortBackend& inner, std::string text);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

    /** The text is exactly the port's sound card ("hw:1"), its device
        ("hw:1,0,0"), its USB path ("1-1.3") or, in any case, its serial. */
    static bool picksPlace (const PortIdentity& identity, const std::string& text);

private:
    /** The inner indices of the ports that pass, in the order the inner backend
        lists them; identities are asked for only when the names pick none whole. */
    std::vector<int> passing (const std::vector<std::string>& names,
                              const std::function<std::vector<PortIdentity>()>& identities) const;

    MidiPortBackend& inner;
    const std::string text;
    const std::string lowerText;
    std::vector<int> inputs, outputs;   // from the last listing: our index to the inner one
};
