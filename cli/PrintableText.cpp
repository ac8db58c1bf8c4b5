#include "cli/PrintableText.h"

#include "cli/Utf8.h"

namespace
{
juce::String hex (juce::uint32 value, int digits)
{
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', digits);
}

/** Reads the bytes itself: JUCE's own walk through a string steps over as
    many bytes as a lead byte announces, past the end of a string that is
    not UTF-8 (see utf8BytesOf). */
juce::String printable (std::string_view bytes, bool keepLineBreaks)
{
    juce::String result;
    result.preallocateBytes (bytes.size());
    while (! bytes.empty())
    {
        const auto length = utf8SequenceLength (bytes);
        const auto c = length == 0 ? 0u : (juce::uint32) utf8CodePoint (bytes, length);

        if (length == 0)
            result << "\\x" << hex ((unsigned char) bytes[0], 2);
        else if ((c < 0x20 && ! (keepLineBreaks && c == '\n')) || c == 0x7f)
            result << "\\x" << hex (c, 2);
        else if (c >= 0x80 && c <= 0x9f)
            result << "\\u" << hex (c, 4);
        else
            result << juce::String::fromUTF8 (bytes.data(), (int) length);

        bytes.remove_prefix (length == 0 ? 1 : length);
    }
    return result;
}
} // namespace

juce::String printableText (const juce::String& text, bool keepLineBreaks)
{
    return printable (utf8BytesOf (text), keepLineBreaks);
}

juce::String printableBytes (std::string_view bytes)
{
    return printable (bytes, false);
}

juce::String cutInMiddle (const juce::String& text, int width)
{
    if (text.length() <= width)
        return text;
    if (width < 3)
        return text.substring (0, juce::jmax (0, width));
    const auto head = width / 2, tail = width - 1 - head;
    return text.substring (0, head) + juce::String::fromUTF8 ("\xe2\x80\xa6") + text.substring (text.length() - tail);
}
