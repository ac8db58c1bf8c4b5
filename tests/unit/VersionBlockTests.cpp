/*
 * Checks how a version block is read from a file and how its fields become the texts shown to the
 * user. The reading tests write a block into a temporary folder, pass its path and base offset to
 * readVersionBlock, and compare the fields that come back. The sound information and the build
 * code each count only with their own signature in place, so a block may hold one without the
 * other. The text tests need no file and call the conversion functions directly.
 */
#include "update/VersionBlock.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

using updatetest::ImageBuilder;
using updatetest::TempFolder;

TEST (VersionBlock, readsBothSignedPartsAtTheGivenBase)
{
    TempFolder folder;

    // The same block is read once at the start of a file of its own and once at its place inside a
    // whole image.
    for (const std::uint64_t base : { std::uint64_t (0), imageVersionBlockOffset })
    {
        const auto path = ImageBuilder (base + 0x1000).buildCode ("20220818", base)
                                                      .soundInfo (300, '2', '1', "Kit Sounds", base)
                                                      .writeTo (folder, "block.rom");
        const auto block = readVersionBlock (path, base);

        ASSERT_TRUE (block.has_value());
        EXPECT_TRUE (block->hasBuildCode);
        EXPECT_EQ (block->buildCode, buildCodeBytes ("20220818"));
        EXPECT_TRUE (block->hasSoundInfo);
        // 300 does not fit in the low part alone: it is stored as 2 * 128 + 44.
        EXPECT_EQ (block->soundPage, 300);
        EXPECT_EQ (block->headerDigit1, '2');
        EXPECT_EQ (block->headerDigit2, '1');
        EXPECT_EQ (block->soundRomName, "Kit Sounds");
    }
}

TEST (VersionBlock, soundPageIsHighTimes128PlusLow)
{
    struct Case { std::uint8_t low, high; int page; };
    const Case cases[] { { 0x00, 0x02, 256 }, { 0x7F, 0x00, 127 }, { 0x01, 0x01, 129 } };
    TempFolder folder;

    for (const auto& c : cases)
    {
        // The bytes are written raw, so the expected order of low before high does not depend on
        // the builder's own encoding.
        const auto path = ImageBuilder (0x1000).at (0xFC0, { 0xA5, 0x5A, c.low, c.high, '1', '0' }).writeTo (folder, "p.rom");
        EXPECT_EQ (readVersionBlock (path, 0)->soundPage, c.page);
    }
}

TEST (VersionBlock, missingSignaturesLeaveFieldsEmpty)
{
    TempFolder folder;
    // The data is all there, but a signature with 0x5B in place of 0x5A must be enough to reject
    // it.
    const auto path = ImageBuilder (0x1000).at (0xFC0, { 0xA5, 0x5B, 1, 0, '1', '0', 'X' })
                                           .at (0xFE0, updatetest::bytesOf ("20220818"))
                                           .at (0xFEE, { 0x55, 0xAA })
                                           .writeTo (folder, "b.rom");
    const auto block = readVersionBlock (path, 0);

    ASSERT_TRUE (block.has_value());
    EXPECT_FALSE (block->hasSoundInfo);
    EXPECT_EQ (block->soundPage, 0);
    EXPECT_EQ (block->soundRomName, "");
    EXPECT_FALSE (block->hasBuildCode);
    EXPECT_EQ (block->buildCode, BuildCodeBytes {});
    // A file that cannot be opened gives no block at all, unlike an unsigned one, which gives a
    // block with empty fields.
    EXPECT_FALSE (readVersionBlock (folder.path ("none.rom"), 0).has_value());
    EXPECT_FALSE (readVersionBlock ("", 0).has_value());
}

TEST (VersionBlock, soundRomNameEndsAtZeroAt32BytesOrAtTheEndOfTheFile)
{
    TempFolder folder;
    const std::string longName (40, 'N');

    auto path = ImageBuilder (0x1000).soundInfo (1, '1', '0', longName, 0).writeTo (folder, "long.rom");
    EXPECT_EQ (readVersionBlock (path, 0)->soundRomName, std::string (32, 'N'));

    // The name starts at 0xFC6, so this file ends after five of its bytes.
    path = ImageBuilder (0xFC6 + 5).soundInfo (1, '1', '0', longName, 0).writeTo (folder, "cut.rom");
    EXPECT_EQ (readVersionBlock (path, 0)->soundRomName, "NNNNN");
}

