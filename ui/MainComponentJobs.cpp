// The main component's job operations: each one plans and builds a job,
// shows it on the progress bar and hands its steps to the job queue;
// finishJob() ends whatever job runs.

#include "ui/MainComponent.h"

#include "ui/CCustomMessage.h"

int MainComponent::planFlashRange()
{
    plan = ::planFlashRange (flashDriver.sectors, jobLength, jobFileOffset, jobFlashAddress, fileChoice.fileSize);

    // The parameters are doubled in place, so planning runs once per job.
    jobLength = plan.length;
    jobFileOffset = plan.fileOffset;
    jobFlashAddress = plan.flashAddress;
    endSectorIndex = plan.endSectorIndex;
    plannedLength = plan.plannedLength;
    return plan.ok ? 0 : 1;
}

bool MainComponent::planOrReport()
{
    if (planFlashRange() == 0)
        return true;

    handleSelf (MessageCode::flashDriverError1);
    return false;
}

void MainComponent::runBuiltJob (const std::vector<JobStep>& steps)
{
    jobQueue.clear();
    jobQueue.addSteps (steps);
    bytesWritten = 0;
    progress = 0.0;
    jobQueue.runNext();
}

void MainComponent::buildQxr571UpdateJob()
{
    if (! planOrReport())
        return;

    const auto paths = updatePaths();
    if (! specialImageExists (qxr571SpecialImage (paths)))
    {
        handleSelf (MessageCode::missingDriver);
        return;
    }

    runBuiltJob (qxr571UpdateSteps (plan, paths, flashDriver.path, firmwarePath().toStdString(), jobPage));
}

void MainComponent::buildQxr514UpdateJob()
{
    if (! planOrReport())
        return;

    const auto paths = updatePaths();
    if (! specialImageExists (qxr514SpecialImage (paths, use1600Image)))
    {
        handleSelf (MessageCode::missingDriver);
        return;
    }

    runBuiltJob (qxr514UpdateSteps (plan, paths, flashDriver.path, firmwarePath().toStdString(), jobPage, use1600Image));
}

void MainComponent::buildSmallUpdateJob()
{
    if (! planOrReport())
        return;

    runBuiltJob (smallUpdateSteps (plan, updatePaths(), flashDriver.path, firmwarePath().toStdString(), jobPage));
}

void MainComponent::buildEraseJob()
{
    if (! planOrReport())
        return;

    progressBar->setVisible (false);
    progressBar->setPercentageDisplay (false);
    setProgressText ("Erasing...");
    runBuiltJob (eraseSteps (plan, flashDriver.path, jobPage));
}

void MainComponent::buildWriteJob()
{
    if (! planOrReport())
        return;

    progressBar->setPercentageDisplay (false);
    setProgressText ("Writing...");
    runBuiltJob (writeSteps (plan, updatePaths(), flashDriver.path, firmwarePath().toStdString(), jobPage));
}

//==============================================================================
void MainComponent::finishJob()
{
    jobQueue.deviceLink.setIdle();
    workflow.referenceFile.reset();

    if (progressBar != nullptr)
        progressBar->setVisible (false);

    jobQueue.clear();
    progress = 0.0;

    if (! ending)
        jobQueue.deviceLink.scanPorts();

    if (updateButton != nullptr)
        updateButton->setEnabled (false);

    if (updateRunning)
    {
        updateRunning = false;
        browseButton->setEnabled (true);
        modelComboBox->setEnabled (true);
    }
}
