#pragma once

#include "update/StepList.h"

#include <cstddef>
#include <cstdint>

/** How far a job is: the one count every face reads.

    The code that hands a job to the queue declares it (begin(), extend()),
    the queue says how many of its steps have ended, and the link reports what
    the running step did (stepDid()). From that it keeps one steady fraction
    over all the job's steps, each step weighed by what it costs the module
    per byte: a write (which erases its sectors as it goes) one, a read-back
    a half, an erase of its own an eighth; the driver's upload and start
    weigh a small fixed amount, a compare nothing. The bytes are those of the
    job's main work: what it writes, else what it erases, else what it reads
    back.

    The same count also gives the phase's own share (phaseFraction), for a
    face that shows one phase at a time: the bytes erased or verified over
    the planned length, or a verification's share of its steps.
*/
class JobProgress
{
public:
    /** What the job does, as far as its progress is concerned. */
    enum class Job { none, erase, write, verify };

    struct Figures
    {
        double fraction = 0.0;                        // the whole job, 0 to 1, never going back within it
        std::int64_t bytesDone = 0, bytesTotal = 0;   // of its main work
        double phaseFraction = 0.0;                   // the phase's own share, 0 to 1
    };

    /** A job handed over: its steps, and the length of the image part it
        erases or writes (what phaseFraction measures against). */
    void begin (Job job, const StepList& steps, std::int64_t plannedBytes);

    /** Steps added to the job under way: measured in; what was done stays done. */
    void extend (const StepList& more);

    /** The queue has ended this many of the job's steps; the one after them,
        if any, runs now. */
    void stepsEnded (std::size_t count);

    /** The running step's report: bytes it erased, or a block verified. */
    void stepDid (StepWork work, std::int64_t bytes);

    /** No job any more. */
    void end();

    Job job() const noexcept { return current; }
    const Figures& figures() const noexcept { return shown; }

private:
    enum class Work { writes, erases, readBacks };

    void measure (const StepList& added);
    bool countsAsMainWork (const JobStep& step) const;
    void refresh();

    Job current = Job::none;
    StepList steps;
    std::int64_t plannedBytes = 0;
    std::size_t countedUpTo = 0;
    double totalWeight = 0.0, doneWeight = 0.0;
    std::int64_t written = 0, erased = 0, readBack = 0;   // planned, by kind
    std::int64_t doneBytes = 0, runningBytes = 0;
    std::int64_t erasedReported = 0, verifiedReported = 0;
    Figures shown;
};
