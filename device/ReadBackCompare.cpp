/*
 * Checks whether data read back equals a reference stream from an offset onward, with the
 * read-back held in a file or in memory. Both overloads wrap their source in a read function and
 * pass it with its length to one shared compare, which checks the ranges first and then goes chunk
 * by chunk, stopping at the first difference.
 */
#include "device/ReadBackCompare.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
/** The compare itself, over a read-back of actualLength bytes read by readActual. */
ReadBackComparison compare (juce::int64 actualLength, const std::function<int (char*, int)>& readActual,
                            juce::int64 span, juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset)
{
    constexpr int chunk = 64 * 1024;

    if (referenceSize < offset || offset < 0)
        return ReadBackComparison::outOfRange;

    // The shorter of the two limits counts: with referenceSize 1000 and offset 200, a span of 500
    // compares 500 bytes and a span of 900 compares 800.
    auto remaining = std::min (referenceSize - offset, span);

    // A longer read-back is accepted, and its extra bytes are not looked at.
    if (actualLength < remaining)
        return ReadBackComparison::mismatch;

    // With nothing to compare, the reference may be null and the result is a match.
    if (remaining > 0 && (reference == nullptr || ! reference->setPosition (offset)))
        return ReadBackComparison::mismatch;

    std::vector<char> expected ((size_t) chunk), actual ((size_t) chunk);

    while (remaining > 0)
    {
        const auto n = (int) std::min<juce::int64> (remaining, chunk);
        // A short read on either side counts as a mismatch, not as an early end.
        if (reference->read (expected.data(), n) != n
            || readActual (actual.data(), n) != n
            || std::memcmp (expected.data(), actual.data(), (size_t) n) != 0)
            return ReadBackComparison::mismatch;
        remaining -= n;
    }

    return ReadBackComparison::match;
}
} // namespace

ReadBackComparison compareReadBack (const std::string& readBackPath, juce::int64 span,
                                    juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset)
{
    juce::FileInputStream readBack { juce::File (readBackPath) };
    if (readBackPath.empty() || ! readBack.openedOk())
        return ReadBackComparison::noReadBackFile;

    return compare (readBack.getTotalLength(), [&] (char* dest, int n) { return readBack.read (dest, n); },
                    span, reference, referenceSize, offset);
}

ReadBackComparison compareReadBack (const std::vector<std::uint8_t>& readBack, juce::int64 span,
                                    juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset)
{
    std::size_t position = 0;
    const auto readKept = [&] (char* dest, int n)
    {
        // The count is capped at what is left, so position never passes the size and the
        // subtraction cannot wrap.
        const auto count = std::min ((std::size_t) n, readBack.size() - position);
        std::memcpy (dest, readBack.data() + position, count);
        position += count;
        return (int) count;
    };

    return compare ((juce::int64) readBack.size(), readKept, span, reference, referenceSize, offset);
}
