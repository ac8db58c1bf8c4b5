/*
 * Narrows another backend's port lists down to one module's input and output, shown under a fixed
 * name. Listing the names finds the module's port and keeps its inner index, which opening then
 * uses, so the names must be listed before a port is opened. Listing identities searches afresh
 * and leaves the kept index alone.
 */
#include "device/BoundModulePorts.h"

#include "device/RenamedPorts.h"

BoundModulePorts::BoundModulePorts (MidiPortBackend& innerPorts, std::string portName, PortIdentity inputIdentity,
                                    PortIdentity outputIdentity)
    : inner (innerPorts), name (std::move (portName)), input (std::move (inputIdentity)), output (std::move (outputIdentity))
{
}

// With a known identity only the place counts and the name is ignored; otherwise the first port
// with the right name is taken. The size check keeps identities[i] in range, and in the name case
// the identities are not touched, so they may be empty.
int BoundModulePorts::indexOf (const std::vector<std::string>& names, const std::vector<PortIdentity>& identities,
                               const PortIdentity& own) const
{
    // Identities that do not line up with the names (the ports changed in
    // between) say nothing: the port is not picked this time.
    if (isKnown (own) && identities.size() != names.size())
        return -1;

    for (int i = 0; i < (int) names.size(); ++i)
        if (isKnown (own) ? isSamePlace (identities[(size_t) i], own) : names[(size_t) i] == name)
            return i;
    return -1;
}

std::vector<std::string> BoundModulePorts::getInputNames()
{
    const auto names = inner.getInputNames();
    // Kept for openInput. A port that is gone sets it to -1, so opening fails until a later
    // listing finds it again. Identities are only fetched when there is one to compare with.
    inputIndex = indexOf (names, isKnown (input) ? inner.getInputIdentities() : std::vector<PortIdentity>(), input);
    return inputIndex >= 0 ? std::vector<std::string> { name } : std::vector<std::string>();
}

std::vector<std::string> BoundModulePorts::getOutputNames()
{
    const auto names = inner.getOutputNames();
    outputIndex = indexOf (names, isKnown (output) ? inner.getOutputIdentities() : std::vector<PortIdentity>(), output);
    return outputIndex >= 0 ? std::vector<std::string> { name } : std::vector<std::string>();
}

std::vector<PortIdentity> BoundModulePorts::getInputIdentities()
{
    const auto identities = inner.getInputIdentities();
    const auto index = indexOf (inner.getInputNames(), identities, input);
    // A match by name does not prove that the identity list is as long as the names, hence the
    // second bound.
    return index >= 0 && index < (int) identities.size() ? std::vector<PortIdentity> { identities[(size_t) index] }
                                                         : std::vector<PortIdentity>();
}

std::vector<PortIdentity> BoundModulePorts::getOutputIdentities()
{
    const auto identities = inner.getOutputIdentities();
    const auto index = indexOf (inner.getOutputNames(), identities, output);
    return index >= 0 && index < (int) identities.size() ? std::vector<PortIdentity> { identities[(size_t) index] }
                                                         : std::vector<PortIdentity>();
}

std::unique_ptr<MidiInputPort> BoundModulePorts::openInput (int index, MidiPortListener& listener)
{
    // The outside sees at most one port, so 0 is the only index; the inner one comes from the last
    // listing.
    if (index != 0 || inputIndex < 0)
        return nullptr;

    // The lists may have changed since they were read: a port opened at
    // that place that says it sits elsewhere is another device's.
    auto port = openRenamedInput (inner, inputIndex, name, listener);
    // Refused only when both places are known and differ. Returning null also destroys the port
    // just opened.
    if (port != nullptr && isKnown (input) && isKnown (port->getIdentity()) && ! isSamePlace (port->getIdentity(), input))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> BoundModulePorts::openOutput (int index)
{
    if (index != 0 || outputIndex < 0)
        return nullptr;
    return openRenamedOutput (inner, outputIndex, name);
}
