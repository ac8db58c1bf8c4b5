#pragma once

#include "device/MidiPorts.h"

#include <atomic>
#include <cstdint>

/** Passes every call to another backend and counts the bytes that its ports
    sent (whole messages that went out) and delivered. Thread-safe counts. */
class CountingMidiBackend : public MidiPortBackend
{
public:
    explicit CountingMidiBackend (MidiPortBackend& ports) : inner (ports) {}

    std::uint64_t getBytesSent() const { return sent; }
    std::uint64_t getBytesReceived() const { return received; }

    std::vector<std::string> getInputNames() override { return inner.getInputNames(); }
    std::vector<std::string> getOutputNames() override { return inner.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    class CountedInput;
    class CountedOutput;

    MidiPortBackend& inner;
    std::atomic<std::uint64_t> sent { 0 }, received { 0 };
};
