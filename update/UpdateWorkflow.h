#pragma once

#include "update/DriverFolderIterator.h"
#include "update/FileFingerprint.h"
#include "update/FlashDriverFile.h"
#include "update/FlashRangePlanner.h"
#include "update/JobBuilders.h"
#include "update/WorkflowAction.h"
#include "update/WorkflowState.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Where the workflow finds its files. */
struct WorkflowFiles
{
    juce::File driversFolder;
    UpdatePaths support;            // the images the jobs upload and the compare file
    std::string versionBlockPath;   // the module's version block is read back into it
    std::string soundBlockPath;     // and its sound block into this one
};

/** The firmware file of an update: its path, and its size and bytes as the file check found them. */
struct FirmwareImage
{
    juce::String path;
    int size = 0;
    FileFingerprint fingerprint;
};

/** The update workflow without a face: the phase, the driver search, the
    job parameters and the decisions between jobs.

    The update session hands it the events that concern the workflow and
    carries out what it decides (WorkflowAction): it runs the steps on the
    job queue, builds the jobs, and reports the versions and the warnings to
    whichever face shows them. Message thread only;
    the device link reads the variables in `shared` from its own threads.
*/
class UpdateWorkflow
{
public:
    UpdateWorkflow() = default;

    void setFiles (WorkflowFiles newFiles);

    //==============================================================================
    /** The phase of the update. Only the workflow moves it, on the message
        thread: the link reports what moves it (startAnsweredDone and
        secondBootProbeSent), and the session passes that on.
    */
    UpdatePhase updatePhase() const noexcept { return phase; }
    void setUpdatePhase (UpdatePhase newPhase) noexcept { phase = newPhase; }

    /** A module was found. Answers true when it is to be read afresh: it is
        the first one since the last search, and the readout begins with the
        driver search.
    */
    bool moduleFound();

    /** The driver search starts (for the readout or for an update): from the
        first phase and the first file of the driver folder. */
    void beginDriverSearch();

    /** True once the module's versions have been read (readoutDone), until the
        next readout begins. */
    bool readoutEnded() const noexcept { return connectStage == ConnectStage::readoutStarted && readoutFinished; }
    void readoutHasEnded() noexcept { readoutFinished = true; }
    /** True from the module being found until its readout has ended. */
    bool readoutRunning() const noexcept { return connectStage != ConnectStage::searching && ! readoutFinished; }

    /** A driver answered its start with Done. It counts as started while the
        driver search runs, unless a full image is chosen and the driver does
        not describe the 0x600 sectors such an image needs.
    */
    void startAnsweredDone() noexcept;

    /** The link probes once more for a module in boot mode: whatever ran, the
        next driver start begins with the driver search.
    */
    void secondBootProbeSent();

    /** Walks the driver folder from its first file again. */
    void restartDriverIteration();

    //==============================================================================
    /** The phase table: what follows when the job queue has run out of steps. */
    WorkflowAction stepsExhausted (const FirmwareImage& firmware);

    /** Instead of an update, once the driver has started: the update's read-back
        and compare steps over the image's range, with nothing erased or
        written. Checks the image as an update does first. Sets the last phase:
        when the steps run out, the flash holds the image. */
    WorkflowAction startVerify (const FirmwareImage& firmware);

    //==============================================================================
    /** Plans the job parameters on the driver's sectors for a file of fileSize
        bytes; the parameters come back doubled, in bytes, so planning runs
        once per job. False when no job can be planned.
    */
    bool planFlashRange (int fileSize);

    /** The steps of the job on the last plan, or why it cannot run. */
    BuiltJob buildJob (UpdateJob job, const std::string& firmwarePath) const;

    /** Uploads the driver and reads the module's sound block from the given page. */
    std::vector<JobStep> soundReadoutSteps (int soundPage) const;

    /** Closes the reference file that the compare steps read. */
    void closeReferenceFile() { shared.referenceFile.reset(); }

    //==============================================================================
    WorkflowState shared;                                   // what the device link reads
    ConnectStage connectStage = ConnectStage::searching;
    bool soundReadDone = false;                             // the version block is read; the sound block is next
    bool updateFinished = false;                            // the firmware is updated: any key ends the program

    // The parameters of the next job, in words (after planning, in bytes).
    int jobLength = 0, jobFileOffset = 0, jobFlashAddress = 0, jobPage = 0;
    int endSectorIndex = 0, plannedLength = 0;
    FlashRangePlan plan;                                    // the last planning, in bytes
    bool use1600Image = false;                              // the QXR514 job starts the Special808_1600 image

    juce::File driverFile;                                  // the driver last loaded from the folder
    FlashDriverInfo flashDriver;
    std::unique_ptr<DriverFolderIterator> driverIterator;

private:
    WorkflowAction findAndLoadDriver();
    WorkflowAction startVersionReadout();
    WorkflowAction startUpdate (const FirmwareImage& firmware);
    /** Opens the image as the reference file, and checks that it is the one
        that was checked and that the planned jobs cover it. */
    std::optional<WorkflowProblem> openCheckedImage (const FirmwareImage& firmware);
    /** The flash steps of the whole update, pass by pass, as the jobs will build them. */
    std::optional<std::vector<StepList>> plannedFirmwarePasses (const FirmwareImage& firmware) const;
    void setJobParameters (int length);
    void setSecondPassParameters();

    WorkflowFiles files;
    UpdatePhase phase = UpdatePhase::findingDriver;
    bool readoutFinished = false;
};
