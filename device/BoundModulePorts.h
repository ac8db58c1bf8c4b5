#pragma once

#include "device/MidiPorts.h"

#include <string>
#include <vector>

/** One module's two ports on a bench, picked by where the module sits, under
    the name it had when the run began.

    Modules of one model share a port name, and the "#2" a module is listed
    under passes to another module when one listed before it leaves or comes
    back. A bench's session sees these two ports only, whatever the lists call
    them now, and never another module's; while the module is away it sees
    none. Where nothing is known of where the ports sit, they are picked by
    that name, as listed.
*/
class BoundModulePorts : public MidiPortBackend
{
public:
    /** The module's name on the bench, and the identities its input and
        output had when it was found. */
    BoundModulePorts (MidiPortBackend& inner, std::string name, PortIdentity input, PortIdentity output);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    /** The inner index of the module's port on these lists; -1 when it is not there. */
    int indexOf (const std::vector<std::string>& names, const std::vector<PortIdentity>& identities,
                 const PortIdentity& own) const;

    MidiPortBackend& inner;
    const std::string name;
    const PortIdentity input, output;
    int inputIndex = -1, outputIndex = -1;   // from the last listing
};
