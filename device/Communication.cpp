#include "device/Communication.h"

#include "device/SysexCodec.h"

#include <algorithm>
#include <thread>

namespace
{
bool contains (const std::string& name, const char* fragment)
{
    return name.find (fragment) != std::string::npos;
}

bool isModuleInputName (const std::string& name)
{
    return contains (name, "ZADIZ") || contains (name, "LP46");
}

bool anyInputName (const std::string&)
{
    return true;
}

bool isModelOutputName (const std::string& name)
{
    static const char* const fragments[] = { "Vexar 65", "QM640", "Vexar 85", "QM930", "QM750", "QM790",
                                             "QM860", "QM2300", "QM2350", "QM4200", "LP46" };
    return std::any_of (std::begin (fragments), std::end (fragments),
                        [&] (const char* f) { return contains (name, f); });
}
} // namespace

//==============================================================================
communication::communication (std::function<bool()> isJobPending, MidiPortBackend& ports, WorkflowState& sharedWorkflow,
                              LinkTiming linkTiming, LinkHooks linkHooks)
    : jobPending (std::move (isJobPending)), backend (ports), workflow (sharedWorkflow), timing (linkTiming), hooks (std::move (linkHooks))
{
    if (timing.constructionPauseMs > 0)
        juce::Thread::sleep (timing.constructionPauseMs);
}

communication::~communication()
{
    cancelPendingUpdate();
    stopTimer();

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        listener = nullptr;
        readBackFile.reset();
        releaseAllPortsLocked();
        dataSource = {};
        txSource = {};
    }

    disposeRetiredPorts();
}

void communication::setListener (LinkListener* newListener)
{
    listener = newListener;
}

bool communication::isConnected() const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    return connected;
}

int communication::getOperation() const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    return operation;
}

bool communication::usesExtendedReadBlocks() const
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    return extendedReadBlocks;
}

void communication::setIdle()
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    operation = idle;
    awaiting = Awaiting::nothing;
}

void communication::shutDown()
{
    stopTimer();

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        operation = idle;
        awaiting = Awaiting::nothing;
        connected = false;
        deviceNameKnown = false;
        readBackFile.reset();
        releaseAllPortsLocked();
    }

    disposeRetiredPorts();
}

//==============================================================================
void communication::post (int code, int param1, int param2)
{
    if (auto* target = listener.load())
        target->linkMessage (code, param1, param2);
}

bool communication::send (const std::vector<std::uint8_t>& message)
{
    if (currentOutput == nullptr)
    {
        // The module's output went away (a time-out released it): report it
        // instead of writing to a port that is not there.
        endWithNoOutput();
        return false;
    }

    // A write error or a vanished device ends the operation the same way.
    if (! currentOutput->send (message.data(), message.size()))
    {
        endWithNoOutput();
        return false;
    }

    return true;
}

void communication::endWithNoOutput()
{
    // The operation ends here, and so does its supervision: a timer left
    // running would report the same step again as silent.
    operation = idle;
    awaiting = Awaiting::nothing;
    stopTimer();
    post (MessageCode::noOutputDevice);
}

void communication::restartTimer (int periodMs)
{
    stopTimer();
    startTimer (periodMs);
}

//==============================================================================
// Ports are retired under the lock and stopped and destroyed outside it.

void communication::retireInput (std::unique_ptr<MidiInputPort> port)
{
    if (port == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        retiredInputs.push_back (std::move (port));
    }
    triggerAsyncUpdate();
}

void communication::retireOutput (std::unique_ptr<MidiOutputPort> port)
{
    if (port == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        retiredOutputs.push_back (std::move (port));
    }
    triggerAsyncUpdate();
}

void communication::disposeRetiredPorts()
{
    std::vector<std::unique_ptr<MidiInputPort>> oldInputs;
    std::vector<std::unique_ptr<MidiOutputPort>> oldOutputs;

    {
        const std::lock_guard<std::mutex> sl (retiredLock);
        oldInputs.swap (retiredInputs);
        oldOutputs.swap (retiredOutputs);
    }

    for (auto& input : oldInputs)
        input->stop();
}

void communication::handleAsyncUpdate()
{
    disposeRetiredPorts();
}

bool communication::isLiveInput (const MidiInputPort& port) const
{
    if (currentInput.get() == &port)
        return true;

    return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& p) { return p.get() == &port; });
}

int communication::findInputIndex (const MidiInputPort& port) const
{
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].get() == &port)
            return (int) i;

    return -1;
}

void communication::closeUnusedPorts()
{
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        closeUnusedPortsLocked();
    }
    disposeRetiredPorts();
}

