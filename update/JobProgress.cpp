/*
 * Turns step counts and byte reports into progress figures. begin() and extend() add planned
 * weight and bytes through measure(), stepsEnded() moves finished steps into the done totals, and
 * stepDid() collects what the running step reports. All of this meets in refresh(), which
 * recomputes the figures from the shared counters. Without a job, extend(), stepsEnded() and
 * stepDid() do nothing, so begin() has to come first.
 */
#include "update/JobProgress.h"

#include <algorithm>

namespace
{
constexpr double fixedStepWeight = 4096.0;

bool isWrite (JobStepKind kind)
{
    return kind == JobStepKind::writeRegion || kind == JobStepKind::writeRegionNoErase || kind == JobStepKind::writeZeros;
}

// Weight in units of one written byte: for 131072 bytes a write weighs 131072, a read-back 65536
// and an erase 16384.
double stepWeight (const JobStep& step)
{
    const auto bytes = (double) flashBytesOf (step);

    if (isWrite (step.kind))                 return bytes;
    if (step.kind == JobStepKind::readBack)  return bytes / 2.0;
    if (step.kind == JobStepKind::eraseOnly) return bytes / 8.0;
    if (step.kind == JobStepKind::upload || step.kind == JobStepKind::start) return fixedStepWeight;
    return 0.0;
}

double share (std::int64_t part, std::int64_t whole)
{
    return whole > 0 ? std::clamp ((double) part / (double) whole, 0.0, 1.0) : 0.0;
}
} // namespace

void JobProgress::begin (Job job, const StepList& jobSteps, std::int64_t planned)
{
    // The reset matters for the shown fraction: refresh() only lets it rise, so a value left from
    // the last job would hold the new one up.
    end();
    current = job;
    plannedBytes = planned;
    measure (jobSteps);
    steps = jobSteps;
    refresh();
}

void JobProgress::extend (const StepList& more)
{
    if (current == Job::none)
        return;

    // totalWeight grows here, so the computed fraction may drop; refresh() keeps the old one on
    // show until the done weight catches up.
    measure (more);
    steps.append (more);
    refresh();
}

void JobProgress::end()
{
    *this = JobProgress();
}

void JobProgress::measure (const StepList& added)
{
    for (const auto& step : added)
    {
        totalWeight += stepWeight (step);
        const auto bytes = flashBytesOf (step);
        if (isWrite (step.kind))                      written += bytes;
        else if (step.kind == JobStepKind::eraseOnly) erased += bytes;
        else if (step.kind == JobStepKind::readBack)  readBack += bytes;
    }
}

// Main work is picked from the planned totals, so a read-back counts only in a job that neither
// writes nor erases.
bool JobProgress::countsAsMainWork (const JobStep& step) const
{
    if (written > 0)  return isWrite (step.kind);
    if (erased > 0)   return step.kind == JobStepKind::eraseOnly;
    return step.kind == JobStepKind::readBack;
}

void JobProgress::stepsEnded (std::size_t count)
{
    if (current == Job::none)
        return;

    count = std::min (count, steps.size());
    if (count == countedUpTo)
        return;

    // Counted afresh when the queue went back; the fraction shown does not.
    if (count < countedUpTo)
        countedUpTo = 0, doneWeight = 0.0, doneBytes = 0;

    for (; countedUpTo < count; ++countedUpTo)
    {
        const auto step = steps[countedUpTo];
        doneWeight += stepWeight (step);
        if (countsAsMainWork (step))
            doneBytes += flashBytesOf (step);
    }

    // The reported bytes belonged to the step that was running; kept, they would be credited to
    // the next one.
    runningBytes = 0;
    refresh();
}

void JobProgress::stepDid (StepWork work, std::int64_t bytes)
{
    if (current == Job::none || bytes <= 0)
        return;

    // Only erased bytes advance the running step; verified ones feed just the phaseFraction of a
    // write job.
    if (work == StepWork::erased)
        erasedReported += bytes, runningBytes += bytes;
    else
        verifiedReported += bytes;

    refresh();
}

void JobProgress::refresh()
{
    const auto total = written > 0 ? written : (erased > 0 ? erased : readBack);

    // The running step's own report counts up to its size.
    std::int64_t running = 0;
    double runningWeight = 0.0;
    if (countedUpTo < steps.size() && runningBytes > 0)
    {
        const auto step = steps[countedUpTo];
        const auto size = flashBytesOf (step);
        running = std::min (runningBytes, size);
        // An erase of 131072 bytes weighs 16384, so with 65536 bytes reported it adds 8192.
        runningWeight = size > 0 ? stepWeight (step) * (double) running / (double) size : 0.0;
        if (! countsAsMainWork (step))
            running = 0;
    }

    shown.bytesTotal = total;
    shown.bytesDone = std::min (total, doneBytes + running);
    const auto fraction = totalWeight > 0.0 ? std::min (1.0, (doneWeight + runningWeight) / totalWeight) : 0.0;
    shown.fraction = std::max (shown.fraction, fraction);

    switch (current)
    {
        case Job::erase:  shown.phaseFraction = share (erasedReported, plannedBytes); break;
        case Job::write:  shown.phaseFraction = share (verifiedReported, plannedBytes); break;
        case Job::verify: shown.phaseFraction = share ((std::int64_t) countedUpTo, (std::int64_t) steps.size()); break;
        case Job::none:   shown.phaseFraction = 0.0; break;
    }
}
