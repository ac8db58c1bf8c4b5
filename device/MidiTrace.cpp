// The trace format: its event lines written and read. The header and a whole
// file are read in MidiTraceReader.cpp, a live trace written in
// MidiTraceWriter.cpp.

#include "device/MidiTrace.h"

#include <juce_cryptography/juce_cryptography.h>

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

// Used in both directions, by kindWord for writing and parseLine for reading. A kind without an
// entry would be written as "?" and refused when read back.
constexpr KindName kindNames[] = {
    { Kind::in, "in" },           { Kind::out, "out" },           { Kind::unsent, "unsent" },
    { Kind::inputs, "inputs" },   { Kind::outputs, "outputs" },   { Kind::openIn, "open-in" },
    { Kind::openOut, "open-out" }, { Kind::closeIn, "close-in" }, { Kind::closeOut, "close-out" },
    { Kind::note, "note" },       { Kind::port, "port" },         { Kind::inSummary, "in-sum" },
    { Kind::outSummary, "out-sum" },
};

/** A port line's fields of where the port sits, by their words. */
struct IdentityField
{
    const char* word;
    std::string PortIdentity::* field;
};

// Pointers to members let body() and parseLine() share this table, so a further field needs only
// an entry here.
constexpr IdentityField identityFields[] = {
    { "device", &PortIdentity::device }, { "card", &PortIdentity::card },   { "usb", &PortIdentity::usbPath },
    { "serial", &PortIdentity::serial }, { "card-name", &PortIdentity::cardName },
};

const char* const hexDigits = "0123456789ABCDEF";

