#pragma once

#include "sim/SimFaults.h"
#include "sim/SimFlash.h"
#include "sim/SimTranscript.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** How a simulated module behaves; may be changed while it runs. */
struct SimModuleSettings
{
    /** The extra byte of the Identify reply; empty: the reply has none.
        01 announces extended read blocks (4100 bytes with checksum), and the
        module then sends them. */
    std::optional<std::uint8_t> identifyFlag { 0x01 };

    /** In boot mode the module answers only the Boot query. */
    bool bootMode = false;

    /** Data bytes per Read data packet (at least 1). */
    int readPacketSize = 256;

    /** Flow flag 01: the packets of a read block follow one another without Continue. */
    bool streamReads = false;

    /** What untouched flash reads as; empty: a pattern standing for old firmware. */
    std::optional<std::uint8_t> untouchedFlash;

    /** Link model: each message, in either direction, takes latency + size / bytesPerSecond
        before the module handles it or the host receives it. Zero: instant. */
    std::chrono::microseconds latency { 0 };
    double bytesPerSecond = 0;

    /** Bytes kept of each message in the transcript (its size is always kept). */
    std::size_t transcriptByteLimit = std::numeric_limits<std::size_t>::max();

    /** Messages kept in the transcript; later ones are only counted (a benchmark keeps none). */
    std::size_t transcriptEntryLimit = std::numeric_limits<std::size_t>::max();

    /** Uploads kept (getUploads), the latest ones; at least the last is always kept. */
    std::size_t uploadsKept = std::numeric_limits<std::size_t>::max();

    /** A folder for a sparse file that holds the flash's pages, outside the
        process's memory (a benchmark measures the host's memory alone); empty:
        the pages are kept in memory. Taken when the module is made only. */
    std::string flashFolder;
};

/** One flash sector of the running driver's geometry, in bytes. */
struct SimSector
{
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

/** A drum module on the far side of the SysEx link.

    Host messages (whole SysEx frames) are queued by receive() and handled in
    order on the module's own thread (named "sim module"), which also sends
    every answer through the output sink, as a MIDI driver thread would: what
    the sink runs is the host's work, on the module's thread. No lock of the
    module is held while the sink runs.

    The module keeps uploaded programs, takes the sector table of a started
    program as its flash geometry, erases, programs and reads its NOR flash,
    and refuses flash commands with Status 03 until a driver runs. Faults can
    be switched on at any time (see SimFault). Every other call is
    thread-safe and may come from any thread.
*/
class SimulatedModule
{
public:
    using Bytes = std::vector<std::uint8_t>;
    using OutputSink = std::function<void (const std::uint8_t* data, std::size_t size)>;

    explicit SimulatedModule (SimModuleSettings settings = {});

    /** Stops the module's thread; queued messages are dropped. */
    ~SimulatedModule();

    SimulatedModule (const SimulatedModule&) = delete;
    SimulatedModule& operator= (const SimulatedModule&) = delete;

    //==============================================================================
    /** Where the module's messages go; called on the module's thread. */
    void setOutputSink (OutputSink sink);

    /** Queues one host message; never blocks on the module's work. */
    void receive (const std::uint8_t* data, std::size_t size);

    /** Waits until every queued message has been handled and answered. */
    bool waitUntilIdle (std::chrono::milliseconds timeout);

    //==============================================================================
    SimModuleSettings getSettings() const;
    void setSettings (const SimModuleSettings& newSettings);

    void addFault (SimFault fault);

    /** Disarms every fault and ends a silence. */
    void clearFaults();
    bool isSilent() const;

    //==============================================================================
    /** Stores bytes in flash as they are, bypassing erase and program rules. */
    void writeFlash (std::uint32_t byteAddress, const Bytes& bytes);
    Bytes readFlash (std::uint32_t byteAddress, std::size_t length) const;

    /** Every upload so far, in order, each as received (whole 4096-byte blocks). */
    std::vector<Bytes> getUploads() const;
    std::vector<int> getStartValues() const;
    std::vector<SimSector> getGeometry() const;
    bool isDriverRunning() const;

