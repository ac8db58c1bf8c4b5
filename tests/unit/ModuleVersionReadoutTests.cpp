/*
 * Runs readModuleFirmwareVersion and readModuleSoundVersion on small image files and checks what
 * they leave in a ModuleVersionState. A test writes an image into a temp folder, hands its path to
 * a reader, then checks the state's fields directly and the shown text through wordsOf. Most tests
 * start from earlierState, so a value that was overwritten can be told from one that was kept. The
 * firmware read has to come first in a real run, because it sets the soundPage that the sound read
 * depends on.
 */
#include "update/ModuleVersionReadout.h"

#include "UpdateTestFiles.h"
#include "session/WindowLines.h"

#include <gtest/gtest.h>

#include <tuple>

using updatetest::ImageBuilder;
using updatetest::TempFolder;

namespace
{
    // Ties references to the state's fields so that two states compare in one EXPECT_EQ. The
    // temporary from earlierState() lives to the end of that expression; keeping the returned
    // tuple in a variable would leave it dangling. A field added to the state has to be added here
    // too, or a change to it goes unnoticed.
    auto fields (const ModuleVersionState& s)
    {
        return std::tie (s.buildCodeRead, s.soundRomRead, s.soundVersionRead, s.soundRomName, s.soundRomDigit,
                         s.moduleBuildCode, s.moduleSoundHeaderVersion,
                         s.moduleHeaderVersion, s.moduleSoundPackName, s.soundPage, s.moduleSoundDataVersion);
    }

    /** The device lines as the window words them. */
    struct DeviceLines
    {
        juce::String firmware, firmwareValue, soundVersion, soundVersionValue, soundRom, soundRomValue;
    };

    // Takes the same way as the window, state to readVersionsOf to windowLines, with the rest of
    // the session left at its defaults. The tests thus pin the final wording rather than the read
    // flags.
    DeviceLines wordsOf (const ModuleVersionState& s)
    {
        SessionState facts;
        facts.module.versions = readVersionsOf (s);
        const auto l = windowLines (facts, {});
        // Filled by position. The six members share one type, so a swapped pair would still
        // compile; keep the order of DeviceLines.
        return { l.devFirmware, l.devFirmwareValue, l.devSoundVersion, l.devSoundVersionValue, l.devSoundRom, l.devSoundRomValue };
    }

    /** Every line shown, with the values of an earlier module. */
    ModuleVersionState earlierState()
    {
        // The values differ from those in the test images, and soundPage is non-zero so that a
        // sound read is not skipped.
        ModuleVersionState s;
        s.buildCodeRead = s.soundRomRead = s.soundVersionRead = true;
        s.soundRomName = "Old Kit";
        s.soundRomDigit = '1';
        s.moduleBuildCode = "20210101";
        s.moduleSoundHeaderVersion = " V1.1 ";
        s.moduleHeaderVersion = 0x0101;
        s.moduleSoundPackName = "Old Pack";
        s.soundPage = 9;
        s.moduleSoundDataVersion = 0x0303;
        return s;
    }

    // Leaves out the soundRom line, which a firmware read may fill while these three stay empty.
    void expectSoundLinesCleared (const ModuleVersionState& s)
    {
        const auto w = wordsOf (s);
        EXPECT_EQ (w.soundVersion, "");
        EXPECT_EQ (w.soundVersionValue, "");
        EXPECT_EQ (w.soundRomValue, "");
    }
}

TEST (ModuleVersionReadout, fullBlockShowsFirmwareAndSoundRomAndKeepsTheValues)
{
    TempFolder folder;
    const auto path = ImageBuilder (0x1000).buildCode ("01220818", 0).soundInfo (0x102, '2', '1', "Studio Kit", 0)
                                           .writeTo (folder, "Versiontemp.rom");
    auto s = earlierState();

    readModuleFirmwareVersion (s, path);

    EXPECT_EQ (s.moduleBuildCode, "01220818");
    // The code is kept as stored, but the line shows 20 in place of its leading 01: "01220818"
    // reads 20220818. A code that already starts with 20 is shown unchanged, as "20230105" is
    // further down.
    EXPECT_EQ (wordsOf (s).firmware, "Current Version: 20220818.");
    EXPECT_EQ (wordsOf (s).firmwareValue, "");
    EXPECT_EQ (wordsOf (s).soundRom, "Current Sound ROM: Studio Kit.");
    expectSoundLinesCleared (s);
    EXPECT_EQ (s.soundPage, 0x102);
    EXPECT_EQ (s.moduleSoundHeaderVersion, " V2.1 ");
    // The header digits '2' and '1' become one byte each, high byte first, and also the text "
    // V2.1 " with a space on both sides.
    EXPECT_EQ (s.moduleHeaderVersion, 0x0201);
    EXPECT_EQ (s.moduleSoundPackName, "Studio Kit");
    EXPECT_EQ (s.moduleSoundDataVersion, 0x0303);   // only the sound read-back sets it
}

TEST (ModuleVersionReadout, soundInfoWithoutBuildCodeEmptiesTheFirmwareLineAndKeepsTheCode)
{
    TempFolder folder;
    const auto path = ImageBuilder (0x1000).soundInfo (3, '1', '0', "Rock Kit", 0).writeTo (folder, "v.rom");
    auto s = earlierState();

    readModuleFirmwareVersion (s, path);

    EXPECT_EQ (wordsOf (s).firmware, "");
    EXPECT_EQ (wordsOf (s).firmwareValue, "");
    // The line empties although a code is still stored, so an empty line does not mean an empty
    // moduleBuildCode.
    EXPECT_EQ (s.moduleBuildCode, "20210101");
    EXPECT_EQ (wordsOf (s).soundRom, "Current Sound ROM: Rock Kit.");
    EXPECT_EQ (s.soundPage, 3);
}

