/*
 * Checks how checkFirmwareFile judges a chosen file: by its name against the selected model, by
 * its size and boot marker, and by the build code and sound versions stored in it. Most tests take
 * earlierState, write a sparse image into a temporary folder, run the check and compare the
 * outcome with the fields it left in the state. Texts are compared through wordsOf, which has
 * windowLines word that state. The check changes the state in place, so a value the new file does
 * not supply can stay from the earlier choice, and several tests rest on that.
 */
#include "update/FirmwareFileChoice.h"
#include "update/FirmwareNameRule.h"

#include "UpdateTestFiles.h"
#include "session/WindowLines.h"

#include <gtest/gtest.h>

#ifndef _WIN32
 #include <sys/stat.h>
#endif

using updatetest::ImageBuilder;
using updatetest::TempFolder;
using Outcome = FirmwareChoiceOutcome;

namespace
{
    // Indices into firmwareModels; -1 stands for no model. The numbers have to follow the order of
    // that list, because the tests pass them to the check and also look up the model's name with
    // them.
    constexpr int qm310 = 0, qm420 = 1, vexar35 = 2, qm530 = 3, qm580 = 4, vexar65 = 5, qm750 = 6,
                  qm790 = 7, qm860 = 8, vexar85 = 9, qm2300 = 10, qm2350 = 11, qm4200 = 12;

    const std::string over5Minutes = "Warning:Update time may be over 5 minutes!";
    const std::string over30Minutes = "Warning:Update time may be over 30 minutes.";
    const std::string differentSound = "Warning:File sound version is different from kit version.";
    const std::string notNewer = "Warning: this firmware is older or the same version as the firmware in your module.";

    // What an earlier choice left in the lines.
    const std::string previousHint = "Warning:Update time may be over 2 hours!";
    // The wording of the sound ROM set in earlierState. A test that still finds it knows that the
    // check did not replace the ROM.
    const std::string previousSoundRom = "Update Sound ROM: Old Kit.";

    // The state before each check. Its values are easy to recognise afterwards: a hint that turns
    // empty was cleared by the check, while "Old Kit" still in the line was left alone. The
    // module's version and pack name are there for the sound ROM tests, where "Old Pack" is quoted
    // in a warning.
    FirmwareChoiceState earlierState()
    {
        FirmwareChoiceState s;
        s.hint = Hint::over2Hours;
        s.soundRom = { FileSoundRom::Kind::rom, "Old Kit", '1' };
        s.moduleSoundHeaderVersion = " V2.1 ";
        s.moduleSoundPackName = "Old Pack";
        return s;
    }

    /** The file's lines as the window words them. */
    struct FileLines
    {
        std::string path, tooltip, hint, firmware, firmwareValue, soundRom, soundRomValue, soundVersion, soundVersionValue;
    };

    // Copies only the hint and the versions of the choice into fresh session facts and lets
    // windowLines word them. The file name travels by the window memory instead, where line
    // selects between showing it and asking for the right file. All other facts keep their
    // defaults, so the texts depend on the choice alone.
    FileLines wordsOf (const FirmwareChoiceState& s, WindowMemory::FileLine line = WindowMemory::FileLine::named)
    {
        SessionState facts;
        facts.file.hint = s.hint;
        facts.file.versions = readVersionsOf (s);
        WindowMemory window;
        window.fileLine = line;
        window.fileName = juce::String::fromUTF8 (s.fileName.c_str());
        const auto l = windowLines (facts, window);
        // The order must be that of the fields in FileLines. They are all strings, so two swapped
        // entries would still compile and the tests would compare the wrong lines.
        return { l.filePath.toStdString(), l.filePathTooltip.toStdString(), l.hint.toStdString(),
                 l.fileFirmware.toStdString(), l.fileFirmwareValue.toStdString(), l.fileSoundRom.toStdString(),
                 l.fileSoundRomValue.toStdString(), l.fileSoundVersion.toStdString(), l.fileSoundVersionValue.toStdString() };
    }

