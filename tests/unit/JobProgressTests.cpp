#include "update/JobProgress.h"

#include <gtest/gtest.h>

namespace
{
JobStep step (JobStepKind kind, int p3 = 0, int p4 = 0)
{
    JobStep s;
    s.kind = kind;
    s.p3 = p3;
    s.p4 = p4;
    return s;
}

// Lengths are in 16-bit words: 0x8000 words are 64 KiB.
const JobStep upload = step (JobStepKind::upload);
const JobStep write64k = step (JobStepKind::writeRegion, 0, 0x8000);
const JobStep read64k = step (JobStepKind::readBack, 0x8000);
const JobStep compare = step (JobStepKind::compare);
const JobStep erase64k = step (JobStepKind::eraseOnly, 0, 0x8000);
} // namespace

TEST (JobProgress, weighsEachStepByItsKindAndCountsTheBytesOfTheJobsMainWork)
{
    using Job = JobProgress::Job;
    struct Case { const char* name; Job job; StepList steps; std::size_t ended; std::int64_t erasedInStep; double fraction; std::int64_t done, total; };
    const Case cases[] = {
        // A write weighs its bytes, a read-back half of them, the upload 4096, a compare nothing.
        { "nothing ended", Job::write, { upload, write64k, read64k, compare }, 0, 0, 0.0, 0, 65536 },
        { "written, not read back", Job::write, { upload, write64k, read64k, compare }, 2, 0, (4096.0 + 65536) / (4096 + 65536 + 32768), 65536, 65536 },
        { "all ended", Job::write, { upload, write64k, read64k, compare }, 4, 0, 1.0, 65536, 65536 },
        { "an erase job counts erased bytes, the running step's too", Job::erase, { erase64k, erase64k }, 1, 32768, 0.75, 98304, 131072 },
        { "a report past its step counts to its end", Job::erase, { erase64k, erase64k }, 1, 1 << 20, 1.0, 131072, 131072 },
        { "a verification counts bytes read back", Job::verify, { read64k, compare, read64k, compare }, 2, 0, 0.5, 65536, 131072 },
        { "more ended than there are", Job::write, { write64k }, 9, 0, 1.0, 65536, 65536 },
        { "no steps", Job::write, {}, 0, 0, 0.0, 0, 0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        JobProgress progress;
        progress.begin (k.job, k.steps, 131072);
        progress.stepsEnded (k.ended);
        progress.stepDid (StepWork::erased, k.erasedInStep);
        const auto f = progress.figures();
        EXPECT_DOUBLE_EQ (f.fraction, k.fraction);
        EXPECT_EQ (f.bytesDone, k.done);
        EXPECT_EQ (f.bytesTotal, k.total);
    }
}

TEST (JobProgress, neverGoesBackWithinAJobAndStartsAfreshForTheNext)
{
    JobProgress progress;
    const StepList job { write64k, read64k, write64k, read64k };
    progress.begin (JobProgress::Job::write, job, 131072);
    progress.stepsEnded (2);
    const auto half = progress.figures().fraction;
    EXPECT_DOUBLE_EQ (half, 0.5);

    // Steps run again (a repeated block) do not take the bar back.
    progress.stepsEnded (1);
    EXPECT_DOUBLE_EQ (progress.figures().fraction, half);

    // Steps added to the job are measured in; what was done stays done.
    progress.stepsEnded (2);
    progress.extend (StepList { write64k });
    EXPECT_EQ (progress.figures().bytesDone, 65536);
    EXPECT_EQ (progress.figures().bytesTotal, 3 * 65536);

    // Another job, even with the same first steps, starts from nothing.
    progress.begin (JobProgress::Job::write, job, 131072);
    EXPECT_EQ (progress.figures().fraction, 0.0);
    EXPECT_EQ (progress.figures().bytesDone, 0);

    // Without a job nothing counts.
    progress.end();
    progress.stepsEnded (3);
    progress.stepDid (StepWork::verified, 65536);
    EXPECT_EQ (progress.figures().fraction, 0.0);
    EXPECT_EQ (progress.job(), JobProgress::Job::none);
}

TEST (JobProgress, givesEachPhaseItsOwnShareForTheBar)
{
    using Job = JobProgress::Job;
    JobProgress progress;

    // An erase measures the sectors reported against the planned length,
    // and stops at the whole of it however far the erase reaches.
    progress.begin (Job::erase, { erase64k, erase64k, erase64k }, 131072);
    progress.stepDid (StepWork::erased, 32768);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 0.25);
    progress.stepDid (StepWork::erased, 3 * 65536);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 1.0);

    // A write measures the blocks verified, not those only written.
    progress.begin (Job::write, { write64k, read64k, compare, write64k, read64k, compare }, 131072);
    progress.stepsEnded (2);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 0.0);
    progress.stepDid (StepWork::verified, 65536);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 0.5);

    // A verification counts its steps; a plan of nothing shows nothing.
    progress.begin (Job::verify, { read64k, compare, read64k, compare }, 0);
    progress.stepsEnded (3);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 0.75);
    progress.begin (Job::write, { write64k }, 0);
    progress.stepDid (StepWork::verified, 65536);
    EXPECT_DOUBLE_EQ (progress.figures().phaseFraction, 0.0);
}
