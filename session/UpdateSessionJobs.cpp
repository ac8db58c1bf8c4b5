// The session's job operations: each one plans and builds a job through the
// workflow, sets up the progress bar for it and hands its steps to the job
// queue; finishJob() ends whatever job runs.

#include "session/UpdateSession.h"

#include "session/WindowText.h"

bool UpdateSession::planOrReport()
{
    if (workflow.planFlashRange (fileChoice.fileSize))
        return true;

    handleSelf (MessageCode::flashDriverError1);
    return false;
}

void UpdateSession::runBuiltJob (JobProgress::Job kind, const BuiltJob& job)
{
    if (job.problem.has_value())
    {
        report (*job.problem);
        return;
    }

    jobQueue.clear();
    jobQueue.addSteps (job.steps);
    jobProgress.begin (kind, job.steps, workflow.plannedLength);
    progress.fraction = 0.0;
    publish();
    jobQueue.runNext();
}

void UpdateSession::buildJob (UpdateJob job)
{
    if (! planOrReport())
        return;

    // The bar names an erase or a write before its first figure comes.
    if (job == UpdateJob::erase)
    {
        progress.visible = false;
        progress.showsPercentage = false;
        progress.text = WindowText::erasingText();
        progress.phase = SessionProgress::Phase::erasing;
    }
    else if (job == UpdateJob::write)
    {
        progress.showsPercentage = false;
        progress.text = WindowText::writingStartText();
        progress.phase = SessionProgress::Phase::writing;
    }

    runBuiltJob (job == UpdateJob::erase ? JobProgress::Job::erase : JobProgress::Job::write,
                 workflow.buildJob (job, firmwarePath().toStdString()));
}

//==============================================================================
void UpdateSession::finishJob()
{
    jobQueue.deviceLink.setIdle();
    workflow.closeReferenceFile();

    progress.visible = false;
    progress.fraction = 0.0;
    jobQueue.clear();
    jobProgress.end();

    if (! ending)
        jobQueue.deviceLink.scanPorts();

    state.updateMayStart = false;
    updateRunning = false;
}

juce::String UpdateSession::firmwarePath() const
{
    // During an update, the private copy of the file as it was checked when
    // UPDATE was pressed: neither the line nor the file itself is read again.
    if (updateRunning)
        return juce::String::fromUTF8 (updateImage.path.c_str());

    return {};
}
