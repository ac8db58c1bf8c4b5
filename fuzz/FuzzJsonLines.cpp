#include "cli/CliOutput.h"
#include "cli/JsonEvents.h"
#include "cli/JsonLine.h"
#include "cli/Utf8.h"
#include "tests/cli/StrictJson.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

// Feeds the command line's JSON lines (--json) arbitrary values: strings of
// any bytes (UTF-8 or not), numbers of every kind (integers at their limits,
// any double's bits, NaN, infinities, -0), booleans, nothing, binary data,
// and arrays and objects nested to any depth up to 24, with member names of
// any text. Each value goes out as the program writes it (CliOutput::event),
// beside a few of the lines JsonEvents makes around arbitrary text.
//
// Whatever the value, what is written is exactly one line: strict JSON
// (tests/cli/StrictJson.h: UTF-8, no raw control character, one value) and
// a line feed. A finite double reads back as the same double (and as null
// when it is not finite); a string of well-formed UTF-8 reads back as itself.

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

class Input
{
public:
    Input (const std::uint8_t* d, std::size_t s) : data (d), size (s) {}

    bool empty() const { return position >= size; }
    std::uint8_t byte() { return empty() ? 0 : data[position++]; }

    template <typename T>
    T raw()
    {
        unsigned char bytes[sizeof (T)] = {};
        for (auto& b : bytes)
            b = byte();
        T value;
        std::memcpy (&value, bytes, sizeof (T));
        return value;
    }

    std::string bytes()
    {
        const std::size_t wanted = byte();
        const auto length = std::min (wanted, size - std::min (position, size));
        std::string text (reinterpret_cast<const char*> (data + position), length);
        position += length;
        return text;
    }

private:
    const std::uint8_t* data;
    std::size_t size, position = 0;
};

double specialDouble (std::uint8_t which)
{
    static const double values[] = { std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::signaling_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     -0.0,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::lowest(),
                                     std::numeric_limits<double>::min(),
                                     std::numeric_limits<double>::denorm_min(),
                                     1e21,
                                     1e-7,
                                     0.1,
                                     9007199254740993.0 };
    return values[which % (sizeof (values) / sizeof (values[0]))];
}

/** A string of the bytes: kept as they are (as fromUTF8 does), or read as UTF-8 throughout. */
juce::String stringOf (const std::string& bytes, bool asIs)
{
    return asIs ? juce::String::fromUTF8 (bytes.data(), (int) bytes.size()) : utf8Text (bytes);
}

juce::var valueFrom (Input& in, int depth)
{
    const auto kind = in.byte();
    switch (kind % 12)
    {
        case 0:  return stringOf (in.bytes(), (kind & 0x80) != 0);
        case 1:  return in.raw<juce::int64>();
        case 2:  return in.raw<int>();
        case 3:  return in.raw<double>();
        case 4:  return specialDouble (in.byte());
        case 5:  return (kind & 0x80) != 0;
        case 6:  return {};
        case 7:  return juce::var::undefined();
        case 8:
        {
            const auto bytes = in.bytes();
            return juce::MemoryBlock (bytes.data(), bytes.size());
        }
        case 9:
        case 10:
        {
            if (depth >= 24)
                return {};
            juce::Array<juce::var> items;
            for (auto count = in.byte() % 9; count > 0 && ! in.empty(); --count)
                items.add (valueFrom (in, depth + 1));
            return items;
        }
        default:
        {
            if (depth >= 24)
                return {};
            // Member names are JUCE identifiers, always made of text (a name
            // of raw bytes would be compared by JUCE's own walk through them).
            auto object = std::make_unique<juce::DynamicObject>();
            for (auto count = in.byte() % 9; count > 0 && ! in.empty(); --count)
            {
                const auto name = utf8Text (in.bytes());
                auto value = valueFrom (in, depth + 1);
                if (name.isNotEmpty())
                    object->setProperty (name, value);
            }
            return juce::var (object.release());
        }
    }
}

/** The value as the program writes it with --json: one line, strict JSON. */
std::string writtenLine (const juce::var& value)
{
    std::ostringstream results, messages;
    CliOutput (results, messages, false, false).event (value);
    check (results.str().empty());

    CliOutput output (results, messages, true, false);
    output.event (value);
    const auto text = results.str();
    check (! text.empty() && text.back() == '\n');
    const auto line = text.substr (0, text.size() - 1);
    check (line.find_first_of ("\r\n") == std::string::npos);
    check (strictJsonError (line).empty());
    check (line == jsonLine (value));
    check (messages.str().empty());
    return line;
}

void checkNumber (double number)
{
    const auto line = writtenLine (number);
    if (! std::isfinite (number))
    {
        check (line == "null");
        return;
    }
    char* end = nullptr;
    const auto back = std::strtod (line.c_str(), &end);
    check (end == line.c_str() + line.size());
    check (back == number && std::signbit (back) == std::signbit (number));
}

void checkString (const std::string& bytes)
{
    for (const bool asIs : { true, false })
    {
        const auto text = stringOf (bytes, asIs);
        writtenLine (text);
        // In an array: JUCE's reader takes nothing else at the top.
        const auto line = writtenLine (juce::Array<juce::var> { text });
        if (isValidUtf8 (bytes))
        {
            juce::var parsed;
            check (juce::JSON::parse (juce::String::fromUTF8 (line.data(), (int) line.size()), parsed).wasOk());
            check (parsed.size() == 1 && parsed[0].isString() && parsed[0].toString() == text);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    Input in (data, size);
    while (! in.empty())
        writtenLine (valueFrom (in, 0));

    Input numbers (data, size);
    checkNumber (numbers.raw<double>());
    checkString (bytes);

    // Lines the command line makes around outside text (a port's name, a
    // program's, a command typed).
    const auto half = bytes.size() / 2;
    const auto first = juce::String::fromUTF8 (bytes.data(), (int) half);
    const auto second = juce::String::fromUTF8 (bytes.data() + half, (int) (bytes.size() - half));
    writtenLine (JsonEvents::handOver (first, second, size % 2 == 0));
    writtenLine (JsonEvents::result (first, size % 3 == 0, (int) size, (int) (size % 5)));
    return 0;
}