void communication::closeUnusedPortsLocked()
{
    // The current pair has been moved out of the arrays, so everything left
    // in them is unused.
    for (auto& input : inputs)
        retireInput (std::move (input));
    for (auto& output : outputs)
        retireOutput (std::move (output));

    inputs.clear();
    outputs.clear();
}

void communication::releaseAllPortsLocked()
{
    retireOutput (std::move (currentOutput));
    retireInput (std::move (currentInput));
    closeUnusedPortsLocked();
}

communication::PortArrays communication::openPorts (const std::vector<std::string>& inputList,
                                                   const std::vector<std::string>& outputList,
                                                   bool (*inputFilter) (const std::string&))
{
    // Runs with the lock released: opening, stopping and starting a port may
    // wait for its delivery thread, which may be waiting for the lock.
    PortArrays fresh;
    fresh.inputs.resize (inputList.size());
    fresh.outputs.resize (outputList.size());

    for (size_t i = 0; i < inputList.size(); ++i)
    {
        if (! inputFilter (inputList[i]))
            continue;

        fresh.inputs[i] = backend.openInput ((int) i, *this);
        if (fresh.inputs[i] != nullptr)
        {
            fresh.inputs[i]->stop();
            fresh.inputs[i]->start();
        }
    }

    for (size_t j = 0; j < outputList.size(); ++j)
        fresh.outputs[j] = backend.openOutput ((int) j);

    return fresh;
}

void communication::installPortsLocked (PortArrays fresh)
{
    // Messages on these inputs count from here on; before, they were not live.
    closeUnusedPortsLocked();
    inputs = std::move (fresh.inputs);
    outputs = std::move (fresh.outputs);
    numInputs = (int) inputs.size();
    numOutputs = (int) outputs.size();
}

//==============================================================================
// A probe releases the old ports under the lock, disposes of them and opens and
// starts the new ones with the lock released, then installs them and sends
// under the lock again. Message thread only, never with the lock held.

void communication::scanPorts()
{
    const auto inputList = backend.getInputNames();
    const auto outputList = backend.getOutputNames();

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);

        if (deviceNameKnown
            && std::find (inputList.begin(), inputList.end(), connectedInputName) != inputList.end())
            return;

        deviceNameKnown = false;
        connected = false;
        inputNames = inputList;
        releaseAllPortsLocked();
    }

    disposeRetiredPorts();
    auto fresh = openPorts (inputList, outputList, isModuleInputName);

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        installPortsLocked (std::move (fresh));
        sendIdentifiesLocked (inputList, outputList);
    }

    disposeRetiredPorts();
}

void communication::sendIdentifiesLocked (const std::vector<std::string>& inputList,
                                          const std::vector<std::string>& outputList)
{
    bool zadizOnlyInput = false;
    for (int i = 0; i < numInputs; ++i)
        if (inputs[(size_t) i] != nullptr && ! contains (inputList[(size_t) i], "LP46"))
            zadizOnlyInput = true;

    // Replies are counted per scan: two replies to one scan are two modules.
    answerCount = 0;
    answeredInput = nullptr;

    for (int j = 0; j < numOutputs; ++j)
    {
        const auto& name = outputList[(size_t) j];
        auto* output = outputs[(size_t) j].get();
        if (output == nullptr)
            continue;

        const auto identify = sysex::identify (j);

        if (zadizOnlyInput)
        {
            if (contains (name, "ZADIZ"))
                output->send (identify.data(), identify.size());
            continue;
        }

        if (! isModelOutputName (name))
            continue;

        output->send (identify.data(), identify.size());

        if (! contains (name, "LP46"))
        {
            handOverToOtherUpdater();
            return;
        }
    }

    restartTimer (timing.probePeriodMs);
}

void communication::handOverToOtherUpdater()
{
    const auto program = hooks.workingFolder.getChildFile (linkHandOverProgramName);

    const auto started = hooks.startProgram ? hooks.startProgram (program) : startProgramWithoutShell (program);

    if (! started)
    {
        // Said, not swallowed: the handler names the program and its folder
        // and ends the program after the warning.
        stopTimer();
        post (MessageCode::handOverFailed, MessageCode::linkHandOverProgram);
        return;
    }

    if (hooks.requestQuit)
        hooks.requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();

    stopTimer();
}

void communication::queryBootMode()
{
    const auto inputList = backend.getInputNames();
    const auto outputList = backend.getOutputNames();

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        if (bootReplyReceived)
            return;

        // The current pair is released below, so the module's name no longer
        // stands for ports we hold: the next Identify scan must open them again
        // instead of returning at once and leaving the link without ports or timer.
        connected = false;
        deviceNameKnown = false;
        inputNames = inputList;
        outputNames = outputList;
        releaseAllPortsLocked();
    }

    disposeRetiredPorts();
    auto fresh = openPorts (inputList, outputList, anyInputName);

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        installPortsLocked (std::move (fresh));

        const auto query = sysex::bootQuery();
        for (auto& output : outputs)
            if (output != nullptr)
                output->send (query.data(), query.size());

        restartTimer (timing.probePeriodMs);
    }

    disposeRetiredPorts();
}

