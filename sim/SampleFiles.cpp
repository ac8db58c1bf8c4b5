/*
 * Builds sample driver, program and firmware files in memory and writes them to a folder. A
 * firmware image starts as a pseudo-random stream seeded by a text, and place() lays the fixed
 * fields over it, so equal input gives equal bytes and a later field wins where two overlap.
 * Driver and special programs are put together piece by piece in programWithHeader().
 * installedFirmwarePatches() cuts its pieces from a full firmware image, so module contents and
 * update files share one layout. writeSampleFolder() runs the builders and stops at the first
 * failure.
 */
#include "sim/SampleFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{
    constexpr std::uint32_t pageBytes = 0x20000;
    // The block is the last 4 KiB of page 0, as 0x1F000 + 0x1000 = 0x20000. The first patch of
    // installedFirmwarePatches() relies on this to carry it.
    constexpr std::uint32_t versionBlock = 0x1F000;
    constexpr std::uint32_t readBackBytes = 0x1000;
    constexpr std::uint32_t bootMarkers[] { 0xFFF8, 0x3FFF8 };
    constexpr std::size_t identifierBytes = 16;
    // The longest name fills +0xFC6 to +0xFDE and its zero byte lands on +0xFDF, just before the
    // build code at +0xFE0.
    constexpr std::size_t soundRomNameLimit = 25;   // and its zero byte, before the build code

    /** A small deterministic generator, so that every image is recognisable by its content. */
    class PseudoRandom
    {
    public:
        // A zero seed is replaced because the shifts and XORs below keep a zero state at zero, and
        // every byte would then be 0.
        explicit PseudoRandom (std::uint32_t seed) : state (seed != 0 ? seed : 0x2545F491u) {}

        std::uint8_t next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<std::uint8_t> (state >> 24);
        }

    private:
        std::uint32_t state;
    };

    std::uint32_t seedOf (const std::string& text)
    {
        std::uint32_t hash = 2166136261u;   // FNV-1a
        for (const auto c : text)
            hash = (hash ^ static_cast<std::uint8_t> (c)) * 16777619u;
        return hash;
    }

    SampleBytes pseudoRandomBytes (std::size_t count, const std::string& seedText)
    {
        PseudoRandom random (seedOf (seedText));
        SampleBytes bytes (count);
        for (auto& b : bytes)
            b = random.next();
        return bytes;
    }

    /** Copies text into bytes at offset, as far as it fits. */
    void place (SampleBytes& bytes, std::size_t offset, const std::string& text)
    {
        for (std::size_t i = 0; i < text.size() && offset + i < bytes.size(); ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (text[i]);
    }

    // The offset runs on past the end without writing, so a field that crosses the end is placed
    // in part.
    void place (SampleBytes& bytes, std::size_t offset, std::initializer_list<std::uint8_t> values)
    {
        for (const auto v : values)
        {
            if (offset < bytes.size())
                bytes[offset] = v;
            ++offset;
        }
    }

    void appendWord (SampleBytes& bytes, std::uint32_t word)
    {
        // Lowest byte first: 512 sectors of 128 KiB make the word 0x02000080, stored as 80 00 00
        // 02.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (static_cast<std::uint8_t> (word >> shift));
    }

    void appendIdentifier (SampleBytes& bytes, const std::string& id)
    {
        for (std::size_t i = 0; i < identifierBytes; ++i)
            bytes.push_back (i < id.size() ? static_cast<std::uint8_t> (id[i]) : std::uint8_t { 0xFF });
    }

    /** Program bytes, the driver header, more program bytes. */
    SampleBytes programWithHeader (const SampleDriver& driver, const std::string& label, std::size_t tailBytes)
    {
        auto bytes = pseudoRandomBytes (16, label + " entry");

        // The count is widened before the shift, because a 16-bit value is promoted to int and a
        // count of 0x8000 or more would not fit there once shifted by 16.
        for (const auto& run : driver.sectors)
            if (run.count != 0)
                appendWord (bytes, static_cast<std::uint32_t> (run.count) << 16 | run.sizeKiB);

        appendWord (bytes, 0);
        appendIdentifier (bytes, driver.boardId);
        appendIdentifier (bytes, driver.chipId);

        const auto tail = pseudoRandomBytes (tailBytes, label + " body");
        bytes.insert (bytes.end(), tail.begin(), tail.end());
        // The label overwrites the start of the tail, directly behind the header, and leaves the
        // length as it is. With one sector run that is byte 56: 16 program bytes, 4 for the run, 4
        // for the zero word and 32 for the identifiers.
        place (bytes, bytes.size() - tailBytes, label);
        return bytes;
    }

    /** An 8 by 8 picture in the window's blue. */
    SampleBytes logoPicture()
    {
        return { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4B, 0x6D, 0x29,
                 0xDC, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x48, 0x99, 0xFA, 0x16,
                 0x2B, 0x62, 0x18, 0x5A, 0x12, 0x00, 0x57, 0x49, 0x79, 0x81, 0x27, 0xBB, 0x19, 0xA8, 0x00, 0x00,
                 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82 };
    }

    std::string eightCharacters (std::string code)
    {
        // "2024" becomes "20240000", and a ninth character is cut off.
        code.resize (8, '0');
        return code;
    }

    void placeVersionBlock (SampleBytes& image, const SampleFirmware& firmware)
    {
        const std::size_t block = versionBlock;
        // A negative page counts as 0. The page is stored in two 7-bit halves, low half first:
        // page 7 as 07 00, page 200 as 48 01.
        const auto page = static_cast<std::uint32_t> (std::max (0, firmware.soundPage));
        auto name = firmware.soundRomName.empty() ? soundRomNameFor (firmware.model) : firmware.soundRomName;
        name.resize (std::min (name.size(), soundRomNameLimit));

        place (image, block + 0xFC0, { 0xA5, 0x5A, static_cast<std::uint8_t> (page & 0x7F),
                                       static_cast<std::uint8_t> ((page >> 7) & 0x7F),
                                       static_cast<std::uint8_t> (firmware.headerMajor),
                                       static_cast<std::uint8_t> (firmware.headerMinor) });
        place (image, block + 0xFC6, name);
        // The zero follows the name directly. Bytes between it and the build code keep the
        // pseudo-random stream, so a reader has to stop at the zero.
        place (image, block + 0xFC6 + name.size(), { 0 });
        place (image, block + 0xFE0, eightCharacters (firmware.buildCode));
        place (image, block + 0xFEE, { 0xAA, 0x55 });
    }
}

