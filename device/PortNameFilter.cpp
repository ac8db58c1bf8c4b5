#include "device/PortNameFilter.h"

PortNameFilter::PortNameFilter (MidiPortBackend& innerPorts, std::string name, Match howToMatch)
    : inner (innerPorts),
      fragment (howToMatch == Match::wholeName ? name : juce::String (name).toLowerCase().toStdString()),
      match (howToMatch)
{
}

std::vector<int> PortNameFilter::passing (const std::vector<std::string>& names) const
{
    std::vector<int> whole, containing;
    for (int i = 0; i < (int) names.size(); ++i)
    {
        if (match == Match::wholeName)
        {
            if (names[(size_t) i] == fragment)
                whole.push_back (i);
            continue;
        }

        const auto name = juce::String (names[(size_t) i]).toLowerCase().toStdString();
        if (name == fragment)
            whole.push_back (i);
        else if (name.find (fragment) != std::string::npos)
            containing.push_back (i);
    }

    // A port named exactly so is the one meant, though "<name> #2" holds its name too.
    if (! whole.empty() || match == Match::wholeName)
        return whole;
    return containing;
}

std::vector<std::string> PortNameFilter::keepPassing (const std::vector<std::string>& names, std::vector<int>& indices) const
{
    indices = passing (names);
    std::vector<std::string> result;
    for (const auto i : indices)
        result.push_back (names[(size_t) i]);
    return result;
}

std::vector<std::string> PortNameFilter::getInputNames()
{
    return keepPassing (inner.getInputNames(), inputs);
}

std::vector<std::string> PortNameFilter::getOutputNames()
{
    return keepPassing (inner.getOutputNames(), outputs);
}

std::unique_ptr<MidiInputPort> PortNameFilter::openInput (int index, MidiPortListener& listener)
{
    if (index < 0 || index >= (int) inputs.size())
        return nullptr;
    return inner.openInput (inputs[(size_t) index], listener);
}

std::unique_ptr<MidiOutputPort> PortNameFilter::openOutput (int index)
{
    if (index < 0 || index >= (int) outputs.size())
        return nullptr;
    return inner.openOutput (outputs[(size_t) index]);
}
