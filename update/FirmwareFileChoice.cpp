/*
 * Decides whether a chosen firmware file may be written for a model, and records in
 * FirmwareChoiceState what the file holds and which hint to show. checkFirmwareFile first judges
 * the name, then hands the file to checkContent, which checks size and boot marker, takes a
 * private copy when a snapshotter is given, and reads the version block. The helpers compare that
 * block with the module's versions, so takeModuleVersions has to fill those in beforehand. Once
 * the name has passed, later steps can only withdraw mayWrite, not grant it again.
 */
#include "update/FirmwareFileChoice.h"

#include "update/BuildCode.h"
#include "update/FileBytes.h"
#include "update/FirmwareNameRule.h"
#include "update/SectorTable.h"
#include "update/VersionBlock.h"

namespace
{
    constexpr std::uint64_t fullImageSize = 0xC000000;
    constexpr std::uint64_t pageBytes = 0x20000;
    constexpr std::uint64_t soundDataVersionInPage = 0x1FFFE;

    // The threshold itself counts as long: with 0x800000, a size of 0x7FFFFF gives none and
    // 0x800000 gives longHint.
    Hint hintBelow (std::uint32_t size, std::uint32_t threshold, Hint longHint)
    {
        return size < threshold ? Hint::none : longHint;
    }

    /** The duration hint of a name accepted for its model (QM4200 included). */
    void applyModelHint (FirmwareChoiceState& state, int modelIndex, std::uint32_t size)
    {
        if (modelIndex < 0 || modelIndex >= static_cast<int> (modelTable.size()))
            return;

        switch (modelTable[static_cast<std::size_t> (modelIndex)].hint)
        {
            case ModelHint::over5MinutesFrom8MiB:
                state.hint = hintBelow (size, 0x800000, Hint::over5Minutes);
                break;

            case ModelHint::over2HoursFrom64MiB:
                if (size < 0x4000000)
                {
                    // The name was accepted, but an image under 64 MiB is too small for this
                    // model, so the permission just given is taken back.
                    state.hint = Hint::romError;
                    state.mayWrite = false;
                }
                else
                {
                    state.hint = Hint::over2Hours;
                }
                break;

            case ModelHint::over20MinutesFrom8MiB:
                state.hint = hintBelow (size, 0x800000, Hint::over20Minutes);
                break;

            case ModelHint::over30MinutesFrom8MiB:
                state.hint = hintBelow (size, 0x800000, Hint::over30Minutes);
                break;

            case ModelHint::byHardwareClass:
                // No hint yet: it depends on the hardware class, which is worked out after
                // checkContent has read the build code.
                state.qm2350Selected = true;
                break;

            case ModelHint::none:
                break;
        }
    }

    void takeBuildCode (FirmwareChoiceState& state, const VersionBlock& block)
    {
        if (block.hasBuildCode)
        {
            state.fileBuildCode.assign (block.buildCode.begin(), block.buildCode.end());
            state.buildCodeRead = true;
        }
        else
        {
            state.buildCodeRead = false;
        }
    }

    /** QM2350: false when the file is for other hardware than the module's. */
    bool checkHardwareClass (FirmwareChoiceState& state, std::uint32_t size)
    {
        // A module code of "20220818" is class 1 and a file code of "20220817" class 2: they
        // differ, so the file is refused. The hint follows the module's class because it tells
        // which file to look for.
        const auto moduleClass = classifyBuildCode (buildCodeBytes (state.moduleBuildCode).data());

        if (classifyBuildCode (buildCodeBytes (state.fileBuildCode).data()) == moduleClass)
        {
            state.hint = hintBelow (size, 0x800000, Hint::over30Minutes);
            return true;
        }

        state.mayWrite = false;
        state.hint = moduleClass == 1 ? Hint::wrongHardwareVi8871r : Hint::wrongHardwareOther;
        return false;
    }

