/*
 * Turns the JUCE message loop by hand in 5 ms slices, so that timers and posted messages run on
 * the thread that waits for them. The two classes work by scope: each sets up its folder or file
 * size limit when built and undoes it when destroyed.
 */
#include "TestSupport.h"

#include <csignal>

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

TempFolder::TempFolder()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("velmora-test-" + juce::Uuid().toString().substring (0, 12), {}, false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

#if ! JUCE_WINDOWS
FullDiskAt::FullDiskAt (rlim_t bytes)
{
    getrlimit (RLIMIT_FSIZE, &before);
    // Ignored before the limit drops: by default this signal ends the process at the first write
    // past the limit.
    previous = std::signal (SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, since an unprivileged process may raise that again up to the
    // hard one.
    auto limit = before;
    limit.rlim_cur = bytes;
    setrlimit (RLIMIT_FSIZE, &limit);
}

FullDiskAt::~FullDiskAt()
{
    setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, previous);
}
#endif
