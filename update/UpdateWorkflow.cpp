#include "update/UpdateWorkflow.h"

#include "update/FileCoverage.h"
#include "update/FileBytes.h"
#include "update/FlashPlanCheck.h"

#include <algorithm>

namespace
{
constexpr int writingJobLength = 0x20000;
constexpr int secondPassFileOffset = 0x1000000;
constexpr int secondPassPage = 0x400;
constexpr int onePassImageSize = 0x2000000;
constexpr int smallImageLimit = 0x60000;
constexpr int fullImageSectorCount = 0x600;
const std::string eraseOnlyChipId = "S29GL256x2_R";

JobStep uploadStep (const std::string& path)
{
    return { JobStepKind::upload, path };
}

JobStep versionReadStep (const std::string& path, int page)
{
    return { JobStepKind::readBack, path, page, 0xf800, 0x800 };
}
} // namespace

void UpdateWorkflow::setFiles (WorkflowFiles newFiles)
{
    files = std::move (newFiles);
}

bool UpdateWorkflow::moduleFound()
{
    if (connectStage != ConnectStage::searching)
        return false;

    connectStage = ConnectStage::found;
    soundReadDone = false;
    readoutFinished = false;
    beginDriverSearch();
    return true;
}

void UpdateWorkflow::beginDriverSearch()
{
    setUpdatePhase (UpdatePhase::findingDriver);
    restartDriverIteration();
}

void UpdateWorkflow::startAnsweredDone() noexcept
{
    if (updatePhase() == UpdatePhase::findingDriver
        && (shared.fullImageSelected == 0 || shared.driverSectorCount == fullImageSectorCount))
        setUpdatePhase (UpdatePhase::driverStarted);
}

void UpdateWorkflow::secondBootProbeSent()
{
    beginDriverSearch();
}

void UpdateWorkflow::restartDriverIteration()
{
    driverIterator = std::make_unique<DriverFolderIterator> (files.driversFolder);
}

//==============================================================================
WorkflowAction UpdateWorkflow::stepsExhausted (const FirmwareImage& firmware)
{
    // The phase after a job to build (phaseAfter) is set by the window once it
    // has built the job: while a warning about the job is open, the phase is
    // still the one before.
    switch (updatePhase())
    {
        case UpdatePhase::findingDriver:
            return findAndLoadDriver();

        case UpdatePhase::driverStarted:
            if (connectStage == ConnectStage::found)
                return startVersionReadout();
            return startUpdate (firmware);

        case UpdatePhase::erasingFirstPass:
            setJobParameters (0);
            return WorkflowAction::build (UpdateJob::write, firmware.size == onePassImageSize ? UpdatePhase::lastJob
                                                                                            : UpdatePhase::writingFirstPass);

        case UpdatePhase::writingFirstPass:
            setSecondPassParameters();
            return WorkflowAction::build (UpdateJob::erase, UpdatePhase::erasingSecondPass);

        case UpdatePhase::erasingSecondPass:
            setSecondPassParameters();
            return WorkflowAction::build (UpdateJob::write, UpdatePhase::lastJob);

        case UpdatePhase::readingVersions:
            if (! soundReadDone)
            {
                soundReadDone = true;
                return WorkflowAction::just (WorkflowAction::Kind::showFirmwareVersion);
            }
            return WorkflowAction::just (WorkflowAction::Kind::showSoundVersion);

        case UpdatePhase::lastJob:
        default:
            updateFinished = true;
            return WorkflowAction::just (WorkflowAction::Kind::completeUpdate);
    }
}

void UpdateWorkflow::setJobParameters (int length)
{
    jobLength = length;
    jobFileOffset = jobFlashAddress = jobPage = 0;
}

void UpdateWorkflow::setSecondPassParameters()
{
    // The rest of an image beyond 32 MiB goes from its file offset into page 0x400.
    jobLength = 0;
    jobFileOffset = secondPassFileOffset;
    jobFlashAddress = 0;
    jobPage = secondPassPage;
}

WorkflowAction UpdateWorkflow::findAndLoadDriver()
{
    // Each call tries the next driver: one that does not answer its start
    // leaves the phase as it is, and the queue runs out again.
    if (driverIterator == nullptr || ! driverIterator->next())
        return WorkflowAction::report (WorkflowProblem::noDriverFiles);

    driverFile = driverIterator->getFile();
    while (driverFile.getFileExtension() != ".bin")
    {
        if (! driverIterator->next())
            return WorkflowAction::report (WorkflowProblem::noSuitableDriver);
        driverFile = driverIterator->getFile();
    }

    const auto path = driverFile.getFullPathName().toStdString();
    if (loadFlashDriverFile (flashDriver, path) != 0)
        return WorkflowAction::report (WorkflowProblem::driverUnreadable);

    shared.driverSectorCount = flashDriver.sectorCount;
    return WorkflowAction::run (WorkflowAction::Kind::appendSteps, { uploadStep (path), { JobStepKind::start, {}, 0 } });
}