    // The header version is stored even when the ROM has no line, since takeSoundDataVersion and
    // applyNotNewerRule compare against it.
    void takeSoundInfo (FirmwareChoiceState& state, const VersionBlock& block, std::uint32_t size)
    {
        const auto headerText = headerVersionText (block.headerDigit1, block.headerDigit2);
        state.fileHeaderVersion = headerVersionValue (block.headerDigit1, block.headerDigit2);

        // A Vexar 65 ROM of a pack the line cannot name leaves the line as it was.
        if (fileSoundRomLine (block.soundRomName, block.headerDigit1).has_value())
            state.soundRom = { FileSoundRom::Kind::rom, block.soundRomName, block.headerDigit1 };

        // Comes last so that a mismatch replaces the ROM line set above. Files of 4 MiB or more
        // are exempt.
        if (headerText != state.moduleSoundHeaderVersion && size < 0x400000)
            state.soundRom = { FileSoundRom::Kind::notCompatible, state.moduleSoundPackName, 0 };
    }

    bool namesKitSound (const std::string& soundRomName)
    {
        return isVexar65SoundRom (soundRomName) || soundRomName.find ("Vexar 2350") != std::string::npos;
    }

    void takeSoundDataVersion (FirmwareChoiceState& state, FileBytes& file, const VersionBlock& block, std::uint32_t size)
    {
        const auto& name = block.soundRomName;
        // Up to 256 KiB no sound data version is read from the file; its header version is held
        // against the module's sound data instead.
        if (size <= 0x40000)
        {
            state.soundVersionRead = false;

            if (namesKitSound (name) && state.fileHeaderVersion != state.moduleSoundDataVersion)
                state.hint = Hint::differentSound;

            return;
        }

        if (block.soundPage == 0)
            return;

        std::uint8_t version[2];

        // The version is the last two bytes of the page: for page 3 this reads at 0x60000 +
        // 0x1FFFE = 0x7FFFE.
        if (file.readAt (static_cast<std::uint64_t> (block.soundPage) * pageBytes + soundDataVersionInPage, version, 2) != 2)
        {
            state.soundVersionRead = false;
            return;
        }

        state.soundVersionRead = true;
        // High byte first: 0x01 0x23 becomes 1 * 256 + 35 = 291.
        state.fileSoundDataVersion = static_cast<std::uint16_t> (version[0] * 256 + version[1]);

        if (namesKitSound (name) && state.fileSoundDataVersion != state.fileHeaderVersion)
            state.hint = Hint::differentSound;
    }

    /** QM2350: refuses a file that is not newer than what the module runs. */
    void applyNotNewerRule (FirmwareChoiceState& state, std::uint32_t size)
    {
        if (! state.qm2350Selected || state.fileHeaderVersion != state.moduleSoundDataVersion)
            return;

        // All three must hold: the code is not newer, the header versions agree, and the sound
        // data agrees. Below 512 KiB the sound data is left out of the comparison. A build code
        // that cannot be read counts as not newer here.
        const bool notNewer = ! isBuildCodeNewer (buildCodeBytes (state.fileBuildCode), buildCodeBytes (state.moduleBuildCode))
                           && state.moduleHeaderVersion == state.fileHeaderVersion
                           && (size < 0x80000 || state.moduleSoundDataVersion == state.fileSoundDataVersion);

        if (notNewer)
        {
            state.hint = Hint::notNewer;
            state.mayWrite = false;
        }
    }

    bool hasBootMarker (FileBytes& file)
    {
        return file.hasPairAt (0xFFF8, 'B', 'D') || file.hasPairAt (0x3FFF8, 'B', 'D');
    }

