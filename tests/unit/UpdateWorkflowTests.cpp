// The update workflow on its own, without a window or a link: what the phase
// table decides when a job's steps have run out, and how the driver search,
// the version readout and the start of the update set the workflow up.

#include "update/UpdateWorkflow.h"

#include "UpdateTestFiles.h"
#include "sim/SampleFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>

namespace
{
using Kind = WorkflowAction::Kind;
using updatetest::ImageBuilder;
using updatetest::TempFolder;

/** A driver of `count` sectors of 128 KiB, as loaded from its file. */
FlashDriverInfo driverOf (const std::string& board, const std::string& chip, int count = 512)
{
    FlashDriverInfo d;
    d.boardId = board;
    d.chipId = chip;
    d.path = "/drivers/flash.bin";
    d.sectorCount = count;
    // Sectors lie back to back from address 0, so sector i starts at i * 0x20000. The default of
    // 512 describes 64 MiB of flash, and a count of 0 leaves the table empty for the caller to
    // fill.
    for (int i = 0; i < count; ++i)
        d.sectors.push_back ({ i * 0x20000, 0x20000 });
    return d;
}

/** A driver of 63 sectors of 64 KiB: its flash ends inside the last 128 KiB block of a 4 MiB image. */
FlashDriverInfo driverEndingInsideABlock()
{
    auto d = driverOf ("QXR571", "VM29F256", 0);
    // The 63 sectors end at 0x3F0000. The last 128 KiB block of a 4 MiB image starts at 0x3E0000,
    // so its first half lies in the flash and its second half past the end.
    for (int i = 0; i < 63; ++i)
        d.sectors.push_back ({ i * 0x10000, 0x10000 });
    // driverOf was given a count of 0, so the count has to be brought in line with the table by
    // hand.
    d.sectorCount = 63;
    return d;
}

/** The firmware file as the file check saw it. */
FirmwareImage checkedImage (const std::string& path, int size)
{
    // The fingerprint is taken at the moment of this call, so a test that alters the file must
    // call this first to have something the later contents can differ from.
    return { juce::String::fromUTF8 (path.c_str()), size, fingerprintOf (path) };
}

/** Length, file offset, flash address and page of the next job. */
std::array<int, 4> parametersOf (const UpdateWorkflow& w)
{
    return { w.jobLength, w.jobFileOffset, w.jobFlashAddress, w.jobPage };
}

// Gives the file name without its folder, because the temporary folder's path would make the
// expected texts unpredictable. The stream stays in hex for every number, so a start at 16 would
// read "Start 10".
std::string describe (const JobStep& s)
{
    const auto name = std::filesystem::path (s.path).filename().string();
    std::ostringstream out;
    out << std::hex;

    switch (s.kind)
    {
        case JobStepKind::upload:   out << "Upload " << name; break;
        case JobStepKind::start:    out << "Start " << s.p1; break;
        case JobStepKind::readBack: out << "ReadBack " << name << " 0x" << s.p1 << " 0x" << s.p2 << " 0x" << s.p3; break;
        default:                    out << "step " << (int) s.kind; break;
    }

    return out.str();
}

/** What an action asks for, in a line: the steps it runs, or the problem it reports. */
std::string describe (const WorkflowAction& action)
{
    // The problem's enum value is the index into this table, so the names must stand in the order
    // in which WorkflowProblem declares its values. A problem added there needs a name here too,
    // or the lookup would run past the end.
    static const char* const problems[] { "noDriverFiles", "noSuitableDriver", "driverUnreadable",
                                          "firmwareUnreadable", "firmwareChanged", "imageNotCovered",
                                          "missingSpecialImage" };
    if (action.kind == Kind::report)
        return problems[(int) action.problem];

    // Only the two kinds that carry steps get a prefix of their own. Building a job, showing a
    // version and completing the update all read "other:", so tests of those compare the action's
    // kind instead.
    std::string text = action.kind == Kind::appendSteps ? "append:" : action.kind == Kind::replaceSteps ? "replace:" : "other:";
    for (const auto& step : action.steps)
        text += " " + describe (step);
    return text;
}

// Only puts the paths together. The Drivers folder is not created here, so a test that wants files
// in it calls createDirectory first.
WorkflowFiles filesIn (const TempFolder& folder)
{
    WorkflowFiles files;
    files.driversFolder = juce::File (juce::String::fromUTF8 (folder.path ("Drivers").c_str()));
    files.versionBlockPath = folder.path ("Versiontemp.rom");
    files.soundBlockPath = folder.path ("Versiontemp_voice.rom");
    return files;
}
} // namespace

