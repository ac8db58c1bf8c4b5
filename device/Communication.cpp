#include "device/Communication.h"

#include "device/JobQueue.h"
#include "device/SysexCodec.h"
#include "ui/CCustomMessage.h"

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
communication::communication (JobQueue* ownerQueue, MidiPortBackend& ports, WorkflowState& sharedWorkflow,
                              LinkTiming linkTiming, LinkHooks linkHooks)
    : owner (ownerQueue), backend (ports), workflow (sharedWorkflow), timing (linkTiming), hooks (std::move (linkHooks))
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

void communication::setListener (juce::MessageListener* newListener)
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
}

//==============================================================================
void communication::post (int code, int param1, int param2)
{
    if (auto* target = listener.load())
        target->postMessage (new CCustomMessage (code, param1, param2));
}

bool communication::send (const std::vector<std::uint8_t>& message)
{
    if (currentOutput == nullptr)
    {
        // The module's output went away (a time-out released it): report it
        // instead of writing to a port that is not there.
        operation = idle;
        stopTimer();
        post (MessageCode::noOutputDevice);
        return false;
    }

    currentOutput->send (message.data(), message.size());
    return true;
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

void communication::openFreshArraysLocked (const std::vector<std::string>& inputList,
                                           const std::vector<std::string>& outputList,
                                           bool (*inputFilter) (const std::string&))
{
    numInputs = (int) inputList.size();
    numOutputs = (int) outputList.size();

    releaseAllPortsLocked();
    inputs.resize ((size_t) numInputs);
    outputs.resize ((size_t) numOutputs);

    for (int i = 0; i < numInputs; ++i)
    {
        if (! inputFilter (inputList[(size_t) i]))
            continue;

        inputs[(size_t) i] = backend.openInput (i, *this);
        if (inputs[(size_t) i] != nullptr)
        {
            inputs[(size_t) i]->stop();
            inputs[(size_t) i]->start();
        }
    }

    for (int j = 0; j < numOutputs; ++j)
        outputs[(size_t) j] = backend.openOutput (j);
}

//==============================================================================
void communication::scanPorts()
{
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        scanPortsLocked();
    }
    disposeRetiredPorts();
}

void communication::scanPortsLocked()
{
    const auto inputList = backend.getInputNames();
    const auto outputList = backend.getOutputNames();

    if (deviceNameKnown
        && std::find (inputList.begin(), inputList.end(), connectedInputName) != inputList.end())
        return;

    deviceNameKnown = false;
    connected = false;
    inputNames = inputList;

    openFreshArraysLocked (inputList, outputList, isModuleInputName);

    bool zadizOnlyInput = false;
    for (int i = 0; i < numInputs; ++i)
        if (inputs[(size_t) i] != nullptr && ! contains (inputList[(size_t) i], "LP46"))
            zadizOnlyInput = true;

    // Replies are counted per scan: two replies to one scan are two modules.
    answerCount = 0;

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
    const auto program = juce::File::getCurrentWorkingDirectory().getChildFile ("Velmora Firmware Updater.exe");

    if (hooks.startProgram)
        hooks.startProgram (program);
    else
        startProgramWithoutShell (program);

    if (hooks.requestQuit)
        hooks.requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();

    stopTimer();
}

void communication::queryBootMode()
{
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        queryBootModeLocked();
    }
    disposeRetiredPorts();
}

void communication::queryBootModeLocked()
{
    if (bootReplyReceived)
        return;

    connected = false;
    inputNames = backend.getInputNames();
    outputNames = backend.getOutputNames();

    openFreshArraysLocked (inputNames, outputNames, anyInputName);

    const auto query = sysex::bootQuery();
    for (auto& output : outputs)
        if (output != nullptr)
            output->send (query.data(), query.size());

    restartTimer (timing.probePeriodMs);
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
    ++answerCount;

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

                if (probeToggle == 2)
                {
                    probeToggle = 1;
                    queryBootModeLocked();
                }
                else
                {
                    probeToggle = 2;
                    scanPortsLocked();
                }

                ++scanAttempts;
            }
        }
        else if (operation == idle)
        {
            stopTimer();
            closeUnusedPortsLocked();

            if (owner == nullptr || ! owner->holdsSteps())
            {
                if (probeToggle == 1 && ! secondBootProbeSent)
                {
                    secondBootProbeSent = true;
                    bootState = 1;
                    workflow.updatePhase = 0;
                    queryBootModeLocked();
                }
                else
                {
                    scanPortsLocked();
                }
            }
        }
        else if (++silentTicks > timeoutTicks)
        {
            const auto retriedRead = operation == reading && readRetries < maxReadRetries;
            onStatus (sysex::statusFailure);

            if (! retriedRead)
                operation = idle;
        }
    }

    disposeRetiredPorts();
}
