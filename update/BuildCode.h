#pragma once

#include <array>
#include <cstdint>
#include <string>

/** A build code as 8 raw bytes, e.g. "20220818". */
using BuildCodeBytes = std::array<std::uint8_t, 8>;

/** The hardware class a build code belongs to.

    1: hardware whose update files are named QM2350-VI8871R-..., 2: hardware whose
    update files are named QM2350-... . Any other value is the character at which
    the classification stopped:
    - "20" and digits: 2 when the six digits are below 220818, else 1;
    - "20" followed by anything that is not six digits: 50 ('2'), like any other
      code starting with '2' (an unreadable code never claims a class);
    - "0" then c1: 1 for '1', 2 for '2', otherwise the character code of c1;
    - anything else: the character code of c0.
    The code must point to 8 readable bytes.
*/
std::int8_t classifyBuildCode (const std::uint8_t* code);

/** Characters 2 to 7 of a build code as a six-digit decimal number (c2 most
    significant), or -1 when any of them is not a decimal digit. */
int buildCodeNumber (const std::uint8_t* code);

/** True only when both numbers can be read and the file's is the larger.
    A code that cannot be read is never judged newer, nor older than an
    unreadable one: such files count as not newer. */
bool isBuildCodeNewer (const BuildCodeBytes& fileCode, const BuildCodeBytes& moduleCode);

/** The first 8 characters of a stored build code, each reduced to its low 8
    bits; characters past the end of the text count as 0. */
BuildCodeBytes buildCodeBytes (const std::string& text);
