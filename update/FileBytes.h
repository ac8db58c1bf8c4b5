#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

/** Bounded random reads from a file named by a UTF-8 path.

    Every read says how many bytes it really got; a byte past the end of the
    file is never invented, so callers can treat it as not present.
*/
class FileBytes
{
public:
    /** Opens the file for reading when it is a regular file; isOpen() tells
        whether that worked. */
    explicit FileBytes (const std::string& utf8Path);

    bool isOpen() const;

    /** Copies up to count bytes from offset into dest and returns how many were read
        (fewer at the end of the file, 0 when the offset lies at or past it). */
    std::size_t readAt (std::uint64_t offset, std::uint8_t* dest, std::size_t count);

    /** True when both bytes at offset can be read and equal first, second. */
    bool hasPairAt (std::uint64_t offset, std::uint8_t first, std::uint8_t second);

private:
    std::ifstream stream;
};

/** True when the path is not empty and something (file or folder) exists there. */
bool pathExists (const std::string& utf8Path);

/** True when the path is not empty and names an existing regular file. */
bool fileExists (const std::string& utf8Path);

/** The size of the file in bytes, or 0 when it cannot be read. */
std::uint64_t fileSizeOf (const std::string& utf8Path);
