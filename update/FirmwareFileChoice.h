#pragma once

#include "update/FileFingerprint.h"
#include "update/FileHint.h"
#include "update/FirmwareSnapshot.h"
#include "update/ModuleVersionReadout.h"

#include <cstdint>
#include <functional>
#include <string>

/** The file's sound ROM as the check found it: its name, or that it is not
    the module's pack. */
struct FileSoundRom
{
    enum class Kind { none, rom, notCompatible };
    Kind kind = Kind::none;
    std::string name;               // rom: the file's ROM name; notCompatible: the module's pack name
    std::uint8_t headerDigit = 0;   // rom: the header's first digit, which picks a pack
};

/** The values that checking a chosen firmware file reads and writes.

    The update session keeps one of these across choices: whatever the check
    does not write stays as it was (e.g. soundRom for a file without sound
    info, the hint for Vexar 85). The faces word these facts. Build codes
    are 8 raw bytes; names are UTF-8.
*/
struct FirmwareChoiceState
{
    std::string fileName;                  // the file as named: the path, or a refused file's bare name
    Hint hint = Hint::none;
    bool buildCodeRead = false;            // fileBuildCode was read from the file
    FileSoundRom soundRom;
    bool soundVersionRead = false;         // fileSoundDataVersion was read from the file
    bool mayWrite = false;                 // accepted: it may be written to this module now

    bool qm2350Selected = false;
    int fileSize = 0;                      // low 32 bits of the size
    int referenceFileSize = 0;             // the same
    bool fullImageSelected = false;        // exactly 0xC000000 bytes
    std::string fileBuildCode;             // kept when a file has no build-code signature
    std::uint16_t fileHeaderVersion = 0;   // kept when a file has no sound info
    std::uint16_t fileSoundDataVersion = 0;
    FileFingerprint fingerprint;           // the bytes that were checked; valid once the markers were found
    FirmwareSnapshot snapshot;             // their private copy, when the check was given a way to make one

    // Read only: what the module readout found.
    std::string moduleBuildCode;
    std::string moduleSoundHeaderVersion;
    std::string moduleSoundPackName;
    std::uint16_t moduleHeaderVersion = 0;
    std::uint16_t moduleSoundDataVersion = 0;
};

/** How the check ended. Every outcome but accepted means "the file you selected
    is incorrect" (message code 46): the caller shows that warning and runs its
    job clean-up (which disables UPDATE). */
enum class FirmwareChoiceOutcome
{
    accepted,            // checked; mayWrite and hint say whether it may be written,
                         // fingerprint says what was checked
    rejectedWithName,    // fileName holds the bare name
    rejectedWithoutName, // fileName holds the full path
    noBootMarker,        // no "BD" at 0xFFF8 nor 0x3FFF8, not a regular file, or not readable to
                         // its end; the full path stays shown
    noRoomForCopy,       // the private copy could not be made or written whole (a full disk): the
                         // file may be sound; the full path stays shown
    tooLarge,            // larger than any flash can hold (512 MiB), which also keeps it below 4 GiB,
                         // what a size of 32 bits can say; refused by its size, unread; the full path stays shown
    stopped              // the reading was stopped (the program is being interrupted): no warning is due
};

/** Makes the private copy of the file at path that the content checks and
    everything after them read (copyFirmwareFile into a fresh file), and fills
    in the snapshot. */
using FirmwareSnapshotter = std::function<SnapshotResult (const std::string& path, FirmwareSnapshot& snapshot)>;

/** Checks the chosen file (UTF-8 path) against the model at modelIndex
    (-1 when nothing is selected): the name, then for an accepted name the
    size, the "BD" markers, the build code and hardware class (QM2350), the
    sound info and sound data version, and for QM2350 whether the file is
    newer than the module's firmware. Stops where a rejection hands over to
    the warning, leaving the state as it is at that point.

    With takeSnapshot, the file is read once, into its private copy, and the
    content checks read that copy: state.snapshot is what an update may write.
    Without it (tests of the rules alone) they read the file itself.

    Sizes are compared as unsigned 32-bit values; a size that cannot be read is 0.
    A sound data version whose bytes lie past the end of the file is not read:
    its two lines are emptied and fileSoundDataVersion is kept.
*/
FirmwareChoiceOutcome checkFirmwareFile (FirmwareChoiceState& state, const std::string& path, int modelIndex,
                                         const FirmwareSnapshotter& takeSnapshot = {});

/** Gives the file check the module's versions it compares the file with. */
void takeModuleVersions (FirmwareChoiceState& state, const ModuleVersionState& module);
