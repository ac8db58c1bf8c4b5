// The sample files must pass the updater's own readers: a sample the product
// rejects would make the demo fail for the wrong reason.

#include "sim/SampleFiles.h"
#include "update/FileBytes.h"
#include "update/FirmwareFileChoice.h"
#include "update/FirmwareNameRule.h"
#include "update/FlashDriverFile.h"
#include "update/ModuleVersionReadout.h"
#include "update/VersionBlock.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using updatetest::TempFolder;

namespace
{
    /** The bytes of patch that cover [address, address + length), as a read-back file holds them. */
    SampleBytes readBackOf (const std::vector<FlashPatch>& patches, std::uint32_t address, std::size_t length)
    {
        // Only a patch that holds the whole range counts; a range that runs across two patches is
        // not pieced together.
        for (const auto& p : patches)
            if (address >= p.address && address + length <= p.address + p.bytes.size())
            {
                // The flash address becomes an index into the patch: in a patch of 0x20000 bytes
                // at address 0, 0x1F000 with length 0x1000 gives the bytes 0x1F000 to 0x1FFFF, and
                // the end test above is met exactly.
                const auto from = p.bytes.begin() + (address - p.address);
                return SampleBytes (from, from + static_cast<std::ptrdiff_t> (length));
            }
        // With no covering patch the read-back file is written empty, which shows up in the checks
        // on the readout.
        return {};
    }

    /** The module's readout of a module that holds the installed firmware, as the updater does it. */
    ModuleVersionState readOutModule (const TempFolder& folder, const SampleFirmware& installed)
    {
        const auto patches = installedFirmwarePatches (installed);
        // The last 4 KiB of the sound page, pages being 0x20000 bytes long: page 7 gives 0xE0000 +
        // 0x1F000 = 0xFF000, the last 4 KiB of a 1 MiB image.
        const auto soundEnd = static_cast<std::uint32_t> (installed.soundPage) * 0x20000 + 0x1F000;

        ModuleVersionState module;
        readModuleFirmwareVersion (module, folder.write ("Versiontemp.rom", readBackOf (patches, 0x1F000, 0x1000)));
        readModuleSoundVersion (module, folder.write ("Versiontemp_voice.rom", readBackOf (patches, soundEnd, 0x1000)));
        return module;
    }
}

