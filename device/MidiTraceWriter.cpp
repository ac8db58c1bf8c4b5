// A live trace: lines queued by whoever sees the event, written by a thread
// of the trace's own.

#include "device/MidiTrace.h"

#include "device/TraceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined (_WIN32)
 #include <io.h>
#else
 #include <poll.h>
 #include <unistd.h>
#endif

namespace
{
void closeDescriptor (int fd)
{
   #if defined (_WIN32)
    _close (fd);
   #else
    ::close (fd);
   #endif
}

std::string localStartTime()
{
    // The offset from UTC made by hand: "%z" gives the zone's name on Windows ("W. Europe Standard Time").
    const auto now = juce::Time::getCurrentTime();
    // The sign is set apart from the digits, so that both parts are made from a positive number:
    // 330 minutes give "+0530", -210 give "-0330".
    const auto offsetMinutes = now.getUTCOffsetSeconds() / 60;
    const auto offset = juce::String (offsetMinutes < 0 ? "-" : "+")
                      + juce::String (std::abs (offsetMinutes) / 60).paddedLeft ('0', 2)
                      + juce::String (std::abs (offsetMinutes) % 60).paddedLeft ('0', 2);
    return now.formatted ("%Y-%m-%dT%H:%M:%S").toStdString() + "."
         + juce::String (now.getMilliseconds()).paddedLeft ('0', 3).toStdString() + offset.toStdString();
}
} // namespace

std::unique_ptr<MidiTrace> MidiTrace::create (const juce::File& path, const std::string& programAndVersion, std::string& error,
                                              const std::vector<juce::File>& inputs, midiTrace::Level level)
{
    // From here the descriptor belongs to the new object: writeWhole closes it when a write fails,
    // otherwise the destructor does.
    const auto fd = openTraceFile (path, inputs, error);
    if (fd < 0)
        return nullptr;

    std::unique_ptr<MidiTrace> trace (new MidiTrace (path, fd, level));
    // No lock is needed for queued and failure up to the start of the thread, as nobody else knows
    // the object yet.
    trace->queued = std::string (midiTrace::headerWord) + " " + std::to_string (midiTrace::formatVersion) + " "
                  + localStartTime() + " " + midiTrace::escape (programAndVersion, false) + "\n";

    // The header is written before the run goes on: a trace that cannot take
    // even that in a while is refused now, as a file that cannot be opened is.
    if (! trace->writeWhole (trace->queued, std::chrono::steady_clock::now() + std::chrono::milliseconds (drainMilliseconds)))
    {
        error = "cannot write the trace file " + path.getFullPathName().toStdString() + ": " + trace->failure;
        return nullptr;
    }
    // Emptied before the thread starts, or the header would be written a second time.
    trace->queued.clear();
    // The thread holds a plain pointer; the destructor joins it through finish() before the
    // members go.
    trace->writer = std::thread ([t = trace.get()] { t->writeQueued(); });
    return trace;
}

MidiTrace::MidiTrace (const juce::File& f, int fd, midiTrace::Level traceLevel)
    : file (f), level (traceLevel), began (std::chrono::steady_clock::now()), descriptor (fd)
{
}

MidiTrace::~MidiTrace()
{
    // Once finish() has joined the writer, descriptor can be read without the lock. It is -1 when
    // a failed write has already closed it.
    finish();
    if (descriptor >= 0)
        closeDescriptor (descriptor);
}

void MidiTrace::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A second call, such as the destructor's after an explicit finish(), returns here, so the
        // thread is joined once.
        if (closing)
            return;
        closing = true;
    }
    wake.notify_all();

    // There is no thread when create() gave up on the header.
    if (! writer.joinable())
        return;

    // A reader that is still not taking the lines after its time gets no more.
    {
        std::unique_lock<std::mutex> guard (lock);
        // The wait ends early once writeQueued sets writerDone. Otherwise givingUp makes
        // writeWhole fail at its next write that would block, and the join below can go through.
        if (! wake.wait_for (guard, std::chrono::milliseconds (drainMilliseconds), [this] { return writerDone; }))
            givingUp = true;
    }
    writer.join();
}

bool MidiTrace::hasFailed() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Looks at dropped, not droppedUnsaid: a gap already noted in the trace still leaves it
    // incomplete.
    return failed || dropped > 0;
}

std::string MidiTrace::getFailure() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A failed write is the graver reason and hides the count of dropped lines.
    if (! failure.empty())
        return failure;
    if (dropped > 0)
        return std::to_string (dropped) + " event line" + (dropped == 1 ? "" : "s")
             + " dropped while the trace's reader did not keep up";
    return {};
}

std::uint64_t MidiTrace::getLinesDropped() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return dropped;
}

void MidiTrace::writeQueued()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        // After a failure the queue stays empty, because append() refuses lines, so the thread
        // sleeps here until finish() sets closing. When closing comes with lines still queued,
        // they are written first.
        wake.wait (guard, [this] { return ! queued.empty() || closing; });
        if (queued.empty() || failed)
            break;

        std::string batch;
        // The whole queue is taken at once and written without the lock, so that append() never
        // waits for the file. inFlight keeps the batch in the budget: with 5 MiB being written, 3
        // MiB are left for new lines.
        batch.swap (queued);
        inFlight = batch.size();
        guard.unlock();
        const auto written = writeWhole (batch);
        guard.lock();
        inFlight = 0;

        if (! written)
        {
            failed = true;
            queued.clear();
        }
    }

    writerDone = true;
    wake.notify_all();
}