    //==============================================================================
    std::vector<SimTranscriptEntry> getTranscript() const;
    void clearTranscript();
    std::uint64_t getBytesIn() const;
    std::uint64_t getBytesOut() const;
    /** Messages received and sent so far, whether the transcript kept them or not. */
    std::uint64_t getMessagesIn() const;
    std::uint64_t getMessagesOut() const;
    /** The time the module's thread has spent on messages, beyond its waits on
        the link and the host's work in the output sink. */
    std::chrono::nanoseconds getHandlingTime() const;
    /** The time the module's thread has spent in the output sink: the host's work. */
    std::chrono::nanoseconds getSinkTime() const;
    /** CPU time of the module's thread less its time in the output sink (Linux;
        zero elsewhere). The sink's wall time is at least its CPU time, so this
        errs low, and the host's share of a process's CPU errs high. */
    std::chrono::nanoseconds getOwnCpuTime();
    /** Memory the flash model holds for its pages and their index. */
    std::size_t getFlashBytesHeld() const;
    /** Whether the flash's pages live in a file (SimModuleSettings::flashFolder). */
    bool isFlashInFile() const;
    /** Bytes read from that file so far: the module's reads, not the host's. */
    std::uint64_t getFlashFileBytesRead() const;

private:
    struct Outgoing
    {
        Bytes bytes;
        SimMessageKind kind;
    };

    using Answers = std::vector<Outgoing>;

    enum class DataTarget { none, upload, flash };

    void run();
    void process (const Bytes& message);
    void deliver (const Outgoing& message);
    void waitOnLink (std::size_t messageSize);
    std::chrono::microseconds lateBy { 0 };   // how late the last wait on the link woke (module thread only)
    std::chrono::nanoseconds linkWaited { 0 }; // time spent waiting on the link (module thread only)
    std::atomic<std::int64_t> handlingNs { 0 };
    std::atomic<std::int64_t> sinkNs { 0 };
    void record (SimDirection direction, SimMessageKind kind, const Bytes& message);

    // The rest runs on the module's thread with `lock` held.
    SimMessageKind interpret (const Bytes& message) const;
    Answers respond (SimMessageKind kind, const Bytes& message, const SimAnswerPlan& plan);
    Answers execute (SimMessageKind kind, const Bytes& message, const SimAnswerPlan& plan);

    Answers handleIdentify (const Bytes& message);
    Answers handleBootQuery();
    Answers handleUploadStart();
    Answers handleUploadBlock (const Bytes& message);
    Answers handleWriteAddress (const Bytes& message);
    Answers handleWriteBlock (const Bytes& message, bool flipBit);
    Answers handleEraseSector (const Bytes& message);
    Answers handleStart (const Bytes& message);
    Answers handleReadRequest (const Bytes& message, bool badChecksum);
    Answers handleContinue();

    Outgoing nextReadPacket();
    const SimSector* findSectorStartingAt (std::uint32_t byteAddress) const;
    static Outgoing status (std::uint8_t value);
    static Bytes blockData (const Bytes& dataMessage);

    //==============================================================================
    mutable std::mutex lock;            // guards everything below, up to the inbox
    SimModuleSettings settings;
    SimFlash flash;
    SimFaultList faults;
    bool silent = false;
    OutputSink outputSink;

    std::vector<Bytes> uploads;
    std::vector<int> startValues;
    std::vector<SimSector> geometry;
    bool driverRunning = false;

    DataTarget dataTarget = DataTarget::none;
    std::uint32_t writeAddress = 0;
    bool reading = false;
    Bytes readBlock;
    std::size_t readPosition = 0;
    Answers heldBack;                   // an answer to repeat before the next one

    std::vector<SimTranscriptEntry> transcript;
    std::uint64_t nextSequence = 1;
    std::uint64_t bytesIn = 0, bytesOut = 0, messagesIn = 0, messagesOut = 0;

    std::mutex inboxLock;               // guards the inbox, busy and stopping
    std::condition_variable inboxChanged, idle;
    std::deque<Bytes> inbox;
    bool busy = false;
    bool stopping = false;

    std::thread thread;                 // last: starts once everything above exists
};
