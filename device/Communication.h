#pragma once

#include "device/FlashTransfer.h"
#include "device/LinkMessages.h"
#include "device/LinkPorts.h"
#include "device/LinkServices.h"
#include "device/LinkTiming.h"
#include "device/MidiPorts.h"
#include "device/ModuleSearch.h"
#include "device/PlatformHooks.h"
#include "update/WorkflowState.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

/** The MIDI link to the drum module: finds it among the ports, keeps the pair
    of ports it answered on, and moves data to and from its flash.

    Its parts: LinkPorts holds the ports, ModuleSearch finds the module and
    FlashTransfer runs one operation at a time; this class owns the threads
    and the lock and hands every call and message to the part it is for.

    Threads: portMessageReceived() runs on the port's delivery thread and
    answers the module from there (the next Data block, sector, read request
    or Continue). Everything else runs on the message thread: the scans, the
    step operations started by the job queue, the clock's ticks and
    destruction. One lock guards the link's state and is taken by every entry
    point. Ports are never opened, started, stopped or destroyed while the
    lock is held: old ones are retired under the lock and disposed of
    afterwards on the message thread, new ones are opened and started before
    they are installed under the lock, so a delivery waiting for the lock can
    never deadlock a port call. Messages from a port that is not installed
    are ignored.

    Every outcome is reported to the listener as a MessageCode with two parameters.
*/
class communication : public MidiPortListener
{
public:
    using Operation = FlashTransfer::Operation;

    /** jobPending answers whether a job holds steps, on the message thread:
        while one does, an idle link does not probe the module. */
    communication (std::function<bool()> jobPending, MidiPortBackend& ports, WorkflowState& workflow,
                   LinkTiming timing = {}, PlatformHooks hooks = {});
    ~communication() override;

    void setListener (LinkListener* newListener);

    // Discovery and connection
    void scanPorts();
    void queryBootMode();
    void sendBootHandOver();
    void closeUnusedPorts();
    bool isConnected() const;
    /** The names of the input and the output the module answered on; empty when none. */
    std::pair<std::string, std::string> connectedPortNames() const;
    /** Where the input the module answered on sits; empty when none, or not known. */
    PortIdentity connectedPortIdentity() const;

    // Step operations (message thread, started by the job queue)
    void uploadFile (const std::string& path);
    void sendStart (int value);
    void writeRegion (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);
    void writeZeros (int page, int zeroOffsetWords, int startWords, int lengthWords);
    /** comparedNext: a compare of this file follows, which may take the bytes
        from memory when the disk would not store them whole. */
    void readBack (const std::string& path, int page, int startWords, int lengthWords, bool comparedNext = false);
    /** Answers true when the compare failed (a failure code has been posted). */
    bool compareWithReference (int offset, const std::string& path);
    void eraseOnly (int page, int startWords, int lengthWords);
    void writeRegionNoErase (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);

    /** Ends whatever operation runs (the update session's finishJob). */
    void setIdle();

    /** Ends all activity for good, as the program ends: the timer stops, every
        port is closed, and nothing more is sent or posted until a new scan. */
    void shutDown();
    Operation getOperation() const;
    bool usesExtendedReadBlocks() const;

    // MidiPortListener
    void portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size) override;

    static constexpr int blockSize = FlashTransfer::blockSize;
    static constexpr int timeoutTicks = FlashTransfer::timeoutTicks;
    static constexpr int maxScanAttempts = ModuleSearch::maxScanAttempts;
    static constexpr int maxReadRetries = FlashTransfer::maxReadRetries;

private:
    using Lock = std::lock_guard<std::mutex>;

    /** The clock's tick: the search's probe period, or an operation's supervision. */
    void tick();

    /** Opens the ports a probe needs with the lock released, then installs them
        and sends the probe under the lock. */
    template <typename SendProbe>
    void openAndProbe (const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames,
                       bool (*inputFilter) (const std::string&), SendProbe&& sendProbe);

    /** Never taken twice by one thread: a tick releases it before it probes,
        and what runs under it (the listener, the hand-over hooks, port sends)
        only posts or sends, never calling back into the link. */
    mutable std::mutex lock;

    MidiPortBackend& backend;
    const LinkTiming timing;
    const PlatformHooks hooks;
    const std::function<bool()> jobPending;

    LinkOutbox outbox;
    LinkPorts ports;
    LinkClock clock { [this] { tick(); } };
    ModuleSearch search { ports, clock, outbox, timing, hooks };
    FlashTransfer transfer;

    JUCE_DECLARE_NON_COPYABLE (communication)
};
