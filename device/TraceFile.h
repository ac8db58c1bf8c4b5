#pragma once

// Where a MIDI trace may be written: a trace is a run's output, and no output
// may land on what the run reads or on what someone else keeps.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Opens the file a trace is written to, created or emptied, only where a
    trace may go: never through a link (the last part of the path), never
    over one of the inputs (the files the run reads: those named on its
    command line, the update history; compared as files, so another spelling
    or a hard link is the same file), and never over a file that holds
    anything but a trace. A FIFO without a reader fails at once; the
    descriptor does not block on POSIX (a write that cannot go on at once
    fails with EAGAIN), so its writer can wait in turns and give up.
    Answers the file descriptor, or -1 and the reason, which names the file. */
int openTraceFile (const juce::File& file, const std::vector<juce::File>& inputs, std::string& error);

/** Whether these first bytes of a file begin a trace (its header word and a blank). */
bool beginsATrace (const char* bytes, std::size_t size) noexcept;
