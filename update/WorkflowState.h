#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** The variables that the update workflow shares with the device link.

    One instance per update workflow. The numbers are atomics because the
    device link reads and sets some of them on the MIDI input thread. The
    reference file is opened, read and closed on the message thread only.
*/
struct WorkflowState
{
    std::atomic<int> updatePhase { 0 };
    std::atomic<int> eraseOnlyMode { 0 };
    std::atomic<int> fullImageSelected { 0 };
    std::atomic<int> driverSectorCount { 0 };
    std::atomic<int> referenceFileSize { 0 };
    std::unique_ptr<juce::FileInputStream> referenceFile;
};
