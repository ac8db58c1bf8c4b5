/*
 * Runs the simulated module's thread and gives other threads access to its state. A host message
 * goes from the inbox through a simulated link delay to be interpreted, recorded and answered
 * under the state lock; each answer then waits on the link itself before it reaches the sink. The
 * inbox has a lock of its own, so queuing does not wait for a message being handled. The two locks
 * are not held together, and neither is held while the sink runs.
 */
#include "sim/SimulatedModule.h"

#include <algorithm>

#if defined(__linux__)
 #include <pthread.h>
 #include <time.h>
#endif

// The thread starts run() at once, possibly before this constructor returns, so every member it
// uses must be declared ahead of thread.
SimulatedModule::SimulatedModule (SimModuleSettings initialSettings)
    : settings (initialSettings),
      flash (initialSettings.untouchedFlash, initialSettings.flashFolder),
      thread ([this] { run(); })
{
}

// Setting the flag under inboxLock keeps the thread from missing it between its test and its
// sleep. The notification also cuts short a wait on the link. Answers of the message in hand still
// go out, now without delay, so whatever the sink uses must live until join() returns.
SimulatedModule::~SimulatedModule()
{
    {
        const std::lock_guard<std::mutex> guard (inboxLock);
        stopping = true;
    }

    inboxChanged.notify_all();
    thread.join();
}

//==============================================================================
void SimulatedModule::setOutputSink (OutputSink sink)
{
    // deliver() works on a copy of the sink, so a call to the old one may still be running after
    // this returns.
    const std::lock_guard<std::mutex> guard (lock);
    outputSink = std::move (sink);
}

void SimulatedModule::receive (const std::uint8_t* data, std::size_t size)
{
    {
        const std::lock_guard<std::mutex> guard (inboxLock);
        // The bytes are copied, so the caller may reuse its buffer at once.
        inbox.emplace_back (data, data + size);
    }

    inboxChanged.notify_all();
}

// False means the time ran out. Called from within the sink it cannot succeed, since busy stays
// true until the message in hand is finished.
bool SimulatedModule::waitUntilIdle (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard (inboxLock);
    return idle.wait_for (guard, timeout, [this] { return inbox.empty() && ! busy; });
}

void SimulatedModule::run()
{
   #if defined(__linux__)
    pthread_setname_np (pthread_self(), "sim module");
   #endif

    for (;;)
    {
        Bytes message;

        {
            std::unique_lock<std::mutex> guard (inboxLock);
            inboxChanged.wait (guard, [this] { return stopping || ! inbox.empty(); });

            // Tested before the inbox, so that messages still queued are dropped on destruction.
            if (stopping)
                return;

            message = std::move (inbox.front());
            inbox.pop_front();
            // Set under the same lock as the removal, otherwise waitUntilIdle() could see an empty
            // inbox while this message is still unhandled.
            busy = true;
        }

        waitOnLink (message.size());

        // The module's own work on the message: its waits on the link for its
        // answers, and the host's work in the output sink, left out.
        const auto waitedBefore = linkWaited;
        const auto sinkBefore = sinkNs.load();
        const auto started = std::chrono::steady_clock::now();
        process (message);
        // If 10 ms passed, 6 of them waiting on the link and 3 in the sink, 1 ms is added. This
        // comes before busy is cleared, so the figure is complete once waitUntilIdle() has
        // succeeded.
        handlingNs += (std::chrono::steady_clock::now() - started - (linkWaited - waitedBefore)).count()
                    - (sinkNs.load() - sinkBefore);

        {
            const std::lock_guard<std::mutex> guard (inboxLock);
            busy = false;
        }

        idle.notify_all();
    }
}

// One hold of the lock covers everything from interpreting to answering, so settings and faults
// cannot change halfway. The answers are all built before the first is sent, and sending happens
// outside the lock so that the sink may call the module.
void SimulatedModule::process (const Bytes& message)
{
    Answers answers;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto kind = interpret (message);
        bytesIn += message.size();
        record (SimDirection::in, kind, message);

        const auto plan = faults.planFor (kind);
        // Silence outlasts the plan that began it and ends with clearFaults(). Messages are still
        // recorded meanwhile, but respond() is skipped, so they change neither flash nor uploads.
        silent = silent || plan.silence;

        if (! silent)
            answers = respond (kind, message, plan);
    }

    for (const auto& answer : answers)
        deliver (answer);
}

void SimulatedModule::deliver (const Outgoing& message)
{
    // The wait comes before the counting and recording, so an answer shows up in the transcript
    // only when it arrives at the host. Without a sink it is still counted.
    waitOnLink (message.bytes.size());
    OutputSink sink;

    {
        const std::lock_guard<std::mutex> guard (lock);
        bytesOut += message.bytes.size();
        record (SimDirection::out, message.kind, message.bytes);
        sink = outputSink;
    }

    if (! sink)
        return;

    // Timed by the wall clock: a thread's CPU clock costs a system call, more
    // than a small answer's whole handling.
    const auto started = std::chrono::steady_clock::now();
    sink (message.bytes.data(), message.bytes.size());
    sinkNs += (std::chrono::steady_clock::now() - started).count();
}

