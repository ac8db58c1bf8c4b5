#pragma once

// The device link on virtual ports against a simulated module: a recorder of
// the link's messages, a job driver that answers them as the main component
// does, and helpers to read the module's transcript.

#include "TestSupport.h"
#include "device/JobQueue.h"
#include "sim/VirtualMidiBackend.h"
#include "session/CCustomMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

/** Names a transcript kind in test failure messages. */
inline void PrintTo (SimMessageKind kind, std::ostream* os)
{
    static const char* const names[] = { "identify", "bootQuery", "bootHandOver", "uploadStart", "uploadBlock",
                                         "writeAddress", "writeBlock", "strayBlock", "eraseSector", "start",
                                         "readRequest", "continueRead", "unknown", "identifyReply", "bootReply",
                                         "status", "readData", "injected" };
    const auto index = (std::size_t) kind;
    *os << (index < std::size (names) ? names[index] : "?");
}

namespace linktest
{
using Bytes = std::vector<std::uint8_t>;

struct LinkEvent
{
    int code = 0, param1 = 0, param2 = 0;
    bool operator== (const LinkEvent& other) const
    {
        return code == other.code && param1 == other.param1 && param2 == other.param2;
    }
};

inline void PrintTo (const LinkEvent& e, std::ostream* os)
{
    *os << "{" << e.code << ", " << e.param1 << ", " << e.param2 << "}";
}

/** Keeps every CCustomMessage it receives, in order. The link's messages reach
    it as the main component's do: posted, and handled on the message thread. */
class MessageRecorder : public juce::MessageListener,
                        public LinkListener
{
public:
    void linkMessage (int code, int param1, int param2) override
    {
        postMessage (new CCustomMessage (code, param1, param2));
    }

    void handleMessage (const juce::Message& message) override
    {
        if (auto* m = dynamic_cast<const CCustomMessage*> (&message))
        {
            events.push_back ({ m->code, m->param1, m->param2 });
            if (onEvent)
                onEvent (events.back());
        }
    }

    std::vector<int> codes() const
    {
        std::vector<int> result;
        for (const auto& e : events)
            result.push_back (e.code);
        return result;
    }

    int count (int code) const
    {
        return (int) std::count_if (events.begin(), events.end(), [code] (const LinkEvent& e) { return e.code == code; });
    }

    bool has (int code) const { return count (code) > 0; }

    std::vector<LinkEvent> events;
    std::function<void (const LinkEvent&)> onEvent;
};

inline std::string hex (const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (auto b : bytes)
    {
        std::snprintf (digits, sizeof (digits), "%02X ", b);
        text += digits;
    }
    if (! text.empty())
        text.pop_back();
    return text;
}

/** The byte address carried by an Erase sector, Write address or Read request seen by the module. */
inline std::uint32_t addressIn (const SimTranscriptEntry& entry)
{
    if (entry.bytes.size() < 10)
        return 0xffffffffu;
    const auto& b = entry.bytes;
    return ((std::uint32_t (b[6]) << 21) | (std::uint32_t (b[7]) << 14) | (std::uint32_t (b[8]) << 7) | b[9]) * 2;
}

inline Bytes pattern (std::size_t size, unsigned seed)
{
    Bytes data (size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = (std::uint8_t) ((i * 131 + (i >> 9) + seed) & 0xff);
    return data;
}

/** A flash driver image: 16 bytes of code, the sector table (KiB, count), a zero entry, padding to size. */
inline Bytes driverImage (const std::vector<std::pair<int, int>>& table, std::size_t size = 5000)
{
    Bytes image (16, 0x4E);
    for (const auto& [sizeKiB, count] : table)
        image.insert (image.end(), { std::uint8_t (sizeKiB), std::uint8_t (sizeKiB >> 8),
                                     std::uint8_t (count), std::uint8_t (count >> 8) });
    image.insert (image.end(), { 0, 0, 0, 0 });
    if (image.size() < size)
    {
        const auto tail = pattern (size - image.size(), 7);
        image.insert (image.end(), tail.begin(), tail.end());
    }
    return image;
}

/** Two 64 KiB sectors, then seven of 128 KiB: 1 MiB of flash. */
inline const std::vector<std::pair<int, int>>& defaultGeometry()
{
    static const std::vector<std::pair<int, int>> table { { 64, 2 }, { 128, 7 } };
    return table;
}

inline bool isFailureCode (int code)
{
    return code != MessageCode::stepFinished && code != MessageCode::moduleConnected
        && code != MessageCode::searching && code != MessageCode::stepProgress
        && code != MessageCode::continueJob && code != MessageCode::bootProbeRepeated;
}

/** Shows a row of a test table by its name field (bring it in with a using-declaration). */
template <typename Row>
auto operator<< (std::ostream& os, const Row& row) -> decltype ((void) row.name, os)
{
    return os << row.name;
}

/** Names a row of a test table after its name field. */
struct RowName
{
    template <typename Row>
    std::string operator() (const ::testing::TestParamInfo<Row>& row) const { return row.param.name; }
};

//==============================================================================
/** One link, its queue and its ports, with a simulated module among other devices' ports. */
class LinkRig : public ::testing::Test
{
protected:
    static constexpr const char* moduleInput = "QM750 LP46 In";
    static constexpr const char* moduleOutput = "QM750 LP46 Out";
    static constexpr const char* spareInput = "LP46 Spare In";
    static constexpr const char* otherOutput = "Synth Out";

    /** Outputs: "Synth Out" (index 0), the module's output (index 1). Inputs: the module's, a spare LP46 input. */
    SimulatedModule& addModule (SimModuleSettings settings = {})
    {
        backend.addOutput (otherOutput);
        module = &backend.addModule (moduleInput, moduleOutput, settings);
        backend.addInput (spareInput);
        return *module;
    }

    void buildLink (int probeMs = 20, int transferMs = 20, int readMs = 20)
    {
        PlatformHooks hooks;
        hooks.startProgram = [this] (const juce::File& program) { startedPrograms.push_back (program); return true; };
        hooks.requestQuit = [this] { ++quitRequests; };
        queue = std::make_unique<JobQueue> (backend, workflow, LinkTiming { probeMs, transferMs, readMs, 0, waitAllowanceMs, waitTotalMs }, hooks);
        link().setListener (&recorder);
    }

    communication& link() { return queue->deviceLink; }

    /** Identify scan until code 1, then until the first idle tick has closed the other ports;
        forgets the codes and the module's transcript of that. */
    bool connect()
    {
        link().scanPorts();
        const auto ok = pumpUntil ([this] { return recorder.has (MessageCode::moduleConnected); })
                     && pumpUntil ([this] { return backend.getOpenInputCount() == 1 && backend.getOpenOutputCount() == 1; });
        recorder.events.clear();
        if (module != nullptr)
            module->clearTranscript();
        return ok;
    }

    /** Runs the queued steps as the main component does: the next step on codes 0
        and 43, until runNext answers 1 or a failure code arrives. Answers whether
        the job ran to its end. */
    bool runJob (int timeoutMs = 10000)
    {
        bool finished = false, failed = false;
        recorder.onEvent = [&] (const LinkEvent& e)
        {
            if (e.code == MessageCode::stepFinished || e.code == MessageCode::continueJob)
                finished = queue->runNext() != 0;
            else if (isFailureCode (e.code))
                failed = true;
        };

        finished = queue->runNext() != 0;
        pumpUntil ([&] { return finished || failed; }, timeoutMs);
        recorder.onEvent = nullptr;
        return finished && ! failed;
    }

    std::string writeFile (const std::string& name, const Bytes& data)
    {
        const auto file = temp.folder.getChildFile (name);
        file.replaceWithData (data.data(), data.size());
        return file.getFullPathName().toStdString();
    }

    Bytes readFile (const std::string& path) const
    {
        juce::MemoryBlock block;
        juce::File (path).loadFileAsData (block);
        const auto* p = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }

    /** Connects, uploads and starts a driver with this sector table, then forgets what that produced. */
    bool startDriver (const std::vector<std::pair<int, int>>& table = defaultGeometry())
    {
        if (! connect())
            return false;
        queue->clear();
        queue->addUpload (writeFile ("driver.bin", driverImage (table)));
        queue->addStart (0);
        const auto ok = runJob() && module->isDriverRunning();
        queue->clear();
        recorder.events.clear();
        module->clearTranscript();
        return ok;
    }

    Bytes flash (std::uint32_t address, std::size_t length) const { return module->readFlash (address, length); }

    /** The host messages of one kind that the module received, in order. */
    std::vector<SimTranscriptEntry> received (SimMessageKind kind) const
    {
        std::vector<SimTranscriptEntry> found;
        for (auto& entry : module->getTranscript())
            if (entry.direction == SimDirection::in && entry.kind == kind)
                found.push_back (entry);
        return found;
    }

    std::vector<std::uint32_t> addressesOf (SimMessageKind kind) const
    {
        std::vector<std::uint32_t> found;
        for (auto& entry : received (kind))
            found.push_back (addressIn (entry));
        return found;
    }

    /** Every message both ways, as kinds, in order. */
    std::vector<SimMessageKind> conversation() const
    {
        std::vector<SimMessageKind> kinds;
        for (auto& entry : module->getTranscript())
            kinds.push_back (entry.kind);
        return kinds;
    }

    TempFolder temp;
    VirtualMidiBackend backend;
    SimulatedModule* module = nullptr;
    WorkflowState workflow;
    MessageRecorder recorder;
    std::vector<juce::File> startedPrograms;
    int quitRequests = 0;
    int waitAllowanceMs = 120000;      // silence allowed after a Status 02
    int waitTotalMs = 300000;          // the longest one request may be kept waiting
    std::unique_ptr<JobQueue> queue;   // last: destroyed first
};
} // namespace linktest
