#include "update/FirmwareFileChoice.h"
#include "update/FirmwareNameRule.h"
#include "update/FlashDriverFile.h"
#include "update/ModuleVersionReadout.h"
#include "update/VersionBlock.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

// Feeds arbitrary bytes, as a file, to everything that reads a file the user
// or the module provides: the flash driver reader, the version readout and
// the firmware file checks.
//
// The first byte chooses the model (its low bits) and the file's shape (its
// top bit). The file is named as that model's images are, so that the name
// rule lets the content checks see it. Shaped as an image, the file gets a
// boot marker and a size near an image's, and the remaining bytes land on the
// version block; otherwise the remaining bytes are the whole file.

namespace
{
const std::filesystem::path& folder()
{
    static const auto path = [] {
        auto p = std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string (::getpid()));
        std::filesystem::create_directories (p);
        return p;
    }();
    return path;
}

std::string fileNameFor (int model)
{
    std::string name = firmwareModels[(std::size_t) model];
    name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
    return name + "_20240115.bin";
}

void writeAt (std::FILE* file, long offset, const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && std::fseek (file, offset, SEEK_SET) == 0)
        std::fwrite (data, 1, size, file);
}

/** Sizes near those of real images: 64 KiB to 512 KiB, plus up to 255 bytes. */
std::string writeShaped (const std::string& path, const std::uint8_t* data, std::size_t size)
{
    static const std::uint64_t bases[] = { 0x10000, 0x40000, 0x60000, 0x80000 };
    const auto fileSize = bases[size > 0 ? data[0] % 4 : 0] + (size > 1 ? data[1] : 0);
    const auto markerAt = size > 0 && (data[0] & 0x04) != 0 ? 0x3FFF8L : 0xFFF8L;

    if (auto* file = std::fopen (path.c_str(), "wb"))
    {
        std::fclose (file);
        std::filesystem::resize_file (path, fileSize);
    }
    if (auto* file = std::fopen (path.c_str(), "r+b"))
    {
        const std::uint8_t marker[] = { 'B', 'D' };
        writeAt (file, markerAt, marker, 2);
        if (size > 2)
            writeAt (file, (long) imageVersionBlockOffset, data + 2, size - 2);
        std::fclose (file);
        std::filesystem::resize_file (path, fileSize);   // the data never grows the file
    }
    return path;
}

std::string writeRaw (const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (auto* file = std::fopen (path.c_str(), "wb"))
    {
        if (size > 0)
            std::fwrite (data, 1, size, file);
        std::fclose (file);
    }
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    const auto model = (data[0] & 0x7F) % (int) firmwareModels.size();
    const auto shaped = (data[0] & 0x80) != 0;
    const auto name = (folder() / fileNameFor (model)).string();
    const auto path = shaped ? writeShaped (name, data + 1, size - 1) : writeRaw (name, data + 1, size - 1);

    FlashDriverInfo driver;
    (void) loadFlashDriverFile (driver, path);

    ModuleVersionState module;
    module.soundPage = size > 1 ? data[1] : 0;
    readModuleFirmwareVersion (module, path);
    readModuleSoundVersion (module, path);

    FirmwareChoiceState choice;
    choice.moduleBuildCode = module.moduleBuildCode;
    (void) checkFirmwareFile (choice, path, model);

    std::filesystem::remove (path);
    return 0;
}
