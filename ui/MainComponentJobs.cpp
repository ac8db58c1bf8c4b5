// The main component's job operations: each one plans and builds a job
// through the workflow, shows it on the progress bar and hands its steps to
// the job queue; finishJob() ends whatever job runs.

#include "ui/MainComponent.h"

#include "ui/CCustomMessage.h"

// Zero means the range was planned, the reverse of the workflow's bool, which is why
// planOrReport() compares with 0.
int MainComponent::planFlashRange()
{
    return workflow.planFlashRange (fileChoice.fileSize) ? 0 : 1;
}

// Every build method passes through here first. handleSelf() calls the message handler directly
// instead of posting, so the failure is already handled when false comes back and the caller only
// has to stop.
bool MainComponent::planOrReport()
{
    if (planFlashRange() == 0)
        return true;

    handleSelf (MessageCode::flashDriverError1);
    return false;
}

void MainComponent::runBuiltJob (const BuiltJob& job)
{
    if (job.problem.has_value())
    {
        report (*job.problem);
        return;
    }

    // Steps left from an earlier job would run first, so the queue is emptied. bytesWritten must
    // be zero before the first step, as the progress messages add to it. runNext() starts the job;
    // each stepFinished message calls it again.
    jobQueue.clear();
    jobQueue.addSteps (job.steps);
    bytesWritten = 0;
    progress = 0.0;
    jobQueue.runNext();
}

void MainComponent::buildJob (UpdateJob job)
{
    switch (job)
    {
        case UpdateJob::erase:        buildEraseJob(); break;
        case UpdateJob::write:        buildWriteJob(); break;
        case UpdateJob::smallUpdate:  buildSmallUpdateJob(); break;
        case UpdateJob::qxr514Update: buildQxr514UpdateJob(); break;
        case UpdateJob::qxr571Update: buildQxr571UpdateJob(); break;
    }
}

void MainComponent::buildQxr571UpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::qxr571Update, firmwarePath().toStdString()));
}

void MainComponent::buildQxr514UpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::qxr514Update, firmwarePath().toStdString()));
}

void MainComponent::buildSmallUpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::smallUpdate, firmwarePath().toStdString()));
}

void MainComponent::buildEraseJob()
{
    if (! planOrReport())
        return;

    // Stays hidden until a progress message shows it again.
    progressBar->setVisible (false);
    progressBar->setPercentageDisplay (false);
    setProgressText ("Erasing...");
    runBuiltJob (workflow.buildJob (UpdateJob::erase, firmwarePath().toStdString()));
}

void MainComponent::buildWriteJob()
{
    if (! planOrReport())
        return;

    progressBar->setPercentageDisplay (false);
    setProgressText ("Writing...");
    runBuiltJob (workflow.buildJob (UpdateJob::write, firmwarePath().toStdString()));
}

//==============================================================================
void MainComponent::finishJob()
{
    jobQueue.deviceLink.setIdle();
    workflow.closeReferenceFile();

    if (progressBar != nullptr)
        progressBar->setVisible (false);

    jobQueue.clear();
    progress = 0.0;

    // A warning that quits sets ending first: without this test a new port scan would start just
    // before the link is shut down.
    if (! ending)
        jobQueue.deviceLink.scanPorts();

    if (updateButton != nullptr)
        updateButton->setEnabled (false);

    // Readouts end here too, so the two controls are unlocked only after an update.
    // completeUpdate() locks them again afterwards.
    if (updateRunning)
    {
        updateRunning = false;
        browseButton->setEnabled (true);
        modelComboBox->setEnabled (true);
    }
}
