#include "cli/PrintableText.h"

#include "cli/Utf8.h"

namespace
{
juce::String hex (juce::uint32 value, int digits)
{
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', digits);
}

void appendPrintable (juce::String& out, juce::juce_wchar c, bool keepLineBreaks)
{
    const auto u = (juce::uint32) c;
    if ((u < 0x20 && ! (keepLineBreaks && u == '\n')) || u == 0x7f)
        out << "\\x" << hex (u, 2);
    else if (u >= 0x80 && u <= 0x9f)
        out << "\\u" << hex (u, 4);
    else if ((u >= 0xd800 && u <= 0xdfff) || u > 0x10ffff)
        out << juce::String::charToString (0xfffd);
    else
        out << juce::String::charToString (c);
}
} // namespace

juce::String printableText (const juce::String& text, bool keepLineBreaks)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        appendPrintable (result, c, keepLineBreaks);
    return result;
}

juce::String printableBytes (std::string_view bytes)
{
    juce::String result;
    while (! bytes.empty())
    {
        const auto length = utf8SequenceLength (bytes);
        if (length == 0)
            result << "\\x" << hex ((unsigned char) bytes[0], 2);
        else
            appendPrintable (result, (juce::juce_wchar) utf8CodePoint (bytes, length), false);
        bytes.remove_prefix (length == 0 ? 1 : length);
    }
    return result;
}
