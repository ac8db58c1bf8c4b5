#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** The variables that the update workflow shares with the device link.

    One instance per update workflow, which sets them on the message thread.
    The numbers are atomics because the device link reads some of them on a
    port's delivery thread. The reference file is opened, read and closed on
    the message thread only.
*/
struct WorkflowState
{
    std::atomic<int> eraseOnlyMode { 0 };
    std::atomic<int> fullImageSelected { 0 };
    std::atomic<int> driverSectorCount { 0 };
    std::atomic<int> referenceFileSize { 0 };
    std::unique_ptr<juce::FileInputStream> referenceFile;
};
