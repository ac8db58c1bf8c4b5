#pragma once

#include "update/BuildCode.h"

#include <cstdint>
#include <optional>
#include <string>

class FileBytes;

/** Where the 4 KiB version block sits in a firmware image; a read-back of the
    module's block starts with it at offset 0. */
constexpr std::uint64_t imageVersionBlockOffset = 0x1F000;

/** The fields of a version block as found in a file.

    A field counts only when all its bytes lie inside the file: a block cut off
    before the end of its header digits has no sound info, and the sound ROM
    name ends where the file ends. Without sound info the sound page is 0 and
    the name empty; without the build-code signature the code is all zeros.
*/
struct VersionBlock
{
    bool hasSoundInfo = false;        // 0xA5 0x5A at +0xFC0
    int soundPage = 0;                // high * 128 + low, bytes at +0xFC2 (not masked)
    std::uint8_t headerDigit1 = 0;    // ASCII major digit at +0xFC4
    std::uint8_t headerDigit2 = 0;    // ASCII minor digit at +0xFC5
    std::string soundRomName;         // raw bytes from +0xFC6, up to a 0 byte or 32 bytes

    bool hasBuildCode = false;        // 0xAA 0x55 at +0xFEE
    BuildCodeBytes buildCode {};      // 8 bytes at +0xFE0
};

/** Reads the version block that starts at baseOffset of the file.
    Returns nothing when the path is empty or the file cannot be opened. */
std::optional<VersionBlock> readVersionBlock (const std::string& utf8Path, std::uint64_t baseOffset);

/** The same, from a file already open. */
VersionBlock readVersionBlock (FileBytes& file, std::uint64_t baseOffset);

/** Raw bytes as UTF-8 text, one character per byte (bytes above 0x7F as Latin-1). */
std::string bytesAsText (const std::string& bytes);

/** " V%d.%d " with d1 - '0' and d2 - '0'. */
std::string headerVersionText (std::uint8_t d1, std::uint8_t d2);

/** ((d1 - '0') * 256 + (d2 - '0')) modulo 65536. */
std::uint16_t headerVersionValue (std::uint8_t d1, std::uint8_t d2);

/** "V%d.%d" with the two sound data version bytes as numbers. */
std::string soundVersionText (std::uint8_t major, std::uint8_t minor);

/** The same for a sound data version kept as one value, major in its high byte: "V2.1" for 0x0201. */
std::string soundVersionText (std::uint16_t version);

/** "20" followed by characters 2 to 7 of a build code, as UTF-8. */
std::string buildCodeDisplayText (const BuildCodeBytes& code);

/** True when a sound ROM name contains "Vexar 65". */
bool isVexar65SoundRom (const std::string& name);

/** The module's sound ROM line: the label text, and the pack name to store
    (none when the stored name must stay as it was). */
struct ModuleSoundRomLine
{
    std::string label;
    std::optional<std::string> packName;
};

/** "Current Sound ROM: ..." for a sound ROM name and header digit d1.
    For the "Vexar 65" ROMs the pack follows d1 ('1', '2', '3'); note that
    '2' reads "Soul-n-Funk Vexar" here, without "Pack". Another d1 gives an
    empty label and keeps the pack name. */
ModuleSoundRomLine moduleSoundRomLine (const std::string& name, std::uint8_t d1);

/** "Update Sound ROM: ..." for a sound ROM name and header digit d1, or none
    when the label must keep its text (a "Vexar 65" ROM with d1 other than
    '1', '2', '3'). Here '2' reads "Soul-n-Funk Vexar Pack". */
std::optional<std::string> fileSoundRomLine (const std::string& name, std::uint8_t d1);