// Must be called without the lock, which the failure branch takes itself. A write may accept only
// part of the text; next and left then move on, and the loop sends the rest.
bool MidiTrace::writeWhole (const std::string& text, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (descriptor < 0)
        return false;
    juce::ignoreUnused (deadline);   // Windows: writes block

    const char* next = text.data();
    auto left = text.size();

    while (left > 0)
    {
       #if defined (_WIN32)
        // _write takes an unsigned int count and returns an int, so larger texts go in pieces.
        const auto written = _write (descriptor, next, (unsigned int) std::min<std::size_t> (left, 1u << 30));
       #else
        // The descriptor does not block (openTraceFile): a reader that takes
        // nothing is waited for, in short turns, until it is given up on.
        const auto written = ::write (descriptor, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        // Once givingUp is set or the deadline has passed, the same error falls through to the
        // failure branch below.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ! givingUp
            && ! (deadline.has_value() && std::chrono::steady_clock::now() > *deadline))
        {
            // A turn lasts at most 50 ms, so that givingUp and the deadline are looked at again
            // soon. The result of poll does not matter, as the write is tried again either way.
            pollfd waiting { descriptor, POLLOUT, 0 };
            ::poll (&waiting, 1, 50);
            continue;
        }
       #endif

        if (written <= 0)
        {
            // A full disk, a file gone, a reader given up on: the trace ends
            // here, the update goes on.
            const std::lock_guard<std::mutex> guard (lock);
            // errno is used up before the descriptor is closed, since closing can overwrite it.
            const auto stalled = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            failure = stalled ? "its reader stopped taking it" : written < 0 ? std::strerror (errno) : "nothing more could be written";
            closeDescriptor (descriptor);
            descriptor = -1;
            return false;
        }
        next += written;
        left -= (std::size_t) written;
    }
    return true;
}

void MidiTrace::append (const midiTrace::Line& line)
{
    // The body is made before the lock is taken: a Data block's hex takes a while.
    const auto text = midiTrace::formatLine (line);
    // The line was formatted with time 0, as in "0.000 out ...". Only the part from the first
    // space is kept, and the real time goes in front of it under the lock.
    const auto body = text.substr (text.find (' '));

    {
        const std::lock_guard<std::mutex> guard (lock);
        if (closing || failed)
            return;

        // Taken under the lock, so the times in the file never run backwards.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
        const auto time = midiTrace::timeText (elapsed);
        if (inFlight + queued.size() + body.size() > maxQueuedBytes)
        {
            ++dropped;
            ++droppedUnsaid;
            return;
        }

        // Where lines went missing, the trace says so, in the reader's own words.
        if (droppedUnsaid > 0)
        {
            // The gap note waits for the next line that fits and shares its time. Lines dropped
            // after the last one queued are therefore told only by getFailure() and
            // getLinesDropped().
            midiTrace::Line gap;
            gap.text = "trace: " + std::to_string (droppedUnsaid) + " event line(s) dropped here: the reader did not keep up";
            const auto said = midiTrace::formatLine (gap);
            queued += time + said.substr (said.find (' ')) + "\n";
            droppedUnsaid = 0;
        }
        queued += time + body + "\n";
    }
    wake.notify_all();
}

void MidiTrace::message (bool incoming, const std::string& port, const std::uint8_t* data, std::size_t size)
{
    // fetch_add returns the count before this message, so threads calling at once each get their
    // own place in the budget. With 262000 bytes before it, a message of 200 passes 262144 and is
    // summarised; one of 64 stays whole.
    if (midiTrace::isSummarised (level, size, messageBytes.fetch_add (size)))
    {
        append (midiTrace::summaryOf (incoming, port, data, size));
        return;
    }

    midiTrace::Line line;
    line.kind = incoming ? midiTrace::Kind::in : midiTrace::Kind::out;
    line.port = port;
    // The bytes are copied, so data need only last for the call.
    line.bytes.assign (data, data + size);
    append (line);
}

void MidiTrace::unsent (const std::string& port)
{
    midiTrace::Line line;
    line.kind = midiTrace::Kind::unsent;
    line.port = port;
    append (line);
}

void MidiTrace::portList (bool inputs, const std::vector<std::string>& names)
{
    midiTrace::Line line;
    line.kind = inputs ? midiTrace::Kind::inputs : midiTrace::Kind::outputs;
    // An empty list is recorded too: it says that no port was there.
    line.ports = names;
    append (line);
}

void MidiTrace::portIdentity (bool input, const std::string& port, const PortIdentity& identity)
{
    // A card name alone is enough for a line.
    if (! isKnown (identity) && identity.cardName.empty())
        return;

    midiTrace::Line line;
    line.kind = midiTrace::Kind::port;
    line.input = input;
    line.port = port;
    line.identity = identity;
    append (line);
}

void MidiTrace::opened (bool input, const std::string& port)
{
    midiTrace::Line line;
    // The direction is in the kind here; the line's input flag serves port lines only.
    line.kind = input ? midiTrace::Kind::openIn : midiTrace::Kind::openOut;
    line.port = port;
    append (line);
}

void MidiTrace::closed (bool input, const std::string& port)
{
    midiTrace::Line line;
    line.kind = input ? midiTrace::Kind::closeIn : midiTrace::Kind::closeOut;
    line.port = port;
    append (line);
}

void MidiTrace::note (const std::string& text)
{
    midiTrace::Line line;
    line.kind = midiTrace::Kind::note;
    line.text = text;
    append (line);
}
