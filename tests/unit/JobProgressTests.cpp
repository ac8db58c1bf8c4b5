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
    struct Case { const char* name; StepList steps; std::size_t ended; std::int64_t running; double fraction; std::int64_t done, total; };
    const Case cases[] = {
        // A write weighs its bytes, a read-back half of them, the upload 4096, a compare nothing.
        { "nothing ended", { upload, write64k, read64k, compare }, 0, 0, 0.0, 0, 65536 },
        { "written, not read back", { upload, write64k, read64k, compare }, 2, 0, (4096.0 + 65536) / (4096 + 65536 + 32768), 65536, 65536 },
        { "all ended", { upload, write64k, read64k, compare }, 4, 0, 1.0, 65536, 65536 },
        { "a write's own report", { write64k, write64k }, 1, 16384, (65536.0 + 16384) / 131072, 65536 + 16384, 131072 },
        { "a report past its step counts to its end", { write64k, write64k }, 1, 1 << 20, 1.0, 131072, 131072 },
        { "an erase job counts erased bytes", { erase64k, erase64k }, 1, 32768, 0.75, 98304, 131072 },
        { "a verification counts bytes read back", { read64k, compare, read64k, compare }, 2, 0, 0.5, 65536, 131072 },
        { "more ended than there are", { write64k }, 9, 0, 1.0, 65536, 65536 },
        { "no steps", {}, 0, 0, 0.0, 0, 0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        JobProgress progress;
        const auto f = progress.follow (k.steps, k.ended, k.running);
        EXPECT_DOUBLE_EQ (f.fraction, k.fraction);
        EXPECT_EQ (f.bytesDone, k.done);
        EXPECT_EQ (f.bytesTotal, k.total);
    }
}

TEST (JobProgress, neverGoesBackWithinAJobAndStartsAfreshForTheNext)
{
    JobProgress progress;
    const StepList job { write64k, read64k, write64k, read64k };
    const auto half = progress.follow (job, 2, 0).fraction;
    EXPECT_DOUBLE_EQ (half, 0.5);

    // Steps run again (a repeated block) do not take the bar back.
    EXPECT_DOUBLE_EQ (progress.follow (job, 1, 0).fraction, half);

    // Steps added to the job are measured in; what was done stays done.
    auto longer = job;
    longer.push_back (write64k);
    const auto after = progress.follow (longer, 2, 0);
    EXPECT_EQ (after.bytesDone, 65536);
    EXPECT_EQ (after.bytesTotal, 3 * 65536);

    // Another job starts from nothing.
    const auto next = progress.follow (StepList { erase64k }, 0, 0);
    EXPECT_EQ (next.fraction, 0.0);
    EXPECT_EQ (next.bytesTotal, 65536);
}
