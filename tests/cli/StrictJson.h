#pragma once

// A strict reader of JSON text (RFC 8259) for the tests: JUCE's own parser
// takes more than JSON allows (\a, raw control characters), so it cannot
// tell whether another program could read a line.

#include <string>

/** Empty when the text is exactly one JSON value (with blanks around it),
    in well-formed UTF-8, with no raw control character in a string;
    otherwise what is wrong and at which byte. */
std::string strictJsonError (const std::string& text);
