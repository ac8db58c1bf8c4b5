#include "update/FirmwareSnapshot.h"

#include "update/ChunkedFileStream.h"
#include "update/FileBytes.h"

#include <juce_cryptography/juce_cryptography.h>

SnapshotResult copyFirmwareFile (const std::string& sourcePath, juce::OutputStream& copy,
                                 std::uint64_t sizeLimit, const std::function<bool()>& stopRequested,
                                 FirmwareSnapshot& snapshot)
{
    snapshot.fingerprint = {};
    snapshot.sha256.clear();

    if (! fileExists (sourcePath))
        return SnapshotResult::unreadable;

    const auto size = fileSizeOf (sourcePath);
    if (size > sizeLimit)
        return SnapshotResult::tooLarge;

    FileBytes source (sourcePath);
    if (! source.isOpen())
        return SnapshotResult::unreadable;

    FingerprintHasher hasher;
    bool copied = true, stopped = false;

    ChunkedFileStream stream (source, [&] (const std::uint8_t* bytes, std::size_t count)
    {
        if (stopRequested && stopRequested())
        {
            stopped = true;
            return false;
        }

        hasher.add (bytes, count);
        copied = copy.write (bytes, count);
        return copied;
    });

    const juce::SHA256 digest (stream);
    copy.flush();

    if (stopped)
        return SnapshotResult::stopped;

    // A copy the disk would not take whole is the disk's fault, not the file's.
    if (! copied)
        return SnapshotResult::noRoom;

    // A read that ended early (an error, a file cut short meanwhile) or one
    // that went on past the size (a file grown meanwhile) is not the file
    // that was measured: what was copied is not to be trusted whole.
    if (stream.bytesDelivered() != size || fileSizeOf (sourcePath) != size)
        return SnapshotResult::unreadable;

    snapshot.fingerprint = hasher.finish (true);
    snapshot.sha256 = digest.toHexString().toLowerCase().toStdString();
    return SnapshotResult::taken;
}
