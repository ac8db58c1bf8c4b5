// The recorded run read back from a trace's notes, and the note that records it.

#include "cli/RecordedRun.h"

#include "update/ModelTable.h"

namespace
{
/** A value of the command note: in double quotes, with the trace's escapes. */
std::string quotedValue (const juce::String& value)
{
    // The result begins with a space, so commandNote can append one value after another.
    // NoteWords::value undoes the quotes and escapes, so the two must change together.
    return " \"" + midiTrace::escape (value.toStdString(), true) + "\"";
}

/** Reads the words of a command note, a quoted value as one. */
class NoteWords
{
public:
    explicit NoteWords (std::string_view t) : text (t) {}

    // Skips spaces before it looks, so it moves position as well as answering; word and value rely
    // on that to start at the next word.
    bool atEnd()
    {
        while (position < text.size() && text[position] == ' ')
            ++position;
        return position >= text.size();
    }

    std::string word()
    {
        atEnd();
        const auto start = position;
        while (position < text.size() && text[position] != ' ')
            ++position;
        return std::string (text.substr (start, position - start));
    }

    /** A quoted value; in traces from before values were quoted, the text up to " --" or the end. */
    juce::String value()
    {
        if (atEnd())
            return {};
        if (text[position] != '"')
        {
            // Without quotes a value may hold spaces, so only " --" ends it: in "--port My Synth
            // --model X" the port is "My Synth". With no later option, find gives npos and min
            // turns that into the note's length.
            const auto end = std::min (text.find (" --", position), text.size());
            const auto raw = text.substr (position, end - position);
            position = end;
            return juce::String::fromUTF8 (std::string (raw).c_str());
        }
        const auto start = ++position;
        // A backslash takes the character after it along, so an escaped quote does not end the
        // value. A backslash as the very last character advances by one only, which keeps position
        // inside the text.
        while (position < text.size() && text[position] != '"')
            position += text[position] == '\\' && position + 1 < text.size() ? 2 : 1;
        std::string unescaped;
        const auto ok = midiTrace::unescape (text.substr (start, position - start), unescaped);
        // Steps over the closing quote. When the note lacks one, min holds position at the text's
        // end, since substr throws for a start beyond it.
        position = std::min (position + 1, text.size());
        return ok ? juce::String::fromUTF8 (unescaped.c_str()) : juce::String();
    }

private:
    std::string_view text;
    std::size_t position = 0;
};

void readCommand (const std::string& note, RecordedRun& run)
{
    // Drops the prefix without checking it: readRecordedRun has seen that the note begins with it.
    NoteWords words (std::string_view (note).substr (std::string ("command ").size()));
    const auto name = words.word();
    // With another name run.command stays none, which runReplay refuses.
    for (const auto command : { CliOptions::Command::list, CliOptions::Command::update, CliOptions::Command::verify })
        if (name == commandName (command))
            run.command = command;

    // Unknown words are passed over. When several files are noted, the last one's name stays.
    while (! words.atEnd())
    {
        const auto word = words.word();
        if (word == "--all")
            run.all = true;
        else if (word == "--port")
            run.port = words.value();
        else if (word == "--model")
            run.model = words.value();
        else if (word == "file")
            run.fileName = words.value();
    }
}

/** "... ended: TEXT (exit status N)", where the module's port may come first. */
void readEnding (const std::string& note, RecordedRun& run)
{
    const std::string marker = "ended: ", statusWord = " (exit status ";
    const auto begin = note.find (marker);
    // The last status marker is taken, so an ending whose own text holds the same words is not cut
    // too early.
    const auto status = note.rfind (statusWord);
    if (begin == std::string::npos || status == std::string::npos || status < begin || note.back() != ')')
        return;
    const auto number = juce::String (note.substr (status + statusWord.size(), note.size() - 1 - status - statusWord.size()));
    // One to three digits are accepted, so getIntValue cannot overflow; otherwise run keeps what
    // it had. "ended: done (exit status 0)" gives 0 and "done".
    if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 3)
        return;
    run.exitStatus = number.getIntValue();
    run.ending = juce::String::fromUTF8 (note.substr (begin + marker.size(), status - begin - marker.size()).c_str());
}

/** "... update with NAME, build ...": the file's name, in traces whose command note does not give it. */
void readFileName (const std::string& note, RecordedRun& run)
{
    for (const std::string marker : { "update with ", "verify with " })
        if (const auto at = note.find (marker); at != std::string::npos)
        {
            const auto start = at + marker.size();
            const auto end = note.find (", build", start);
            if (end != std::string::npos)
                run.fileName = juce::String::fromUTF8 (note.substr (start, end - start).c_str());
        }
}
} // namespace

std::string commandNote (const CliOptions& options)
{
    std::string note = "command " + std::string (commandName (options.command));
    if (options.all)
        note += " --all";
    if (options.port.isNotEmpty())
        note += " --port" + quotedValue (options.port);
    // An index outside the table, such as -1, leaves the option out.
    if (juce::isPositiveAndBelow (options.modelIndex, (int) firmwareModels.size()))
        note += " --model" + quotedValue (firmwareModels[(std::size_t) options.modelIndex]);
    if (options.firmware != juce::File())
        note += " file" + quotedValue (options.firmware.getFileName());
    for (const auto& file : options.firmwareFiles)
        note += " file" + quotedValue (file.getFileName());
    return note;
}

RecordedRun readRecordedRun (const midiTrace::File& trace)
{
    RecordedRun run;
    bool commandRead = false;
    for (const auto& line : trace.lines)
    {
        if (line.kind != midiTrace::Kind::note)
            continue;
        // The first command note counts; a later one is treated like any other note. readFileName
        // runs only while no name is known, so it cannot replace the one from the command note.
        if (! commandRead && line.text.rfind ("command ", 0) == 0)
        {
            readCommand (line.text, run);
            commandRead = true;
        }
        else if (run.fileName.isEmpty())
        {
            readFileName (line.text, run);
        }
        // Tried on every note, so the last ending found is the one kept.
        readEnding (line.text, run);
    }
    return run;
}
