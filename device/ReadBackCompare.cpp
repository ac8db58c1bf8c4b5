#include "device/ReadBackCompare.h"

#include <algorithm>
#include <cstring>
#include <vector>

ReadBackComparison compareReadBack (const std::string& readBackPath, juce::int64 span,
                                    juce::InputStream* reference, juce::int64 referenceSize, juce::int64 offset)
{
    constexpr int chunk = 64 * 1024;

    juce::FileInputStream readBack { juce::File (readBackPath) };
    if (readBackPath.empty() || ! readBack.openedOk())
        return ReadBackComparison::noReadBackFile;

    if (referenceSize < offset || offset < 0)
        return ReadBackComparison::outOfRange;

    auto remaining = std::min (referenceSize - offset, span);

    if (readBack.getTotalLength() < remaining)
        return ReadBackComparison::mismatch;

    if (remaining > 0 && (reference == nullptr || ! reference->setPosition (offset)))
        return ReadBackComparison::mismatch;

    std::vector<char> expected ((size_t) chunk), actual ((size_t) chunk);

    while (remaining > 0)
    {
        const auto n = (int) std::min<juce::int64> (remaining, chunk);
        if (reference->read (expected.data(), n) != n
            || readBack.read (actual.data(), n) != n
            || std::memcmp (expected.data(), actual.data(), (size_t) n) != 0)
            return ReadBackComparison::mismatch;
        remaining -= n;
    }

    return ReadBackComparison::match;
}
