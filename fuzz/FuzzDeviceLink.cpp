#include "device/JobQueue.h"
#include "device/SysexCodec.h"
#include "session/CCustomMessage.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Feeds the device link hostile answers from the module while one step runs.
//
// The link is connected to a scripted port pair and has a flash driver
// uploaded; then a step of the kind the first input byte chooses starts, and
// the rest of the input becomes the module's messages: statuses, read packets
// of any data, whole read blocks with a valid checksum (whole or split),
// replies to Identify and to the Boot query, and raw bytes. Each message is
// handed to the link as its port would, and the messages the link posts are
// dispatched after each one.
//
// Whatever arrives, a step ends at most once and nothing ends after a
// warning. VELMORA_FUZZ_LENIENT=1 skips that check, to hunt memory and
// undefined-behaviour faults alone.

namespace juce
{
// JUCE's own dispatcher of one queued message (Linux); used to drain the queue
// without waiting, since the fuzzer's thread is the message thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Bytes = std::vector<std::uint8_t>;

void check (bool condition)
{
    if (! condition)
        std::abort();
}

//==============================================================================
class ScriptedInput : public MidiInputPort
{
public:
    void start() override {}
    void stop() override {}
    std::string getName() const override { return "QM750 LP46 In"; }
};

class ScriptedOutput : public MidiOutputPort
{
public:
    bool send (const std::uint8_t*, std::size_t) override { return true; }
    std::string getName() const override { return "QM750 LP46 Out"; }
};

/** One module input and one module output; remembers the input it opened. */
class ScriptedPorts : public MidiPortBackend
{
public:
    std::vector<std::string> getInputNames() override { return { "QM750 LP46 In" }; }
    std::vector<std::string> getOutputNames() override { return { "QM750 LP46 Out" }; }

    std::unique_ptr<MidiInputPort> openInput (int, MidiPortListener& l) override
    {
        auto port = std::make_unique<ScriptedInput>();
        input = port.get();
        listener = &l;
        return port;
    }

    std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<ScriptedOutput>(); }

    void deliver (const Bytes& message) const
    {
        if (listener != nullptr && input != nullptr)
            listener->portMessageReceived (*input, message.data(), message.size());
    }

    ScriptedInput* input = nullptr;
    MidiPortListener* listener = nullptr;
};

/** Counts what the link posts. */
class Recorder : public juce::MessageListener,
                 public LinkListener
{
public:
    void linkMessage (int code, int param1, int param2) override
    {
        postMessage (new CCustomMessage (code, param1, param2));
    }

    void handleMessage (const juce::Message& message) override
    {
        const auto* m = dynamic_cast<const CCustomMessage*> (&message);
        if (m == nullptr)
            return;

        const auto isEnd = m->code == MessageCode::stepFinished || m->code == MessageCode::continueJob;
        const auto isProgress = m->code == MessageCode::stepProgress || m->code == MessageCode::moduleConnected
                             || m->code == MessageCode::searching || m->code == MessageCode::bootProbeRepeated;

        if (isEnd && failures > 0)
            endAfterWarning = true;
        ends += isEnd ? 1 : 0;
        failures += isEnd || isProgress ? 0 : 1;
        connected = connected || m->code == MessageCode::moduleConnected;
    }

    void reset()
    {
        ends = failures = 0;
        endAfterWarning = connected = false;
    }

    int ends = 0, failures = 0;
    bool endAfterWarning = false, connected = false;
};

void drain()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

