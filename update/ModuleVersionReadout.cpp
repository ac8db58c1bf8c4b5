#include "update/ModuleVersionReadout.h"

#include "update/FileBytes.h"
#include "update/VersionBlock.h"

namespace
{
    constexpr std::uint64_t soundDataVersionAt = 0xFFE;

    void clearSoundLines (ModuleVersionState& state)
    {
        state.soundVersionShown = false;
        state.soundRomShown = false;
    }

    void clearDeviceLines (ModuleVersionState& state)
    {
        state.firmwareShown = false;
        clearSoundLines (state);
    }

    void takeSoundInfo (ModuleVersionState& state, const VersionBlock& block)
    {
        state.soundPage = block.soundPage;
        const auto headerText = headerVersionText (block.headerDigit1, block.headerDigit2);
        state.moduleHeaderVersion = headerVersionValue (block.headerDigit1, block.headerDigit2);

        const auto line = moduleSoundRomLine (block.soundRomName, block.headerDigit1);
        state.soundRomShown = true;
        state.soundRomName = block.soundRomName;
        state.soundRomDigit = block.headerDigit1;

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
        state.firmwareShown = true;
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

    state.soundVersionShown = true;
    state.moduleSoundDataVersion = static_cast<std::uint16_t> (version[0] * 256 + version[1]);
}
