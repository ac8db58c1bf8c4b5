#pragma once

#include <cstddef>
#include <string>
#include <vector>

/** What tells a port apart from another of the same name: where its device
    sits on this computer. Modules of one model all show the same port name;
    their sound card and USB socket differ. Empty texts are not known.

    Taken when the port is listed; it says where the device was then, not who
    it is: a module moved to another socket has another USB path.
*/
struct PortIdentity
{
    std::string device;     // how the system opens the port: "hw:1,0,0" (ALSA), JUCE's identifier elsewhere
    std::string card;       // its sound card, "hw:1" (ALSA)
    std::string usbPath;    // its USB device's place, bus then ports: "1-1.3" (ALSA, from sysfs)
    std::string serial;     // its USB device's serial number, when it has one
    std::string cardName;   // the card's long name, which says where a card that is not on USB sits

    bool operator== (const PortIdentity& o) const
    {
        return device == o.device && card == o.card && usbPath == o.usbPath && serial == o.serial && cardName == o.cardName;
    }
    bool operator!= (const PortIdentity& o) const { return ! operator== (o); }
};

/** Something of where the port sits is known. */
inline bool isKnown (const PortIdentity& p)
{
    return ! (p.device.empty() && p.card.empty() && p.usbPath.empty() && p.serial.empty());
}

/** The same port of the same device, by what the system says of where it sits
    (the card's long name aside, which only describes it); never true of ports
    nothing is known of. */
inline bool isSamePlace (const PortIdentity& a, const PortIdentity& b)
{
    return isKnown (a) && a.device == b.device && a.card == b.card && a.usbPath == b.usbPath && a.serial == b.serial;
}

/** Where the port of that name sits, from a name list and an identity list
    taken together; not known when the lists do not line up (a port came or
    went between them) or the name is not on them. */
inline PortIdentity placeOfPort (const std::vector<std::string>& names, const std::vector<PortIdentity>& identities,
                                 const std::string& name)
{
    if (identities.size() == names.size())
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return identities[i];
    return {};
}
