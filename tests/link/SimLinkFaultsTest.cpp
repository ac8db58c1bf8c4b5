// The unreliable link of the simulated module: each fault does what it says,
// and a seed fixes the fate of every message of a direction.

#include "sim/SimLinkFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <functional>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A complete SysEx message whose bytes between F0 and F7 are all below 0x80, so the checks below
// can tell a damaged body from a broken frame.
const Bytes statusMessage { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 };

// The size test comes first because front, back and the range between them need two bytes. F0 F7
// alone passes, with an empty body.
bool isFrameOf7BitBytes (const Bytes& m)
{
    return m.size() >= 2 && m.front() == 0xF0 && m.back() == 0xF7
        && std::all_of (m.begin() + 1, m.end() - 1, [] (std::uint8_t b) { return b < 0x80; });
}

// Compares only up to the shorter length, so a caller must check the sizes separately. 0x54
// against 0x55 counts as one bit.
int differingBits (const Bytes& a, const Bytes& b)
{
    int bits = 0;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        bits += (int) std::bitset<8> (a[i] ^ b[i]).count();
    return bits;
}

// One row per kind of fault; check gets what a single pass let through, which is an empty list for
// a lost message.
struct FaultCase
{
    const char* name;
    SimLinkFaultKind kind;
    std::function<void (const std::vector<Bytes>& arrived)> check;
};

class SimLinkFaultKinds : public ::testing::TestWithParam<FaultCase> {};

TEST_P (SimLinkFaultKinds, EachMessageMeetsTheOneFaultThatIsCertain)
{
    SimLinkFaultRates rates;
    // The kind is used as an index, so this order must match the values of SimLinkFaultKind. The
    // entries point into rates, so the assignment below sets the one rate there.
    double* rateOf[] = { &rates.drop, &rates.duplicate, &rates.damage, &rates.breakFraming, &rates.truncate };
    *rateOf[(int) GetParam().kind] = 1.0;

    SimLinkFaults link;
    link.configure (7, rates, rates);

    // Directions alternate, 25 messages each, to show that both follow their rates.
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        GetParam().check (link.pass (i % 2 == 0 ? SimDirection::in : SimDirection::out, statusMessage.data(), statusMessage.size()));
    }

    const auto counts = link.getCounts();
    EXPECT_EQ (counts.of (GetParam().kind), 50u);
    // With the count above, this shows that no other kind was counted, and that a duplicated
    // message counts once.
    EXPECT_EQ (counts.total(), 50u);
}

INSTANTIATE_TEST_SUITE_P (SimLink, SimLinkFaultKinds,
    ::testing::Values (
        FaultCase { "drop", SimLinkFaultKind::drop, [] (const std::vector<Bytes>& m) { EXPECT_TRUE (m.empty()); } },
        FaultCase { "duplicate", SimLinkFaultKind::duplicate,
                    [] (const std::vector<Bytes>& m) { EXPECT_EQ (m, (std::vector<Bytes> { statusMessage, statusMessage })); } },
        FaultCase { "damage", SimLinkFaultKind::damage, [] (const std::vector<Bytes>& m)
                    {
                        // Guards m[0]; it leaves only this check, and the loop over the messages
                        // goes on.
                        ASSERT_EQ (m.size(), 1u);
                        EXPECT_TRUE (isFrameOf7BitBytes (m[0]));
                        EXPECT_EQ (m[0].size(), statusMessage.size());
                        // Together with the frame check this means one flipped bit in the body,
                        // and not its top bit.
                        EXPECT_EQ (differingBits (m[0], statusMessage), 1);
                    } },
        FaultCase { "breakFraming", SimLinkFaultKind::breakFraming, [] (const std::vector<Bytes>& m)
                    {
                        ASSERT_EQ (m.size(), 1u);
                        EXPECT_FALSE (isFrameOf7BitBytes (m[0]));
                    } },
        FaultCase { "truncate", SimLinkFaultKind::truncate, [] (const std::vector<Bytes>& m)
                    {
                        ASSERT_EQ (m.size(), 1u);
                        const auto& cut = m[0];
                        // A cut message may arrive with or without a closing F7, which is not
                        // counted as kept: F0 00 20 and F0 00 20 F7 both keep 3.
                        const auto kept = ! cut.empty() && cut.back() == 0xF7 ? cut.size() - 1 : cut.size();
                        EXPECT_GE (kept, 1u);
                        EXPECT_LT (kept, statusMessage.size());
                        EXPECT_TRUE (std::equal (cut.begin(), cut.begin() + (long) kept, statusMessage.begin()));
                        // Needed besides the length test: the whole message has 8 bytes and ends
                        // in F7, so it would count as 7 kept and pass everything above.
                        EXPECT_NE (cut, statusMessage);
                    } }),
    [] (const ::testing::TestParamInfo<FaultCase>& row) { return std::string (row.param.name); });

/** The fates of n messages of one direction, each written as what arrived. */
std::vector<std::vector<Bytes>> fates (SimLinkFaults& link, SimDirection direction, int n)
{
    std::vector<std::vector<Bytes>> arrived;
    // Each pass moves the link on, so a later call continues the direction's sequence instead of
    // repeating it.
    for (int i = 0; i < n; ++i)
        arrived.push_back (link.pass (direction, statusMessage.data(), statusMessage.size()));
    return arrived;
}

TEST (SimLink, ASeedFixesTheFatesOfEachDirectionWhateverTheOtherDoes)
{
    const auto rates = SimLinkFaultRates::evenly (0.5);
    SimLinkFaults alone, mixed, otherSeed;
    alone.configure (42, rates, rates);
    mixed.configure (42, rates, rates);
    otherSeed.configure (43, rates, rates);

    const auto expected = fates (alone, SimDirection::in, 200);
    std::vector<std::vector<Bytes>> interleaved;
    for (int i = 0; i < 200; ++i)
    {
        // Puts 0, 1 or 2 messages of the other direction before each one that is compared. If both
        // directions drew from one sequence, the fates would shift from the second round on.
        fates (mixed, SimDirection::out, i % 3);
        interleaved.push_back (fates (mixed, SimDirection::in, 1).front());
    }

    EXPECT_EQ (interleaved, expected);
    EXPECT_NE (fates (otherSeed, SimDirection::in, 200), expected);
    // Only the 200 messages of one direction went through this link; at a rate of 0.5 about 100
    // faults are expected, and the bounds leave wide room.
    EXPECT_GT (alone.getCounts().total(), 50u);
    EXPECT_LT (alone.getCounts().total(), 150u);
}

TEST (SimLink, OffUntilARateIsGivenAndAfterSwitchOff)
{
    SimLinkFaults link;
    EXPECT_FALSE (link.isOn());
    EXPECT_EQ (link.pass (SimDirection::in, statusMessage.data(), statusMessage.size()), std::vector<Bytes> { statusMessage });

    // Rates for one direction are enough to turn the link on.
    link.configure (1, SimLinkFaultRates::evenly (1.0), {});
    EXPECT_TRUE (link.isOn());
    link.switchOff();
    EXPECT_EQ (link.pass (SimDirection::in, statusMessage.data(), statusMessage.size()), std::vector<Bytes> { statusMessage });
    // No message passed while the link was on, and those passed while it is off are not counted.
    EXPECT_EQ (link.getCounts().total(), 0u);
}
} // namespace