    /** A usable image: "BD" at 0xFFF8, otherwise zeros. */
    ImageBuilder image (std::uint64_t size)
    {
        // The marker takes the bytes 0xFFF8 and 0xFFF9, so the size must be at least 0xFFFA:
        // writeTo cuts off whatever lies past the end.
        ImageBuilder builder (size);
        builder.bootMarker();
        return builder;
    }
}

// No file is written here, so the name alone makes the difference between the cases. The two
// rejections differ in the path line: rejectedWithName leaves the bare name in it,
// rejectedWithoutName the full path.
TEST (FirmwareFileChoice, fileNameAgainstSelectedModel)
{
    enum Shown { fullPath, bareName };
    struct Case { std::string name; int model; Outcome outcome; Shown shown; };
    const auto accepted = Outcome::noBootMarker;   // the named file does not exist: the name check passed
    // The longer model number wins: QM4201.bin passes for the QM420, but QM4200.bin does not, as
    // it names a model of its own. QM230.bin is enough for the QM2300, while QM2350.bin is refused
    // there. QM470, QM640 and QM930 are second names of the Vexar 35, 65 and 85. A name that
    // belongs to another Vexar model is rejected without the bare name, as "Vexar 65.bin" is for
    // the Vexar 35.
    const Case cases[] {
        { "QM310_V1.bin", qm310, accepted, fullPath },
        { "qm310.bin", qm310, accepted, fullPath },
        { "Qm310.bin", qm310, accepted, fullPath },
        { "QM311.bin", qm310, Outcome::rejectedWithName, bareName },
        { "XM310.bin", qm310, Outcome::rejectedWithName, bareName },
        { "QM310.bin", qm530, Outcome::rejectedWithName, bareName },
        { "QM420.bin", qm420, accepted, fullPath },
        { "QM4201.bin", qm420, accepted, fullPath },
        { "QM4200.bin", qm420, Outcome::rejectedWithName, bareName },
        { "QM4200.bin", qm4200, accepted, fullPath },
        { "qm4200x.rom", qm4200, accepted, fullPath },
        { "QM420.bin", qm4200, Outcome::rejectedWithName, bareName },
        { "Vexar 35.bin", vexar35, accepted, fullPath },
        { "Vexar35.bin", vexar35, accepted, fullPath },
        { "QM470.bin", vexar35, accepted, fullPath },
        { "QMxar.bin", vexar35, accepted, fullPath },             // prefix + characters 2 to 4 of the text
        { "QM530.bin", qm530, accepted, fullPath },
        { "QM580.bin", qm580, accepted, fullPath },
        { "Vexar 65 V2.bin", vexar65, accepted, fullPath },
        { "Vexar65.bin", vexar65, accepted, fullPath },
        { "vexar65.bin", vexar65, accepted, fullPath },           // character 0 is not examined
        { "QM640.bin", vexar65, accepted, fullPath },
        { "VEXAR 65.bin", vexar65, Outcome::rejectedWithName, bareName },
        { "Vexar 65.bin", vexar35, Outcome::rejectedWithoutName, fullPath },
        { "Vexar65.bin", vexar85, Outcome::rejectedWithoutName, fullPath },
        { "QM640.bin", qm310, Outcome::rejectedWithoutName, fullPath },
        { "QM930.bin", vexar65, Outcome::rejectedWithoutName, fullPath },
        { "QM750.bin", qm750, accepted, fullPath },
        { "QM790.bin", qm790, accepted, fullPath },
        { "QM860.bin", qm860, accepted, fullPath },
        { "Vexar 85.bin", vexar85, accepted, fullPath },
        { "QM930.bin", vexar85, accepted, fullPath },
        { "QM230.bin", qm2300, accepted, fullPath },
        { "QM2350.bin", qm2300, Outcome::rejectedWithName, bareName },
        { "QM2350-VI8871R-20220901.bin", qm2350, accepted, fullPath },
        { "QM310.bin", -1, Outcome::rejectedWithName, bareName },
        { "Vexar 65.bin", -1, Outcome::rejectedWithoutName, fullPath },
        { "", qm310, Outcome::rejectedWithName, bareName },
    };

    // Both separators are tried on every platform, so the bare name must be found after a slash as
    // well as after a backslash. With the empty name the path is the folder alone, and the bare
    // name is empty.
    for (const auto& folder : { std::string ("/no/such/folder/"), std::string ("C:\\Firmware\\") })
    {
        for (const auto& c : cases)
        {
            // The model is tested before the lookup, since -1 cast to size_t would be an index far
            // outside the list.
            SCOPED_TRACE (c.name + " for " + (c.model < 0 ? "no model" : firmwareModels[static_cast<std::size_t> (c.model)]));
            auto s = earlierState();
            const auto path = folder + c.name;

            EXPECT_EQ (checkFirmwareFile (s, path, c.model), c.outcome);
            EXPECT_EQ (wordsOf (s).path, c.shown == bareName ? c.name : path);
            EXPECT_EQ (wordsOf (s).tooltip, wordsOf (s).path);
            // The flag follows from model and name alone: the QM2350 file here ends at the missing
            // marker and still sets it.
            EXPECT_EQ (s.qm2350Selected, c.model == qm2350 && c.outcome == accepted);
        }
    }
}

