/*
 * Fills a ModuleVersionState from two read-back files. readModuleFirmwareVersion() has to come
 * first, since it sets the soundPage without which readModuleSoundVersion() returns at once. The
 * flags say what is current: they are cleared while older values stay, so a caller has to look at
 * the flag before the value.
 */
#include "update/ModuleVersionReadout.h"

#include "update/FileBytes.h"
#include "update/VersionBlock.h"

namespace
{
    constexpr std::uint64_t soundDataVersionAt = 0xFFE;

    // Clears flags only; soundPage stays, so readModuleSoundVersion() can still run after a block
    // without sound info.
    void forgetSoundValues (ModuleVersionState& state)
    {
        state.soundVersionRead = false;
        state.soundRomRead = false;
    }

    void forgetReadValues (ModuleVersionState& state)
    {
        state.buildCodeRead = false;
        forgetSoundValues (state);
    }

    void takeSoundInfo (ModuleVersionState& state, const VersionBlock& block)
    {
        state.soundPage = block.soundPage;
        const auto headerText = headerVersionText (block.headerDigit1, block.headerDigit2);
        state.moduleHeaderVersion = headerVersionValue (block.headerDigit1, block.headerDigit2);

        const auto line = moduleSoundRomLine (block.soundRomName, block.headerDigit1);
        state.soundRomRead = true;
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

    // A block that cannot be read leaves even the flags as they were.
    if (! block)
        return;

    if (block->hasBuildCode)
    {
        state.moduleBuildCode.assign (block->buildCode.begin(), block->buildCode.end());
        state.buildCodeRead = true;
    }
    else
    {
        forgetReadValues (state);
    }

    // Cleared before the sound info is looked at, as a block with a build code may hold none.
    forgetSoundValues (state);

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

    state.soundVersionRead = true;
    // High byte first: bytes 1 and 2 give 258.
    state.moduleSoundDataVersion = static_cast<std::uint16_t> (version[0] * 256 + version[1]);
}
