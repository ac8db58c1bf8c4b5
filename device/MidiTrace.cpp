// The trace format: its lines written and read. The writer of a live trace
// is in MidiTraceWriter.cpp.

#include "device/MidiTrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace midiTrace
{
namespace
{
struct KindName
{
    Kind kind;
    const char* word;
};

constexpr KindName kindNames[] = {
    { Kind::in, "in" },           { Kind::out, "out" },           { Kind::unsent, "unsent" },
    { Kind::inputs, "inputs" },   { Kind::outputs, "outputs" },   { Kind::openIn, "open-in" },
    { Kind::openOut, "open-out" }, { Kind::closeIn, "close-in" }, { Kind::closeOut, "close-out" },
    { Kind::note, "note" },
};

const char* const hexDigits = "0123456789ABCDEF";

int hexValue (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendHex (std::string& text, const std::uint8_t* data, std::size_t size)
{
    const auto start = text.size();
    text.resize (start + size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        text[start + 2 * i] = hexDigits[data[i] >> 4];
        text[start + 2 * i + 1] = hexDigits[data[i] & 0x0f];
    }
}

/** Everything after the time: the kind and its fields. */
std::string body (Kind kind, const std::string& port, const std::uint8_t* data, std::size_t size,
                  const std::vector<std::string>& ports, const std::string& text)
{
    std::string line = kindWord (kind);
    switch (kind)
    {
        case Kind::in:
        case Kind::out:
            line += " \"" + escape (port, true) + "\" " + std::to_string (size) + " ";
            appendHex (line, data, size);
            break;
        case Kind::unsent:
        case Kind::openIn:
        case Kind::openOut:
        case Kind::closeIn:
        case Kind::closeOut:
            line += " \"" + escape (port, true) + "\"";
            break;
        case Kind::inputs:
        case Kind::outputs:
            for (const auto& name : ports)
                line += " \"" + escape (name, true) + "\"";
            break;
        case Kind::note:
            line += " " + escape (text, false);
            break;
    }
    return line;
}

/** Reads the text of one field and moves past it. */
class Cursor
{
public:
    explicit Cursor (std::string_view t) : text (t) {}

    bool atEnd() const { return position >= text.size(); }

    /** One space, then more to come. */
    bool space()
    {
        if (atEnd() || text[position] != ' ')
            return false;
        ++position;
        return true;
    }

    /** Up to the next space or the end. */
    std::string_view word()
    {
        const auto start = position;
        while (! atEnd() && text[position] != ' ')
            ++position;
        return text.substr (start, position - start);
    }

    /** A quoted name: false when it is not one (no quotes, not closed, too long, a bad escape). */
    bool quoted (std::string& name, std::string& error)
    {
        if (atEnd() || text[position] != '"')
        {
            error = "a port name in double quotes is missing";
            return false;
        }
        const auto start = ++position;
        while (! atEnd() && text[position] != '"')
            position += text[position] == '\\' && position + 1 < text.size() ? 2 : 1;
        if (atEnd())
        {
            error = "a port name is not closed by a double quote";
            return false;
        }
        const auto inner = text.substr (start, position - start);
        ++position;
        if (inner.size() > maxPortNameLength)
        {
            error = "a port name is longer than " + std::to_string (maxPortNameLength) + " characters";
            return false;
        }
        if (! unescape (inner, name))
        {
            error = "a port name holds a bad escape";
            return false;
        }
        return true;
    }

    std::string_view rest() const { return atEnd() ? std::string_view() : text.substr (position); }

private:
    std::string_view text;
    std::size_t position = 0;
};

bool allDigits (std::string_view text)
{
    if (text.empty())
        return false;
    for (const auto c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

LineParse failure (std::string error)
{
    return { std::nullopt, std::move (error) };
}
} // namespace

std::string timeText (std::int64_t milliseconds)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%lld.%03d", (long long) (milliseconds / 1000), (int) (milliseconds % 1000));
    return text;
}

const char* kindWord (Kind kind)
{
    for (const auto& k : kindNames)
        if (k.kind == kind)
            return k.word;
    return "?";
}

std::string escape (std::string_view text, bool quotes)
{
    std::string result;
    result.reserve (text.size());
    for (const auto c : text)
    {
        const auto byte = (unsigned char) c;
        if (c == '\\' || (quotes && c == '"'))
        {
            result += '\\';
            result += c;
        }
        else if (byte < 0x20 || byte == 0x7f)
        {
            result += "\\x";
            result += hexDigits[byte >> 4];
            result += hexDigits[byte & 0x0f];
        }
        else
        {
            result += c;
        }
    }
    return result;
}

bool unescape (std::string_view text, std::string& result)
{
    result.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if ((unsigned char) c < 0x20 || c == 0x7f)
            return false;   // written escaped, always
        if (c != '\\')
        {
            result += c;
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        const auto next = text[++i];
        if (next == '\\' || next == '"')
        {
            result += next;
            continue;
        }
        if (next != 'x' || i + 2 >= text.size())
            return false;
        const auto high = hexValue (text[i + 1]), low = hexValue (text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        result += (char) (high * 16 + low);
        i += 2;
    }
    return true;
}

std::string formatLine (const Line& line)
{
    return timeText (line.milliseconds) + " "
         + body (line.kind, line.port, line.bytes.data(), line.bytes.size(), line.ports, line.text);
}

LineParse parseLine (std::string_view text)
{
    if (text.size() > maxLineLength)
        return failure ("the line is longer than " + std::to_string (maxLineLength) + " characters");
    if (! text.empty() && text.back() == '\r')
        text.remove_suffix (1);
    if (text.empty())
        return failure ("the line is empty");

    Cursor cursor (text);
    Line line;

    // The time: seconds, a point, three digits of milliseconds.
    const auto time = cursor.word();
    const auto point = time.find ('.');
    if (point == std::string_view::npos || ! allDigits (time.substr (0, point)) || point > 9
        || time.size() - point != 4 || ! allDigits (time.substr (point + 1)))
        return failure ("the line does not begin with the time in seconds (such as 12.345)");
    line.milliseconds = std::stoll (std::string (time.substr (0, point))) * 1000 + std::stoi (std::string (time.substr (point + 1)));

    if (! cursor.space())
        return failure ("the kind of event is missing after the time");
    const auto word = cursor.word();
    bool known = false;
    for (const auto& k : kindNames)
        if (word == k.word)
            line.kind = k.kind, known = true;
    if (! known)
        return failure ("unknown kind of event '" + std::string (word.substr (0, 32)) + "'");

    std::string error;
    switch (line.kind)
    {
        case Kind::in:
        case Kind::out:
        {
            if (! cursor.space() || ! cursor.quoted (line.port, error))
                return failure (error.empty() ? "the port name is missing" : error);
            if (! cursor.space())
                return failure ("the byte count is missing");
            const auto count = cursor.word();
            if (! allDigits (count) || count.size() > 8)
                return failure ("the byte count is not a number");
            const auto size = (std::size_t) std::stoul (std::string (count));
            if (size == 0 || size > maxMessageBytes)
                return failure ("the byte count is not from 1 to " + std::to_string (maxMessageBytes));
            if (! cursor.space())
                return failure ("the bytes are missing");
            const auto hex = cursor.word();
            if (! cursor.atEnd())
                return failure ("there is more after the bytes");
            if (hex.size() != size * 2)
                return failure ("the bytes are " + std::to_string (hex.size() / 2) + " in hex where the count says "
                                + std::to_string (size));
            line.bytes.resize (size);
            for (std::size_t i = 0; i < size; ++i)
            {
                const auto high = hexValue (hex[2 * i]), low = hexValue (hex[2 * i + 1]);
                if (high < 0 || low < 0)
                    return failure ("the bytes hold a character that is not hex at byte " + std::to_string (i));
                line.bytes[i] = (std::uint8_t) (high * 16 + low);
            }
            break;
        }

        case Kind::unsent:
        case Kind::openIn:
        case Kind::openOut:
        case Kind::closeIn:
        case Kind::closeOut:
            if (! cursor.space() || ! cursor.quoted (line.port, error))
                return failure (error.empty() ? "the port name is missing" : error);
            if (! cursor.atEnd())
                return failure ("there is more after the port name");
            break;

        case Kind::inputs:
        case Kind::outputs:
            while (! cursor.atEnd())
            {
                std::string name;
                if (! cursor.space() || ! cursor.quoted (name, error))
                    return failure (error.empty() ? "the port names are not separated by one space" : error);
                line.ports.push_back (std::move (name));
            }
            break;

        case Kind::note:
            if (! cursor.atEnd() && (! cursor.space() || ! unescape (cursor.rest(), line.text)))
                return failure ("the note's text holds a bad escape");
            break;
    }

    return { std::move (line), {} };
}

std::optional<Header> parseHeader (std::string_view text, std::string& error)
{
    if (! text.empty() && text.back() == '\r')
        text.remove_suffix (1);

    Cursor cursor (text);
    if (cursor.word() != headerWord || ! cursor.space())
    {
        error = "it does not begin with '" + std::string (headerWord) + "': not a trace";
        return std::nullopt;
    }

    const auto format = cursor.word();
    if (! allDigits (format) || format.size() > 4)
    {
        error = "its header names no format version";
        return std::nullopt;
    }

    Header header;
    header.format = std::stoi (std::string (format));
    if (header.format != formatVersion)
    {
        error = "its format version is " + std::string (format) + ", this reader knows " + std::to_string (formatVersion);
        return std::nullopt;
    }

    if (cursor.space())
        header.started = std::string (cursor.word());
    if (cursor.space())
        header.program = std::string (cursor.rest());
    if (header.program.size() > maxPortNameLength)
    {
        error = "its header is too long";
        return std::nullopt;
    }
    return header;
}

std::optional<File> readFile (const juce::File& path, std::string& error)
{
    const auto name = path.getFullPathName().toStdString();
    if (! path.existsAsFile())
    {
        error = "the trace " + name + " does not exist or is not a file";
        return std::nullopt;
    }
    if ((std::uint64_t) path.getSize() > maxFileSize)
    {
        error = "the trace " + name + " is larger than " + std::to_string (maxFileSize >> 20) + " MiB";
        return std::nullopt;
    }

    juce::FileInputStream stream (path);
    if (! stream.openedOk())
    {
        error = "the trace " + name + " cannot be opened: " + stream.getStatus().getErrorMessage().toStdString();
        return std::nullopt;
    }

    File trace;
    bool headerRead = false;
    std::size_t lineNumber = 0;
    std::string pending;
    std::uint64_t total = 0;
    std::vector<char> chunk (64 * 1024);

    const auto take = [&] (std::string_view text) -> bool
    {
        ++lineNumber;
        if (! headerRead)
        {
            headerRead = true;
            const auto header = parseHeader (text, error);
            if (! header.has_value())
            {
                error = "the trace " + name + ": " + error;
                return false;
            }
            trace.header = *header;
            return true;
        }
        auto parsed = parseLine (text);
        if (! parsed.line.has_value())
        {
            error = "the trace " + name + ", line " + std::to_string (lineNumber) + ": " + parsed.error;
            return false;
        }
        trace.lines.push_back (std::move (*parsed.line));
        return true;
    };

    for (;;)
    {
        const auto got = stream.read (chunk.data(), (int) chunk.size());
        if (got <= 0)
            break;
        total += (std::uint64_t) got;
        if (total > maxFileSize)
        {
            error = "the trace " + name + " is larger than " + std::to_string (maxFileSize >> 20) + " MiB";
            return std::nullopt;
        }

        std::string_view data (chunk.data(), (std::size_t) got);
        for (;;)
        {
            const auto end = data.find ('\n');
            if (end == std::string_view::npos)
            {
                pending.append (data);
                break;
            }
            pending.append (data.substr (0, end));
            data.remove_prefix (end + 1);
            if (pending.size() > maxLineLength)
            {
                error = "the trace " + name + ", line " + std::to_string (lineNumber + 1) + ": the line is longer than "
                      + std::to_string (maxLineLength) + " characters";
                return std::nullopt;
            }
            if (! take (pending))
                return std::nullopt;
            pending.clear();
        }

        if (pending.size() > maxLineLength)
        {
            error = "the trace " + name + ", line " + std::to_string (lineNumber + 1) + ": the line is longer than "
                  + std::to_string (maxLineLength) + " characters";
            return std::nullopt;
        }
    }

    // A last line cut short by a crash is left out; a whole one without its newline counts.
    if (! pending.empty())
    {
        if (! headerRead || parseLine (pending).line.has_value())
        {
            if (! take (pending))
                return std::nullopt;
        }
    }

    if (! headerRead)
    {
        error = "the trace " + name + " is empty";
        return std::nullopt;
    }
    return trace;
}
} // namespace midiTrace