TEST (FirmwareFileChoice, afterTheWarningTheLabelAsksForTheRightFileAndTheTooltipKeepsTheName)
{
    auto s = earlierState();
    ASSERT_EQ (checkFirmwareFile (s, "/x/QM999.bin", qm310), Outcome::rejectedWithName);

    // The state is the same as after the rejection. Only the window memory differs, and it
    // replaces the path line but not the tooltip.
    const auto asked = wordsOf (s, WindowMemory::FileLine::askForRightFile);
    EXPECT_EQ (asked.path, "Please chose right file.");
    EXPECT_EQ (asked.tooltip, "QM999.bin");
}

TEST (FirmwareFileChoice, sizeGivesTheDurationHint)
{
    struct Case { int model; std::string name; std::uint64_t size; std::string hint; bool enabled; };
    // Limits belong to the larger side: 0x7FFFFF gives no hint for a QM310, 0x800000 (8 MiB) does.
    // The Vexar 65 has two rules, chosen by the file's name: as QMxar.bin it is warned about from
    // 8 MiB, as "Vexar 65.bin" from 4 MiB. For the QM750 and QM790 a file below 0x4000000 (64 MiB)
    // is an error instead of a short update, and writing is turned off. The empty hints also show
    // that the earlier "over 2 hours" was cleared.
    const Case cases[] {
        { qm310, "QM310.bin", 0x7FFFFF, "", true },
        { qm310, "QM310.bin", 0x800000, over5Minutes, true },
        { qm580, "QM580.bin", 0x800000, over5Minutes, true },
        { vexar65, "QMxar.bin", 0x800000, over5Minutes, true },          // by model: 8 MiB rule
        { vexar65, "Vexar 65.bin", 0x3FFFFF, "", true },                 // by Vexar name: 4 MiB rule
        { vexar65, "Vexar 65.bin", 0x400000, over5Minutes, true },
        { qm750, "QM750.bin", 0x3FFFFFF, "Warning:Update rom is err.", false },
        { qm750, "QM750.bin", 0x4000000, "Warning:Update time may be over 2 hours!", true },
        { qm790, "QM790.bin", 0x3FFFFFF, "Warning:Update rom is err.", false },
        { qm860, "QM860.bin", 0x7FFFFF, "", true },
        { qm860, "QM860.bin", 0x800000, "Warning:Update time may be over 20 minutes!", true },
        { vexar85, "QMxar.bin", 0x800000, previousHint, true },       // no hint of its own
        { vexar85, "Vexar 85.bin", 0x400000, over5Minutes, true },
        { qm2300, "QM230.bin", 0x800000, over30Minutes, true },
        { qm4200, "QM4200.bin", 0x7FFFFF, "", true },
        { qm4200, "QM4200.bin", 0x800000, over30Minutes, true },
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " of " + std::to_string (c.size));
        auto s = earlierState();
        // The image is sparse: even the 64 MiB case has only the two marker bytes written into it.
        const auto path = image (c.size).writeTo (folder, c.name);

        // Accepted means that the file was read and judged, not that it may be written. The QM750
        // and QM790 files that are too small are accepted too, so mayWrite has to be checked on
        // its own.
        EXPECT_EQ (checkFirmwareFile (s, path, c.model), Outcome::accepted);
        EXPECT_EQ (wordsOf (s).hint, c.hint);
        EXPECT_EQ (s.mayWrite, c.enabled);
        EXPECT_EQ (s.fileSize, static_cast<int> (c.size));
        EXPECT_EQ (s.referenceFileSize, s.fileSize);
    }
}

