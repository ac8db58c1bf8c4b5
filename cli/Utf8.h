#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>

/** The length (1 to 4) of the well-formed UTF-8 sequence the bytes start
    with, or 0 when they start with none: a stray continuation byte, C0, C1
    or F5 to FF, a sequence cut short, an overlong form, a UTF-16 surrogate
    (ED A0 to ED BF), or a code point beyond U+10FFFF. */
std::size_t utf8SequenceLength (std::string_view bytes);

/** True when the bytes are well-formed UTF-8 from start to end. */
bool isValidUtf8 (std::string_view bytes);

/** The code point of the well-formed sequence of the given length at the
    start of the bytes (see utf8SequenceLength). */
char32_t utf8CodePoint (std::string_view bytes, std::size_t length);

/** Appends the code point's UTF-8 bytes. A UTF-16 half (D800 to DFFF) gets
    the three bytes it would take, which are not well-formed UTF-8; a
    number past U+10FFFF gets U+FFFD. */
void appendUtf8 (std::string& bytes, char32_t codePoint);

/** The bytes a JUCE string holds. They are UTF-8 only when it was made of
    UTF-8: String::fromUTF8 keeps any bytes as they are, and JUCE's own walk
    through them steps past the end where a lead byte is the last. */
std::string_view utf8BytesOf (const juce::String& text);

/** Outside bytes (a port name, say) as a string that is UTF-8 throughout:
    each byte that is not part of a well-formed sequence becomes U+FFFD
    (JUCE's own reading of a std::string takes such bytes as other
    characters). */
juce::String utf8Text (std::string_view bytes);