void SimulatedModule::waitOnLink (std::size_t messageSize)
{
    std::chrono::microseconds delay;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // With a latency of 2000 us and 3000 bytes per second, a message of 300 bytes takes 102000
        // us.
        delay = settings.latency;

        if (settings.bytesPerSecond > 0)
            delay += std::chrono::microseconds (static_cast<std::int64_t> (1.0e6 * static_cast<double> (messageSize)
                                                                             / settings.bytesPerSecond));
    }

    if (delay.count() <= 0)
        return;

    // The link keeps its own clock: a wait that woke late (the system's
    // sleeps overshoot by a fraction of a millisecond) is made up for on the
    // next one, so that over many messages the link takes the time its model
    // says, and the module's oversleeping is not charged to the host.
    const auto start = std::chrono::steady_clock::now();
    // With a delay of 1000 us and 300 us of lateness the target is 700 us away. If the lateness
    // exceeds the delay, the target lies in the past, no sleep follows, and the rest carries over
    // to the next message.
    const auto target = start + delay - lateBy;

    // Ends early when the module is being destroyed.
    {
        std::unique_lock<std::mutex> guard (inboxLock);
        if (target > start)
            inboxChanged.wait_until (guard, target, [this] { return stopping; });
    }

    const auto woke = std::chrono::steady_clock::now();
    linkWaited += woke - start;
    const auto late = woke - target;
    // An early wake, as on destruction, would give a negative lateness; it counts as zero.
    lateBy = std::max (std::chrono::microseconds (0), std::chrono::duration_cast<std::chrono::microseconds> (late));
}

// Expects the caller to hold lock. Messages are counted before the entry limit is tested, so the
// totals stay right when the transcript is full.
void SimulatedModule::record (SimDirection direction, SimMessageKind kind, const Bytes& message)
{
    ++(direction == SimDirection::in ? messagesIn : messagesOut);
    if (transcript.size() >= settings.transcriptEntryLimit)
        return;

    SimTranscriptEntry entry;
    entry.sequence = nextSequence++;
    entry.direction = direction;
    entry.kind = kind;
    entry.size = message.size();
    // The byte limit shortens only the stored copy; entry.size keeps the full length.
    entry.bytes.assign (message.begin(), message.begin() + static_cast<std::ptrdiff_t> (std::min (message.size(), settings.transcriptByteLimit)));
    transcript.push_back (std::move (entry));
}

//==============================================================================
SimModuleSettings SimulatedModule::getSettings() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return settings;
}

void SimulatedModule::setSettings (const SimModuleSettings& newSettings)
{
    const std::lock_guard<std::mutex> guard (lock);
    settings = newSettings;
    // The flash has to be told separately, as changing settings alone does not reach it.
    flash.setUntouchedByte (newSettings.untouchedFlash);
}

void SimulatedModule::addFault (SimFault fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.add (std::move (fault));
}

void SimulatedModule::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
    // Removing the faults would not end a silence already begun, because process() keeps the flag
    // set.
    silent = false;
}

bool SimulatedModule::isSilent() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return silent;
}

//==============================================================================
void SimulatedModule::writeFlash (std::uint32_t byteAddress, const Bytes& bytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    flash.store (byteAddress, bytes.data(), bytes.size());
}

SimulatedModule::Bytes SimulatedModule::readFlash (std::uint32_t byteAddress, std::size_t length) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.read (byteAddress, length);
}

std::vector<SimulatedModule::Bytes> SimulatedModule::getUploads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return uploads;
}

std::vector<int> SimulatedModule::getStartValues() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return startValues;
}

std::vector<SimSector> SimulatedModule::getGeometry() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return geometry;
}

bool SimulatedModule::isDriverRunning() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return driverRunning;
}

//==============================================================================
std::vector<SimTranscriptEntry> SimulatedModule::getTranscript() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return transcript;
}

void SimulatedModule::clearTranscript()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Makes room again under the entry limit. The message and byte totals and the sequence numbers
    // run on.
    transcript.clear();
}

std::uint64_t SimulatedModule::getBytesIn() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return bytesIn;
}

std::uint64_t SimulatedModule::getBytesOut() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return bytesOut;
}

std::uint64_t SimulatedModule::getMessagesIn() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return messagesIn;
}

std::uint64_t SimulatedModule::getMessagesOut() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return messagesOut;
}

std::chrono::nanoseconds SimulatedModule::getHandlingTime() const
{
    // An atomic read without the lock; the message being handled is not yet included.
    return std::chrono::nanoseconds (handlingNs.load());
}

std::chrono::nanoseconds SimulatedModule::getSinkTime() const
{
    return std::chrono::nanoseconds (sinkNs.load());
}

std::chrono::nanoseconds SimulatedModule::getOwnCpuTime()
{
   #if defined(__linux__)
    clockid_t clock {};
    timespec used {};
    // Any thread may ask, since this reads the module thread's clock and not the caller's. If
    // either call fails the answer is zero.
    if (pthread_getcpuclockid (thread.native_handle(), &clock) != 0 || clock_gettime (clock, &used) != 0)
        return std::chrono::nanoseconds (0);

    const auto total = std::chrono::seconds (used.tv_sec) + std::chrono::nanoseconds (used.tv_nsec);
    // A sink that sleeps adds wall time but no CPU time, so the difference can fall below zero and
    // is held there.
    return std::max (std::chrono::nanoseconds (0), total - getSinkTime());
   #else
    return std::chrono::nanoseconds (0);
   #endif
}

std::size_t SimulatedModule::getFlashBytesHeld() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.bytesInMemory();
}

bool SimulatedModule::isFlashInFile() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.isInFile();
}

std::uint64_t SimulatedModule::getFlashFileBytesRead() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.fileBytesRead();
}
