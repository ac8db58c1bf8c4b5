#include "update/ModuleVersionReadout.h"

#include "update/FileBytes.h"
#include "update/VersionBlock.h"

namespace
{
    constexpr std::uint64_t soundDataVersionAt = 0xFFE;

    void clearDeviceLines (ModuleVersionState& state)
    {
        state.devFirmwareLabel.clear();
        state.devFirmwareValueLabel.clear();
        state.devSoundVersionLabel.clear();
        state.devSoundVersionValueLabel.clear();
        state.devSoundRomLabel.clear();
        state.devSoundRomValueLabel.clear();
    }

    void clearSoundLines (ModuleVersionState& state)
    {
        state.devSoundVersionLabel.clear();
        state.devSoundVersionValueLabel.clear();
        state.devSoundRomLabel.clear();
        state.devSoundRomValueLabel.clear();
        state.fileSoundRomValueLabel.clear();
        state.fileSoundVersionValueLabel.clear();
        state.fileSoundVersionLabel.clear();
        state.fileSoundRomLabel.clear();
    }

    void takeSoundInfo (ModuleVersionState& state, const VersionBlock& block)
    {
        state.soundPage = block.soundPage;
        const auto headerText = headerVersionText (block.headerDigit1, block.headerDigit2);
        state.moduleHeaderVersion = headerVersionValue (block.headerDigit1, block.headerDigit2);

        state.devSoundRomLabel.clear();
        state.devSoundRomValueLabel.clear();

        const auto line = moduleSoundRomLine (block.soundRomName, block.headerDigit1);
        state.devSoundRomLabel = line.label;

        if (line.packName)
            state.moduleSoundPackName = *line.packName;

        state.moduleSoundHeaderVersion = headerText;
    }
}

void readModuleFirmwareVersion (ModuleVersionState& state, const std::string& versionTempPath)
{
    if (! fileExists (versionTempPath))
        return;

    const auto block = readVersionBlock (versionTempPath, 0);

    if (! block)
        return;

    if (block->hasBuildCode)
    {
        state.moduleBuildCode.assign (block->buildCode.begin(), block->buildCode.end());
        state.devFirmwareLabel = "Current Version: " + buildCodeDisplayText (block->buildCode) + ".";
    }
    else
    {
        clearDeviceLines (state);
    }

    clearSoundLines (state);

    if (block->hasSoundInfo)
        takeSoundInfo (state, *block);
}

void readModuleSoundVersion (ModuleVersionState& state, const std::string& versionTempVoicePath)
{
    if (state.soundPage == 0 || ! fileExists (versionTempVoicePath))
        return;

    FileBytes file (versionTempVoicePath);
    std::uint8_t version[2];

    if (file.readAt (soundDataVersionAt, version, 2) != 2)
        return;

    state.devSoundVersionLabel = "Sound Dev Ver:";
    state.devSoundVersionValueLabel = soundVersionText (version[0], version[1]);
    state.moduleSoundDataVersion = static_cast<std::uint16_t> (version[0] * 256 + version[1]);
}
