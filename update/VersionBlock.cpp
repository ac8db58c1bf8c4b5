/*
 * Reads the version block of a firmware image or a module read-back, and turns its fields into the
 * texts and numbers to show or compare. The path overload opens the file and passes it to the
 * FileBytes overload, which fills one VersionBlock in two independent steps: sound info, then
 * build code. Each step checks its own two-byte signature first, so a block can have either part
 * without the other. The text functions keep no state and work on the raw bytes the block holds.
 */
#include "update/VersionBlock.h"

#include "update/FileBytes.h"

#include <cstdio>

namespace
{
    constexpr std::uint64_t soundInfoAt = 0xFC0;
    constexpr std::uint64_t soundPageAt = 0xFC2;
    constexpr std::uint64_t soundRomNameAt = 0xFC6;
    constexpr std::size_t soundRomNameMax = 32;
    constexpr std::uint64_t buildCodeAt = 0xFE0;
    constexpr std::uint64_t buildCodeSignatureAt = 0xFEE;

    void readSoundInfo (FileBytes& file, std::uint64_t base, VersionBlock& block)
    {
        std::uint8_t fields[4];

        // All four bytes must arrive before a field is set, so a file that ends inside them leaves
        // the block at its defaults.
        if (! file.hasPairAt (base + soundInfoAt, 0xA5, 0x5A)
            || file.readAt (base + soundPageAt, fields, 4) != 4)
            return;

        block.hasSoundInfo = true;
        // Low byte first, in steps of 128: bytes 0x05, 0x01 give 1 * 128 + 5 = 133.
        block.soundPage = fields[1] * 128 + fields[0];
        block.headerDigit1 = fields[2];
        block.headerDigit2 = fields[3];

        std::uint8_t name[soundRomNameMax];
        const auto got = file.readAt (base + soundRomNameAt, name, soundRomNameMax);

        // The stored name need not end in 0: the count read bounds the loop, at 32 or fewer when
        // the file ends early.
        for (std::size_t i = 0; i < got && name[i] != 0; ++i)
            block.soundRomName += static_cast<char> (name[i]);
    }

    void readBuildCode (FileBytes& file, std::uint64_t base, VersionBlock& block)
    {
        // The bytes are read straight into the block, so a short read could leave part of a code
        // there; the else branch clears it.
        if (file.hasPairAt (base + buildCodeSignatureAt, 0xAA, 0x55)
            && file.readAt (base + buildCodeAt, block.buildCode.data(), block.buildCode.size()) == block.buildCode.size())
            block.hasBuildCode = true;
        else
            block.buildCode = {};
    }

    std::string formatVersion (const char* format, int major, int minor)
    {
        char text[40];
        std::snprintf (text, sizeof (text), format, major, minor);
        return text;
    }
}

std::optional<VersionBlock> readVersionBlock (const std::string& utf8Path, std::uint64_t baseOffset)
{
    FileBytes file (utf8Path);

    if (! file.isOpen())
        return std::nullopt;

    return readVersionBlock (file, baseOffset);
}

VersionBlock readVersionBlock (FileBytes& file, std::uint64_t baseOffset)
{
    VersionBlock block;
    readSoundInfo (file, baseOffset, block);
    readBuildCode (file, baseOffset, block);
    return block;
}

std::string bytesAsText (const std::string& bytes)
{
    std::string text;

    for (const auto c : bytes)
    {
        // Plain char may be signed; without this cast a byte such as 0xE9 would be negative and
        // pass the test below as ASCII.
        const auto byte = static_cast<unsigned char> (c);

        if (byte < 0x80)
        {
            text += static_cast<char> (byte);
        }
        else
        {
            // Two-byte UTF-8, top two bits first: 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char> (0xC0 | (byte >> 6));
            text += static_cast<char> (0x80 | (byte & 0x3F));
        }
    }

    return text;
}

std::string headerVersionText (std::uint8_t d1, std::uint8_t d2)
{
    return formatVersion (" V%d.%d ", d1 - '0', d2 - '0');
}

std::uint16_t headerVersionValue (std::uint8_t d1, std::uint8_t d2)
{
    // Digits '2' and '1' give 2 * 256 + 1 = 0x0201, major in the high byte. Characters below '0'
    // go negative and wrap in the cast.
    return static_cast<std::uint16_t> ((d1 - '0') * 256 + (d2 - '0'));
}

std::string soundVersionText (std::uint8_t major, std::uint8_t minor)
{
    return formatVersion ("V%d.%d", major, minor);
}

std::string soundVersionText (std::uint16_t version)
{
    // Each byte prints as a decimal number, so 0x020A reads "V2.10".
    return soundVersionText ((std::uint8_t) (version >> 8), (std::uint8_t) (version & 0xff));
}

std::string buildCodeDisplayText (const BuildCodeBytes& code)
{
    return "20" + bytesAsText (std::string (code.begin() + 2, code.end()));
}

bool isVexar65SoundRom (const std::string& name)
{
    return name.find ("Vexar 65") != std::string::npos;
}

ModuleSoundRomLine moduleSoundRomLine (const std::string& name, std::uint8_t d1)
{
    if (! isVexar65SoundRom (name))
        return { "Current Sound ROM: " + bytesAsText (name) + ".", bytesAsText (name) };

    // d1 is compared as an ASCII character: the number 1 falls to the default, '1' does not.
    switch (d1)
    {
        case '1': return { "Current Sound ROM: Hit 40 Vexar Pack.", std::string ("Hit 40 Vexar Pack") };
        case '2': return { "Current Sound ROM: Soul-n-Funk Vexar.", std::string ("Soul-n-Funk Vexar") };
        case '3': return { "Current Sound ROM: Metal-Grind Vexar Pack.", std::string ("Metal-Grind Vexar Pack") };
        default:  return { "", std::nullopt };
    }
}

std::optional<std::string> fileSoundRomLine (const std::string& name, std::uint8_t d1)
{
    if (! isVexar65SoundRom (name))
        return "Update Sound ROM: " + bytesAsText (name) + ".";

    switch (d1)
    {
        case '1': return std::string ("Update Sound ROM: Hit 40 Vexar Pack.");
        case '2': return std::string ("Update Sound ROM: Soul-n-Funk Vexar Pack.");
        case '3': return std::string ("Update Sound ROM: Metal-Grind Vexar Pack.");
        default:  return std::nullopt;
    }
}