TEST (SampleFiles, driverFilesReadBackWithTheirIdentifiersAndSectors)
{
    // An edge case beside the ready-made drivers: an identifier of sixteen characters, and runs
    // that hold 0 and 255, the ends of a byte's range.
    SampleDriver mixed;
    mixed.chipId = "SIXTEEN_CHARS_ID";
    mixed.sectors = { { 8, 8 }, { 64, 0 }, { 64, 255 } };

    for (const auto& driver : { SampleDriver(), qxr514SampleDriver(), qxr514SampleDriver (true), mixed })
    {
        SCOPED_TRACE (driver.chipId);
        TempFolder folder;
        const auto bytes = flashDriverBytes (driver);

        // The same driver goes through the reader twice, as a plain driver file and inside a
        // special image, and both must give the same identifiers and sectors.
        for (const auto& file : { folder.write ("driver.bin", bytes),
                                  folder.write ("special.bin", specialImageBytes (driver, "special")) })
        {
            // Fresh for each file, so values left from the first file cannot satisfy the checks on
            // the second.
            FlashDriverInfo info;
            ASSERT_EQ (loadFlashDriverFile (info, file), 0);
            EXPECT_EQ (info.boardId, driver.boardId);
            EXPECT_EQ (info.chipId, driver.chipId);

            std::vector<FlashSector> expected;
            // Runs are laid end to end, so start carries over from one to the next: { 8, 8 } gives
            // sectors at 0, 8192 and on to 57344, and leaves start at 65536.
            int start = 0;
            for (const auto& run : driver.sectors)
                for (int i = 0; i < run.count; ++i, start += run.sizeKiB * 1024)
                    expected.push_back ({ start, run.sizeKiB * 1024 });

            // Must stop the test on a difference, as the loop below indexes both lists by the
            // expected length.
            ASSERT_EQ (info.sectors.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE (info.sectors[i].start == expected[i].start && info.sectors[i].size == expected[i].size) << i;
        }
    }

    // The loop compares the identifier only with the driver it came from; this pins part of its
    // text.
    EXPECT_NE (qxr514SampleDriver (true).chipId.find ("QM2700"), std::string::npos);
}

TEST (SampleFiles, firmwareImageCarriesMarkersVersionBlockAndSoundVersion)
{
    SampleFirmware firmware;
    firmware.soundPage = 0x85;               // needs both page bytes
    // The image ends right behind the sound page: 0x85 * 0x20000 is 0x10A0000, and one page more
    // makes 0x10C0000.
    firmware.size = 0x85 * 0x20000 + 0x20000;
    const auto image = firmwareImageBytes (firmware);

    ASSERT_EQ (image.size(), firmware.size);
    // The marker pairs stand eight bytes before the 64 KiB and the 256 KiB boundary.
    EXPECT_EQ (image[0xFFF8], 'B');
    EXPECT_EQ (image[0xFFF9], 'D');
    EXPECT_EQ (image[0x3FFF8], 'B');
    EXPECT_EQ (image[0x3FFF9], 'D');
    // The sound data version closes the sound page, high byte first: 2 and 1 here are what the
    // readers report as 0x0201 in the test of all models.
    EXPECT_EQ (image[image.size() - 2], 2);
    EXPECT_EQ (image[image.size() - 1], 1);

    TempFolder folder;
    const auto block = readVersionBlock (folder.write (firmwareFileName (firmware), image), 0x1F000);
    ASSERT_TRUE (block.has_value());
    EXPECT_TRUE (block->hasSoundInfo);
    EXPECT_EQ (block->soundPage, 0x85);
    EXPECT_EQ (block->soundRomName, "QM4200 Studio Kits");
    EXPECT_TRUE (block->hasBuildCode);
    EXPECT_EQ (std::string (block->buildCode.begin(), block->buildCode.end()), "20240115");

    // Another build code gives other content: a written image is recognisable.
    auto other = firmware;
    other.buildCode = "20240116";
    const auto otherImage = firmwareImageBytes (other);
    // The range lies far below the version block at 0x1F000, so the build code must shape the
    // ordinary content too, not just its own field.
    EXPECT_NE (SampleBytes (image.begin() + 0x100, image.begin() + 0x200),
               SampleBytes (otherImage.begin() + 0x100, otherImage.begin() + 0x200));
}

TEST (SampleFiles, imagesTooSmallForTheirFieldsLeaveThemOut)
{
    // Several sizes cut through a field: 0xFFF9 has room for the 'B' at 0xFFF8 but not for the 'D'
    // after it, and 0x3FFF9 does the same to the second pair. 0x20000 is exactly one page.
    for (const std::uint32_t size : { 0u, 1u, 0xFFF9u, 0x1FFC3u, 0x1FFEFu, 0x20000u, 0x3FFF9u })
    {
        SampleFirmware firmware;
        firmware.size = size;
        firmware.soundRomName = std::string (40, 'N');    // longer than the block allows
        EXPECT_EQ (firmwareImageBytes (firmware).size(), size);

        const auto patches = installedFirmwarePatches (firmware);
        ASSERT_FALSE (patches.empty());
        // The first patch is the first page, cut to the image: 0x3FFF9 gives 0x20000 bytes,
        // 0x1FFC3 gives all of its own, and size 0 still gives a patch, with no bytes.
        EXPECT_EQ (patches.front().bytes.size(), std::min<std::uint32_t> (size, 0x20000));
        EXPECT_EQ (patches.size(), 1u) << "the sound page lies beyond the image";
    }

    SampleFirmware longName;
    longName.soundRomName = std::string (40, 'N');
    const auto image = firmwareImageBytes (longName);
    // The name starts at 0x1FFC6 and the build code at 0x1FFE0, which leaves 26 bytes. Of the 40
    // letters at most 25 fit, as index 25 (0x1FFDF) must stay zero.
    EXPECT_EQ (image[0x1FFC6 + 25], 0) << "the name ends before the build code";
    // The first digit of the build code, which an overlong name would have overwritten with 'N'.
    EXPECT_EQ (image[0x1FFE0], '2');
}

TEST (SampleFiles, everyModelsFileIsAcceptedAndNewerThanTheInstalledFirmware)
{
    for (const auto* model : firmwareModels)
    {
        SCOPED_TRACE (model);
        SampleFirmware update;
        update.model = model;
        const auto index = modelIndexOf (model);

        const auto verdict = checkFirmwareName (firmwareFileName (update), index);
        EXPECT_TRUE (verdict == NameVerdict::acceptedForModel || verdict == NameVerdict::acceptedAsVexar);

        TempFolder folder;
        // The installed firmware is derived from the update, with the older build code 20231101
        // against 20240115 but the same sound data version 0x0201, so the build code makes the
        // file newer.
        const auto module = readOutModule (folder, installedFirmwareFor (update));
        EXPECT_TRUE (module.buildCodeRead);
        EXPECT_EQ (module.moduleBuildCode, "20231101");
        EXPECT_TRUE (module.soundVersionRead);
        EXPECT_EQ (module.moduleSoundDataVersion, 0x0201);
        EXPECT_EQ (module.soundPage, 7);

        FirmwareChoiceState choice;
        // The module's versions go in before the file is checked, so that choice holds both sides
        // by then.
        takeModuleVersions (choice, module);

        const auto path = folder.write (firmwareFileName (update), firmwareImageBytes (update));
        ASSERT_EQ (checkFirmwareFile (choice, path, index), FirmwareChoiceOutcome::accepted);
        EXPECT_TRUE (choice.buildCodeRead);
        EXPECT_EQ (choice.fileBuildCode, "20240115");
        EXPECT_TRUE (choice.soundVersionRead);
        EXPECT_EQ (choice.fileSoundDataVersion, 0x0201);

        // The two models that ask for a 64 MiB image refuse the 1 MiB sample; all others take it as it is.
        const bool needsLargeImage = index == 6 || index == 7;
        EXPECT_EQ (choice.mayWrite, ! needsLargeImage);
        // Which hint the two refusing models get is not checked here.
        if (! needsLargeImage)
        {
            EXPECT_EQ (choice.hint, Hint::none);
        }
    }
}

TEST (SampleFiles, soundRomLinesOfTheVexar65Packs)
{
    SampleFirmware update;
    update.model = "Vexar 65";
    TempFolder folder;

    // An unread sound ROM gives an empty label, so a failed readout shows as a text that differs.
    const auto romLine = [] (const ModuleVersionState& module)
    {
        return module.soundRomRead ? moduleSoundRomLine (module.soundRomName, module.soundRomDigit).label : std::string();
    };
    EXPECT_EQ (romLine (readOutModule (folder, installedFirmwareFor (update))), "Current Sound ROM: Soul-n-Funk Vexar.");

    // Only the model changes; the sound ROM name in the installed firmware must follow from it.
    update.model = "QM2350";
    EXPECT_EQ (romLine (readOutModule (folder, installedFirmwareFor (update))), "Current Sound ROM: QM2350 Studio Kits.");
}

TEST (SampleFiles, folderHoldsDriverDocImagesAndFirmware)
{
    TempFolder folder;
    // Nothing has made this folder yet, so writeSampleFolder has to create it along with its
    // subfolders.
    const auto base = folder.path ("work");
    SampleFirmware vexar;
    vexar.model = "Vexar 65";

    const auto written = writeSampleFolder (base, SampleDriver(), { SampleFirmware(), vexar });
    ASSERT_TRUE (written.has_value());
    // joined the way the system joins paths (with a backslash on Windows)
    const auto in = [&base] (const char* subfolder, const char* name)
    {
        return (std::filesystem::path (base) / subfolder / name).string();
    };
    EXPECT_EQ (written->driverPath, in ("Drivers", "QXR571_VM29F256.bin"));
    // The firmware paths come back in the order the firmwares were passed, and the space in "Vexar
    // 65" is dropped from the file name.
    EXPECT_EQ (written->firmwarePaths,
               (std::vector<std::string> { in ("Firmware", "QM4200_20240115.bin"), in ("Firmware", "Vexar65_20240115.bin") }));
    EXPECT_EQ (fileSizeOf (written->firmwarePaths[0]), 0x100000u);

    for (const auto* name : { "boot2.bin", "flashpgm.bin", "Special.bin", "Special808.bin", "Special808_1600.bin", "Logo.PNG" })
        EXPECT_TRUE (fileExists (base + "/QxrDoc/" + name)) << name;

    // A folder that cannot be made (a file is in the way) is refused.
    const auto blocked = folder.write ("blocked", { 1 });
    // The firmware list is empty, so the refusal cannot come from a firmware image.
    EXPECT_FALSE (writeSampleFolder (blocked, SampleDriver(), {}).has_value());
}
