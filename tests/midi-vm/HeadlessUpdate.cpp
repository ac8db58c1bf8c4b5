/*
 * Runs a module update as a chain of jobs, each using what the earlier calls stored: connect,
 * startDriver, readVersions, checkFirmware, then update. Codes from the device link are posted to
 * the message loop, where handleMessage turns them into flags and starts the next step. The
 * calling method meanwhile pumps that loop until a flag is set or its time is up.
 */
#include "HeadlessUpdate.h"

#include "session/CCustomMessage.h"
#include "update/DriverFolderIterator.h"
#include "update/FirmwareNameRule.h"
#include "update/FlashRangePlanner.h"
#include "update/JobBuilders.h"

#include <algorithm>

namespace
{
// Where the version block and the sound version lie: the last 4 KiB of a 128 KiB page.
constexpr int versionBlockWords = 0xf800;
// Counted in 16-bit words: 0x800 words are 4096 bytes, and 0xf800 + 0x800 = 0x10000 words, the end
// of the 128 KiB page.
constexpr int versionBlockLengthWords = 0x800;

// Any code not listed here counts as a failure, so a new progress code has to be added or it will
// end the running job.
bool endsJobWithFailure (int code)
{
    return code != MessageCode::stepFinished && code != MessageCode::continueJob
        && code != MessageCode::moduleConnected && code != MessageCode::searching
        && code != MessageCode::eraseProgress && code != MessageCode::bootProbeRepeated;
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

HeadlessUpdate::HeadlessUpdate (MidiPortBackend& ports, const juce::File& workingFolder)
    : folder (workingFolder), docFolder (workingFolder.getChildFile ("QxrDoc"))
{
    // The product's own clock: no shortened periods.
    queue = std::make_unique<JobQueue> (ports, workflow);
    queue->deviceLink.setListener (this);
}

HeadlessUpdate::~HeadlessUpdate()
{
    // Detached first, so that nothing the link reports while the queue is torn down reaches this
    // object.
    queue->deviceLink.setListener (nullptr);
    queue.reset();
}

void HeadlessUpdate::linkMessage (int code, int param1, int param2)
{
    // Posted, not handled on the spot, so the next step starts from the message loop and not from
    // inside the link's own call.
    postMessage (new CCustomMessage (code, param1, param2));
}

void HeadlessUpdate::handleMessage (const juce::Message& message)
{
    const auto* custom = dynamic_cast<const CCustomMessage*> (&message);
    if (custom == nullptr)
        return;

    if (custom->code == MessageCode::moduleConnected)
        connected = true;

    if (custom->code == MessageCode::stepFinished || custom->code == MessageCode::continueJob)
    {
        // A nonzero return from runNext ends the job; after 0 the job waits for the next code.
        if (! jobEnded && queue->holdsSteps())
            jobEnded = queue->runNext() != 0;
    }
    else if (endsJobWithFailure (custom->code) && failure < 0)
    {
        // Only the first failing code is kept; runJob resets it to -1. During connect such a code
        // does not end the wait.
        failure = custom->code;
    }
}

bool HeadlessUpdate::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Asked once more, so a condition met in the last slice before the timeout still counts.
    return condition();
}

bool HeadlessUpdate::runJob (const StepList& steps, int timeoutMs)
{
    jobEnded = false;
    failure = -1;
    queue->clear();
    queue->addSteps (steps);
    jobEnded = queue->runNext() != 0;

    // A failure outweighs a finished job. After a timeout the result is false too, but the failure
    // code stays -1.
    const auto ok = pumpUntil ([this] { return jobEnded || failure >= 0; }, timeoutMs) && failure < 0;

    // As the main component's job clean-up does.
    queue->deviceLink.setIdle();
    // Cleared after success and failure alike, so no leftover step is carried into the next job.
    queue->clear();
    return ok;
}

bool HeadlessUpdate::connect (int timeoutMs)
{
    // Reset before the scan, or an earlier connection would end the wait at once.
    connected = false;
    queue->deviceLink.scanPorts();
    return pumpUntil ([this] { return connected; }, timeoutMs);
}

bool HeadlessUpdate::startDriver (int timeoutMs)
{
    // Takes the first driver the iterator yields; others in the folder are not tried.
    DriverFolderIterator drivers (folder.getChildFile ("Drivers"));
    if (! drivers.next() || loadFlashDriverFile (driver, pathOf (drivers.getFile())) != 0)
        return false;

    workflow.driverSectorCount = driver.sectorCount;
    return runJob ({ { JobStepKind::upload, driver.path }, { JobStepKind::start, {}, 0 } }, timeoutMs);
}

bool HeadlessUpdate::readBlock (const juce::File& target, int page, int timeoutMs)
{
    // Each read is a job of its own that uploads the driver again first.
    JobStep read { JobStepKind::readBack, pathOf (target), page, versionBlockWords, versionBlockLengthWords };
    return runJob ({ { JobStepKind::upload, driver.path }, read }, timeoutMs);
}

bool HeadlessUpdate::readVersions (int timeoutMs)
{
    const auto firmwareBlock = docFolder.getChildFile ("Versiontemp.rom");
    const auto soundBlock = docFolder.getChildFile ("Versiontemp_voice.rom");

    if (! readBlock (firmwareBlock, 0, timeoutMs))
        return false;
    readModuleFirmwareVersion (versions, pathOf (firmwareBlock));

    // The page of the sound block comes from the firmware block, so that one has to be read and
    // parsed first.
    if (! readBlock (soundBlock, versions.soundPage, timeoutMs))
        return false;
    readModuleSoundVersion (versions, pathOf (soundBlock));
    return ! versions.moduleBuildCode.empty();
}

bool HeadlessUpdate::checkFirmware (const juce::File& image, const std::string& model)
{
    const auto modelIndex = modelIndexOf (model);
    if (modelIndex < 0)
        return false;

    // The file is judged against the module's versions, so readVersions has to come before this.
    takeModuleVersions (choice, versions);

    const auto outcome = checkFirmwareFile (choice, pathOf (image), modelIndex);
    workflow.fullImageSelected = choice.fullImageSelected ? 1 : 0;
    workflow.referenceFileSize = choice.referenceFileSize;
    return outcome == FirmwareChoiceOutcome::accepted && choice.updateButtonEnabled;
}

bool HeadlessUpdate::update (const juce::File& image, int timeoutMs)
{
    if (driver.boardId != "QXR571")
        return false;

    workflow.referenceFile = std::make_unique<juce::FileInputStream> (image);
    if (! workflow.referenceFile->openedOk())
        return false;
    workflow.eraseOnlyMode = 0;

    // The range follows the size of the file that checkFirmware accepted, so the same image has to
    // be passed to both.
    const auto plan = planFlashRange (driver.sectors, 0, 0, 0, choice.fileSize);
    if (! plan.ok)
        return false;

    UpdatePaths paths;
    paths.boot2Path = pathOf (docFolder.getChildFile ("boot2.bin"));
    paths.flashProgrammerPath = pathOf (docFolder.getChildFile ("flashpgm.bin"));
    paths.specialPath = pathOf (docFolder.getChildFile ("Special.bin"));
    paths.special808Path = pathOf (docFolder.getChildFile ("Special808.bin"));
    paths.special808_1600Path = pathOf (docFolder.getChildFile ("Special808_1600.bin"));
    paths.compareTempPath = pathOf (docFolder.getChildFile ("Comparetemp.rom"));

    // Checked before the job starts, so a missing special image stops the update before any step
    // has run.
    if (! specialImageExists (qxr571SpecialImage (paths)))
        return false;

    const auto ok = runJob (qxr571UpdateSteps (plan, paths, driver.path, pathOf (image), 0), timeoutMs);
    workflow.referenceFile.reset();
    return ok;
}
