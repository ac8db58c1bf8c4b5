#pragma once

// A file of text lines that several programs append to at the same time,
// and that is read from its end: a line is never split or glued to another.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** Appends the line (with its '\n') in one write of the whole line, making
    the folder when needed: with O_APPEND (on Windows also under a lock, for
    wine) it lands at the end in one piece, whoever else appends at the same
    time. A file that ends inside a line (cut short by an earlier writer: a
    full disk, a crash) gets a newline first. False, with error set to what
    failed, when the folder cannot be made, the path exists but is not a
    regular file (a FIFO fails at once), or the line was not written whole.
    `what` names the file in the errors: "the history file". */
bool appendWholeLine (const juce::File& file, const std::string& line, const juce::String& what, juce::String& error);

/** The end of a file, read whole lines from the start of the first one that
    begins within its last maxBytes. */
struct FileTail
{
    std::vector<char> text;
    std::uint64_t bytesNotRead = 0;   // before the text: the older part, left unread
    bool opened = false;
    juce::String unreadable;          // not opened: why, or empty when nothing is there
};

/** Reads the file's tail; only a regular file is opened. */
FileTail readFileTail (const juce::File& file, std::uint64_t maxBytes);
