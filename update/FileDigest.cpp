#include "update/FileDigest.h"

#include "update/ChunkedFileStream.h"
#include "update/FileBytes.h"

#include <juce_cryptography/juce_cryptography.h>

std::optional<std::string> sha256OfFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    FileBytes bytes (path);

    if (! bytes.isOpen())
        return std::nullopt;

    ChunkedFileStream stream (bytes);
    const juce::SHA256 digest (stream);

    // A read that stopped early (an error, or a file cut short meanwhile)
    // ends the stream like the end of the file would; the size tells them apart.
    if (stream.bytesDelivered() != fileSizeOf (path))
        return std::nullopt;

    return digest.toHexString().toLowerCase().toStdString();
}
