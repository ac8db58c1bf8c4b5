// Whole updates through the main component on a link that drops, repeats,
// damages or cuts about one message in a hundred, both ways. Every update must
// end in the completion text over a flash that holds the image, or in a
// warning; never in the completion text over anything else, never in silence.
//
// Seeds are printed; VELMORA_FAULT_SEED=<n> replays from seed n.

#include "FaultyUpdateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
std::uint32_t firstSeed()
{
    if (const auto* text = std::getenv ("VELMORA_FAULT_SEED"))
        return (std::uint32_t) std::strtoul (text, nullptr, 10);
    return 1000;
}
} // namespace

TEST (RandomLinkFaults, wholeUpdatesOnALossyLinkEndInATrueCompletionOrAWarning)
{
    constexpr int updates = 20;
    constexpr int hangsBeforeGivingUp = 2;
    const auto seed0 = firstSeed();
    FaultyUpdateTally tally;

    for (int i = 0; i < updates && tally.hangs < hangsBeforeGivingUp; ++i)
    {
        FaultyUpdateSettings settings;
        settings.seed = seed0 + (std::uint32_t) i;
        settings.faultRate = 0.01;
        settings.twist = twistForSeed (settings.seed);
        // Every third update takes the board path with its boot area and special program.
        if (i % 3 == 2)
        {
            settings.model = "QM4200";
            settings.imageSize = 0x80000;
        }

        const auto outcome = runFaultyUpdate (settings);
        tally.add (outcome);
        std::cout << "[ seed " << settings.seed << " ] " << settings.model << ": " << outcome.label()
                  << " in " << outcome.seconds << " s (" << outcome.faults.describe() << ")\n";

        EXPECT_FALSE (outcome.isFalseCompletion()) << "seed " << settings.seed << ": the completion text over a flash that does not hold the image; "
                                                   << outcome.lastMessages;
        EXPECT_NE (outcome.verdict, UpdateVerdict::hung) << "seed " << settings.seed << ": neither the completion text nor a warning; "
                                                          << outcome.lastMessages;
    }

    std::cout << tally.describe();
}