//==============================================================================
SampleDriver qxr514SampleDriver (bool qm2700Chip)
{
    SampleDriver driver;
    driver.boardId = "QXR514";
    driver.chipId = qm2700Chip ? "QM2700_VM29F512" : "VM29F512";
    driver.fileName = "QXR514_" + driver.chipId + ".bin";
    return driver;
}

SampleBytes flashDriverBytes (const SampleDriver& driver)
{
    return programWithHeader (driver, "Velmora flash driver " + driver.boardId, 2048);
}

SampleBytes specialImageBytes (const SampleDriver& driver, const std::string& label)
{
    return programWithHeader (driver, "Velmora " + label, 3072);
}

std::vector<NamedBytes> docFolderImages (const SampleDriver& driver)
{
    auto boot2 = pseudoRandomBytes (0x8000, "boot2");
    place (boot2, 0, "Velmora boot2 sample image");
    auto programmer = pseudoRandomBytes (0x8000, "flashpgm");
    place (programmer, 0, "Velmora flash programmer sample image");

    return { { "boot2.bin", boot2 },
             { "flashpgm.bin", programmer },
             { "Special.bin", specialImageBytes (driver, "special program") },
             { "Special808.bin", specialImageBytes (driver, "special program 808") },
             { "Special808_1600.bin", specialImageBytes (driver, "special program 808/1600") },
             { "Logo.PNG", logoPicture() } };
}

//==============================================================================
std::string soundRomNameFor (const std::string& model)
{
    return model == "Vexar 65" ? "Vexar 65 Kit Pack" : model + " Studio Kits";
}