TEST (ModuleVersionReadout, withoutSoundInfoTheEarlierModuleSoundValuesRemain)
{
    TempFolder folder;
    const auto path = ImageBuilder (0x1000).buildCode ("20230105", 0).writeTo (folder, "v.rom");
    auto s = earlierState();

    readModuleFirmwareVersion (s, path);

    EXPECT_EQ (wordsOf (s).firmware, "Current Version: 20230105.");
    EXPECT_EQ (wordsOf (s).soundRom, "");
    expectSoundLinesCleared (s);
    // Only the text goes: page, header version and pack name keep the values of the earlier read.
    EXPECT_EQ (s.soundPage, 9);
    EXPECT_EQ (s.moduleSoundHeaderVersion, " V1.1 ");
    EXPECT_EQ (s.moduleHeaderVersion, 0x0101);
    EXPECT_EQ (s.moduleSoundPackName, "Old Pack");
}

// For this ROM name the pack is chosen by the first header digit, '1' to '3'. Digit '4' has no
// pack, so the line is empty and "Old Pack" stays, yet the header version is still updated, to "
// V4.0 ".
TEST (ModuleVersionReadout, vexar65SoundRomLineFollowsTheHeaderDigit)
{
    struct Case { char d1; std::string label, pack; };
    const Case cases[] {
        { '1', "Current Sound ROM: Hit 40 Vexar Pack.", "Hit 40 Vexar Pack" },
        { '2', "Current Sound ROM: Soul-n-Funk Vexar.", "Soul-n-Funk Vexar" },
        { '3', "Current Sound ROM: Metal-Grind Vexar Pack.", "Metal-Grind Vexar Pack" },
        { '4', "", "Old Pack" },
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto path = ImageBuilder (0x1000).soundInfo (1, c.d1, '0', "Vexar 65 ROM", 0).writeTo (folder, "v.rom");
        auto s = earlierState();

        readModuleFirmwareVersion (s, path);

        EXPECT_EQ (wordsOf (s).soundRom, juce::String (c.label)) << c.d1;
        EXPECT_EQ (s.moduleSoundPackName, c.pack) << c.d1;
        EXPECT_EQ (s.moduleSoundHeaderVersion, std::string (" V") + static_cast<char> (c.d1) + ".0 ");
    }
}

// A missing file leaves even the read flags as they were, so the earlier lines stay on show. That
// differs from a file that exists but holds no usable block, which empties them.
TEST (ModuleVersionReadout, noFileOrEmptyPathChangesNothing)
{
    TempFolder folder;

    for (const auto& path : { std::string(), folder.path ("Versiontemp.rom"), folder.path ("") })
    {
        auto s = earlierState();
        readModuleFirmwareVersion (s, path);
        EXPECT_EQ (fields (s), fields (earlierState()));
        readModuleSoundVersion (s, path);
        EXPECT_EQ (fields (s), fields (earlierState()));
    }
}

TEST (ModuleVersionReadout, aShortReadBackCountsAsUnsigned)
{
    TempFolder folder;
    // 0xFC4 bytes is less than the 0x1000 of the other images. The sound info written into it is
    // not taken over, so the page stays 9 instead of becoming 3.
    const auto path = ImageBuilder (0xFC4).soundInfo (3, '1', '0', "Kit", 0).writeTo (folder, "v.rom");
    auto s = earlierState();

    readModuleFirmwareVersion (s, path);

    EXPECT_EQ (wordsOf (s).firmware, "");
    EXPECT_EQ (s.soundPage, 9);
}

TEST (ModuleVersionReadout, soundVersionComesFromTheLastTwoBytesOfTheSoundPage)
{
    TempFolder folder;
    // Offset 0xFFE is the second to last byte of a 0x1000 byte page. The bytes 1, 2 are read high
    // byte first: 0x0102, shown as V1.2.
    const auto path = ImageBuilder (0x1000).at (0xFFE, { 1, 2 }).writeTo (folder, "Versiontemp_voice.rom");
    auto s = earlierState();

    readModuleSoundVersion (s, path);

    EXPECT_EQ (wordsOf (s).soundVersion, "Sound Dev Ver:");
    EXPECT_EQ (wordsOf (s).soundVersionValue, "V1.2");
    EXPECT_EQ (s.moduleSoundDataVersion, 0x0102);

    // One byte short of a page: the read gives up without touching the state, flags included.
    auto shortFile = earlierState();
    readModuleSoundVersion (shortFile, ImageBuilder (0xFFF).writeTo (folder, "short.rom"));
    EXPECT_EQ (fields (shortFile), fields (earlierState()));
}

TEST (ModuleVersionReadout, soundPageZeroSkipsTheSoundRead)
{
    TempFolder folder;
    const auto firmware = ImageBuilder (0x1000).buildCode ("20220818", 0).writeTo (folder, "Versiontemp.rom");
    const auto voice = ImageBuilder (0x1000).at (0xFFE, { 1, 2 }).writeTo (folder, "Versiontemp_voice.rom");
    // A default state, because page 9 from earlierState would let the sound read run. The firmware
    // image has no sound info, so soundPage stays 0 and the voice file is ignored although it
    // holds a version.
    ModuleVersionState s;

    readModuleFirmwareVersion (s, firmware);
    readModuleSoundVersion (s, voice);

    EXPECT_EQ (s.soundPage, 0);
    EXPECT_EQ (wordsOf (s).soundVersion, "");
    EXPECT_EQ (wordsOf (s).soundVersionValue, "");
    EXPECT_EQ (s.moduleSoundDataVersion, 0);
}
