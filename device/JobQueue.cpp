/*
 * Queues device operations as plain records and hands them to the device link one at a time. The
 * add methods pack their arguments into the numbered slots of a step, and runNext() takes them out
 * of the same slots, so both sides must change together. Running a step only moves the index on:
 * finished steps stay in the list, and holdsSteps(), which the link asks through the constructor's
 * lambda, stays true until clear() or a failed compare empties it.
 */
#include "device/JobQueue.h"

JobQueue::JobQueue (MidiPortBackend& ports, WorkflowState& workflow, LinkTiming timing, PlatformHooks hooks)
    : deviceLink ([this] { return holdsSteps(); }, ports, workflow, timing, std::move (hooks))
{
}

void JobQueue::addUpload (const std::string& path)
{
    steps.push_back ({ JobStepKind::upload, path });
}

void JobQueue::addStart (int value)
{
    steps.push_back ({ JobStepKind::start, {}, value });
}

void JobQueue::addWriteRegion (const std::string& path, int page, int fileOffset, int start, int length)
{
    steps.push_back ({ JobStepKind::writeRegion, path, page, fileOffset, start, length });
}

void JobQueue::addWriteZeros (int page, int start)
{
    steps.push_back ({ JobStepKind::writeZeros, {}, page, 0, start, 2048 });
}

void JobQueue::addReadBack (const std::string& path, int page, int start, int length)
{
    // No file offset here, so start and length sit in p2 and p3, one slot earlier than in the
    // write steps.
    steps.push_back ({ JobStepKind::readBack, path, page, start, length });
}

void JobQueue::addCompare (const std::string& path, int referenceOffset, const std::string& path2)
{
    steps.push_back ({ JobStepKind::compare, path, referenceOffset, 0, 0, 0, path2 });
}

void JobQueue::addEraseOnly (int page, int start, int length)
{
    // The unused file offset is filled with 0 to keep start and length in p3 and p4, as in a
    // write.
    steps.push_back ({ JobStepKind::eraseOnly, {}, page, 0, start, length });
}

void JobQueue::addWriteRegionNoErase (const std::string& path, int page, int fileOffset, int start, int length)
{
    steps.push_back ({ JobStepKind::writeRegionNoErase, path, page, fileOffset, start, length });
}

void JobQueue::addSteps (const StepList& newSteps)
{
    steps.append (newSteps);
}

int JobQueue::runNext()
{
    if (index >= (int) steps.size())
    {
        current.kind = JobStepKind::none;
        return 1;
    }

    current = steps[(size_t) index];

    switch (current.kind)
    {
        case JobStepKind::upload:             deviceLink.uploadFile (current.path); break;
        case JobStepKind::start:              deviceLink.sendStart (current.p1); break;
        case JobStepKind::writeRegion:        deviceLink.writeRegion (current.path, current.p1, current.p2, current.p3, current.p4); break;
        case JobStepKind::writeZeros:         deviceLink.writeZeros (current.p1, current.p2, current.p3, current.p4); break;
        case JobStepKind::readBack:           deviceLink.readBack (current.path, current.p1, current.p2, current.p3, comparedNext()); break;
        case JobStepKind::eraseOnly:          deviceLink.eraseOnly (current.p1, current.p3, current.p4); break;
        case JobStepKind::writeRegionNoErase: deviceLink.writeRegionNoErase (current.path, current.p1, current.p2, current.p3, current.p4); break;

        case JobStepKind::compare:
            // True means the compare failed: the remaining steps are dropped, so the next call
            // finds nothing left and answers 1.
            if (deviceLink.compareWithReference (current.p1, current.path2))
            {
                steps.clear();
                index = 1;
                current.kind = JobStepKind::none;
                return 0;
            }
            break;

        case JobStepKind::none:
        default:
            break;
    }

    // Moved on only after the link call, because comparedNext() counts from the step still
    // running.
    ++index;
    return 0;
}

bool JobQueue::comparedNext() const
{
    // With step 3 running this looks at step 4; a read-back that is the last step has no compare
    // after it.
    const auto next = (std::size_t) index + 1;
    if (next >= steps.size())
        return false;

    const auto step = steps[next];
    return step.kind == JobStepKind::compare && step.path2 == current.path;
}

void JobQueue::clear()
{
    steps.clear();
    index = 0;
    current.kind = JobStepKind::none;
}
