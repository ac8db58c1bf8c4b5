/*
 * Narrows another backend's port lists to the ports a text picks, and translates positions in the
 * narrowed lists back to that backend's own. Listing names makes the selection and stores the
 * picked inner indices; opening a port looks its index up there. So names must be listed before a
 * port is opened, and again once the ports have changed. Listing identities makes the same
 * selection afresh but leaves the stored indices alone.
 */
#include "device/PortNameFilter.h"

namespace
{
std::string lowerCase (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str()).toLowerCase().toStdString();
}

template <typename Item>
std::vector<Item> picked (const std::vector<Item>& items, const std::vector<int>& indices)
{
    std::vector<Item> result;
    // The indices come from a name list, which can be longer than the identity list picked from if
    // a port arrived in between; those past the end are skipped.
    for (const auto i : indices)
        if (juce::isPositiveAndBelow (i, (int) items.size()))
            result.push_back (items[(size_t) i]);
    return result;
}
} // namespace

PortNameFilter::PortNameFilter (MidiPortBackend& innerPorts, std::string portText)
    : inner (innerPorts), text (std::move (portText)), lowerText (lowerCase (text))
{
}

std::vector<int> PortNameFilter::passing (const std::vector<std::string>& names,
                                          const std::function<std::vector<PortIdentity>()>& identitiesOf) const
{
    std::vector<int> whole, containing;
    for (int i = 0; i < (int) names.size(); ++i)
    {
        const auto name = lowerCase (names[(size_t) i]);
        if (name == lowerText)
            whole.push_back (i);
        else if (name.find (lowerText) != std::string::npos)
            containing.push_back (i);
    }

    // A port named exactly so is the one meant, though "<name> #2" holds its name too.
    if (! whole.empty())
        return whole;

    // Identities that do not line up with the names (the ports changed in between) say nothing.
    const auto identities = identitiesOf();
    std::vector<int> placed;
    if (identities.size() == names.size())
        for (int i = 0; i < (int) identities.size(); ++i)
        {
            if (picksPlace (identities[(size_t) i], text))
                placed.push_back (i);
        }

    // A place beats a partial name: with the text "1-1.3", a port on that USB path is picked over
    // one whose name merely contains "1-1.3".
    return ! placed.empty() ? placed : containing;
}

bool PortNameFilter::picksPlace (const PortIdentity& identity, const std::string& text)
{
    // An empty part means not known; without this check an empty text would match each port with a
    // gap in its identity.
    const auto is = [&text] (const std::string& part) { return ! part.empty() && part == text; };
    return is (identity.card) || is (identity.device) || is (identity.usbPath)
        || (! identity.serial.empty() && lowerCase (identity.serial) == lowerCase (text));
}

std::vector<std::string> PortNameFilter::getInputNames()
{
    const auto names = inner.getInputNames();
    inputs = passing (names, [this] { return inner.getInputIdentities(); });
    return picked (names, inputs);
}

std::vector<std::string> PortNameFilter::getOutputNames()
{
    const auto names = inner.getOutputNames();
    outputs = passing (names, [this] { return inner.getOutputIdentities(); });
    return picked (names, outputs);
}

std::vector<PortIdentity> PortNameFilter::getInputIdentities()
{
    const auto identities = inner.getInputIdentities();
    // One fetched list serves both to select and to pick from, so the inner backend is not asked
    // for identities twice.
    return picked (identities, passing (inner.getInputNames(), [&identities] { return identities; }));
}

std::vector<PortIdentity> PortNameFilter::getOutputIdentities()
{
    const auto identities = inner.getOutputIdentities();
    return picked (identities, passing (inner.getOutputNames(), [&identities] { return identities; }));
}

std::unique_ptr<MidiInputPort> PortNameFilter::openInput (int index, MidiPortListener& listener)
{
    // Before the first listing the stored list is empty, so every index is refused with null.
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
