#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** The SHA-256 digest of a regular file's bytes, as 64 lowercase hex digits.

    The file is read in chunks, so an image of any size costs the same little
    memory. Nothing when the path is not a regular file, cannot be opened, or
    could not be read to the end its size promised (a read error, or a file
    cut short while it was read).
*/
std::optional<std::string> sha256OfFile (const juce::File& file);