TEST (VersionBlock, everyTruncationReadsOnlyWhatIsThere)
{
    TempFolder folder;
    const ImageBuilder full = ImageBuilder (0x1000).buildCode ("20220818", 0).soundInfo (5, '3', '4', "Name", 0);

    const auto path = full.writeTo (folder, "sweep.rom");

    // Cut the same file shorter and shorter, from the whole block down to nothing.
    for (std::uint64_t length = 0x1000 + 1; length-- > 0;)
    {
        // Each pass only cuts bytes off the end, so what remains is still the original block.
        std::filesystem::resize_file (path, length);
        const auto block = readVersionBlock (path, 0);
        ASSERT_TRUE (block.has_value());

        // The sound information needs its signature, page and both digits, the six bytes from
        // 0xFC0. The name may be cut: a length of 0xFC8 leaves "Na".
        EXPECT_EQ (block->hasSoundInfo, length >= 0xFC6) << length;
        EXPECT_EQ (block->soundRomName.size(), length < 0xFC6 ? 0 : std::min<std::uint64_t> (4, length - 0xFC6)) << length;
        // The build code's signature takes up 0xFEE and 0xFEF, so one byte less loses the build
        // code.
        EXPECT_EQ (block->hasBuildCode, length >= 0xFF0) << length;
    }
}

TEST (VersionBlock, versionTexts)
{
    EXPECT_EQ (headerVersionText ('2', '1'), " V2.1 ");
    EXPECT_EQ (headerVersionText ('1', '0'), " V1.0 ");
    EXPECT_EQ (headerVersionValue ('2', '1'), 0x0201);
    // The digits are characters, and '0' (48) is taken from each without a range check. Two zero
    // bytes therefore wrap round to 0xCFD0.
    EXPECT_EQ (headerVersionValue (0, 0), static_cast<std::uint16_t> (-48 * 256 - 48));
    EXPECT_EQ (soundVersionText (1, 2), "V1.2");
    EXPECT_EQ (soundVersionText (255, 0), "V255.0");
    EXPECT_EQ (buildCodeDisplayText (buildCodeBytes ("01220818")), "20220818");
    // The byte is taken as Latin-1 and becomes two bytes of UTF-8.
    EXPECT_EQ (bytesAsText ("A\xE9"), "A\xC3\xA9");
}

TEST (VersionBlock, soundRomLinesOfModuleAndFileDifferForSoulNFunk)
{
    // An absent pack differs from an empty one: an empty ROM name still gives a pack, "".
    struct Case { std::string name; char d1; std::string module; std::optional<std::string> pack; std::optional<std::string> file; };
    const Case cases[] {
        { "Vexar 65 Kit", '1', "Current Sound ROM: Hit 40 Vexar Pack.", "Hit 40 Vexar Pack", "Update Sound ROM: Hit 40 Vexar Pack." },
        { "Vexar 65 Kit", '2', "Current Sound ROM: Soul-n-Funk Vexar.", "Soul-n-Funk Vexar", "Update Sound ROM: Soul-n-Funk Vexar Pack." },
        { "Vexar 65 Kit", '3', "Current Sound ROM: Metal-Grind Vexar Pack.", "Metal-Grind Vexar Pack", "Update Sound ROM: Metal-Grind Vexar Pack." },
        { "My Vexar 65", '4', "", std::nullopt, std::nullopt },
        { "Vexar 35 Kit", '2', "Current Sound ROM: Vexar 35 Kit.", "Vexar 35 Kit", "Update Sound ROM: Vexar 35 Kit." },
        { "", '1', "Current Sound ROM: .", "", "Update Sound ROM: ." },
    };

    for (const auto& c : cases)
    {
        // The digit is passed as its character code, so '2' arrives as 0x32 and not as 2.
        const auto d1 = static_cast<std::uint8_t> (c.d1);
        const auto module = moduleSoundRomLine (c.name, d1);
        EXPECT_EQ (module.label, c.module);
        EXPECT_EQ (module.packName, c.pack);
        EXPECT_EQ (fileSoundRomLine (c.name, d1), c.file);
    }
}
