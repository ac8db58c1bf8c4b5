#pragma once

// Fixture files for the update workflow tests: a temporary folder that cleans
// up after itself, and a builder for (sparse) firmware images and read-backs.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace updatetest
{
    using Bytes = std::vector<std::uint8_t>;

    inline Bytes bytesOf (const std::string& text)
    {
        return Bytes (text.begin(), text.end());
    }

    /** A fresh folder under the system's temporary folder, removed with its content. */
    class TempFolder
    {
    public:
        TempFolder()
        {
            // create_directory makes a folder only where none is: a name taken
            // by another run is passed over.
            std::random_device random;
            for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
            {
                const auto candidate = std::filesystem::temp_directory_path()
                                       / ("velmora-update-" + std::to_string (random()));
                std::error_code error;
                if (std::filesystem::create_directory (candidate, error))
                    folder = candidate.string();
            }
        }

        ~TempFolder()
        {
            std::error_code error;
            if (! folder.empty())
                std::filesystem::remove_all (folder, error);
        }

        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

        std::string path (const std::string& name) const { return (std::filesystem::path (folder) / name).string(); }

        std::string write (const std::string& name, const Bytes& bytes) const
        {
            const auto file = path (name);
            std::ofstream out (file, std::ios::binary | std::ios::trunc);
            out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
            return file;
        }

    private:
        std::string folder;
    };

    /** A file of a given size, zero (and sparse) except for the bytes placed in it. */
    class ImageBuilder
    {
    public:
        explicit ImageBuilder (std::uint64_t fileSize) : size (fileSize) {}

        ImageBuilder& at (std::uint64_t offset, const Bytes& bytes)
        {
            patches[offset] = bytes;
            return *this;
        }

        ImageBuilder& bootMarker (std::uint64_t offset = 0xFFF8) { return at (offset, bytesOf ("BD")); }

        /** Build code with its signature, in a block starting at base. */
        ImageBuilder& buildCode (const std::string& code8, std::uint64_t base = 0x1F000)
        {
            at (base + 0xFE0, bytesOf (code8));
            return at (base + 0xFEE, { 0xAA, 0x55 });
        }

        /** Sound info with its signature: page bytes, header digits and a zero-ended name. */
        ImageBuilder& soundInfo (int page, char d1, char d2, const std::string& name, std::uint64_t base = 0x1F000)
        {
            at (base + 0xFC0, { 0xA5, 0x5A, static_cast<std::uint8_t> (page & 0x7F),
                                static_cast<std::uint8_t> (page >> 7),
                                static_cast<std::uint8_t> (d1), static_cast<std::uint8_t> (d2) });
            auto bytes = bytesOf (name);
            bytes.push_back (0);
            return at (base + 0xFC6, bytes);
        }

        /** The sound data version at the end of a 128 KiB page of an image. */
        ImageBuilder& soundDataVersion (int page, std::uint8_t major, std::uint8_t minor)
        {
            return at (static_cast<std::uint64_t> (page) * 0x20000 + 0x1FFFE, { major, minor });
        }

        /** Writes the file; bytes placed past the size are cut off. */
        std::string writeTo (const TempFolder& folder, const std::string& name) const
        {
            return writeToPath (folder.write (name, {}));
        }

        /** Writes the file at a full path, replacing what is there. */
        std::string writeToPath (const std::string& file) const
        {
            { std::ofstream create (file, std::ios::binary | std::ios::trunc); }
            std::filesystem::resize_file (file, size);
            std::fstream out (file, std::ios::binary | std::ios::in | std::ios::out);

            for (const auto& [offset, bytes] : patches)
            {
                if (offset >= size)
                    continue;

                const auto count = std::min<std::uint64_t> (bytes.size(), size - offset);
                out.seekp (static_cast<std::streamoff> (offset));
                out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (count));
            }

            return file;
        }

    private:
        std::uint64_t size;
        std::map<std::uint64_t, Bytes> patches;
    };
}
