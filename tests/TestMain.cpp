#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/WineRepaintPump.h"

// One JUCE GUI initialisation for the whole suite: the main thread is the
// message thread, and tests pump it with helpers from TestHelpers.h.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Run the windowing system as the program does (X threads and X error
    // handlers are set up only for a standalone application).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    const auto repaintPump = WineRepaintPump::startIfUnderWine();
    return RUN_ALL_TESTS();
}
