#pragma once

#include <string>

/** Where a sound card's USB device is plugged in, as sysfs tells. */
struct UsbPlace
{
    std::string path;     // the USB device's name in sysfs, bus then ports: "1-1.3"; empty when not on USB
    std::string serial;   // its serial number; empty when it has none, or none that reads
};

/** Follows <sysRoot>/class/sound/card<card>/device to the card's device and
    climbs, within sysRoot, to the USB device that holds it (the interface
    "1-1.3:1.0" lies below the device "1-1.3"), then reads that device's
    serial file. A card not on USB, a missing link or a root that does not
    exist give nothing. A serial file that is longer than a USB serial can be,
    or holds anything but printable ASCII, gives no serial: a cut or mangled
    number would name another module. Linux keeps sysfs at "/sys"; a test
    passes a small tree of its own.
*/
UsbPlace readUsbPlace (const std::string& sysRoot, int card);
