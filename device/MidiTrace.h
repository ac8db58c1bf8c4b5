#pragma once

#include "device/PortIdentity.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

/* A record of the MIDI talk with a module, for support (docs/TRACE.md): plain
   text, one event a line. The first line is a header:

       velmora-trace 1 2024-05-01T12:00:00.000+0200 velmora-updater-cli 4.15

   and every line after it starts with the seconds since the trace began
   (milliseconds) and a kind:

       0.002 out "QM4200 LP46 MIDI 1" 6 F07E7F060102F7
       0.003 in "QM4200 LP46 MIDI 1" 3 F000F7
       0.010 unsent "QM4200 LP46 MIDI 1"          the message before did not go out
       0.000 inputs "Midi Through Port-0" "QM4200 LP46 MIDI 1"
       0.000 outputs "Midi Through Port-0" "QM4200 LP46 MIDI 1"
       0.001 open-in "QM4200 LP46 MIDI 1"          also open-out, close-in, close-out
       0.000 port in "QM4200 LP46 MIDI 1" card "hw:1" usb "1-1.3"    where a listed port sits
       0.612 out-sum "QM4200 LP46 MIDI 1" 4689 2301 9F86D081884C7D65 a summary trace's long message
       1.500 note phase writing                    a face's own word on the session

   Port names are in double quotes, with \\, \" and control bytes (\xNN)
   escaped; a note's text has \\ and control bytes escaped. Message bytes are
   upper-case hex without spaces, after their count.

   A summary trace (Level::summary) keeps the first summaryWholeFirstBytes of
   messages whole (the search, the flash driver and the version readout);
   after them it writes a message longer than summaryWholeBytes as its size,
   its kind (the command and sub-command bytes) and a digest instead of its
   bytes.

   Format 2 added the port and summary lines; a reader takes format 1 too, and
   skips, in a trace of format 2 or later, a line of a kind it does not know. */
namespace midiTrace
{
/** The format written; a reader takes oldestFormatVersion to this. */
constexpr int formatVersion = 2;
constexpr int oldestFormatVersion = 1;
constexpr const char* headerWord = "velmora-trace";

/** How much of each message a trace keeps. */
enum class Level { full, summary };
/** A summary trace keeps messages up to this long whole (requests, Status answers, replies)... */
constexpr std::size_t summaryWholeBytes = 64;
/** ... and every message until the trace holds this many bytes of messages. */
constexpr std::uint64_t summaryWholeFirstBytes = 256u << 10;
/** The digest of a summarised message: the first bytes of its SHA-256, in hex. */
constexpr std::size_t digestBytes = 8;

/** What a reader takes: longer lines, and messages of more bytes, make a bad trace. */
constexpr std::size_t maxLineLength = 4u << 20;
constexpr std::size_t maxMessageBytes = 1u << 20;
constexpr std::size_t maxPortNameLength = 4096;      // as written, escapes and all
/** A reader reads no more of a trace than this. */
constexpr std::uint64_t maxFileSize = std::uint64_t (1) << 30;

enum class Kind { in, out, unsent, inputs, outputs, openIn, openOut, closeIn, closeOut, note, port, inSummary, outSummary };

/** The kind's word in a line ("in", "open-out", ...). */
const char* kindWord (Kind kind);

/** One event line. */
struct Line
{
    std::int64_t milliseconds = 0;
    Kind kind = Kind::note;
    std::string port;                   // in, out, unsent, open-*, close-*, port, in-sum, out-sum
    std::vector<std::uint8_t> bytes;    // in, out
    std::vector<std::string> ports;     // inputs, outputs
    std::string text;                   // note
    bool input = false;                 // port: an input's (else an output's)
    PortIdentity identity;              // port
    std::size_t size = 0;               // in-sum, out-sum: the message's length
    std::uint16_t messageKind = 0;      // in-sum, out-sum: its command and sub-command bytes
    std::string digest;                 // in-sum, out-sum: digestBytes of its SHA-256, upper-case hex
    std::size_t number = 0;             // where a reader found it: its line in the file (the header's is 1)
};

/** Whether a trace of that level writes a message of that length, after
    that many bytes of messages, as a summary line. */
inline bool isSummarised (Level level, std::size_t size, std::uint64_t bytesBefore)
{
    return level == Level::summary && size > summaryWholeBytes && bytesBefore + size > summaryWholeFirstBytes;
}

/** The digest a summary line gives a message. */
std::string messageDigest (const std::uint8_t* data, std::size_t size);

/** A message as a summary line records it (in-sum or out-sum), without its bytes. */
Line summaryOf (bool incoming, const std::string& port, const std::uint8_t* data, std::size_t size);

/** The header line's fields. */
struct Header
{
    int format = 0;
    std::string started;    // local date and time the trace began
    std::string program;    // the program's name and version, as it gave them
};

/** A line read, or why it is not one (its text says what is wrong). */
struct LineParse
{
    std::optional<Line> line;
    std::string error;
    bool unknownKind = false;   // the error: a kind this reader does not know
};

/** Reads one event line (without its newline; a trailing carriage return is allowed). */
LineParse parseLine (std::string_view text);

/** Reads the header line; nothing, and the error, when it is not one of a
    format this reader knows. */
std::optional<Header> parseHeader (std::string_view text, std::string& error);

/** The event line's text (without the newline). */
std::string formatLine (const Line& line);

/** A line's time: seconds since the trace began, with milliseconds ("1.500"). */
std::string timeText (std::int64_t milliseconds);

/** A port name or a note's text with its escapes, and back (false: a bad escape). */
std::string escape (std::string_view text, bool quotes);
bool unescape (std::string_view text, std::string& result);

/** A whole trace as a reader takes it. */
struct File
{
    Header header;
    std::vector<Line> lines;
    std::size_t linesSkipped = 0;   // of kinds this reader does not know (format 2 on)
};

/** Whether the trace holds summary lines: its long messages have no bytes. */
bool isSummary (const File& trace);

/** Reads a trace file: nothing, and an error naming the line, when it is not
    a whole trace (missing, too large, a bad header or line). A last line
    without its newline (a trace cut short by a crash) is read when whole. */
std::optional<File> readFile (const juce::File& file, std::string& error);
} // namespace midiTrace

