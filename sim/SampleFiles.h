#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/* Sample support files and firmware images, for a working folder without a
   real module: the demo prepares its folder with them, and tests can use them
   as fixtures. Nothing here needs a window; every function builds bytes in
   memory except the write functions at the end. */

using SampleBytes = std::vector<std::uint8_t>;

/** A run of equal sectors in a driver's sector table. */
struct SectorRun
{
    std::uint16_t sizeKiB = 0;
    std::uint16_t count = 0;
};

/** A flash driver program as its file describes it. Identifiers longer than
    16 characters are cut to 16. */
struct SampleDriver
{
    std::string fileName = "QXR571_VM29F256.bin";
    std::string boardId = "QXR571";
    std::string chipId = "VM29F256";
    std::vector<SectorRun> sectors { { 128, 512 } };   // 64 MiB in 128 KiB sectors
};

/** A driver for the board QXR514; a chip id containing "QM2700" makes the
    update use the Special808_1600 image. */
SampleDriver qxr514SampleDriver (bool qm2700Chip = false);

/** The driver file: 16 program bytes, the sector descriptors from byte 16
    (little-endian words: bits 0-15 size in KiB, bits 16-31 count), a zero
    word, the board and chip identifiers (16 bytes each, padded with 0xFF),
    then the rest of the program. Runs with a count of 0 are left out, since
    such a word would end the table. */
SampleBytes flashDriverBytes (const SampleDriver& driver);

/** A program uploaded and started by the update jobs: it carries the driver's
    header (sector table and identifiers), because the module takes the sector
    table of the program it starts as its flash geometry. */
SampleBytes specialImageBytes (const SampleDriver& driver, const std::string& label);

struct NamedBytes
{
    std::string name;
    SampleBytes bytes;
};

/** The files of "QxrDoc": boot2.bin, flashpgm.bin, Special.bin, Special808.bin,
    Special808_1600.bin (all three with the driver's header) and Logo.PNG. */
std::vector<NamedBytes> docFolderImages (const SampleDriver& driver);

//==============================================================================
/** A firmware image for one model. */
struct SampleFirmware
{
    std::string model = "QM4200";           // a text of the model list
    std::uint32_t size = 0x100000;
    std::string buildCode = "20240115";      // 8 characters; cut or padded with '0'
    int soundPage = 7;                       // 128 KiB page whose last two bytes hold the sound data version
    char headerMajor = '2', headerMinor = '1';
    std::string soundRomName;                // empty: soundRomNameFor (model)
    std::uint8_t soundMajor = 2, soundMinor = 1;
};

/** "Vexar 65 Kit Pack" for "Vexar 65" (its header digit then names the pack),
    "<model> Studio Kits" for the others. */
std::string soundRomNameFor (const std::string& model);

/** The image: "BD" at 0xFFF8 and 0x3FFF8; the version block at 0x1F000 with
    the sound-info signature A5 5A at +0xFC0, the sound page (low 7 bits, high
    7 bits) at +0xFC2, the two header digits at +0xFC4, the zero-ended sound
    ROM name at +0xFC6 (at most 25 characters), the build code at +0xFE0 and
    its signature AA 55 at +0xFEE; the sound data version in the last two
    bytes of the sound page (not for page 0); a text naming the image at 0;
    and a pseudo-random stream seeded by model and build code everywhere
    else. A field that does not fit in the size is left out. */
SampleBytes firmwareImageBytes (const SampleFirmware& firmware);

/** A name the model's file name rule accepts: the model text without blanks,
    "_", the build code and ".bin" (e.g. "QM4200_20240115.bin", "Vexar65_20240115.bin"). */
std::string firmwareFileName (const SampleFirmware& firmware);

/** The firmware of a module that the sample update is meant for: the same
    model, sound page and versions, build code "20231101" (older). */
SampleFirmware installedFirmwareFor (const SampleFirmware& update);

/** Bytes to place in a module's flash, from a byte address. */
struct FlashPatch
{
    std::uint32_t address = 0;
    SampleBytes bytes;
};

/** What a module with this firmware installed holds where the version readout
    looks: flash page 0 (the first 128 KiB of the image, with the version
    block) and, for a sound page other than 0, the last 4 KiB of that page. */
std::vector<FlashPatch> installedFirmwarePatches (const SampleFirmware& firmware);

//==============================================================================
/** Writes (replacing) one file; false when it cannot be written completely. */
bool writeSampleFile (const std::string& path, const SampleBytes& bytes);

/** Where writeSampleFolder put its files (UTF-8 paths). */
struct SampleFolder
{
    std::string driverPath;
    std::vector<std::string> firmwarePaths;   // in the order of the firmware list
};

/** Creates "Drivers" with the driver, "QxrDoc" with docFolderImages and
    "Firmware" with the images inside folder (created when missing).
    Nothing when a folder or a file cannot be written. */
std::optional<SampleFolder> writeSampleFolder (const std::string& folder, const SampleDriver& driver,
                                               const std::vector<SampleFirmware>& firmwares);