//==============================================================================
TEST (UpdateWorkflow, eachPhaseDecidesWhatFollowsItsJob)
{
    struct Row
    {
        const char* name;
        UpdatePhase phase;
        bool soundReadDone;
        int fileSize;
        Kind kind;
        UpdateJob job;                                  // for a buildJob
        std::optional<UpdatePhase> phaseAfter;
        // Left empty where the action builds no job, and the parameters are then not compared.
        std::optional<std::array<int, 4>> parameters;   // of the job to build
    };

    // The values stand in the order parametersOf returns them: length, file offset, flash address,
    // page. The two passes differ in file offset and page, while length and flash address are 0 in
    // both.
    const std::array<int, 4> firstPass { 0, 0, 0, 0 }, secondPass { 0, 0x1000000, 0, 0x400 };
    // The first two rows mark the border between one pass and two: at exactly 32 MiB the first
    // write is already the last job, while at 48 MiB it is followed by a second erase and write.
    // The two readingVersions rows differ only in soundReadDone, which chooses between the
    // firmware and the sound version.
    const Row rows[] {
        { "firstPassOf32MiBErased", UpdatePhase::erasingFirstPass, false, 0x2000000,
          Kind::buildJob, UpdateJob::write, UpdatePhase::lastJob, firstPass },
        { "firstPassOfALargerImageErased", UpdatePhase::erasingFirstPass, false, 0x3000000,
          Kind::buildJob, UpdateJob::write, UpdatePhase::writingFirstPass, firstPass },
        { "firstPassWritten", UpdatePhase::writingFirstPass, false, 0x3000000,
          Kind::buildJob, UpdateJob::erase, UpdatePhase::erasingSecondPass, secondPass },
        { "secondPassErased", UpdatePhase::erasingSecondPass, false, 0x3000000,
          Kind::buildJob, UpdateJob::write, UpdatePhase::lastJob, secondPass },
        { "versionBlockRead", UpdatePhase::readingVersions, false, 0, Kind::showFirmwareVersion, {}, {}, {} },
        { "soundBlockRead", UpdatePhase::readingVersions, true, 0, Kind::showSoundVersion, {}, {}, {} },
        { "lastJobEnded", UpdatePhase::lastJob, false, 0x100000, Kind::completeUpdate, {}, {}, {} },
        { "aPhaseNothingSets", static_cast<UpdatePhase> (5), false, 0x100000, Kind::completeUpdate, {}, {}, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        UpdateWorkflow workflow;
        workflow.setUpdatePhase (row.phase);
        workflow.soundReadDone = row.soundReadDone;
        // None of the expected parameters is 7, so one that stepsExhausted forgot to set for the
        // new job would show up in the comparison.
        workflow.jobLength = workflow.jobFileOffset = workflow.jobFlashAddress = workflow.jobPage = 7;   // from the job before

        // The image is given by path and size alone, without a fingerprint. In these phases the
        // decision rests on the phase, the size and soundReadDone; the contents were compared
        // earlier, when the driver had started.
        const auto action = workflow.stepsExhausted ({ "/fw/image.bin", row.fileSize });

        EXPECT_EQ (action.kind, row.kind);
        if (row.kind == Kind::buildJob)
        {
            // Rows of other kinds hold a default job as filler, so the job is compared only where
            // one is to be built.
            EXPECT_EQ (action.job, row.job);
        }
        EXPECT_EQ (action.phaseAfter, row.phaseAfter);
        if (row.parameters.has_value())
        {
            EXPECT_EQ (parametersOf (workflow), *row.parameters);
        }

        // The phase moves on only once the window has built the job.
        EXPECT_EQ (workflow.updatePhase(), row.phase);
        // Showing the firmware version sets the flag, which sends the next call in the same phase
        // to the sound version. Without it the readout would show the firmware version again.
        EXPECT_EQ (workflow.soundReadDone, row.soundReadDone || row.kind == Kind::showFirmwareVersion);
        EXPECT_EQ (workflow.updateFinished, row.kind == Kind::completeUpdate);
    }
}

// Each row makes one call in the driverStarted phase, where the workflow both checks that the
// image fits the driver and picks the job by chip, board and file size. A refusal must come back
// as a report and leave the phase and the job length as they were.
TEST (UpdateWorkflow, aStartedDriverBeginsTheJobThatFitsItAfterCheckingTheImage)
{
    struct Row
    {
        const char* name;
        FlashDriverInfo driver;
        int fileSize;               // 0: no file
        Kind kind;
        WorkflowProblem problem;    // for a report
        UpdateJob job;              // for a buildJob
        std::optional<UpdatePhase> phaseAfter;
        // The phase right after the call. The erase-only chip is the one case that moves it at
        // once, to erasingFirstPass with an empty phaseAfter; the other jobs stay at driverStarted
        // and hand over lastJob for when the job is built.
        UpdatePhase phase;
        bool eraseOnly, use1600Image;
        // 7 in the report rows is the stale value set before the call, which shows that a refusal
        // does not touch it.
        int jobLength;
    };

    const auto started = UpdatePhase::driverStarted;
    // Filler for the buildJob rows, where the problem is not compared.
    const auto anyProblem = WorkflowProblem::noDriverFiles;
    const Row rows[] {
        { "eraseOnlyChip", driverOf ("QXR571", "S29GL256x2_R"), 0x100000,
          Kind::buildJob, anyProblem, UpdateJob::erase, {}, UpdatePhase::erasingFirstPass, true, false, 0 },
        { "smallImage", driverOf ("QXR571", "VM29F256"), 0x40000,
          Kind::buildJob, anyProblem, UpdateJob::smallUpdate, UpdatePhase::lastJob, started, false, false, 0x20000 },
        { "qxr514", driverOf ("QXR514", "AM29F256"), 0x100000,
          Kind::buildJob, anyProblem, UpdateJob::qxr514Update, UpdatePhase::lastJob, started, false, false, 0 },
        { "qxr514WithAQm2700Chip", driverOf ("QXR514", "QM2700A"), 0x100000,
          Kind::buildJob, anyProblem, UpdateJob::qxr514Update, UpdatePhase::lastJob, started, false, true, 0 },
        { "qxr571", driverOf ("QXR571", "VM29F256"), 0x100000,
          Kind::buildJob, anyProblem, UpdateJob::qxr571Update, UpdatePhase::lastJob, started, false, false, 0 },
        // Data the jobs would not write is refused before anything is erased.
        { "smallImageWithDataPastTheSmallJob", driverOf ("QXR571", "VM29F256"), 0x60000,
          Kind::report, WorkflowProblem::imageNotCovered, {}, {}, started, false, false, 7 },
        { "imageLargerThanTheFlash", driverOf ("QXR571", "VM29F256", 8), 0x200000,
          Kind::report, WorkflowProblem::imageNotCovered, {}, {}, started, false, false, 7 },
        // The last block starts inside the flash; the transfer stops at its end.
        { "imageTailPastTheFlashEndInsideTheLastBlock", driverEndingInsideABlock(), 0x400000,
          Kind::report, WorkflowProblem::imageNotCovered, {}, {}, started, false, false, 7 },
        // The second pass would start at 128 MiB, past the 64 MiB the driver describes.
        { "eraseOnlyChipSecondPassOutsideTheFlash", driverOf ("QXR571", "S29GL256x2_R"), 0x2100000,
          Kind::report, WorkflowProblem::imageNotCovered, {}, {}, started, false, false, 7 },
        { "boardWithoutAnUpdate", driverOf ("QXR999", "VM29F256"), 0x100000,
          Kind::report, WorkflowProblem::noSuitableDriver, {}, {}, started, false, false, 7 },
        { "firmwareFileGone", driverOf ("QXR571", "VM29F256"), 0,
          Kind::report, WorkflowProblem::firmwareUnreadable, {}, {}, started, false, false, 7 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        // An all-zero image: every byte of it must be written.
        const auto path = row.fileSize > 0 ? ImageBuilder ((std::uint64_t) row.fileSize).writeTo (folder, "image.bin")
                                           : folder.path ("image.bin");

        UpdateWorkflow workflow;
        workflow.flashDriver = row.driver;
        // The stage has to be past found. At found, a started driver leads to the version readout
        // instead of an update job.
        workflow.connectStage = ConnectStage::readoutStarted;
        workflow.setUpdatePhase (UpdatePhase::driverStarted);
        // The rows that build a job for an ordinary chip expect 0 here, so the workflow has to
        // clear the mode and not merely set it for erase-only chips.
        workflow.shared.eraseOnlyMode = 1;   // from an update before
        workflow.jobLength = 7;

        const auto action = workflow.stepsExhausted (checkedImage (path, row.fileSize));

        EXPECT_EQ (action.kind, row.kind);
        if (row.kind == Kind::report)
        {
            // Both sides go through describe, so a mismatch prints the names of the problems
            // instead of bare enum numbers.
            EXPECT_EQ (describe (action), describe (WorkflowAction::report (row.problem)));
        }
        else
        {
            EXPECT_EQ (action.job, row.job);
        }
        EXPECT_EQ (action.phaseAfter, row.phaseAfter);
        EXPECT_EQ (workflow.updatePhase(), row.phase);
        EXPECT_EQ (workflow.jobLength, row.jobLength);

        // These settings matter only to a job that will run, so nothing is asked of them after a
        // refusal.
        if (row.kind == Kind::buildJob)
        {
            EXPECT_EQ (workflow.shared.eraseOnlyMode.load(), row.eraseOnly ? 1 : 0);
            EXPECT_EQ (workflow.use1600Image, row.use1600Image);
            EXPECT_NE (workflow.shared.referenceFile, nullptr);   // the compare steps read it
        }
    }
}

// Checks the image, changes the file on disk, and then lets the driver start with the outdated
// check result. The refusal must come at this point because the next job may already erase flash.
TEST (UpdateWorkflow, aFileChangedSinceItWasCheckedIsRefusedBeforeAnythingIsErased)
{
    // A newSize of 0 means that the file is removed and not written again.
    struct Row { const char* name; std::uint64_t newSize; std::uint8_t changedByte; };
    const Row rows[] {
        { "grown", 0x200000, 0 },             // replaced by a larger image of the same name
        { "editedInPlace", 0x100000, 0x5a },  // same size, other bytes
        { "gone", 0, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        const auto path = ImageBuilder (0x100000).writeTo (folder, "image.bin");
        const auto checked = checkedImage (path, 0x100000);

        std::filesystem::remove (path);
        // The grown image gets a 0 at 0x1000, the value it has there anyway, so only its size
        // differs. The edited one keeps its size and differs in a single byte, which a comparison
        // of sizes alone would miss.
        if (row.newSize > 0)
            ImageBuilder (row.newSize).at (0x1000, { row.changedByte }).writeTo (folder, "image.bin");

        UpdateWorkflow workflow;
        workflow.flashDriver = driverOf ("QXR571", "VM29F256");
        workflow.connectStage = ConnectStage::readoutStarted;
        workflow.setUpdatePhase (UpdatePhase::driverStarted);

        const auto action = workflow.stepsExhausted (checked);
        EXPECT_EQ (describe (action), row.newSize > 0 ? "firmwareChanged" : "firmwareUnreadable");
        EXPECT_EQ (workflow.updatePhase(), UpdatePhase::driverStarted);
        // The reference file is set only once the image has been accepted, so after a refusal
        // there is none for compare steps to read.
        EXPECT_EQ (workflow.shared.referenceFile, nullptr);
    }
}

TEST (UpdateWorkflow, theDriverSearchTriesEachDriverOfTheFolderInNameOrder)
{
    struct File { const char* name; bool driver; };
    struct Row
    {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> outcomes;   // of successive calls while no driver answers
    };

    // A call that finds no file left reports noDriverFiles, while one that passes over a remaining
    // file before reaching the end reports noSuitableDriver. That is why "zz.txt" after the last
    // driver changes the final outcome. The name decides what is passed over: "notes.txt" and
    // "broken.bin" hold the same bytes, but the .bin file is tried and reported as unreadable.
    const Row rows[] {
        { "emptyFolder", {}, { "noDriverFiles" } },
        { "noDriverFile", { { "notes.txt", false } }, { "noSuitableDriver" } },
        { "otherFilesArePassedOver", { { "two.bin", true }, { "notes.txt", false }, { "one.bin", true } },
          { "append: Upload one.bin Start 0", "append: Upload two.bin Start 0", "noDriverFiles" } },
        { "otherFilesAfterTheLastDriver", { { "one.bin", true }, { "zz.txt", false } },
          { "append: Upload one.bin Start 0", "noSuitableDriver" } },
        { "aDriverFileThatDescribesNoFlash", { { "broken.bin", false } }, { "driverUnreadable" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        const auto files = filesIn (folder);
        files.driversFolder.createDirectory();
        for (const auto& file : row.files)
            writeSampleFile (folder.path ("Drivers/") + file.name,
                             file.driver ? flashDriverBytes (SampleDriver()) : updatetest::bytesOf ("not a driver"));

        UpdateWorkflow workflow;
        workflow.setFiles (files);
        workflow.restartDriverIteration();

        std::vector<std::string> outcomes;
        for (size_t i = 0; i < row.outcomes.size(); ++i)
        {
            outcomes.push_back (describe (workflow.stepsExhausted ({})));
            // The phase has to stay here whatever the outcome, since it is what makes the next
            // call go on to the next file.
            EXPECT_EQ (workflow.updatePhase(), UpdatePhase::findingDriver);
        }

        EXPECT_EQ (outcomes, row.outcomes);
        if (row.outcomes.front().rfind ("append", 0) == 0)
        {
            // Both rows that get here end in a report, so the count read from an uploaded driver
            // file outlives the end of the search. startAnsweredDone relies on it to judge whether
            // the driver fits.
            EXPECT_EQ (workflow.shared.driverSectorCount.load(), 512);
        }
    }
}

// Follows one connection through: a search that ends at the second driver, the version readout
// with that driver, and then an update that searches anew. The steps share one workflow, so their
// order matters.
TEST (UpdateWorkflow, aModuleFoundAfterASearchIsReadAndTheUpdateStartsItsDriverAfresh)
{
    TempFolder folder;
    const auto files = filesIn (folder);
    files.driversFolder.createDirectory();
    for (const char* name : { "one.bin", "two.bin" })
        writeSampleFile (folder.path ("Drivers/") + name, flashDriverBytes (SampleDriver()));

    UpdateWorkflow workflow;
    workflow.setFiles (files);
    workflow.restartDriverIteration();
    workflow.soundReadDone = true;   // from the module before

    // True tells the caller that this module still has to be read. Only the first find after a
    // restarted search gives it, as the second call further down shows.
    ASSERT_TRUE (workflow.moduleFound());
    EXPECT_EQ (workflow.connectStage, ConnectStage::found);
    EXPECT_FALSE (workflow.soundReadDone);
    EXPECT_EQ (workflow.updatePhase(), UpdatePhase::findingDriver);

    EXPECT_EQ (describe (workflow.stepsExhausted ({})), "append: Upload one.bin Start 0");
    EXPECT_EQ (describe (workflow.stepsExhausted ({})), "append: Upload two.bin Start 0");

    workflow.setUpdatePhase (UpdatePhase::driverStarted);   // two.bin answered its start
    // The stage is still found, so the started driver leads to the readout. It uploads two.bin,
    // the driver that answered, and not the first of the folder.
    EXPECT_EQ (describe (workflow.stepsExhausted ({})), "replace: Upload two.bin ReadBack Versiontemp.rom 0x0 0xf800 0x800");
    EXPECT_EQ (workflow.connectStage, ConnectStage::readoutStarted);
    EXPECT_EQ (workflow.updatePhase(), UpdatePhase::readingVersions);
    // The page passed in becomes the first number of the read, here 7. The other two match the
    // version block's read.
    EXPECT_EQ (describe (WorkflowAction::run (Kind::replaceSteps, workflow.soundReadoutSteps (7))),
               "replace: Upload two.bin ReadBack Versiontemp_voice.rom 0x7 0xf800 0x800");

    // Found again without a search between: nothing is read again.
    EXPECT_FALSE (workflow.moduleFound());
    EXPECT_EQ (workflow.updatePhase(), UpdatePhase::readingVersions);

    // The update looks for its driver from the first file again.
    workflow.setUpdatePhase (UpdatePhase::findingDriver);
    // Both files had been used up, so without a reset of the search this call would report
    // noDriverFiles.
    EXPECT_EQ (describe (workflow.stepsExhausted ({})), "append: Upload one.bin Start 0");
}

// A start reported as done moves the phase to driverStarted only from findingDriver, so a late
// answer cannot disturb a readout or a running job. With the full image selected the driver also
// needs enough sectors: 0x600 (1536) pass and 512 do not.
TEST (UpdateWorkflow, aStartAnsweredDoneCountsWhileTheDriverSearchRunsAndTheDriverFitsTheImage)
{
    struct Row { UpdatePhase phase; bool fullImage; int sectorCount; UpdatePhase after; };
    const Row rows[] {
        { UpdatePhase::findingDriver, false, 512, UpdatePhase::driverStarted },
        { UpdatePhase::findingDriver, true, 0x600, UpdatePhase::driverStarted },
        { UpdatePhase::findingDriver, true, 512, UpdatePhase::findingDriver },   // the next driver is tried
        { UpdatePhase::readingVersions, false, 512, UpdatePhase::readingVersions },
        { UpdatePhase::lastJob, false, 512, UpdatePhase::lastJob },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.phase);
        SCOPED_TRACE (row.sectorCount);
        UpdateWorkflow workflow;
        workflow.setUpdatePhase (row.phase);
        workflow.shared.fullImageSelected = row.fullImage ? 1 : 0;
        workflow.shared.driverSectorCount = row.sectorCount;

        workflow.startAnsweredDone();
        EXPECT_EQ (workflow.updatePhase(), row.after);

        // The second boot probe leads back to the driver search from whichever phase the row ended
        // in, lastJob included.
        workflow.secondBootProbeSent();
        EXPECT_EQ (workflow.updatePhase(), UpdatePhase::findingDriver);
    }
}
