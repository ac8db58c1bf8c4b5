#pragma once

#include <cstdint>
#include <string>

/** The values read back from the module, and which of them the last
    readout found. The faces word them; moduleBuildCode holds the 8 raw bytes
    of the code. The update session keeps one of these.
*/
struct ModuleVersionState
{
    bool buildCodeRead = false;        // moduleBuildCode was read from the module now found
    bool soundRomRead = false;         // soundRomName and soundRomDigit were read
    bool soundVersionRead = false;     // moduleSoundDataVersion was read
    std::string soundRomName;          // the ROM name the version block holds
    std::uint8_t soundRomDigit = 0;    // its header's first digit, which picks a pack

    std::string moduleBuildCode;
    std::string moduleSoundHeaderVersion;   // e.g. " V2.1 "
    std::uint16_t moduleHeaderVersion = 0;
    std::string moduleSoundPackName;
    int soundPage = 0;                      // 0 until a sound-info block has been seen
    std::uint16_t moduleSoundDataVersion = 0;
};

/** Parses the read-back of the module's 4 KiB version block (block at offset 0).

    Nothing changes when the path is empty or the file is missing or cannot be
    opened. Without the build-code signature no build code counts as read
    (moduleBuildCode is kept); the sound values count as unread in any case,
    and as read again from a sound-info signature; without it soundPage and
    the sound header, version and pack name are kept.
*/
void readModuleFirmwareVersion (ModuleVersionState& state, const std::string& versionTempPath);

/** Parses the read-back of the last 4 KiB of the module's sound page.

    Skipped while soundPage is 0, when the path is empty or the file is missing,
    and when the file is too short to hold the version bytes at 0xFFE and 0xFFF.
*/
void readModuleSoundVersion (ModuleVersionState& state, const std::string& versionTempVoicePath);
