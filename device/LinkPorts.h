#pragma once

#include "device/MidiPorts.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** The MIDI ports the device link holds: the candidates a scan opened, and
    the current pair, the input and output the module answered on.

    Ports leave in two steps, so that none is stopped or destroyed with the
    link's lock held: they are retired (under the lock) and disposed of later
    on the message thread, or by disposeRetired() called without the lock.
    Everything but open() and disposeRetired() runs with the link's lock held.
*/
class LinkPorts : private juce::AsyncUpdater
{
public:
    struct Opened
    {
        std::vector<std::unique_ptr<MidiInputPort>> inputs;
        std::vector<std::unique_ptr<MidiOutputPort>> outputs;
    };

    ~LinkPorts() override;

    /** Opens the outputs and the inputs that pass the filter, and starts the
        inputs. Index i of a list is port i; a port not opened stays null.
        Message thread, with the lock released: opening, stopping and starting
        a port may wait for its delivery thread, which may wait for the lock. */
    static Opened open (MidiPortBackend& backend, MidiPortListener& listener,
                        const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames,
                        bool (*inputFilter) (const std::string&));

    /** Retires the candidates held so far and takes these: messages on their inputs count from here on. */
    void install (Opened fresh);

    /** Retires the candidates; the current pair has been moved out of them and stays. */
    void closeUnused();
    /** Retires the current pair and the candidates. */
    void releaseAll();
    /** Retires the current output, then the current input. */
    void releaseCurrent();

    const std::vector<std::unique_ptr<MidiInputPort>>& candidateInputs() const noexcept { return inputs; }
    const std::vector<std::unique_ptr<MidiOutputPort>>& candidateOutputs() const noexcept { return outputs; }

    /** The current input or a candidate: a port whose messages count. */
    bool isLive (const MidiInputPort& port) const;

    /** Makes the candidate input the current one; false when it is not a candidate. */
    bool takeInput (const MidiInputPort& port);
    /** Makes candidate output index the current one (null when it was not opened);
        false when there is no such candidate. */
    bool takeOutput (std::size_t index);

    MidiOutputPort* currentOutput() const noexcept { return output.get(); }
    MidiInputPort* currentInput() const noexcept { return input.get(); }

    /** Stops and destroys the retired ports. Never with the lock held. */
    void disposeRetired();

private:
    void handleAsyncUpdate() override;
    void retire (std::unique_ptr<MidiInputPort> port);
    void retire (std::unique_ptr<MidiOutputPort> port);

    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    std::vector<std::unique_ptr<MidiOutputPort>> outputs;

    std::mutex retiredLock;
    std::vector<std::unique_ptr<MidiInputPort>> retiredInputs;
    std::vector<std::unique_ptr<MidiOutputPort>> retiredOutputs;
};
