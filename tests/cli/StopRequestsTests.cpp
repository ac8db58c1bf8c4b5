// When a signal stops a run, and when a Ctrl-C only asks to be pressed again.

#include "cli/StopRequests.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Action = StopRequests::Action;

// One call to poll(). The presses are a running total since the start and not the new ones, so a
// count that stays at 1 means nobody pressed again.
struct Poll
{
    int presses;
    bool ended, writing;
    // A time on the test's own clock, from 0 in each case. Only the distance from an earlier
    // warning counts.
    double ms;
    Action expected;
};

struct Case
{
    const char* name;
    bool person;
    std::vector<Poll> polls;
};
} // namespace

TEST (StopRequests, aCtrlCWhileWritingAsksOnceAndOnlyAPersonIsAsked)
{
    // A warning holds for 5000 ms. A second press at 4900 falls inside and stops; at 6000 it is
    // late and becomes a new warning, from which the window runs again, so the third press at 7000
    // stops after only 1000 ms.
    const Case cases[] {
        { "nothing came", true, { { 0, false, true, 0, Action::none }, { 0, false, false, 100, Action::none } } },
        { "Ctrl-C before writing stops at once", true, { { 1, false, false, 0, Action::stop } } },
        { "Ctrl-C while writing warns, and the update goes on",
          true, { { 1, false, true, 0, Action::warn }, { 1, false, true, 100, Action::none }, { 1, false, true, 9000, Action::none } } },
        { "a second Ctrl-C within the window stops",
          true, { { 1, false, true, 0, Action::warn }, { 2, false, true, 4900, Action::stop }, { 2, false, true, 5000, Action::stop } } },
        { "a second Ctrl-C after the window warns again",
          true, { { 1, false, true, 0, Action::warn }, { 2, false, true, 6000, Action::warn }, { 3, false, true, 7000, Action::stop } } },
        { "two presses between two looks stop", true, { { 2, false, true, 0, Action::stop } } },
        { "a press once the writing is over stops",
          true, { { 1, false, true, 0, Action::warn }, { 2, false, false, 10000, Action::stop } } },
        { "SIGTERM stops at once, also while writing", true, { { 0, true, true, 0, Action::stop } } },
        { "SIGTERM after a warning stops", true, { { 1, false, true, 0, Action::warn }, { 1, true, true, 50, Action::stop } } },
        { "with nobody to ask, Ctrl-C while writing stops", false, { { 1, false, true, 0, Action::stop } } },
    };

    for (const auto& c : cases)
    {
        // A new object for each case, since it remembers presses and warnings from one poll to the
        // next.
        StopRequests stops;
        for (size_t i = 0; i < c.polls.size(); ++i)
        {
            const auto& p = c.polls[i];
            EXPECT_EQ (stops.poll (p.presses, p.ended, p.writing, c.person, p.ms), p.expected) << c.name << ", look " << i;
        }
    }
}
