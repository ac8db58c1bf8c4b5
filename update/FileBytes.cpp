/*
 * Wraps a binary stream and a few filesystem queries so that failed reads and lookups come back as
 * false, 0 or a short count. Paths pass through toFsPath, and the constructor asks fileExists
 * before opening, which leaves the stream closed for anything but a regular file. readAt does the
 * reading, and hasPairAt builds on it.
 */
#include "update/FileBytes.h"

#include <filesystem>
#include <system_error>

namespace
{
    std::filesystem::path toFsPath (const std::string& utf8Path)
    {
        return std::filesystem::u8path (utf8Path);
    }
}

FileBytes::FileBytes (const std::string& utf8Path)
{
    // Only a regular file: opening a FIFO or a device would wait for a writer,
    // or read for ever.
    if (fileExists (utf8Path))
        stream.open (toFsPath (utf8Path), std::ios::binary);
}

bool FileBytes::isOpen() const
{
    return stream.is_open();
}

std::size_t FileBytes::readAt (std::uint64_t offset, std::uint8_t* dest, std::size_t count)
{
    if (! stream.is_open() || count == 0)
        return 0;

    // An earlier read that hit the end leaves flags set that would make this seek or read fail.
    stream.clear();
    stream.seekg (static_cast<std::streamoff> (offset), std::ios::beg);

    if (! stream)
        return 0;

    stream.read (reinterpret_cast<char*> (dest), static_cast<std::streamsize> (count));
    // gcount keeps the bytes of a short read: asking for 10 with 4 left returns 4.
    const auto got = stream.gcount();
    stream.clear();
    return got > 0 ? static_cast<std::size_t> (got) : 0;
}

bool FileBytes::hasPairAt (std::uint64_t offset, std::uint8_t first, std::uint8_t second)
{
    std::uint8_t pair[2] {};
    return readAt (offset, pair, 2) == 2 && pair[0] == first && pair[1] == second;
}

bool pathExists (const std::string& utf8Path)
{
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code error;
    return ! utf8Path.empty() && std::filesystem::exists (toFsPath (utf8Path), error);
}

bool fileExists (const std::string& utf8Path)
{
    std::error_code error;
    return ! utf8Path.empty() && std::filesystem::is_regular_file (toFsPath (utf8Path), error);
}

std::uint64_t fileSizeOf (const std::string& utf8Path)
{
    std::error_code error;

    if (utf8Path.empty())
        return 0;

    const auto size = std::filesystem::file_size (toFsPath (utf8Path), error);
    return error ? 0 : static_cast<std::uint64_t> (size);
}
