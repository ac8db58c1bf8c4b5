#pragma once

#include "device/MidiPorts.h"

#include <memory>
#include <string>
#include <vector>

/** The names with a name shared by several ports told apart: the first port of
    a name keeps it, the second is "<name> #2", the third "<name> #3", in the
    order given. Modules of one model all show the same port name; on a bench
    of them each needs a name of its own. */
std::vector<std::string> uniquePortNames (const std::vector<std::string>& names);

/** The ports of another backend under unique names (uniquePortNames), inputs
    and outputs counted apart, so the n-th input and the n-th output of one
    name, the two ports of one device, keep one name. The ports it opens
    answer the unique name and the inner port's identity, and an input hands
    its messages on as its own. The identities are the inner backend's.
*/
class UniquePortNames : public MidiPortBackend
{
public:
    explicit UniquePortNames (MidiPortBackend& inner);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    MidiPortBackend& inner;
    std::vector<std::string> inputs, outputs;   // from the last listing
};
