#pragma once

#include <juce_core/juce_core.h>

/** Walks the files of the driver folder (not its sub-folders) in name order.

    The order is fixed so that the same folder always picks the same driver:
    names compare without regard to case first, then with it.
*/
class DriverFolderIterator
{
public:
    explicit DriverFolderIterator (const juce::File& folder);

    /** Moves to the next file; false when there is none. */
    bool next();

    /** The file moved to by the last successful next(). */
    juce::File getFile() const;

private:
    juce::Array<juce::File> files;
    int index = -1;
};