TEST (FirmwareFileChoice, aTooSmallQm750FileStillFillsTheVersionLines)
{
    TempFolder folder;
    auto s = earlierState();
    // 1 MiB, far below the 64 MiB a QM750 file needs, but large enough for the build code at
    // 0x1FFE0 and its signature at 0x1FFEE.
    const auto path = image (0x100000).buildCode ("20230301").writeTo (folder, "QM750.bin");

    EXPECT_EQ (checkFirmwareFile (s, path, qm750), Outcome::accepted);
    EXPECT_FALSE (s.mayWrite);
    EXPECT_EQ (wordsOf (s).hint, "Warning:Update rom is err.");
    EXPECT_EQ (wordsOf (s).firmware, "Update Version: 20230301.");
}

TEST (FirmwareFileChoice, fullImageIsExactly0xC000000BytesAndFilesOf4GiBAreRefused)
{
    struct Case { std::uint64_t size; bool full; int fileSize; Outcome outcome; };
    // 0xC000000 is 192 MiB, and one byte more or less is no full image. From 4 GiB on, fileSize
    // holds only the low 32 bits: 0x10C000000 leaves 0xC000000, the very size of a full image, and
    // must still not count as one. 0x100000000 leaves 0.
    const Case cases[] {
        { 0xC000000, true, 0xC000000, Outcome::accepted },
        { 0xBFFFFFF, false, 0xBFFFFFF, Outcome::accepted },
        { 0xC000001, false, 0xC000001, Outcome::accepted },
        { 0x100010000, false, 0x10000, Outcome::tooLarge },      // not planned as the 64 KiB file its low bits say
        { 0x10C000000, false, 0xC000000, Outcome::tooLarge },
        { 0x100000000, false, 0, Outcome::tooLarge },
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        auto s = earlierState();
        // Two of these files are larger than 4 GiB, which is workable only because the builder
        // sets the size without writing the zeros.
        const auto path = image (c.size).writeTo (folder, "QM310.bin");

        EXPECT_EQ (checkFirmwareFile (s, path, qm310), c.outcome) << c.size;
        // The shortened fileSize stays in the state after a refusal, so a plausible size there
        // does not mean that the file may be used.
        EXPECT_EQ (s.mayWrite, c.outcome == Outcome::accepted) << c.size;
        EXPECT_EQ (s.fullImageSelected, c.full) << c.size;
        EXPECT_EQ (s.fileSize, c.fileSize) << c.size;
        EXPECT_EQ (s.referenceFileSize, c.fileSize) << c.size;
    }
}