WorkflowAction UpdateWorkflow::startVersionReadout()
{
    // The update itself starts its driver again from the first file.
    restartDriverIteration();
    readoutFinished = false;
    connectStage = ConnectStage::readoutStarted;
    setUpdatePhase (UpdatePhase::readingVersions);
    return WorkflowAction::run (WorkflowAction::Kind::replaceSteps,
                                { uploadStep (flashDriver.path), versionReadStep (files.versionBlockPath, 0) });
}

std::vector<JobStep> UpdateWorkflow::soundReadoutSteps (int soundPage) const
{
    return { uploadStep (flashDriver.path), versionReadStep (files.soundBlockPath, soundPage) };
}

std::optional<WorkflowProblem> UpdateWorkflow::openCheckedImage (const FirmwareImage& firmware)
{
    closeReferenceFile();

    if (juce::File::isAbsolutePath (firmware.path) && fileExists (firmware.path.toStdString()))
    {
        auto stream = std::make_unique<juce::FileInputStream> (juce::File (firmware.path));
        if (stream->openedOk())
            shared.referenceFile = std::move (stream);
    }

    if (shared.referenceFile == nullptr)
        return WorkflowProblem::firmwareUnreadable;

    // The file is written as it was checked, or not at all: one replaced or
    // changed since (its size and the plan would no longer match) is refused
    // before anything is erased.
    if (fingerprintOf (firmware.path.toStdString()) != firmware.fingerprint
        || firmware.fingerprint.size != (std::uint64_t) (unsigned int) firmware.size)
    {
        closeReferenceFile();
        return WorkflowProblem::firmwareChanged;
    }

    // Nothing is erased before it is known that the jobs can be carried out
    // and write the whole image: a step outside the flash, a pass that would
    // undo an earlier one, or data the plan would leave out (a small image cut
    // to the small job's length, an image longer than the flash) is refused here.
    if (const auto passes = plannedFirmwarePasses (firmware))
    {
        const auto path = firmware.path.toStdString();
        StepList all;
        for (const auto& pass : *passes)
            all.append (pass);

        if (! flashPlanIsSound (*passes, flashDriver.sectors, path)
            || ! leftOutBytesAreErased (all, path, (unsigned int) firmware.size, endOfSectors (flashDriver.sectors)))
        {
            closeReferenceFile();
            return WorkflowProblem::imageNotCovered;
        }
    }

    return std::nullopt;
}

WorkflowAction UpdateWorkflow::startUpdate (const FirmwareImage& firmware)
{
    if (const auto problem = openCheckedImage (firmware))
        return WorkflowAction::report (*problem);

    shared.eraseOnlyMode = 0;
    use1600Image = flashDriver.chipId.find ("QM2700") != std::string::npos;

    if (flashDriver.chipId == eraseOnlyChipId)
    {
        shared.eraseOnlyMode = 1;
        setUpdatePhase (UpdatePhase::erasingFirstPass);
        setJobParameters (0);
        return WorkflowAction::build (UpdateJob::erase);
    }

    if ((unsigned int) firmware.size <= (unsigned int) smallImageLimit)
    {
        setJobParameters (writingJobLength);
        return WorkflowAction::build (UpdateJob::smallUpdate, UpdatePhase::lastJob);
    }

    if (flashDriver.boardId == "QXR514")
    {
        setJobParameters (0);
        return WorkflowAction::build (UpdateJob::qxr514Update, UpdatePhase::lastJob);
    }

    if (flashDriver.boardId == "QXR571")
    {
        setJobParameters (0);
        return WorkflowAction::build (UpdateJob::qxr571Update, UpdatePhase::lastJob);
    }

    // No procedure fits this driver and file: say so instead of leaving the
    // user waiting for an update that never starts.
    return WorkflowAction::report (WorkflowProblem::noSuitableDriver);
}

