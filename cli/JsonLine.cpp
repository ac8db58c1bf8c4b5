/*
 * Turns a var into JSON text by walking it depth first: appendValue picks the form by the value's
 * type and calls itself for the items of arrays and objects, and the helpers all append to the one
 * string that jsonLine returns. Texts and member names both go through appendString, so a line end
 * inside them is escaped and the result stays on one line. The value must not contain itself, or
 * the walk would not end.
 */
#include "cli/JsonLine.h"

#include "cli/Utf8.h"

#include <charconv>
#include <cmath>

namespace
{
// Writes exactly four digits, highest first: 0x1b gives 0, 0, 1, b. Bits above the lowest 16 would
// be lost; the largest value passed here is 0x2029.
void appendHexEscape (std::string& out, juce::uint32 c)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(c >> shift) & 0xf];
}

/** Reads the string's bytes itself (see utf8BytesOf): a byte that is not
    part of a well-formed sequence is written as U+FFFD. */
void appendString (std::string& out, const juce::String& text)
{
    out += '"';
    for (auto bytes = utf8BytesOf (text); ! bytes.empty();)
    {
        const auto length = utf8SequenceLength (bytes);
        const auto c = length == 0 ? 0xfffdu : (juce::uint32) utf8CodePoint (bytes, length);
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
                    appendHexEscape (out, c);
                else
                    appendUtf8 (out, c);
        }
        // A malformed byte is dropped alone, so a good sequence right after it is still read
        // whole; removing 0 bytes would loop for ever.
        bytes.remove_prefix (length == 0 ? 1 : length);
    }
    out += '"';
}

void appendNumber (std::string& out, double number)
{
    // to_chars would write inf or nan, which JSON has no form for.
    if (! std::isfinite (number))
    {
        out += "null";
        return;
    }

    // The shortest text that reads back as the same double: digits, a point
    // and an exponent, all of JSON's number form.
    char text[32];
    // The shortest form of a double takes at most 24 characters, so 32 are enough. No terminating
    // zero is written; ptr marks the end.
    const auto written = std::to_chars (std::begin (text), std::end (text), number);
    out.append (text, written.ptr);
}

void appendValue (std::string& out, const juce::var& value)
{
    if (value.isString())
    {
        appendString (out, value.toString());
    }
    else if (value.isBool())
    {
        out += (bool) value ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string ((juce::int64) value);
    }
    else if (value.isDouble())
    {
        appendNumber (out, (double) value);
    }
    else if (const auto* array = value.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ", ";
            appendValue (out, array->getReference (i));
        }
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        const auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out += ", ";
            appendString (out, properties.getName (i).toString());
            out += ": ";
            appendValue (out, properties.getValueAt (i));
        }
        out += '}';
    }
    else
    {
        out += "null";
    }
}
} // namespace

std::string jsonLine (const juce::var& value)
{
    std::string line;
    appendValue (line, value);
    return line;
}
