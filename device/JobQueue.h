#pragma once

#include "device/Communication.h"
#include "update/JobStep.h"
#include "update/StepList.h"

#include <string>
#include <vector>

/** The ordered device operations of one job, run one step at a time against the device link.

    The update session adds the steps and calls runNext() once; each step ends
    with a message from the link, on which the session calls runNext()
    again. Message thread only.
*/
class JobQueue
{
public:
    JobQueue (MidiPortBackend& ports, WorkflowState& workflow, LinkTiming timing = {}, PlatformHooks hooks = {});

    void addUpload (const std::string& path);
    void addStart (int value);
    void addWriteRegion (const std::string& path, int page, int fileOffset, int start, int length);
    void addWriteZeros (int page, int start);
    void addReadBack (const std::string& path, int page, int start, int length);
    void addCompare (const std::string& path, int referenceOffset, const std::string& path2);
    void addEraseOnly (int page, int start, int length);
    void addWriteRegionNoErase (const std::string& path, int page, int fileOffset, int start, int length);
    void addSteps (const StepList& newSteps);

    /** Starts the next step and answers 0, or answers 1 when no step is left.
        A failed compare discards the rest of the job and answers 0.
    */
    int runNext();

    void clear();
    bool holdsSteps() const noexcept { return ! steps.empty(); }

    const StepList& getSteps() const noexcept { return steps; }
    int getIndex() const noexcept { return index; }
    const JobStep& getCurrent() const noexcept { return current; }

private:
    /** Whether the step after the current one compares the current one's file. */
    bool comparedNext() const;

    StepList steps;   // held as runs: a job's memory does not grow with the image
    int index = 0;
    JobStep current;

public:
    /** Declared last so that it is destroyed first, before the steps. */
    communication deviceLink;
};
