#pragma once

// Scratch folders outlive a run that is killed, crashes or loses its power:
// each run holds a lock on its own folder while it lives, and the next run
// removes the folders whose lock nobody holds.

#include <juce_core/juce_core.h>

#include <cstdint>

/** A lock on a scratch folder, held while the run that made it lives. It is
    a file in the folder, locked by the system for this process: whatever
    way the process ends, the lock goes with it. Move-only. */
class ScratchFolderLock
{
public:
    /** The lock file's name inside a scratch folder. */
    static constexpr const char* fileName = ".velmora-scratch-lock";

    ScratchFolderLock() = default;
    /** Makes the lock file in the folder and holds it (isHeld() says whether it could). */
    explicit ScratchFolderLock (const juce::File& folder);
    ~ScratchFolderLock();

    ScratchFolderLock (ScratchFolderLock&& other) noexcept;
    ScratchFolderLock& operator= (ScratchFolderLock&& other) noexcept;
    ScratchFolderLock (const ScratchFolderLock&) = delete;
    ScratchFolderLock& operator= (const ScratchFolderLock&) = delete;

    bool isHeld() const noexcept { return handle != invalid; }

private:
    static constexpr std::intptr_t invalid = -1;
    std::intptr_t handle = invalid;   // a descriptor, or a Windows handle
};

/** Whether some process holds the lock at this lock file (a run still
    alive); false when the file is gone or nobody holds it. */
bool isScratchLockHeld (const juce::File& lockFile);

/** Removes the folders in parent named prefix and six characters whose run
    is over: they hold a lock file that nobody holds, and nothing in them
    changed for quietFor (a run holds its lock a moment after it made its
    folder). A folder whose lock is held, one without a lock file (not made
    by this program) and a link are never touched. Answers how many went. */
int sweepScratchFolders (const juce::File& parent, const juce::String& prefix,
                         juce::RelativeTime quietFor = juce::RelativeTime::minutes (1));