TEST (FirmwareFileChoice, bootMarkerAtEitherPlaceIsEnough)
{
    struct Case { std::uint64_t size; std::uint64_t at; std::string marker; Outcome outcome; };
    // The marker counts at 0xFFF8 or at 0x3FFF8, the last eight bytes of the first 64 KiB and of
    // the first 256 KiB, and in capitals only. A file of 0x3FFF9 bytes ends after the "B" at
    // 0x3FFF8, and one of 0xFFF9 bytes ends the same way at the first place.
    const Case cases[] {
        { 0x40000, 0xFFF8, "BD", Outcome::accepted },
        { 0x40000, 0x3FFF8, "BD", Outcome::accepted },
        { 0x40000, 0x20000, "BD", Outcome::noBootMarker },
        { 0x40000, 0xFFF8, "DB", Outcome::noBootMarker },
        { 0x40000, 0x3FFF8, "bd", Outcome::noBootMarker },
        { 0x3FFF9, 0x3FFF8, "BD", Outcome::noBootMarker },   // the file ends inside the marker
        { 0xFFF9, 0xFFF8, "BD", Outcome::noBootMarker },
        { 0, 0xFFF8, "BD", Outcome::noBootMarker },
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.marker + " at " + std::to_string (c.at) + " in " + std::to_string (c.size));
        auto s = earlierState();
        const auto path = ImageBuilder (c.size).at (c.at, updatetest::bytesOf (c.marker)).buildCode ("20230301")
                                               .writeTo (folder, "QM310.bin");

        EXPECT_EQ (checkFirmwareFile (s, path, qm310), c.outcome);
        EXPECT_EQ (wordsOf (s).path, path);
        // The size is stored even when the marker is missing, so it tells nothing about whether
        // the file was accepted.
        EXPECT_EQ (s.fileSize, static_cast<int> (c.size));
        // The files of about 256 KiB do hold a build code, at 0x1FFE0. An empty line for them
        // means that the check ended at the marker, not that there was nothing to read.
        EXPECT_EQ (wordsOf (s).firmware.empty(), c.outcome == Outcome::noBootMarker);
    }
}

TEST (FirmwareFileChoice, theCheckedBytesAreFingerprintedAndARefusedFileCannotBeUsed)
{
    TempFolder folder;
    const auto path = image (0x40000).buildCode ("20230301").writeTo (folder, "QM310.bin");

    auto s = earlierState();
    ASSERT_EQ (checkFirmwareFile (s, path, qm310), Outcome::accepted);
    const auto checked = s.fingerprint;
    EXPECT_TRUE (checked.valid);
    EXPECT_EQ (checked.size, 0x40000u);

    // One byte changed: another fingerprint. The same bytes: the same one.
    image (0x40000).buildCode ("20230302").writeTo (folder, "QM310.bin");
    // Name and size are unchanged and only the last digit of the build code differs, so the
    // fingerprint has to come from the content.
    EXPECT_NE (fingerprintOf (path), checked);
    image (0x40000).buildCode ("20230301").writeTo (folder, "QM310.bin");
    // The file has been written anew twice since the check. Equal bytes must be enough, whatever
    // the file's modification time says.
    EXPECT_EQ (fingerprintOf (path), checked);

    // A file without markers leaves UPDATE off, whatever the name check said.
    ImageBuilder (0x40000).writeTo (folder, "QM310.bin");
    // Set by hand so that the false below can only come from this refusal.
    s.mayWrite = true;
    EXPECT_EQ (checkFirmwareFile (s, path, qm310), Outcome::noBootMarker);
    EXPECT_FALSE (s.mayWrite);
    EXPECT_FALSE (s.fingerprint.valid);
}

#ifndef _WIN32
TEST (FirmwareFileChoice, aFifoIsTheWrongFileAndIsNeverOpened)
{
    // Opening a FIFO for reading would wait for a writer: the window would freeze.
    TempFolder folder;
    // The name fits the QM310, so the check gets past it and has to notice the kind of file by
    // itself.
    const auto path = folder.path ("QM310-fifo.bin");
    ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);

    auto s = earlierState();
    // Nothing ever writes to this FIFO, so a check that opened it for blocking reads would hang
    // the test instead of failing it.
    EXPECT_EQ (checkFirmwareFile (s, path, qm310), Outcome::noBootMarker);
    EXPECT_FALSE (s.mayWrite);
    EXPECT_FALSE (fingerprintOf (path).valid);
}
#endif