/** Writes a trace file as the events happen, one line per event, from a
    queue: the ports' delivery threads and the message thread only add their
    lines (the time taken and the line queued under one lock, so that lines
    never mix), and a thread of the trace's own writes them, straight to the
    file (a trace survives the program's crash). A reader that stalls (a FIFO,
    a pipe, a paused terminal) never holds the update or its signals: while
    maxQueuedBytes wait (or are being written), further lines are dropped,
    counted, and a note in the trace says where. A write that fails ends the trace (a full disk);
    the update goes on. Thread-safe.
*/
class MidiTrace
{
public:
    static constexpr std::size_t maxQueuedBytes = 8u << 20;
    /** How long finish() waits for a slow reader to take what is queued. */
    static constexpr int drainMilliseconds = 2000;

    /** Creates the file, or empties it, and writes the header. Null, and the
        error (naming the file), when it cannot be opened or is no place for a
        trace: a link, one of the inputs (the files the run reads), or a file
        that holds anything but a trace (openTraceFile). */
    static std::unique_ptr<MidiTrace> create (const juce::File& file, const std::string& programAndVersion,
                                              std::string& error, const std::vector<juce::File>& inputs = {},
                                              midiTrace::Level level = midiTrace::Level::full);
    /** Finishes the trace. */
    ~MidiTrace();

    void message (bool incoming, const std::string& port, const std::uint8_t* data, std::size_t size);
    void unsent (const std::string& port);
    void portList (bool inputs, const std::vector<std::string>& names);
    /** Where a listed port sits (written only when something of it is known). */
    void portIdentity (bool input, const std::string& port, const PortIdentity& identity);
    void opened (bool input, const std::string& port);
    void closed (bool input, const std::string& port);
    /** One line of text from a face: a phase, a warning, the outcome. */
    void note (const std::string& text);

    /** Writes what is queued, waiting at most drainMilliseconds for a slow
        reader, and records nothing after it. Later calls do nothing. */
    void finish();

    /** Whether the trace lacks lines: a write failed, or lines were dropped. */
    bool hasFailed() const;
    /** Why the trace is not whole (a full disk, a reader that did not keep
        up); empty while it is whole. */
    std::string getFailure() const;
    /** Event lines not recorded because the reader did not keep up. */
    std::uint64_t getLinesDropped() const;
    const juce::File& getFile() const noexcept { return file; }

    MidiTrace (const MidiTrace&) = delete;
    MidiTrace& operator= (const MidiTrace&) = delete;

private:
    MidiTrace (const juce::File& file, int descriptor, midiTrace::Level level);
    void append (const midiTrace::Line& line);
    void writeQueued();                          // the writer thread
    /** On the writer thread; a reader that takes nothing is waited for until
        finish() gives up on it, or until the deadline. */
    bool writeWhole (const std::string& text, std::optional<std::chrono::steady_clock::time_point> deadline = {});

    const juce::File file;
    const midiTrace::Level level;
    const std::chrono::steady_clock::time_point began;
    int descriptor = -1;                  // the writer thread's; -1 once a write failed

    mutable std::mutex lock;
    std::condition_variable wake;
    std::string queued;                   // under the lock: lines waiting to be written
    std::size_t inFlight = 0;             // under the lock: bytes the writer thread is writing
    std::uint64_t dropped = 0;            // under the lock: lines not queued, in all
    std::uint64_t droppedUnsaid = 0;      // under the lock: ... not yet noted in the trace
    bool closing = false, failed = false; // under the lock
    bool writerDone = false;              // under the lock: the writer thread has written all it will
    std::string failure;                  // under the lock
    std::atomic<bool> givingUp { false }; // the reader had its time: writes stop waiting
    std::atomic<std::uint64_t> messageBytes { 0 };   // of the messages recorded so far (a summary's budget)
    std::thread writer;
};
