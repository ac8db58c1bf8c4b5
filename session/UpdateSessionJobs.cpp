// The session's job operations: each one plans and builds a job through the
// workflow, sets up the progress bar for it and hands its steps to the job
// queue; finishJob() ends whatever job runs.

#include "session/UpdateSession.h"

int UpdateSession::planFlashRange()
{
    return workflow.planFlashRange (fileChoice.fileSize) ? 0 : 1;
}

bool UpdateSession::planOrReport()
{
    if (planFlashRange() == 0)
        return true;

    handleSelf (MessageCode::flashDriverError1);
    return false;
}

void UpdateSession::runBuiltJob (const BuiltJob& job)
{
    if (job.problem.has_value())
    {
        report (*job.problem);
        return;
    }

    jobQueue.clear();
    jobQueue.addSteps (job.steps);
    bytesWritten = 0;
    progress.fraction = 0.0;
    publish();
    jobQueue.runNext();
}

void UpdateSession::buildJob (UpdateJob job)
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

void UpdateSession::buildQxr571UpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::qxr571Update, firmwarePath().toStdString()));
}

void UpdateSession::buildQxr514UpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::qxr514Update, firmwarePath().toStdString()));
}

void UpdateSession::buildSmallUpdateJob()
{
    if (planOrReport())
        runBuiltJob (workflow.buildJob (UpdateJob::smallUpdate, firmwarePath().toStdString()));
}

void UpdateSession::buildEraseJob()
{
    if (! planOrReport())
        return;

    progress.visible = false;
    progress.showsPercentage = false;
    progress.text = "Erasing...";
    progress.phase = SessionProgress::Phase::erasing;
    runBuiltJob (workflow.buildJob (UpdateJob::erase, firmwarePath().toStdString()));
}

void UpdateSession::buildWriteJob()
{
    if (! planOrReport())
        return;

    progress.showsPercentage = false;
    progress.text = "Writing...";
    progress.phase = SessionProgress::Phase::writing;
    runBuiltJob (workflow.buildJob (UpdateJob::write, firmwarePath().toStdString()));
}

//==============================================================================
void UpdateSession::finishJob()
{
    jobQueue.deviceLink.setIdle();
    workflow.closeReferenceFile();

    progress.visible = false;
    progress.fraction = 0.0;
    jobQueue.clear();

    if (! ending)
        jobQueue.deviceLink.scanPorts();

    lines.updateEnabled = false;

    if (updateRunning)
    {
        updateRunning = false;
        lines.browseEnabled = true;
        lines.modelEnabled = true;
    }
}

juce::String UpdateSession::firmwarePath() const
{
    // During an update, the private copy of the file as it was checked when
    // UPDATE was pressed: neither the line nor the file itself is read again.
    if (updateRunning)
        return juce::String::fromUTF8 (updateImage.path.c_str());

    return {};
}
