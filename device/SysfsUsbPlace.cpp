#include "device/SysfsUsbPlace.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace
{
/** A USB string descriptor holds at most 126 UTF-16 units; in ASCII that many bytes. */
constexpr std::size_t maxSerialLength = 126;
/** Hubs chain at most seven deep: "1-1.2.3.4.5.6.7" and more leave room to spare. */
constexpr std::size_t maxUsbNameLength = 40;
/** Levels climbed from the card's device towards the root, at most. */
constexpr int maxLevels = 32;

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

/** "<bus>-<port>" or "<bus>-<port>.<port>...": a USB device. Its interfaces
    ("1-1.3:1.0") and the root hubs ("usb1") are not. */
bool isUsbDeviceName (const std::string& name)
{
    if (name.empty() || name.size() > maxUsbNameLength)
        return false;

    std::size_t i = 0;
    const auto digits = [&name, &i]
    {
        const auto first = i;
        while (i < name.size() && isDigit (name[i]))
            ++i;
        return i > first;
    };

    if (! digits() || i >= name.size() || name[i++] != '-' || ! digits())
        return false;

    while (i < name.size())
        if (name[i++] != '.' || ! digits())
            return false;

    return true;
}

/** A sysfs attribute's text without its line end; nothing when it is not a
    regular file, cannot be read, or holds more than limit bytes. */
std::optional<std::string> readAttribute (const fs::path& path, std::size_t limit)
{
    std::error_code error;
    if (! fs::is_regular_file (path, error))
        return std::nullopt;

    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;

    std::string text (limit + 2, '\0');   // room for the line end, and one byte more to tell overlong
    in.read (text.data(), (std::streamsize) text.size());
    text.resize ((std::size_t) in.gcount());

    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();

    if (text.size() > limit)
        return std::nullopt;
    return text;
}

bool isPrintableAscii (const std::string& text)
{
    for (const auto c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return ! text.empty();
}
} // namespace

UsbPlace readUsbPlace (const std::string& sysRoot, int card)
{
    if (card < 0)
        return {};

    std::error_code error;
    const auto root = fs::canonical (fs::path (sysRoot), error);
    if (error)
        return {};

    auto place = fs::canonical (root / "class" / "sound" / ("card" + std::to_string (card)) / "device", error);
    if (error)
        return {};

    // Only what lies within the root counts: a link out of it leads nowhere of ours.
    const auto relative = place.lexically_relative (root);
    if (relative.empty() || *relative.begin() == "..")
        return {};

    for (int level = 0; level < maxLevels && place != root && place.has_relative_path(); ++level)
    {
        const auto name = place.filename().string();
        if (isUsbDeviceName (name))
        {
            UsbPlace found;
            found.path = name;
            const auto serial = readAttribute (place / "serial", maxSerialLength);
            if (serial.has_value() && isPrintableAscii (*serial))
                found.serial = *serial;
            return found;
        }
        place = place.parent_path();
    }

    return {};
}
