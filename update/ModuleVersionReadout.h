#pragma once

#include <cstdint>
#include <string>

/** The version lines about the module and the values read back from it.

    Label texts are UTF-8; moduleBuildCode holds the 8 raw bytes of the code.
    The update session keeps one of these and copies the texts into its lines
    after each call.
*/
struct ModuleVersionState
{
    std::string devFirmwareLabel, devFirmwareValueLabel;
    std::string devSoundVersionLabel, devSoundVersionValueLabel;
    std::string devSoundRomLabel, devSoundRomValueLabel;

    // File-side sound lines: the firmware readout only clears them.
    std::string fileSoundVersionLabel, fileSoundVersionValueLabel;
    std::string fileSoundRomLabel, fileSoundRomValueLabel;

    std::string moduleBuildCode;
    std::string moduleSoundHeaderVersion;   // e.g. " V2.1 "
    std::uint16_t moduleHeaderVersion = 0;
    std::string moduleSoundPackName;
    int soundPage = 0;                      // 0 until a sound-info block has been seen
    std::uint16_t moduleSoundDataVersion = 0;
};

/** Parses the read-back of the module's 4 KiB version block (block at offset 0).

    Nothing changes when the path is empty or the file is missing or cannot be
    opened. Without the build-code signature the firmware line and the device
    sound lines are emptied and moduleBuildCode is kept; without the sound-info
    signature soundPage and the sound header, version and pack name are kept.
*/
void readModuleFirmwareVersion (ModuleVersionState& state, const std::string& versionTempPath);

/** Parses the read-back of the last 4 KiB of the module's sound page.

    Skipped while soundPage is 0, when the path is empty or the file is missing,
    and when the file is too short to hold the version bytes at 0xFFE and 0xFFF.
*/
void readModuleSoundVersion (ModuleVersionState& state, const std::string& versionTempVoicePath);
