#include "device/MidiTrace.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Feeds arbitrary bytes to the MIDI trace reader, as a whole trace file and
// line by line.
//
// - Every line (the input split at its line feeds) is read as an event line
//   and as a header: a line read gives, written again, a line without a raw
//   control byte that reads back as the same event and is written the same;
//   a line refused says why.
// - Escaping any bytes (port name or note) and reading them back gives the
//   same bytes, and the escaped text holds no raw control byte.
// - The input as a file: readFile takes it exactly when its first line is a
//   header and each later line an event (or, from format 2 on, a line of a
//   kind it does not know, skipped), a last line without its line feed being
//   left out when it is not one; it then gives those lines, in order, each
//   with its line number.

namespace
{
using midiTrace::Kind;
using midiTrace::Line;

void check (bool condition)
{
    if (! condition)
        std::abort();
}

bool holdsControlByte (std::string_view text)
{
    for (const auto c : text)
        if ((unsigned char) c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool sameLine (const Line& a, const Line& b)
{
    return a.milliseconds == b.milliseconds && a.kind == b.kind && a.port == b.port && a.bytes == b.bytes
        && a.ports == b.ports && a.text == b.text && a.input == b.input && a.identity == b.identity
        && a.size == b.size && a.messageKind == b.messageKind && a.digest == b.digest;
}

/** A line read: written again, it reads back as itself. */
void checkRoundTrip (const Line& line)
{
    const auto written = midiTrace::formatLine (line);
    check (! holdsControlByte (written));

    const auto again = midiTrace::parseLine (written);
    check (again.line.has_value() && again.error.empty());
    check (sameLine (*again.line, line));
    check (midiTrace::formatLine (*again.line) == written);
}

void checkEscapes (std::string_view text)
{
    for (const bool quotes : { false, true })
    {
        const auto escaped = midiTrace::escape (text, quotes);
        check (! holdsControlByte (escaped));
        std::string back;
        check (midiTrace::unescape (escaped, back) && back == text);
    }
}

std::vector<std::string_view> splitLines (std::string_view text, bool& lastTerminated)
{
    std::vector<std::string_view> lines;
    lastTerminated = true;
    while (! text.empty())
    {
        const auto end = text.find ('\n');
        if (end == std::string_view::npos)
        {
            lines.push_back (text);
            lastTerminated = false;
            break;
        }
        lines.push_back (text.substr (0, end));
        text.remove_prefix (end + 1);
    }
    return lines;
}

/** What readFile should make of the text: false when it is no trace. */
bool expectedTrace (std::string_view text, std::vector<Line>& lines)
{
    bool lastTerminated = true;
    const auto split = splitLines (text, lastTerminated);
    if (split.empty())
        return false;

    std::string error;
    const auto header = midiTrace::parseHeader (split.front(), error);
    if (! header.has_value())
        return false;

    for (std::size_t i = 1; i < split.size(); ++i)
    {
        auto parsed = midiTrace::parseLine (split[i]);
        if (! parsed.line.has_value())
        {
            if (i + 1 == split.size() && ! lastTerminated)
                return true;   // a last line cut short is left out
            if (parsed.unknownKind && header->format >= 2)
                continue;
            return false;
        }
        parsed.line->number = i + 1;
        lines.push_back (std::move (*parsed.line));
    }
    return true;
}

const juce::File& traceFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("velmora-fuzz-trace-" + juce::String (juce::Random::getSystemRandom().nextInt64()))
                                 .getChildFile ("talk.trace");
    static const bool made = file.getParentDirectory().createDirectory().wasOk();
    check (made);
    return file;
}

struct RemoveTraceFolder
{
    ~RemoveTraceFolder() { traceFile().getParentDirectory().deleteRecursively(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto& file = traceFile();
    static const RemoveTraceFolder removeAtExit;   // after the file: gone before it
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    bool lastTerminated = true;
    for (const auto line : splitLines (text, lastTerminated))
    {
        const auto parsed = midiTrace::parseLine (line);
        check (parsed.line.has_value() != ! parsed.error.empty());
        if (parsed.line.has_value())
            checkRoundTrip (*parsed.line);

        std::string error;
        const auto header = midiTrace::parseHeader (line, error);
        if (header.has_value())
            check (header->format >= midiTrace::oldestFormatVersion && header->format <= midiTrace::formatVersion
                   && header->program.size() <= midiTrace::maxPortNameLength);
        else
            check (! error.empty());
    }

    checkEscapes (text);

    check (file.replaceWithData (data, size));
    std::string error;
    const auto read = midiTrace::readFile (file, error);
    std::vector<Line> expected;
    const bool isTrace = expectedTrace (text, expected);
    check (read.has_value() == isTrace);
    check (read.has_value() != ! error.empty());
    if (read.has_value())
    {
        check (read->lines.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            check (sameLine (read->lines[i], expected[i]) && read->lines[i].number == expected[i].number);
    }
    return 0;
}