TEST (FirmwareFileChoice, aFileWithoutSignaturesKeepsTheValuesOfTheEarlierFile)
{
    TempFolder folder;
    auto s = earlierState();
    // Sound page 2 puts the data version at 2 * 0x20000 + 0x1FFFE = 0x5FFFE, inside the 0x80000
    // bytes. Both versions are 2.1 and are kept as 0x0201, the major number in the high byte.
    const auto first = image (0x80000).buildCode ("20230301").soundInfo (2, '2', '1', "Rock Kit")
                                      .soundDataVersion (2, 2, 1).writeTo (folder, "QM310-a.bin");
    ASSERT_EQ (checkFirmwareFile (s, first, qm310), Outcome::accepted);
    EXPECT_EQ (s.fileBuildCode, "20230301");
    EXPECT_EQ (wordsOf (s).firmware, "Update Version: 20230301.");
    EXPECT_EQ (s.fileHeaderVersion, 0x0201);
    EXPECT_EQ (wordsOf (s).soundRom, "Update Sound ROM: Rock Kit.");
    EXPECT_EQ (wordsOf (s).soundVersion, "Sound Ver:");
    EXPECT_EQ (wordsOf (s).soundVersionValue, "V2.1");
    EXPECT_EQ (s.fileSoundDataVersion, 0x0201);

    // The same size without build code or sound info: whatever the state shows of them afterwards
    // comes from the first file.
    const auto second = image (0x80000).writeTo (folder, "QM310-b.bin");
    ASSERT_EQ (checkFirmwareFile (s, second, qm310), Outcome::accepted);

    EXPECT_EQ (wordsOf (s).firmware, "");
    EXPECT_EQ (wordsOf (s).firmwareValue, "");
    // The line is emptied but the value behind it stays, so fileBuildCode alone does not tell that
    // the current file has a build code.
    EXPECT_EQ (s.fileBuildCode, "20230301");
    EXPECT_EQ (s.fileHeaderVersion, 0x0201);
    EXPECT_EQ (wordsOf (s).soundRom, "Update Sound ROM: Rock Kit.");
    EXPECT_EQ (wordsOf (s).soundVersion, "Sound Ver:");   // sound page 0: not read again
    EXPECT_EQ (s.fileSoundDataVersion, 0x0201);
}

TEST (FirmwareFileChoice, soundRomLineOfTheFile)
{
    struct Case { std::string name; char d1; std::uint64_t size; std::string line; };
    // The digit '2' agrees with the " V2.1 " of the module in earlierState, '3' does not. In a
    // file of 0x40000 bytes the '3' gives the warning, which names the module's pack and not the
    // file's. At 0x400000 bytes the same '3' gives the ordinary line. The Vexar 65 ROM has a name
    // of its own in the line, and with '4' in the large file the earlier ROM stays.
    const Case cases[] {
        { "Rock Kit", '2', 0x40000, "Update Sound ROM: Rock Kit." },
        { "Vexar 65 ROM", '2', 0x40000, "Update Sound ROM: Soul-n-Funk Vexar Pack." },
        { "Vexar 65 ROM", '4', 0x400000, previousSoundRom },
        { "Rock Kit", '3', 0x40000, "Not Compatible, please use the firmware update for the[ Old Pack ] sound ROM." },
        { "Rock Kit", '3', 0x400000, "Update Sound ROM: Rock Kit." },   // large files are not judged
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        auto s = earlierState();
        // Page 0 keeps the sound data version out of it, so name, digit and size alone decide the
        // line.
        const auto path = image (c.size).soundInfo (0, c.d1, '1', c.name).writeTo (folder, "QM310.bin");

        ASSERT_EQ (checkFirmwareFile (s, path, qm310), Outcome::accepted);
        EXPECT_EQ (wordsOf (s).soundRom, c.line) << c.name << " " << c.d1;
        EXPECT_EQ (wordsOf (s).soundRomValue, "");
    }
}

