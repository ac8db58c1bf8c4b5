/*
 * Moves ownership of ports from a scan's result to the candidates or the current pair, and from
 * there to the retired lists. Each hand-over is a unique_ptr move, so a candidate that becomes
 * current leaves a null slot behind. The retired lists have a mutex of their own, and a posted
 * update empties them on the message thread.
 */
#include "device/LinkPorts.h"

#include <algorithm>

LinkPorts::~LinkPorts()
{
    // A callback still pending would run on retired lists that no longer exist.
    cancelPendingUpdate();
}

LinkPorts::Opened LinkPorts::open (MidiPortBackend& backend, MidiPortListener& listener,
                                   const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames,
                                   bool (*inputFilter) (const std::string&))
{
    Opened fresh;
    fresh.inputs.resize (inputNames.size());
    fresh.outputs.resize (outputNames.size());

    for (size_t i = 0; i < inputNames.size(); ++i)
    {
        if (! inputFilter (inputNames[i]))
            continue;

        fresh.inputs[i] = backend.openInput ((int) i, listener);
        if (fresh.inputs[i] != nullptr)
        {
            fresh.inputs[i]->stop();
            fresh.inputs[i]->start();
        }
    }

    for (size_t j = 0; j < outputNames.size(); ++j)
        fresh.outputs[j] = backend.openOutput ((int) j);

    return fresh;
}

void LinkPorts::install (Opened fresh)
{
    // Retiring must come first: assigning over the old vectors would destroy their ports right
    // here, under the link's lock.
    closeUnused();
    inputs = std::move (fresh.inputs);
    outputs = std::move (fresh.outputs);
}

void LinkPorts::closeUnused()
{
    for (auto& port : inputs)
        retire (std::move (port));
    for (auto& port : outputs)
        retire (std::move (port));

    inputs.clear();
    outputs.clear();
}

void LinkPorts::releaseAll()
{
    releaseCurrent();
    closeUnused();
}

void LinkPorts::releaseCurrent()
{
    retire (std::move (output));
    retire (std::move (input));
}

bool LinkPorts::isLive (const MidiInputPort& port) const
{
    // Addresses are compared, so a retired port stops matching at once, even if its thread is
    // still delivering.
    if (input.get() == &port)
        return true;

    return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& p) { return p.get() == &port; });
}

bool LinkPorts::takeInput (const MidiInputPort& port)
{
    const auto found = std::find_if (inputs.begin(), inputs.end(), [&] (const auto& p) { return p.get() == &port; });
    if (found == inputs.end())
        return false;

    retire (std::move (input));
    // The slot stays as null, which keeps the indices of the other candidates.
    input = std::move (*found);
    return true;
}

bool LinkPorts::takeOutput (std::size_t index)
{
    if (index >= outputs.size())
        return false;

    retire (std::move (output));
    // A null slot still counts as success and leaves no current output.
    output = std::move (outputs[index]);
    return true;
}

//==============================================================================
void LinkPorts::retire (std::unique_ptr<MidiInputPort> port)
{
    if (port == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        retiredInputs.push_back (std::move (port));
    }
    triggerAsyncUpdate();
}

void LinkPorts::retire (std::unique_ptr<MidiOutputPort> port)
{
    if (port == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        retiredOutputs.push_back (std::move (port));
    }
    triggerAsyncUpdate();
}

void LinkPorts::disposeRetired()
{
    std::vector<std::unique_ptr<MidiInputPort>> oldInputs;
    std::vector<std::unique_ptr<MidiOutputPort>> oldOutputs;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        // Swapping keeps the mutex only briefly: stop() can block, and the ports are destroyed
        // with the locals, after the mutex is released.
        oldInputs.swap (retiredInputs);
        oldOutputs.swap (retiredOutputs);
    }

    for (auto& port : oldInputs)
        port->stop();
}

void LinkPorts::handleAsyncUpdate()
{
    disposeRetired();
}