// Gives -1 for anything that is not a hex digit. Lower case is accepted when reading, though
// appendHex writes upper case.
int hexValue (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendHex (std::string& text, const std::uint8_t* data, std::size_t size)
{
    // Appends to what the text already holds: it grows once, then is filled by index, so byte 3F
    // becomes "3" and "F".
    const auto start = text.size();
    text.resize (start + size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        text[start + 2 * i] = hexDigits[data[i] >> 4];
        text[start + 2 * i + 1] = hexDigits[data[i] & 0x0f];
    }
}

/** Everything after the time: the kind and its fields. */
std::string body (const Line& l)
{
    const auto& port = l.port;
    std::string line = kindWord (l.kind);
    // The field order and the single spaces must match the case for the same kind in parseLine, or
    // written lines can no longer be read.
    switch (l.kind)
    {
        case Kind::in:
        case Kind::out:
            // The count comes before the hex so that the reader can notice a shortened line: three
            // bytes give 3 903C40.
            line += " \"" + escape (port, true) + "\" " + std::to_string (l.bytes.size()) + " ";
            appendHex (line, l.bytes.data(), l.bytes.size());
            break;
        case Kind::inSummary:
        case Kind::outSummary:
        {
            // High byte first, so a message kind of 0x1234 is written as 1234.
            const std::uint8_t head[] { (std::uint8_t) (l.messageKind >> 8), (std::uint8_t) (l.messageKind & 0xff) };
            line += " \"" + escape (port, true) + "\" " + std::to_string (l.size) + " ";
            appendHex (line, head, 2);
            line += " " + l.digest;
            break;
        }
        case Kind::port:
            line += std::string (l.input ? " in" : " out") + " \"" + escape (port, true) + "\"";
            // Empty fields are left out and come back empty, since parseLine sets only the fields
            // it meets.
            for (const auto& f : identityFields)
                if (! (l.identity.*f.field).empty())
                    line += " " + std::string (f.word) + " \"" + escape (l.identity.*f.field, true) + "\"";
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
            // Without any names the line is just the kind word, which reads back as an empty list.
            for (const auto& name : l.ports)
                line += " \"" + escape (name, true) + "\"";
            break;
        case Kind::note:
            // A note runs to the end of the line, so its quotes need no escape. Control characters
            // still get one, otherwise a line break in the text would split the event in two.
            line += " " + escape (l.text, false);
            break;
    }
    return line;
}

/** Reads the text of one field and moves past it. */
class Cursor
{
public:
    // Only a view is kept, so the text must outlive the cursor and the views that word() and
    // rest() return.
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
        // The result is empty at the end of the text or when a second space follows; callers have
        // to check for that.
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
            // The error is set only in this method. When space() fails before it, the error stays
            // empty, and callers then give a message of their own.
            error = "a port name in double quotes is missing";
            return false;
        }
        const auto start = ++position;
        // A backslash takes the next character along, so an escaped quote does not close the name:
        // in "a\"b" the quote before b is stepped over. A backslash at the very end moves one
        // place only, which keeps the position within the text.
        while (! atEnd() && text[position] != '"')
            position += text[position] == '\\' && position + 1 < text.size() ? 2 : 1;
        if (atEnd())
        {
            error = "a port name is not closed by a double quote";
            return false;
        }
        const auto inner = text.substr (start, position - start);
        ++position;
        // Measured before unescaping, so a control character written as \x09 counts as four.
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
    // An empty view fails, which is how a missing number is caught. Signs and spaces fail as well,
    // so the conversions that follow see digits only.
    if (text.empty())
        return false;
    for (const auto c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool allHex (std::string_view text)
{
    // True for empty text too, so callers check the length along with it.
    return std::all_of (text.begin(), text.end(), [] (char c) { return hexValue (c) >= 0; });
}

LineParse failure (std::string error)
{
    // The empty optional marks the failure; unknownKind is left for the caller to set.
    return { std::nullopt, std::move (error) };
}
} // namespace

std::string timeText (std::int64_t milliseconds)
{
    // The fraction is padded to three digits: 12345 gives 12.345 and 5 gives 0.005. The time must
    // not be negative, as parseLine takes digits only.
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
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and
        // pass for control characters. They are copied unchanged, so UTF-8 names stay readable.
        const auto byte = (unsigned char) c;
        if (c == '\\' || (quotes && c == '"'))
        {
            result += '\\';
            result += c;
        }
        else if (byte < 0x20 || byte == 0x7f)
        {
            // Always two digits, as unescape() expects: a tab becomes \x09.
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
    // Cleared before reading, so the text must not be a view of the result. After a failure the
    // result holds the part decoded so far.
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
        // An escaped quote is accepted in notes as well, although escape() does not write one
        // there.
        if (next == '\\' || next == '"')
        {
            result += next;
            continue;
        }
        // Here i stands on the x, and both digits must lie within the text. In \x09 they are at i
        // + 1 and i + 2, giving 0 * 16 + 9; the step of 2 below and the loop's own then move past
        // them.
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

std::string messageDigest (const std::uint8_t* data, std::size_t size)
{
    const juce::SHA256 sha (data, size);
    const auto raw = sha.getRawData();
    std::string text;
    // Keeps only the first digestBytes of the hash, which must not be more than the 32 bytes a
    // SHA-256 has. parseLine expects exactly twice as many hex digits.
    appendHex (text, static_cast<const std::uint8_t*> (raw.getData()), digestBytes);
    return text;
}

Line summaryOf (bool incoming, const std::string& port, const std::uint8_t* data, std::size_t size)
{
    Line line;
    line.kind = incoming ? Kind::inSummary : Kind::outSummary;
    line.port = port;
    // The bytes themselves are not kept, only their count, kind and digest, and the time is left
    // for the caller to fill in. If the fifth byte is 12 and the sixth 34, the kind is 0x1234; a
    // message of five bytes gives 0x1200, and a shorter one 0.
    line.size = size;
    // F0 00 20 54, then the command and sub-command bytes.
    line.messageKind = (std::uint16_t) ((size > 4 ? data[4] << 8 : 0) | (size > 5 ? data[5] : 0));
    line.digest = messageDigest (data, size);
    return line;
}

std::string formatLine (const Line& line)
{
    // No line break is added; that is up to the caller.
    return timeText (line.milliseconds) + " " + body (line);
}

LineParse parseLine (std::string_view text)
{
    // Checked before anything else is read, so a trailing carriage return counts towards the
    // limit.
    if (text.size() > maxLineLength)
        return failure ("the line is longer than " + std::to_string (maxLineLength) + " characters");
    // Lines from a file with CRLF endings keep the carriage return when split at the line feed.
    if (! text.empty() && text.back() == '\r')
        text.remove_suffix (1);
    if (text.empty())
        return failure ("the line is empty");

    Cursor cursor (text);
    Line line;

    // The time: seconds, a point, three digits of milliseconds.
    const auto time = cursor.word();
    const auto point = time.find ('.');
    // For 12.345 the point is at 2 and the size is 6, so 6 - 2 = 4 covers the point and three
    // digits. At most nine digits of seconds are let through, which keeps the conversion below in
    // range; a time with nothing before the point fails in allDigits.
    if (point == std::string_view::npos || ! allDigits (time.substr (0, point)) || point > 9
        || time.size() - point != 4 || ! allDigits (time.substr (point + 1)))
        return failure ("the line does not begin with the time in seconds (such as 12.345)");
    // For 12.345 this is 12 * 1000 + 345 = 12345.
    line.milliseconds = std::stoll (std::string (time.substr (0, point))) * 1000 + std::stoi (std::string (time.substr (point + 1)));

    if (! cursor.space())
        return failure ("the kind of event is missing after the time");
    const auto word = cursor.word();
    bool known = false;
    for (const auto& k : kindNames)
        if (word == k.word)
            line.kind = k.kind, known = true;
    if (! known)
    {
        // The word is cut to 32 characters to keep the message short. The flag lets a caller tell
        // an event kind it does not know from a malformed line.
        auto unknown = failure ("unknown kind of event '" + std::string (word.substr (0, 32)) + "'");
        unknown.unknownKind = true;
        return unknown;
    }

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
            // Eight digits fit an unsigned long everywhere, so stoul cannot throw.
            if (! allDigits (count) || count.size() > 8)
                return failure ("the byte count is not a number");
            const auto size = (std::size_t) std::stoul (std::string (count));
            // Bounded before the resize below, so a count alone cannot ask for a huge buffer.
            if (size == 0 || size > maxMessageBytes)
                return failure ("the byte count is not from 1 to " + std::to_string (maxMessageBytes));
            if (! cursor.space())
                return failure ("the bytes are missing");
            const auto hex = cursor.word();
            if (! cursor.atEnd())
                return failure ("there is more after the bytes");
            // This also keeps the loop's indices within the hex text. An odd digit fails too:
            // 903C4 with a count of 3 has 5 characters, not 6, and is reported as 2 bytes.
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
            // Each round takes one space and one name, so a trailing space fails for want of a
            // name.
            while (! cursor.atEnd())
            {
                std::string name;
                if (! cursor.space() || ! cursor.quoted (name, error))
                    return failure (error.empty() ? "the port names are not separated by one space" : error);
                line.ports.push_back (std::move (name));
            }
            break;

        case Kind::note:
            // The bare kind word is accepted, and so is one followed by a single space, which is
            // how formatLine writes an empty note.
            if (! cursor.atEnd() && (! cursor.space() || ! unescape (cursor.rest(), line.text)))
                return failure ("the note's text holds a bad escape");
            break;

        case Kind::inSummary:
        case Kind::outSummary:
        {
            if (! cursor.space() || ! cursor.quoted (line.port, error))
                return failure (error.empty() ? "the port name is missing" : error);
            // A missing field becomes an empty view here and in the two reads below, and then
            // fails the check on its contents.
            const auto count = cursor.space() ? cursor.word() : std::string_view();
            if (! allDigits (count) || count.size() > 8)
                return failure ("the byte count is not a number");
            line.size = (std::size_t) std::stoul (std::string (count));
            if (line.size == 0 || line.size > maxMessageBytes)
                return failure ("the byte count is not from 1 to " + std::to_string (maxMessageBytes));
            const auto head = cursor.space() ? cursor.word() : std::string_view();
            const auto digest = cursor.space() ? cursor.word() : std::string_view();
            if (! cursor.atEnd())
                return failure ("there is more after the digest");
            if (head.size() != 4 || ! allHex (head))
                return failure ("the message's kind is not two bytes in hex");
            if (digest.size() != digestBytes * 2 || ! allHex (digest))
                return failure ("the digest is not " + std::to_string (digestBytes) + " bytes in hex");
            // The check above leaves exactly four hex digits, so the value fits 16 bits: "1234"
            // gives 0x1234.
            line.messageKind = (std::uint16_t) std::stoul (std::string (head), nullptr, 16);
            // Brought to the upper case messageDigest writes, so that digests can be compared as
            // plain text.
            line.digest = juce::String (std::string (digest)).toUpperCase().toStdString();
            break;
        }

        case Kind::port:
        {
            const auto direction = cursor.space() ? cursor.word() : std::string_view();
            if (direction != "in" && direction != "out")
                return failure ("a port line names no direction (in or out)");
            line.input = direction == "in";
            if (! cursor.space() || ! cursor.quoted (line.port, error))
                return failure (error.empty() ? "the port name is missing" : error);
            // Fields of other names (from a later writer) are skipped.
            while (! cursor.atEnd())
            {
                // An unknown field must still be a word and a quoted value, since otherwise the
                // cursor could not find where it ends.
                const auto key = cursor.space() ? cursor.word() : std::string_view();
                std::string value;
                if (key.empty() || ! cursor.space() || ! cursor.quoted (value, error))
                    return failure (error.empty() ? "a port line's field is not a word and a quoted value" : error);
                // When a field is repeated, the last value stays.
                for (const auto& f : identityFields)
                    if (key == f.word)
                        line.identity.*f.field = value;
            }
            break;
        }
    }

    // Reached only when the whole line was taken; every failure above returns without a line, so a
    // half-filled one never gets out.
    return { std::move (line), {} };
}

} // namespace midiTrace