void communication::sendBootHandOver()
{
    std::vector<MidiInputPort*> toStop;

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        stopTimer();

        const auto handOver = sysex::bootHandOver();
        for (auto& output : outputs)
            if (output != nullptr)
                output->send (handOver.data(), handOver.size());

        for (auto& input : inputs)
            if (input != nullptr)
                toStop.push_back (input.get());
    }

    // Stopped outside the lock; the ports stay owned by the arrays.
    for (auto* input : toStop)
        input->stop();
}

//==============================================================================
void communication::portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    if (! isLiveInput (source))
        return; // a port that has been retired but not yet stopped

    const auto message = sysex::classify (data, size);

    switch (message.kind)
    {
        case sysex::MessageKind::identifyReply: onIdentifyReply (source, message.portIndex, message.extendedBlocks); break;
        case sysex::MessageKind::bootReply:     onBootReply(); break;
        case sysex::MessageKind::status:        onStatusMessage (message.status); break;
        case sysex::MessageKind::readData:      onReadData (message.flow, message.packed, message.packedLength); break;
        case sysex::MessageKind::none:          break;
    }
}

void communication::onIdentifyReply (MidiInputPort& source, std::uint8_t portIndex, bool extended)
{
    // A repeated reply on the input that has already answered this scan is
    // the same module again; only replies on two inputs are two modules.
    if (answerCount > 0 && &source == answeredInput)
        return;

    ++answerCount;
    answeredInput = &source;

    const auto index = findInputIndex (source);
    if (index >= 0)
    {
        retireInput (std::move (currentInput));
        currentInput = std::move (inputs[(size_t) index]);
    }

    if (portIndex < numOutputs && portIndex < outputs.size())
    {
        retireOutput (std::move (currentOutput));
        currentOutput = std::move (outputs[portIndex]);
        extendedReadBlocks = extended;
    }

    if (answerCount > 1)
    {
        post (MessageCode::severalModules);
        retireInput (std::move (currentInput));
        retireOutput (std::move (currentOutput));
        answerCount = 0;
        closeUnusedPortsLocked();
        return;
    }

    scanAttempts = 0;
    connected = true;

    if (bootState == 2)
    {
        bootState = 0;
        return;
    }

    post (MessageCode::moduleConnected);
    deviceNameKnown = true;
    connectedInputName = source.getName();
}

void communication::onBootReply()
{
    scanAttempts = 0;
    connected = true;

    if (bootState == 1)
    {
        bootState = 2;
        bootReplyReceived = true;
        stopTimer();
        post (MessageCode::bootModeConfirmed);
    }
}

//==============================================================================
void communication::timerCallback()
{
    enum class Probe { none, identify, boot };
    auto probe = Probe::none;

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);

        if (! connected)
        {
            stopTimer();
            closeUnusedPortsLocked();
            secondBootProbeSent = false;

            if (scanAttempts == maxScanAttempts)
            {
                post (MessageCode::noModule);
                scanAttempts = 0;
                stopTimer();
                answerCount = 0;
            }
            else
            {
                post (MessageCode::searching);
                probe = probeToggle == 2 ? Probe::boot : Probe::identify;
                probeToggle = probeToggle == 2 ? 1 : 2;
                ++scanAttempts;
            }
        }
        else if (operation == idle)
        {
            stopTimer();
            closeUnusedPortsLocked();

            if (! jobPending || ! jobPending())
            {
                if (probeToggle == 1 && ! secondBootProbeSent)
                {
                    secondBootProbeSent = true;
                    bootState = 1;
                    post (MessageCode::bootProbeRepeated);
                    probe = Probe::boot;
                }
                else
                {
                    probe = Probe::identify;
                }
            }
        }
        else if (awaiting == Awaiting::nothing)
        {
            // The step has ended and the next one has not started yet.
            stopTimer();
        }
        else if (++silentTicks > silenceLimitTicks)
        {
            const auto retriedRead = operation == reading && readRetries < maxReadRetries;
            onFailure();

            if (! retriedRead)
                operation = idle;
        }
    }

    disposeRetiredPorts();

    // The probes take the lock themselves, and open ports only without it.
    if (probe == Probe::boot)
        queryBootMode();
    else if (probe == Probe::identify)
        scanPorts();
}
