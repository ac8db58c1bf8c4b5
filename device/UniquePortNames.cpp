/*
 * Numbers repeated port names and opens ports by index under the names last listed. Each listing
 * of names stores its result, and the open calls take both their range check and the port's name
 * from it, so a listing must come before an open.
 */
#include "device/UniquePortNames.h"

#include "device/RenamedPorts.h"

#include <map>

std::vector<std::string> uniquePortNames (const std::vector<std::string>& names)
{
    std::map<std::string, int> seen;
    std::vector<std::string> result;
    result.reserve (names.size());

    for (const auto& name : names)
    {
        // Given A, B, A, the counts are 1, 1, 2 and the result is A, B, A #2.
        const auto count = ++seen[name];
        result.push_back (count == 1 ? name : name + " #" + std::to_string (count));
    }

    return result;
}

namespace
{
bool isListed (int index, const std::vector<std::string>& names)
{
    return index >= 0 && index < (int) names.size();
}
} // namespace

UniquePortNames::UniquePortNames (MidiPortBackend& innerPorts) : inner (innerPorts)
{
}

std::vector<std::string> UniquePortNames::getInputNames()
{
    return inputs = uniquePortNames (inner.getInputNames());
}

std::vector<std::string> UniquePortNames::getOutputNames()
{
    return outputs = uniquePortNames (inner.getOutputNames());
}

std::vector<PortIdentity> UniquePortNames::getInputIdentities()
{
    return inner.getInputIdentities();
}

std::vector<PortIdentity> UniquePortNames::getOutputIdentities()
{
    return inner.getOutputIdentities();
}

std::unique_ptr<MidiInputPort> UniquePortNames::openInput (int index, MidiPortListener& listener)
{
    // Before the first listing inputs is empty, so every index is refused.
    if (! isListed (index, inputs))
        return nullptr;

    return openRenamedInput (inner, index, inputs[(size_t) index], listener);
}

std::unique_ptr<MidiOutputPort> UniquePortNames::openOutput (int index)
{
    if (! isListed (index, outputs))
        return nullptr;

    return openRenamedOutput (inner, index, outputs[(size_t) index]);
}
