#pragma once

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