TEST (FirmwareFileChoice, soundDataVersionOfTheKit)
{
    struct Case { std::string name; std::uint64_t size; int page; std::uint8_t major, minor;
                  std::string versionText, hint; std::uint16_t dataVersion; };
    // The header always says 2.1. A Vexar kit whose data version is 2.0 or 3.0 gets the warning;
    // the Rock Kit with 3.0 does not. Page 9 would have its version at 0x13FFFE, past the 0x80000
    // bytes, so its line is empty. With page 0 the line shows the value that was there before:
    // 0x77 is 119, hence V119.119.
    const Case cases[] {
        { "Vexar 65 ROM", 0x80000, 2, 2, 1, "V2.1", "", 0x0201 },                  // matches the header 2.1
        { "Vexar 65 ROM", 0x80000, 2, 2, 0, "V2.0", differentSound, 0x0200 },
        { "Vexar 2350 ROM", 0x80000, 2, 3, 0, "V3.0", differentSound, 0x0300 },
        { "Rock Kit", 0x80000, 2, 3, 0, "V3.0", "", 0x0300 },                      // other kits are not compared
        { "Vexar 65 ROM", 0x80000, 9, 2, 0, "", "", 0x7777 },                      // page past the end: not read
        { "Vexar 65 ROM", 0x80000, 0, 2, 0, "V119.119", "", 0x7777 },              // page 0: not read
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " page " + std::to_string (c.page));
        auto s = earlierState();
        s.soundVersionRead = true;
        // A value that none of the files contains, so that finding it again proves that the check
        // did not store a new one.
        s.fileSoundDataVersion = 0x7777;
        const auto path = image (c.size).soundInfo (c.page, '2', '1', c.name).soundDataVersion (c.page, c.major, c.minor)
                                        .writeTo (folder, "Vexar 65.bin");

        ASSERT_EQ (checkFirmwareFile (s, path, vexar65), Outcome::accepted);
        EXPECT_EQ (wordsOf (s).soundVersionValue, c.versionText);
        EXPECT_EQ (wordsOf (s).hint, c.hint);
        EXPECT_EQ (s.fileSoundDataVersion, c.dataVersion);
    }
}

TEST (FirmwareFileChoice, aSmallKitFileIsComparedWithTheModulesSoundVersion)
{
    TempFolder folder;
    // Page 2 would have its data version at 0x5FFFE, past the end of this 0x40000 byte file. The
    // header's 2.1 is therefore held against the module's version instead: 0x0201 agrees, 0x0200
    // brings the warning.
    const auto path = image (0x40000).soundInfo (2, '2', '1', "Vexar 65 ROM").writeTo (folder, "Vexar 65.bin");

    for (const std::uint16_t moduleVersion : { 0x0201, 0x0200 })
    {
        auto s = earlierState();
        s.soundVersionRead = true;
        s.moduleSoundDataVersion = moduleVersion;

        ASSERT_EQ (checkFirmwareFile (s, path, vexar65), Outcome::accepted);
        EXPECT_EQ (wordsOf (s).soundVersion, "");
        EXPECT_EQ (wordsOf (s).soundVersionValue, "");
        EXPECT_EQ (wordsOf (s).hint, moduleVersion == 0x0201 ? "" : differentSound);
    }
}

TEST (FirmwareFileChoice, qm2350FileForOtherHardwareIsRefusedBeforeFurtherChecks)
{
    struct Case { std::string module, file, hint; };
    // Builds from 20220818 on belong to VI8871R hardware, so 20220901 and 20220801 never fit each
    // other, in either direction. The hint names the file the module needs, not the one chosen: a
    // module with 20220901 is told to take a VI8871R file. A module code not read yet and an
    // unreadable file code match no hardware here and are refused too.
    const Case cases[] {
        { "20220901", "20220801", "Error: This firmware is not compatible with your module.Update rom should be QM2350-VI8871R-xxxxxxxx." },
        { "20220801", "20220901", "Error: This firmware is not compatible with your module.Update rom should be QM2350-xxxxxxxx." },
        { "", "20220801", "Error: This firmware is not compatible with your module.Update rom should be QM2350-xxxxxxxx." },
        { "20220901", "20ABCDEF", "Error: This firmware is not compatible with your module.Update rom should be QM2350-VI8871R-xxxxxxxx." },
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        auto s = earlierState();
        s.moduleBuildCode = c.module;
        // The image does carry a sound name, "Kit". The earlier ROM still in the line below shows
        // that the check ended before reaching it.
        const auto path = image (0x40000).buildCode (c.file).soundInfo (1, '2', '1', "Kit").writeTo (folder, "QM2350.bin");

        ASSERT_EQ (checkFirmwareFile (s, path, qm2350), Outcome::accepted);
        EXPECT_TRUE (s.qm2350Selected);
        EXPECT_FALSE (s.mayWrite);
        EXPECT_EQ (wordsOf (s).hint, c.hint);
        EXPECT_EQ (wordsOf (s).firmware, "Update Version: 20" + c.file.substr (2) + ".");
        EXPECT_EQ (wordsOf (s).soundRom, previousSoundRom);   // no further checks
    }
}

