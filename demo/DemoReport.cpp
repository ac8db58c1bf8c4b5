/*
 * Puts the state of a simulated module into words: whether its flash holds an image, its traffic
 * totals and its latest messages. The functions take the module as const and keep nothing between
 * calls. The flash check compares the whole image first and goes block by block only after a
 * mismatch, to name the places.
 */
#include "demo/DemoReport.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace
{
    // 0x20000 is 131072 bytes, the 128 KiB that the mismatch report states in words; the two must
    // agree.
    constexpr std::size_t blockBytes = 0x20000;

    const char* kindName (SimMessageKind kind)
    {
        // Without a default label a compiler can warn when a new kind has no name here; the "?"
        // below serves a value that matches no case.
        switch (kind)
        {
            case SimMessageKind::identify:      return "Identify";
            case SimMessageKind::bootQuery:     return "Boot query";
            case SimMessageKind::bootHandOver:  return "Boot hand-over";
            case SimMessageKind::uploadStart:   return "Upload start";
            case SimMessageKind::uploadBlock:   return "Upload block";
            case SimMessageKind::writeAddress:  return "Write address";
            case SimMessageKind::writeBlock:    return "Write block";
            case SimMessageKind::strayBlock:    return "Stray block";
            case SimMessageKind::eraseSector:   return "Erase sector";
            case SimMessageKind::start:         return "Start";
            case SimMessageKind::readRequest:   return "Read request";
            case SimMessageKind::continueRead:  return "Continue";
            case SimMessageKind::unknown:       return "unknown";
            case SimMessageKind::identifyReply: return "Identify reply";
            case SimMessageKind::bootReply:     return "Boot reply";
            case SimMessageKind::status:        return "Status";
            case SimMessageKind::readData:      return "Read data";
            case SimMessageKind::injected:      return "injected";
        }
        return "?";
    }

    std::vector<std::uint8_t> readWholeFile (const std::string& path)
    {
        // Binary mode keeps Windows from translating line ends. A file that cannot be opened gives
        // an empty vector, just as an empty file does, and the caller reports both as unreadable.
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    std::string hex (std::uint64_t value)
    {
        std::ostringstream out;
        out << "0x" << std::uppercase << std::hex << value;
        return out.str();
    }
}

FlashCheck checkFlashHoldsImage (const SimulatedModule& module, const std::string& imagePath)
{
    const auto image = readWholeFile (imagePath);
    if (image.empty())
        return { false, "cannot read the image " + imagePath };

    // Only as many bytes as the image has are read, so whatever the flash holds beyond them does
    // not matter.
    const auto flash = module.readFlash (0, image.size());
    if (flash == image)
        return { true, "the module's flash holds the image (" + std::to_string (image.size()) + " bytes from 0x0)" };

    std::string differing;
    for (std::size_t block = 0; block < image.size(); block += blockBytes)
    {
        // The last block may be short: an image of 0x30000 bytes is compared from 0x0 to 0x20000
        // and from 0x20000 to 0x30000. The comparison relies on flash being as long as the image.
        const auto end = std::min (image.size(), block + blockBytes);
        if (! std::equal (image.begin() + (std::ptrdiff_t) block, image.begin() + (std::ptrdiff_t) end,
                          flash.begin() + (std::ptrdiff_t) block))
            differing += (differing.empty() ? "" : ", ") + hex (block);
    }

    return { false, "the module's flash differs from the image in the 128 KiB blocks at " + differing };
}

std::string describeModuleTraffic (const SimulatedModule& module)
{
    std::ostringstream out;
    out << module.getTranscript().size() << " messages, " << module.getBytesIn() << " bytes in, "
        << module.getBytesOut() << " bytes out, " << module.getUploads().size() << " uploads, Start values:";

    for (const auto value : module.getStartValues())
        out << ' ' << value;

    return out.str();
}

std::string describeTranscriptTail (const SimulatedModule& module, std::size_t count)
{
    const auto transcript = module.getTranscript();
    // The test keeps the unsigned subtraction from wrapping: 30 entries and a count of 10 start at
    // index 20, while 5 entries start at 0.
    const auto first = transcript.size() > count ? transcript.size() - count : 0;
    std::ostringstream out;

    for (auto i = first; i < transcript.size(); ++i)
    {
        const auto& entry = transcript[i];
        out << "  #" << entry.sequence << (entry.direction == SimDirection::in ? " host->module " : " module->host ")
            << kindName (entry.kind) << ", " << entry.size << " bytes:" << std::hex << std::setfill ('0');

        // The width holds for one output only and is set for each byte; the cast prints a number
        // instead of a character.
        for (const auto b : entry.bytes)
            out << ' ' << std::setw (2) << static_cast<int> (b);

        // Back to decimal, or the next entry's sequence and size would come out in hex. The dots
        // mark a message of which fewer bytes were kept than it had.
        out << std::dec << (entry.bytes.size() < entry.size ? " ..." : "") << '\n';
    }

    return out.str();
}
