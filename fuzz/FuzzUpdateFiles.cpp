#include "update/FirmwareFileChoice.h"
#include "update/FlashDriverFile.h"
#include "update/ModuleVersionReadout.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Feeds arbitrary bytes, as a file, to everything that reads a file the user
// or the module provides: the flash driver reader, the version readout and
// the firmware file checks for every model.

namespace
{
std::string writeInput (const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/velmora-fuzz-" + std::to_string (::getpid()) + "-QM2350.bin";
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
    const auto path = writeInput (data, size);

    FlashDriverInfo driver;
    (void) loadFlashDriverFile (driver, path);

    ModuleVersionState module;
    module.soundPage = size > 0 ? data[0] : 0;
    readModuleFirmwareVersion (module, path);
    readModuleSoundVersion (module, path);

    for (int model = -1; model <= 12; ++model)
    {
        FirmwareChoiceState choice;
        choice.moduleBuildCode = module.moduleBuildCode;
        (void) checkFirmwareFile (choice, path, model);
    }

    return 0;
}