WorkflowAction UpdateWorkflow::startVerify (const FirmwareImage& firmware)
{
    if (const auto problem = openCheckedImage (firmware))
        return WorkflowAction::report (*problem);

    // The update's own read-back and compare steps, each block after the
    // driver's upload, without its erasing and writing: the flash is read
    // where the update would have written the image, lowest address first,
    // so that the first block that differs holds the first differing byte.
    struct Block { std::int64_t address; JobStep upload, readBack, compare; };
    std::vector<Block> blocks;
    if (const auto passes = plannedFirmwarePasses (firmware))
    {
        JobStep upload, readBack;
        for (const auto& pass : *passes)
            for (const auto& step : pass)
            {
                if (step.kind == JobStepKind::upload)
                    upload = step;
                else if (step.kind == JobStepKind::readBack)
                    readBack = step;
                else if (step.kind == JobStepKind::compare && readBack.kind == JobStepKind::readBack)
                    blocks.push_back ({ (std::int64_t) readBack.p1 * 0x20000 + (std::int64_t) readBack.p2 * 2, upload, readBack, step });
            }
    }

    std::stable_sort (blocks.begin(), blocks.end(), [] (const Block& a, const Block& b) { return a.address < b.address; });

    std::vector<JobStep> steps;
    for (const auto& block : blocks)
        steps.insert (steps.end(), { block.upload, block.readBack, block.compare });

    if (steps.empty())
    {
        closeReferenceFile();
        return WorkflowAction::report (WorkflowProblem::noSuitableDriver);
    }

    shared.eraseOnlyMode = 0;
    setUpdatePhase (UpdatePhase::lastJob);
    return WorkflowAction::run (WorkflowAction::Kind::replaceSteps, std::move (steps));
}

std::optional<std::vector<StepList>> UpdateWorkflow::plannedFirmwarePasses (const FirmwareImage& firmware) const
{
    // Every job of the update planned ahead, as the builders will plan them.
    const auto& paths = files.support;
    const auto path = firmware.path.toStdString();
    const auto size = firmware.size;
    const auto planFor = [&] (int length, int fileOffset) { return ::planFlashRange (flashDriver.sectors, length, fileOffset, 0, size); };

    using Passes = std::vector<StepList>;

    if (flashDriver.chipId == eraseOnlyChipId)
    {
        // Each pass erases its range, then writes it.
        const auto pass = [&] (int fileOffset, int page)
        {
            const auto range = planFor (0, fileOffset);
            auto steps = eraseSteps (range, flashDriver.path, page);
            steps.append (writeSteps (range, paths, flashDriver.path, path, page));
            return steps;
        };

        Passes passes { pass (0, 0) };
        if (size != onePassImageSize)
            passes.push_back (pass (secondPassFileOffset, secondPassPage));
        return passes;
    }

    if ((unsigned int) size <= (unsigned int) smallImageLimit)
        return Passes { smallUpdateSteps (planFor (writingJobLength, 0), paths, flashDriver.path, path, 0) };

    if (flashDriver.boardId == "QXR514")
        return Passes { qxr514UpdateSteps (planFor (0, 0), paths, flashDriver.path, path, 0, use1600Image) };

    if (flashDriver.boardId == "QXR571")
        return Passes { qxr571UpdateSteps (planFor (0, 0), paths, flashDriver.path, path, 0) };

    return std::nullopt;   // no procedure fits: said by the caller
}

//==============================================================================
bool UpdateWorkflow::planFlashRange (int fileSize)
{
    plan = ::planFlashRange (flashDriver.sectors, jobLength, jobFileOffset, jobFlashAddress, fileSize);

    // The parameters are doubled in place, so planning runs once per job.
    jobLength = plan.length;
    jobFileOffset = plan.fileOffset;
    jobFlashAddress = plan.flashAddress;
    endSectorIndex = plan.endSectorIndex;
    plannedLength = plan.plannedLength;
    return plan.ok;
}

BuiltJob UpdateWorkflow::buildJob (UpdateJob job, const std::string& firmwarePath) const
{
    const auto& paths = files.support;

    switch (job)
    {
        case UpdateJob::erase:
            return { std::nullopt, eraseSteps (plan, flashDriver.path, jobPage) };

        case UpdateJob::write:
            return { std::nullopt, writeSteps (plan, paths, flashDriver.path, firmwarePath, jobPage) };

        case UpdateJob::smallUpdate:
            return { std::nullopt, smallUpdateSteps (plan, paths, flashDriver.path, firmwarePath, jobPage) };

        case UpdateJob::qxr514Update:
            if (! specialImageExists (qxr514SpecialImage (paths, use1600Image)))
                return { WorkflowProblem::missingSpecialImage, {} };
            return { std::nullopt, qxr514UpdateSteps (plan, paths, flashDriver.path, firmwarePath, jobPage, use1600Image) };

        case UpdateJob::qxr571Update:
            if (! specialImageExists (qxr571SpecialImage (paths)))
                return { WorkflowProblem::missingSpecialImage, {} };
            return { std::nullopt, qxr571UpdateSteps (plan, paths, flashDriver.path, firmwarePath, jobPage) };
    }

    return {};
}
