// A trace read: its header, and a whole file line by line.

#include "device/MidiTrace.h"

#include <algorithm>

namespace midiTrace
{
// Works by cutting fields off the front of the view, so the order of the steps is the order of the
// fields. The errors carry no file name; readFile puts it in front.
std::optional<Header> parseHeader (std::string_view text, std::string& error)
{
    if (! text.empty() && text.back() == '\r')
        text.remove_suffix (1);

    // The fields, each after one space: the word, the format, the time, then the program.
    const auto next = [&text] () -> std::optional<std::string_view>
    {
        // Each call leaves the text either empty or starting at the next space, which is what the
        // following call expects. Two spaces in a row therefore give an empty field, not a skipped
        // one.
        if (text.empty() || text.front() != ' ')
            return std::nullopt;
        text.remove_prefix (1);
        const auto end = std::min (text.find (' '), text.size());
        const auto field = text.substr (0, end);
        text.remove_prefix (end);
        return field;
    };

    const auto wordEnd = std::min (text.find (' '), text.size());
    const auto word = text.substr (0, wordEnd);
    text.remove_prefix (wordEnd);
    // The word alone, with nothing after it, is refused here as well.
    if (word != headerWord || text.empty())
    {
        error = "it does not begin with '" + std::string (headerWord) + "': not a trace";
        return std::nullopt;
    }

    const auto format = next().value_or (std::string_view());
    // At most four digits pass, so the std::stoi below can neither throw nor overflow.
    if (format.empty() || format.size() > 4 || ! std::all_of (format.begin(), format.end(), [] (char c) { return c >= '0' && c <= '9'; }))
    {
        error = "its header names no format version";
        return std::nullopt;
    }

    Header header;
    header.format = std::stoi (std::string (format));
    if (header.format < oldestFormatVersion || header.format > formatVersion)
    {
        error = "its format version is " + std::string (format) + ", this reader knows " + std::to_string (oldestFormatVersion)
              + " to " + std::to_string (formatVersion);
        return std::nullopt;
    }

    // Time and program may both be missing: "velmora-trace 1" is a valid header with two empty
    // strings. The program takes all the rest, spaces included, as in "velmora-updater-cli 4.15".
    if (const auto started = next())
        header.started = std::string (*started);
    if (! text.empty() && text.front() == ' ')
        header.program = std::string (text.substr (1));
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
    // Checked before opening, and again on the bytes really read, since the file can grow in the
    // meantime.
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

    // Takes one whole line without its newline: the first goes to parseHeader, the others to
    // parseLine. False means that error is set and the reading must stop.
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
            // What a later writer added is skipped; format 1 had every kind there is.
            if (parsed.unknownKind && trace.header.format >= 2)
            {
                ++trace.linesSkipped;
                return true;
            }
            error = "the trace " + name + ", line " + std::to_string (lineNumber) + ": " + parsed.error;
            return false;
        }
        parsed.line->number = lineNumber;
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
        // A line may span several chunks: its beginning waits in pending until a later chunk
        // brings the newline. Only then is it parsed, and pending emptied for the next one.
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
            // take has not counted this line yet, hence lineNumber + 1 in the message.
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

        // The same limit for a line whose end has not come yet; without it, a file with no
        // newlines would be gathered in memory up to maxFileSize.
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
        // An unfinished header still goes to take, so that parseHeader gives the error. An event
        // line that does not parse is dropped without an error, and one of an unknown kind is not
        // counted in linesSkipped.
        if (! headerRead || parseLine (pending).line.has_value())
        {
            if (! take (pending))
                return std::nullopt;
        }
    }

    // Reached only when no byte was read, as even a lone newline would have gone through take.
    if (! headerRead)
    {
        error = "the trace " + name + " is empty";
        return std::nullopt;
    }
    return trace;
}
bool isSummary (const File& trace)
{
    // Judged by the lines, not by the level: a summary trace that had no message to shorten counts
    // as a full one.
    return std::any_of (trace.lines.begin(), trace.lines.end(), [] (const Line& l)
                        { return l.kind == Kind::inSummary || l.kind == Kind::outSummary; });
}
} // namespace midiTrace
