/*
 * Reads, checks, builds and repairs UTF-8 held as raw bytes. utf8SequenceLength judges only the
 * start of a view; the functions that take whole text walk it by asking for a length and cutting
 * that many bytes off the front. utf8CodePoint expects a length obtained that way and does not
 * check the bytes again, while appendUtf8 goes the other way, from number to bytes.
 */
#include "cli/Utf8.h"

namespace
{
bool inRange (unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}
} // namespace

std::size_t utf8SequenceLength (std::string_view bytes)
{
    if (bytes.empty())
        return 0;

    // char may be signed, and 0xe2 would then read as a negative number and fail the range tests,
    // hence the cast.
    const auto at = [&bytes] (std::size_t i) { return (unsigned char) bytes[i]; };
    const auto lead = at (0);

    if (lead < 0x80)
        return 1;

    // The second byte's range depends on the lead: it is what keeps out
    // overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (inRange (lead, 0xc2, 0xdf))       length = 2;
    else if (lead == 0xe0)                { length = 3; low = 0xa0; }
    else if (lead == 0xed)                { length = 3; high = 0x9f; }
    else if (inRange (lead, 0xe1, 0xef))  length = 3;
    else if (lead == 0xf0)                { length = 4; low = 0x90; }
    else if (lead == 0xf4)                { length = 4; high = 0x8f; }
    else if (inRange (lead, 0xf1, 0xf3))  length = 4;
    else                                  return 0;

    // The size is tested first, so that at (1) does not read past the end of a sequence cut short.
    if (bytes.size() < length || ! inRange (at (1), low, high))
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if (! inRange (at (i), 0x80, 0xbf))
            return 0;

    return length;
}

bool isValidUtf8 (std::string_view bytes)
{
    while (! bytes.empty())
    {
        const auto length = utf8SequenceLength (bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix (length);
    }
    return true;
}

char32_t utf8CodePoint (std::string_view bytes, std::size_t length)
{
    // Indexed by length: the bits of the lead byte that belong to the code point. E2 82 AC, length
    // 3, gives 0x02, then 0x82, then 0x20ac, as each later byte adds six bits.
    static constexpr unsigned char leadBits[] { 0, 0x7f, 0x1f, 0x0f, 0x07 };
    if (length == 0 || length > 4 || bytes.size() < length)
        return 0xfffd;

    auto c = (char32_t) ((unsigned char) bytes[0] & leadBits[length]);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | ((unsigned char) bytes[i] & 0x3f);
    return c;
}

void appendUtf8 (std::string& out, char32_t c)
{
    if (c > 0x10ffff)
        c = 0xfffd;

    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// The view points into the string's own storage, so the string must outlive it unchanged.
std::string_view utf8BytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String utf8Text (std::string_view bytes)
{
    if (isValidUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    std::string clean;
    while (! bytes.empty())
    {
        const auto length = utf8SequenceLength (bytes);
        if (length == 0)
            appendUtf8 (clean, 0xfffd);
        else
            clean.append (bytes.data(), length);
        // A bad byte is dropped alone, so that good text right after it survives: E2 82 41 becomes
        // U+FFFD twice, then "A".
        bytes.remove_prefix (length == 0 ? 1 : length);
    }
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}
