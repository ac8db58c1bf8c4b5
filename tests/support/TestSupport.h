#pragma once

// What the tests of the link and of the window share: pumping the message
// loop, and a working folder of their own.

#include <juce_events/juce_events.h>

#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/resource.h>
#endif

/** Pumps the message loop in short slices until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Pumps the message loop for a while (for "nothing happens" checks). */
void pumpFor (int milliseconds);

/** A fresh working folder under the system's temp folder, removed afterwards. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();

    juce::File folder;
    juce::File drivers() const { return folder.getChildFile ("Drivers"); }
    juce::File doc() const { return folder.getChildFile ("QxrDoc"); }
};

#if ! JUCE_WINDOWS
/** While it lives, no file of this process grows past the given size: as far
    as the code under test can tell, the disk is full. SIGXFSZ is ignored, so
    a write past the limit fails (EFBIG) as one on a full disk does. */
class FullDiskAt
{
public:
    explicit FullDiskAt (rlim_t bytes);
    ~FullDiskAt();

    FullDiskAt (const FullDiskAt&) = delete;
    FullDiskAt& operator= (const FullDiskAt&) = delete;

private:
    rlimit before {};
    void (*previous) (int) = nullptr;
};
#endif