SampleBytes firmwareImageBytes (const SampleFirmware& firmware)
{
    // Brought to eight characters before use, so that the seed and the banner agree with the code
    // in the version block.
    const auto code = eightCharacters (firmware.buildCode);
    auto image = pseudoRandomBytes (firmware.size, firmware.model + " " + code);

    const auto banner = "Velmora sample firmware " + firmware.model + " build " + code;
    place (image, 0, banner);
    place (image, banner.size(), { 0 });

    for (const auto marker : bootMarkers)
        place (image, marker, "BD");

    placeVersionBlock (image, firmware);

    if (firmware.soundPage > 0)
    {
        // The 64-bit sum keeps a large page number from wrapping round to an offset inside the
        // image. Page 7 gives 0xFFFFE, the last two bytes of a 0x100000 image; page 8 would need
        // 0x120000 bytes, so its version is left out.
        const auto end = static_cast<std::uint64_t> (firmware.soundPage) * pageBytes + pageBytes - 2;
        if (end + 2 <= image.size())
            place (image, static_cast<std::size_t> (end), { firmware.soundMajor, firmware.soundMinor });
    }

    return image;
}

std::string firmwareFileName (const SampleFirmware& firmware)
{
    auto name = firmware.model;
    name.erase (std::remove (name.begin(), name.end(), ' '), name.end());
    return name + "_" + eightCharacters (firmware.buildCode) + ".bin";
}

SampleFirmware installedFirmwareFor (const SampleFirmware& update)
{
    auto installed = update;
    // The build code is also part of the image's seed, so the installed image differs from an
    // update with another code in its pseudo-random bytes too, not just in the code field.
    installed.buildCode = "20231101";
    return installed;
}

std::vector<FlashPatch> installedFirmwarePatches (const SampleFirmware& firmware)
{
    const auto image = firmwareImageBytes (firmware);
    std::vector<FlashPatch> patches;

    // An image smaller than one page gives a correspondingly shorter patch.
    const auto firstPage = std::min<std::size_t> (image.size(), pageBytes);
    patches.push_back ({ 0, SampleBytes (image.begin(), image.begin() + static_cast<std::ptrdiff_t> (firstPage)) });

    if (firmware.soundPage > 0)
    {
        // For page 7 this is 0xFF000, and the sound version forms the last two bytes of the patch.
        // If the image ends before the page does, there is no second patch.
        const auto start = static_cast<std::uint64_t> (firmware.soundPage) * pageBytes + pageBytes - readBackBytes;
        if (start + readBackBytes <= image.size())
        {
            const auto from = image.begin() + static_cast<std::ptrdiff_t> (start);
            patches.push_back ({ static_cast<std::uint32_t> (start), SampleBytes (from, from + readBackBytes) });
        }
    }

    return patches;
}

//==============================================================================
bool writeSampleFile (const std::string& path, const SampleBytes& bytes)
{
    std::ofstream out (std::filesystem::u8path (path), std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    // Closing flushes the buffer, and a full disk may show only then, so the state is asked
    // afterwards. A failed open is reported by the same test.
    out.close();
    return ! out.fail();
}

std::optional<SampleFolder> writeSampleFolder (const std::string& folder, const SampleDriver& driver,
                                               const std::vector<SampleFirmware>& firmwares)
{
    const auto base = std::filesystem::u8path (folder);
    const auto drivers = base / "Drivers", doc = base / "QxrDoc", images = base / "Firmware";

    std::error_code error;
    // create_directories() also returns false for a folder that already exists, so only a set
    // error counts as a failure.
    for (const auto& dir : { drivers, doc, images })
        if (! std::filesystem::create_directories (dir, error) && error)
            return std::nullopt;

    SampleFolder written;
    written.driverPath = (drivers / std::filesystem::u8path (driver.fileName)).u8string();
    // On a failure here or below, the files written so far stay in the folder.
    if (! writeSampleFile (written.driverPath, flashDriverBytes (driver)))
        return std::nullopt;

    for (const auto& file : docFolderImages (driver))
        if (! writeSampleFile ((doc / file.name).u8string(), file.bytes))
            return std::nullopt;

    // Two entries with the same file name share one path: the later image replaces the earlier
    // one, and the path is listed twice.
    for (const auto& firmware : firmwares)
    {
        const auto path = (images / std::filesystem::u8path (firmwareFileName (firmware))).u8string();
        if (! writeSampleFile (path, firmwareImageBytes (firmware)))
            return std::nullopt;
        written.firmwarePaths.push_back (path);
    }

    return written;
}
