#pragma once

#include "update/FileFingerprint.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>

/** The bytes of a chosen firmware file as they were when it was checked, in a
    private copy: the checks read the copy, the update writes and compares it,
    and the history's digest is of it, so a file edited, replaced or renamed
    after its check can never reach the module.
*/
struct FirmwareSnapshot
{
    std::string path;              // the copy (UTF-8); empty: none taken
    FileFingerprint fingerprint;   // of the bytes copied
    std::string sha256;            // their SHA-256, 64 lowercase hex digits

    bool isTaken() const noexcept { return ! path.empty() && fingerprint.valid; }
};

enum class SnapshotResult
{
    taken,
    tooLarge,     // larger than the limit: refused by its size, nothing read
    unreadable,   // not a regular file, or a read that ended before its size
    noRoom,       // the copy could not be made or written whole (a full disk): no fault of the file
    stopped       // stopRequested said so while it was being read
};

/** Reads the regular file at sourcePath once, from start to end, writing every
    byte to copy and working out the fingerprint and the SHA-256 on the way.
    A file larger than sizeLimit is refused before a byte is read.
    stopRequested (when given) is asked after every MiB.
    snapshot.path is left for the caller, who made the copy, to fill in.
*/
SnapshotResult copyFirmwareFile (const std::string& sourcePath, juce::OutputStream& copy,
                                 std::uint64_t sizeLimit, const std::function<bool()>& stopRequested,
                                 FirmwareSnapshot& snapshot);