    FirmwareChoiceOutcome checkContent (FirmwareChoiceState& state, const std::string& path,
                                        const FirmwareSnapshotter& takeSnapshot)
    {
        const auto fullSize = fileSizeOf (path);
        const auto size = static_cast<std::uint32_t> (fullSize);
        state.fileSize = state.referenceFileSize = static_cast<int> (size);
        // Compared in 64 bits, because size has lost the upper half.
        state.fullImageSelected = fullSize == fullImageSize;

        // No flash holds more than its addresses reach: such a file could
        // never be written whole, and is refused before it is read. (Taken by
        // the low 32 bits of its size, a file of 4 GiB or more would also be
        // planned, written and compared as a different, smaller one.)
        if (fullSize > static_cast<std::uint64_t> (maxFlashBytes))
        {
            state.mayWrite = false;
            return FirmwareChoiceOutcome::tooLarge;
        }

        // Everything from here on reads the private copy when there is one:
        // what is checked is what an update may write. A file without the
        // markers is refused before it is copied, as cheaply as before.
        auto contentPath = path;
        if (takeSnapshot)
        {
            // The reader lives only inside this if, so the file is closed before the copy is made.
            if (FileBytes source (path); ! hasBootMarker (source))
            {
                state.mayWrite = false;
                return FirmwareChoiceOutcome::noBootMarker;
            }

            switch (takeSnapshot (path, state.snapshot))
            {
                case SnapshotResult::taken:
                    contentPath = state.snapshot.path;
                    break;
                case SnapshotResult::tooLarge:
                    state.mayWrite = false;
                    return FirmwareChoiceOutcome::tooLarge;
                case SnapshotResult::stopped:
                    state.mayWrite = false;
                    return FirmwareChoiceOutcome::stopped;
                // Reported like a missing marker; the outcome alone does not tell the two apart.
                case SnapshotResult::unreadable:
                    state.mayWrite = false;
                    return FirmwareChoiceOutcome::noBootMarker;
                case SnapshotResult::noRoom:
                    state.mayWrite = false;
                    return FirmwareChoiceOutcome::noRoomForCopy;
            }
        }

        FileBytes file (contentPath);

        // Without a snapshotter this is the first marker test; with one it tests the copy, whose
        // bytes may differ from the source read earlier.
        if (! hasBootMarker (file))
        {
            state.mayWrite = false;
            return FirmwareChoiceOutcome::noBootMarker;
        }

        state.fingerprint = takeSnapshot ? state.snapshot.fingerprint : fingerprintOf (path);

        const auto block = readVersionBlock (file, imageVersionBlockOffset);
        // Must run before the class check, which takes the build code from the state.
        takeBuildCode (state, block);

        // Here accepted does not mean writable: the refusal sits in mayWrite and hint, so callers
        // must look at those.
        if (state.qm2350Selected && ! checkHardwareClass (state, size))
            return FirmwareChoiceOutcome::accepted;

        if (block.hasSoundInfo)
            takeSoundInfo (state, block, size);

        // Runs after takeSoundInfo, whose fileHeaderVersion it compares, and before the not-newer
        // rule, which needs both versions and whose hint has the last word.
        takeSoundDataVersion (state, file, block, size);
        applyNotNewerRule (state, size);
        return FirmwareChoiceOutcome::accepted;
    }
}

FirmwareChoiceOutcome checkFirmwareFile (FirmwareChoiceState& state, const std::string& path, int modelIndex,
                                         const FirmwareSnapshotter& takeSnapshot)
{
    state.qm2350Selected = false;
    state.fingerprint = {};
    state.snapshot = {};
    state.fileName = path;
    // Stays false on the rejecting paths, which return without setting it.
    state.mayWrite = false;

    const auto name = fileNameOf (path);
    const auto size = static_cast<std::uint32_t> (fileSizeOf (path));

    switch (checkFirmwareName (name, modelIndex))
    {
        case NameVerdict::acceptedForModel:
            state.mayWrite = true;
            applyModelHint (state, modelIndex, size);
            break;

        case NameVerdict::acceptedAsVexar:
            state.mayWrite = true;
            state.hint = hintBelow (size, 0x400000, Hint::over5Minutes);
            break;

        case NameVerdict::rejectedWithName:
            // The full path set above gives way to the bare file name.
            state.fileName = name;
            return FirmwareChoiceOutcome::rejectedWithName;

        case NameVerdict::rejectedWithoutName:
            return FirmwareChoiceOutcome::rejectedWithoutName;
    }

    return checkContent (state, path, takeSnapshot);
}

void takeModuleVersions (FirmwareChoiceState& state, const ModuleVersionState& module)
{
    state.moduleBuildCode = module.moduleBuildCode;
    state.moduleSoundHeaderVersion = module.moduleSoundHeaderVersion;
    state.moduleSoundPackName = module.moduleSoundPackName;
    state.moduleHeaderVersion = module.moduleHeaderVersion;
    state.moduleSoundDataVersion = module.moduleSoundDataVersion;
}
