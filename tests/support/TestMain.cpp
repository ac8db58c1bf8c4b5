#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The tests that need no display: the main thread is the message thread
// (the link's timers and posted messages run there), pumped by the tests with
// the helpers of TestSupport.h.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI messageLoop;
    return RUN_ALL_TESTS();
}
