#include "update/FileDigest.h"

#include "update/FileBytes.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    /** A file read forwards a chunk at a time, counting what it delivered.

        SHA256 asks for 64 bytes at a time; this hands them out of a 1 MiB
        chunk, so the file sees a few large reads instead of millions of
        small ones.
    */
    class ChunkedFileStream final : public juce::InputStream
    {
    public:
        explicit ChunkedFileStream (FileBytes& source) : file (source), chunk (1 << 20) {}

        juce::int64 getTotalLength() override   { return -1; }
        juce::int64 getPosition() override      { return (juce::int64) delivered; }
        bool setPosition (juce::int64 position) override { return position == (juce::int64) delivered; }

        bool isExhausted() override
        {
            return ! refillIfEmpty();
        }

        int read (void* dest, int maxBytes) override
        {
            auto* out = static_cast<std::uint8_t*> (dest);
            int given = 0;

            while (given < maxBytes && refillIfEmpty())
            {
                const auto take = std::min ((std::size_t) (maxBytes - given), filled - used);
                std::memcpy (out + given, chunk.data() + used, take);
                used += take;
                given += (int) take;
                delivered += take;
            }

            return given;
        }

        std::uint64_t bytesDelivered() const { return delivered; }

    private:
        bool refillIfEmpty()
        {
            if (used < filled)
                return true;

            filled = file.readAt (delivered, chunk.data(), chunk.size());
            used = 0;
            return filled > 0;
        }

        FileBytes& file;
        std::vector<std::uint8_t> chunk;
        std::size_t filled = 0, used = 0;
        std::uint64_t delivered = 0;
    };
}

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