TEST (FirmwareFileChoice, qm2350FileThatIsNotNewerIsRefused)
{
    struct Case { std::string module, file; std::uint64_t size; std::uint8_t soundMajor, soundMinor;
                  std::uint16_t moduleHeader; bool enabled; std::string hint; };
    // A file is refused when its build is not newer and its header version, 2.1 here, equals the
    // module's. From the large size on, the sound data must be equal as well: 2.1 against the
    // module's 0x0201 is refused, 2.2 is let through. In the small files the data version 0.0
    // differs too, yet it does not count. All pairs are of one hardware class, so the
    // compatibility check does not step in first.
    const Case cases[] {
        { "20220901", "20220901", 0x40000, 0, 0, 0x0201, false, notNewer },   // the same build
        { "20220901", "20220830", 0x40000, 0, 0, 0x0201, false, notNewer },   // older
        { "20220901", "20220902", 0x40000, 0, 0, 0x0201, true, "" },          // newer build
        { "20220901", "20220901", 0x40000, 0, 0, 0x0200, true, "" },          // other firmware header
        { "20220901", "20220901", 0x80000, 2, 1, 0x0201, false, notNewer },   // large: same sound data too
        { "20220901", "20220901", 0x80000, 2, 2, 0x0201, true, "" },          // large: other sound data
        { "20ABCDEF", "20ABCDEF", 0x40000, 0, 0, 0x0201, false, notNewer },   // unreadable builds are never newer
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file + " over " + c.module + " in " + std::to_string (c.size));
        auto s = earlierState();
        s.moduleBuildCode = c.module;
        s.moduleHeaderVersion = c.moduleHeader;
        s.moduleSoundDataVersion = 0x0201;
        const auto path = image (c.size).buildCode (c.file).soundInfo (1, '2', '1', "Kit")
                                        .soundDataVersion (1, c.soundMajor, c.soundMinor).writeTo (folder, "QM2350.bin");

        ASSERT_EQ (checkFirmwareFile (s, path, qm2350), Outcome::accepted);
        EXPECT_EQ (s.mayWrite, c.enabled);
        EXPECT_EQ (wordsOf (s).hint, c.hint);
    }
}

TEST (FirmwareFileChoice, qm2350RulesNeedTheSoundHeaderToMatchTheModule)
{
    TempFolder folder;
    auto s = earlierState();
    s.moduleBuildCode = "20220901";
    s.moduleHeaderVersion = 0x0201;
    s.moduleSoundDataVersion = 0x0300;
    // Build code and header version equal the module's, but the module's sound data version is
    // 0x0300 and this file, with sound page 0, supplies none. That difference keeps the file
    // writable. Its 9 MiB are over the 8 MiB limit, so the only hint is the one about time.
    const auto path = image (0x900000).buildCode ("20220901").soundInfo (0, '2', '1', "Kit").writeTo (folder, "QM2350.bin");

    ASSERT_EQ (checkFirmwareFile (s, path, qm2350), Outcome::accepted);
    EXPECT_TRUE (s.mayWrite);
    EXPECT_EQ (wordsOf (s).hint, over30Minutes);

    // This file was never written, so the check passes the name and ends at the marker. Choosing
    // for another model must still clear the flag that the QM2350 file set in the same state.
    ASSERT_EQ (checkFirmwareFile (s, folder.path ("QM310.bin"), qm310), Outcome::noBootMarker);
    EXPECT_FALSE (s.qm2350Selected);
}
