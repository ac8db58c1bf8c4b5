#pragma once

#include "update/JobStep.h"
#include "update/StepList.h"

#include <optional>
#include <utility>
#include <vector>

/** Where an update stands, named by the job that runs: what follows when the
    job queue has run out of steps is decided from it (UpdateWorkflow::stepsExhausted).

    The numbers are the ones the device link reads and sets; a number not
    named here counts as the end of the last job.
*/
enum class UpdatePhase : int
{
    findingDriver = 0,      // a driver of the driver folder is uploaded and started; one that does not answer is passed over
    driverStarted = 1,      // a driver answered its start: next, the module's versions are read, or the update begins
    erasingFirstPass = 2,   // erase-only chip: the first pass (up to 32 MiB) is erased, then written
    writingFirstPass = 3,   // erase-only chip: the first pass of an image larger than 32 MiB is written
    erasingSecondPass = 4,  // erase-only chip: the rest of the image is erased, then written
    lastJob = 8,            // the update's last job runs: when it ends, the update is complete
    readingVersions = 10    // the module's version block, then its sound block, is read back
};

/** How far the workflow has got with the connected module. */
enum class ConnectStage
{
    searching,      // no module: the next one found is read afresh
    found,          // a module was found: the first driver that starts reads its versions
    readoutStarted  // its versions are read or being read: a driver that starts now begins the update
};

/** Why the workflow cannot go on; the session raises the matching warning. */
enum class WorkflowProblem
{
    noDriverFiles,        // no file is left in the driver folder
    noSuitableDriver,     // no driver file is left, or no update procedure fits the driver
    driverUnreadable,     // the driver file does not describe a flash
    firmwareUnreadable,   // the firmware file cannot be opened
    firmwareChanged,      // the firmware file is no longer what was checked
    imageNotCovered,      // the jobs would leave data of the image unwritten, or cannot all be carried out
    missingSpecialImage   // the special image a board's update starts is missing
};

/** The flash jobs the session builds and runs. */
enum class UpdateJob
{
    erase,
    write,
    smallUpdate,
    qxr514Update,
    qxr571Update
};

/** What the session does next, as the workflow decided it. */
struct WorkflowAction
{
    enum class Kind
    {
        report,               // hand the problem to the message handler
        appendSteps,          // add the steps after those the queue holds and run the next one
        replaceSteps,         // empty the queue, add the steps and run the first one
        buildJob,             // build and run the job, then move to phaseAfter when one is given
        showFirmwareVersion,  // the version block is read back: show it, end the job, read the sound block
        showSoundVersion,     // the sound block is read back: show it and end the job; the readout is done
        completeUpdate        // the last job has ended: the firmware is updated
    };

    Kind kind = Kind::completeUpdate;
    WorkflowProblem problem = WorkflowProblem::noDriverFiles;   // for report
    std::vector<JobStep> steps;                                  // for appendSteps and replaceSteps
    UpdateJob job = UpdateJob::erase;                            // for buildJob
    std::optional<UpdatePhase> phaseAfter;                       // for buildJob

    static WorkflowAction report (WorkflowProblem problem)
    {
        WorkflowAction a;
        a.kind = Kind::report;
        a.problem = problem;
        return a;
    }

    static WorkflowAction run (Kind kind, std::vector<JobStep> steps)
    {
        WorkflowAction a;
        a.kind = kind;
        a.steps = std::move (steps);
        return a;
    }

    static WorkflowAction build (UpdateJob job, std::optional<UpdatePhase> phaseAfter = std::nullopt)
    {
        WorkflowAction a;
        a.kind = Kind::buildJob;
        a.job = job;
        a.phaseAfter = phaseAfter;
        return a;
    }

    static WorkflowAction just (Kind kind)
    {
        WorkflowAction a;
        a.kind = kind;
        return a;
    }
};

/** The steps of one flash job, or why it cannot run. */
struct BuiltJob
{
    std::optional<WorkflowProblem> problem;
    StepList steps;
};
