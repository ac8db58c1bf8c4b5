#include "update/JobProgress.h"

#include <algorithm>

namespace
{
constexpr double fixedStepWeight = 4096.0;

std::int64_t stepBytes (const JobStep& step)
{
    switch (step.kind)
    {
        case JobStepKind::writeRegion:
        case JobStepKind::writeRegionNoErase:
        case JobStepKind::writeZeros:
        case JobStepKind::eraseOnly:
            return std::max (0, step.p4) * std::int64_t { 2 };
        case JobStepKind::readBack:
            return std::max (0, step.p3) * std::int64_t { 2 };
        default:
            return 0;
    }
}

bool isWrite (JobStepKind kind)
{
    return kind == JobStepKind::writeRegion || kind == JobStepKind::writeRegionNoErase || kind == JobStepKind::writeZeros;
}

double stepWeight (const JobStep& step)
{
    const auto bytes = (double) stepBytes (step);

    if (isWrite (step.kind))                 return bytes;
    if (step.kind == JobStepKind::readBack)  return bytes / 2.0;
    if (step.kind == JobStepKind::eraseOnly) return bytes / 8.0;
    if (step.kind == JobStepKind::upload || step.kind == JobStepKind::start) return fixedStepWeight;
    return 0.0;
}

bool sameStep (const JobStep& a, const JobStep& b)
{
    return a.kind == b.kind && a.path == b.path && a.p1 == b.p1 && a.p2 == b.p2 && a.p3 == b.p3 && a.p4 == b.p4;
}
} // namespace

void JobProgress::reset()
{
    measured = false;
}

void JobProgress::measure (const StepList& steps)
{
    std::int64_t written = 0, erased = 0, read = 0;
    totalWeight = 0.0;

    for (const auto& step : steps)
    {
        totalWeight += stepWeight (step);
        const auto bytes = stepBytes (step);
        if (isWrite (step.kind))                      written += bytes;
        else if (step.kind == JobStepKind::eraseOnly) erased += bytes;
        else if (step.kind == JobStepKind::readBack)  read += bytes;
    }

    work = written > 0 ? Work::writes : (erased > 0 ? Work::erases : Work::readBacks);
    totalBytes = written > 0 ? written : (erased > 0 ? erased : read);
    measuredSize = steps.size();
    firstStep = steps.empty() ? JobStep {} : steps[0];
    measured = true;
}

JobProgress::Figures JobProgress::follow (const StepList& steps, std::size_t stepsEnded, std::int64_t runningStepBytes)
{
    // Another job, or steps added to this one: measured again. Steps added
    // keep what was done; another job starts from nothing.
    const auto first = steps.empty() ? JobStep {} : steps[0];
    const auto sameJob = measured && sameStep (first, firstStep) && steps.size() >= measuredSize;
    if (! sameJob || steps.size() != measuredSize)
    {
        measure (steps);
        if (! sameJob)
            countedUpTo = 0, doneWeight = 0.0, doneBytes = 0, lastFraction = 0.0;
    }

    stepsEnded = std::min (stepsEnded, steps.size());
    if (stepsEnded < countedUpTo)
        countedUpTo = 0, doneWeight = 0.0, doneBytes = 0;

    const auto counts = [this] (const JobStep& step)
    {
        return work == Work::writes ? isWrite (step.kind)
             : work == Work::erases ? step.kind == JobStepKind::eraseOnly
                                    : step.kind == JobStepKind::readBack;
    };

    for (; countedUpTo < stepsEnded; ++countedUpTo)
    {
        const auto step = steps[countedUpTo];
        doneWeight += stepWeight (step);
        if (counts (step))
            doneBytes += stepBytes (step);
    }

    // The running step's own report counts up to its size.
    std::int64_t running = 0;
    double runningWeight = 0.0;
    if (stepsEnded < steps.size() && runningStepBytes > 0)
    {
        const auto step = steps[stepsEnded];
        running = std::min (runningStepBytes, stepBytes (step));
        runningWeight = stepBytes (step) > 0 ? stepWeight (step) * (double) running / (double) stepBytes (step) : 0.0;
        if (! counts (step))
            running = 0;
    }

    Figures figures;
    figures.bytesTotal = totalBytes;
    figures.bytesDone = std::min (totalBytes, doneBytes + running);
    const auto fraction = totalWeight > 0.0 ? std::min (1.0, (doneWeight + runningWeight) / totalWeight) : 0.0;
    lastFraction = std::max (lastFraction, fraction);
    figures.fraction = lastFraction;
    return figures;
}
