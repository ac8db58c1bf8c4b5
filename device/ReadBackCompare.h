#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** How a read-back file compared with the reference file. */
enum class ReadBackComparison
{
    match,
    noReadBackFile,   // the read-back file cannot be opened (or no path was given)
    outOfRange,       // the offset lies before the reference or past its end
    mismatch          // different bytes, or fewer than the compared range holds
};

/** Compares a read-back file with the reference from a byte offset on.

    The compared range is span bytes (what the read-back was to hold), as far
    as the reference goes beyond offset. A read-back file that holds less of
    the range (cut short, or left empty by a step that never finished) is a
    mismatch, never a match over fewer bytes. The reference is read from its
    current stream, positioned at offset; referenceSize is its length as the
    workflow took it. A null reference matches only an empty range.
*/
ReadBackComparison compareReadBack (const std::string& readBackPath, juce::int64 span,
                                    juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset);

/** The same compare over the read-back's bytes still in memory, as they
    were written to the read-back file: no wait for the disk. */
ReadBackComparison compareReadBack (const std::vector<std::uint8_t>& readBack, juce::int64 span,
                                    juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset);
