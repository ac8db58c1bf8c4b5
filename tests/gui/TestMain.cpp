#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/ScratchFiles.h"
#include "ui/WineRepaintPump.h"

#include <cstdio>
#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace
{
/** The updates of a test run are recorded in a scratch history, never in the
    user's: in a folder of this run's own (CTest starts several runs at once),
    removed when the run ends. */
struct ScratchHistory
{
    juce::File folder = makePrivateFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "velmora-gui-tests-");
    ~ScratchHistory() { folder.deleteRecursively(); }
};

void useScratchHistory (const ScratchHistory& scratch)
{
    const auto file = scratch.folder.getChildFile ("history.jsonl");
   #if JUCE_WINDOWS
    SetEnvironmentVariableW (L"VELMORA_HISTORY_FILE", file.getFullPathName().toWideCharPointer());
   #else
    setenv ("VELMORA_HISTORY_FILE", file.getFullPathName().toRawUTF8(), 1);
   #endif
}
} // namespace

// One JUCE GUI initialisation for each run: the main thread is the
// message thread, and tests pump it with helpers from TestHelpers.h.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const ScratchHistory scratchHistory;
    if (scratchHistory.folder == juce::File())
    {
        std::fprintf (stderr, "no scratch folder for the history could be made in the temp folder\n");
        return 1;
    }
    useScratchHistory (scratchHistory);

    // CTest asks for the list of tests before it runs them, display or not.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

   #if JUCE_LINUX
    // JUCE loads Xlib itself and unloads it as it shuts down, which turns what
    // Xlib still holds for its input method into leaks without a name in a
    // leak-checked run. Keeping the library loaded to the end keeps that
    // memory reachable, as it is in the program.
    dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
   #endif

    // Run the windowing system as the program does (X threads and X error
    // handlers are set up only for a standalone application).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    const auto repaintPump = WineRepaintPump::startIfUnderWine();
    return RUN_ALL_TESTS();
}
