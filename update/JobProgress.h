#pragma once

#include "update/StepList.h"

#include <cstddef>
#include <cstdint>

/** How far a job is, in one steady fraction over all its steps.

    Each kind of step weighs what it costs the module per byte: a write
    (which erases its sectors as it goes) one, a read-back a half, an erase
    of its own an eighth; the driver's upload and start weigh a small fixed
    amount, a compare nothing. The bytes are those of the job's main work:
    what it writes, else what it erases, else what it reads back.
*/
class JobProgress
{
public:
    struct Figures
    {
        double fraction = 0.0;
        std::int64_t bytesDone = 0, bytesTotal = 0;
    };

    /** The job's steps, how many of them have ended, and the bytes the step
        running now has reported done (its write progress). The fraction
        never goes back while the steps stay the same job. */
    Figures follow (const StepList& steps, std::size_t stepsEnded, std::int64_t runningStepBytes);

    /** Forgets the job: the next follow() starts afresh. */
    void reset();

private:
    enum class Work { writes, erases, readBacks };

    void measure (const StepList& steps);

    std::size_t measuredSize = 0, countedUpTo = 0;
    JobStep firstStep;
    Work work = Work::readBacks;
    double totalWeight = 0.0, doneWeight = 0.0, lastFraction = 0.0;
    std::int64_t totalBytes = 0, doneBytes = 0;
    bool measured = false;
};