/** Reads the input front to back; zeros once it runs out. */
struct Input
{
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

Bytes frame (std::uint8_t command, std::uint8_t subCommand, const Bytes& payload)
{
    return sysex::frame (command, subCommand, payload.data(), payload.size());
}

Bytes status (std::uint8_t value)
{
    return frame (0x7D, 0x00, { static_cast<std::uint8_t> (value & 0x7F) });
}

Bytes readPacket (std::uint8_t flow, const std::uint8_t* data, std::size_t size)
{
    auto payload = sysex::pack (data, size);
    payload.insert (payload.begin(), flow);
    return frame (0x7D, 0x01, payload);
}

/** The module's next messages, made from the input. */
std::vector<Bytes> nextMessages (Input& in, bool extended)
{
    const auto kind = in.byte() % 7;

    switch (kind)
    {
        case 0: return { status (0x00) };
        case 1: return { status (in.byte()) };

        case 2:   // a packet of any data
        {
            const auto flow = in.byte() & 1;
            Bytes data (in.byte() * 8u + in.byte() % 8u);
            for (auto& b : data)
                b = in.byte();
            return { readPacket (flow, data.data(), data.size()) };
        }

        case 3:   // a whole block that checks out, in one packet or split in two
        {
            Bytes block (sysex::dataBlockSize);
            const auto seed = in.byte();
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint8_t> (i * 31 + seed);
            if (extended)
            {
                const auto sum = sysex::blockChecksum (block.data());
                block.insert (block.end(), sum.begin(), sum.end());
            }
            const auto flow = in.byte() & 1;
            const auto split = ((in.byte() << 8) | in.byte()) % block.size();
            if (split == 0)
                return { readPacket (flow, block.data(), block.size()) };
            return { readPacket (flow, block.data(), split), readPacket (flow, block.data() + split, block.size() - split) };
        }

        case 4:   // a reply to Identify, with or without the extended-block byte
        {
            Bytes payload { static_cast<std::uint8_t> (in.byte() & 0x7F) };
            if (in.byte() & 1)
                payload.push_back (in.byte() & 0x7F);
            return { frame (0x7D, 0x09, payload) };
        }

        case 5: return { frame (0x05, 0x06, { 0x00 }) };   // a Boot reply

        default:  // raw bytes
        {
            Bytes raw (in.byte());
            for (auto& b : raw)
                b = in.byte();
            return { raw };
        }
    }
}

//==============================================================================
struct Files
{
    Files()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-fuzz-link", {}, false);
        folder.createDirectory();

        // A driver with two 64 KiB sectors and seven of 128 KiB.
        Bytes driver (5000, 0x4E);
        const std::uint8_t table[] = { 64, 0, 2, 0, 128, 0, 7, 0, 0, 0, 0, 0 };
        std::memcpy (driver.data() + 16, table, sizeof (table));
        folder.getChildFile ("driver.bin").replaceWithData (driver.data(), driver.size());

        Bytes image (3 * sysex::dataBlockSize + 100);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t> (i * 7);
        folder.getChildFile ("image.bin").replaceWithData (image.data(), image.size());
    }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File folder;
};

void queueStep (JobQueue& queue, const Files& files, WorkflowState& workflow, int kind)
{
    workflow.eraseOnlyMode = kind == 5 ? 1 : 0;

    switch (kind)
    {
        case 0:  queue.addUpload (files.path ("driver.bin")); break;
        case 1:  queue.addStart (0); break;
        case 2:  queue.addWriteRegion (files.path ("image.bin"), 0, 0, 0x8000, 0); break;
        case 3:  queue.addWriteZeros (1, 0); break;
        case 4:  queue.addReadBack (files.path ("read.rom"), 0, 0x1000, 0x1000); break;
        case 5:  queue.addEraseOnly (0, 0, 0x20000); break;
        default: queue.addWriteRegionNoErase (files.path ("image.bin"), 0, 0, 0x18000, 0); break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const Files files;
    static const bool lenient = std::getenv ("VELMORA_FUZZ_LENIENT") != nullptr;

    Input in { data, size };
    const auto first = in.byte();
    const auto kind = first % 7;
    const auto extended = (first & 0x80) != 0;

    ScriptedPorts ports;
    WorkflowState workflow;
    Recorder recorder;
    const LinkTiming never { 1000000, 1000000, 1000000, 0 };   // no tick within a run
    auto queue = std::make_unique<JobQueue> (ports, workflow, never);
    auto& link = queue->deviceLink;
    link.setListener (&recorder);

    // Connect, and upload the driver so that the link knows the flash.
    link.scanPorts();
    ports.deliver (frame (0x7D, 0x09, extended ? Bytes { 0x00, 0x01 } : Bytes { 0x00 }));
    queue->addUpload (files.path ("driver.bin"));
    queue->runNext();
    ports.deliver (status (0x00));
    ports.deliver (status (0x00));
    drain();
    check (recorder.connected && recorder.ends == 1);

    queue->clear();
    recorder.reset();
    queueStep (*queue, files, workflow, kind);
    queue->runNext();
    drain();

    for (int n = 0; n < 64 && in.size > 0; ++n)
    {
        for (const auto& message : nextMessages (in, extended))
            ports.deliver (message);
        drain();
    }

    if (! lenient)
    {
        check (recorder.ends <= 1);
        check (! recorder.endAfterWarning);
    }

    queue.reset();
    drain();
    return 0;
}
