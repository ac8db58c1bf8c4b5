#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/** What a file held when it was checked: its size and a hash of its bytes.

    Taken when a firmware file is checked and again before it is used, so that
    a file changed in between (replaced, grown, edited in place) is noticed.
    The hash finds accidental changes; it is no defence against a file made to
    collide on purpose.
*/
struct FileFingerprint
{
    bool valid = false;            // the whole file could be read
    std::uint64_t size = 0;
    std::uint64_t hash = 0;

    bool operator== (const FileFingerprint& other) const noexcept
    {
        return valid && other.valid && size == other.size && hash == other.hash;
    }

    bool operator!= (const FileFingerprint& other) const noexcept { return ! (*this == other); }
};

/** Works a fingerprint out of bytes given in order, in pieces of any size. */
class FingerprintHasher
{
public:
    void add (const std::uint8_t* bytes, std::size_t count);
    /** The fingerprint of everything added; valid says whether it was all of the file. */
    FileFingerprint finish (bool valid) const;

private:
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::uint64_t size = 0;
    std::uint8_t pending[8] {};
    std::size_t pendingCount = 0;
};

/** Reads the regular file at the UTF-8 path to its end; not valid when it cannot. */
FileFingerprint fingerprintOf (const std::string& utf8Path);
