#include "device/ModuleSearch.h"

#include "device/SysexCodec.h"
#include "update/ModelTable.h"

#include <algorithm>

namespace
{
bool contains (const std::string& name, const char* fragment)
{
    return name.find (fragment) != std::string::npos;
}

} // namespace

ModuleSearch::ModuleSearch (LinkPorts& linkPorts, LinkClock& linkClock, const LinkOutbox& linkOutbox,
                            const LinkTiming& linkTiming, const PlatformHooks& linkHooks)
    : ports (linkPorts), clock (linkClock), outbox (linkOutbox), timing (linkTiming), hooks (linkHooks)
{
}

bool ModuleSearch::isScannedInput (const std::string& name)
{
    return contains (name, "ZADIZ") || contains (name, ownInterfaceFragment);
}

bool ModuleSearch::isAnyInput (const std::string&)
{
    return true;
}

void ModuleSearch::forget()
{
    connected = false;
    deviceNameKnown = false;
}

//==============================================================================
bool ModuleSearch::beginIdentifyScan (const std::vector<std::string>& inputNames)
{
    if (deviceNameKnown
        && std::find (inputNames.begin(), inputNames.end(), connectedInputName) != inputNames.end())
        return false;

    forget();
    ports.releaseAll();
    return true;
}

void ModuleSearch::sendIdentifies (const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames)
{
    const auto& inputs = ports.candidateInputs();
    const auto& outputs = ports.candidateOutputs();

    bool zadizOnlyInput = false;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] != nullptr && ! contains (inputNames[i], ownInterfaceFragment))
            zadizOnlyInput = true;

    // Replies are counted per scan: two replies to one scan are two modules.
    answerCount = 0;
    answeredInput = nullptr;

    for (size_t j = 0; j < outputs.size(); ++j)
    {
        const auto& name = outputNames[j];
        auto* output = outputs[j].get();
        if (output == nullptr)
            continue;

        const auto identify = sysex::identify ((int) j);

        if (zadizOnlyInput)
        {
            if (contains (name, "ZADIZ"))
                output->send (identify.data(), identify.size());
            continue;
        }

        if (! isModelOutputName (name))
            continue;

        output->send (identify.data(), identify.size());

        if (! contains (name, ownInterfaceFragment))
        {
            handOverToOtherUpdater();
            return;
        }
    }

    clock.restart (timing.probePeriodMs);
}

void ModuleSearch::handOverToOtherUpdater()
{
    if (! hooks.startHandOverProgram (linkHandOverProgramName))
    {
        // Said, not swallowed: the handler names the program and its folder
        // and ends the program after the warning.
        clock.stop();
        outbox.post (MessageCode::handOverFailed, MessageCode::linkHandOverProgram);
        return;
    }

    hooks.askToQuit();
    clock.stop();
}

bool ModuleSearch::beginBootQuery()
{
    if (bootReplyReceived)
        return false;

    // The current pair is released below, so the module's name no longer
    // stands for ports we hold: the next Identify scan must open them again
    // instead of returning at once and leaving the link without ports or timer.
    forget();
    ports.releaseAll();
    return true;
}

void ModuleSearch::sendBootQueries()
{
    const auto query = sysex::bootQuery();
    for (auto& output : ports.candidateOutputs())
        if (output != nullptr)
            output->send (query.data(), query.size());

    clock.restart (timing.probePeriodMs);
}

std::vector<MidiInputPort*> ModuleSearch::sendBootHandOver()
{
    clock.stop();

    const auto handOver = sysex::bootHandOver();
    for (auto& output : ports.candidateOutputs())
        if (output != nullptr)
            output->send (handOver.data(), handOver.size());

    std::vector<MidiInputPort*> toStop;
    for (auto& input : ports.candidateInputs())
        if (input != nullptr)
            toStop.push_back (input.get());

    return toStop;
}

//==============================================================================
void ModuleSearch::onIdentifyReply (MidiInputPort& source, std::uint8_t portIndex, bool extended)
{
    // A repeated reply on the input that has already answered this scan is
    // the same module again; only replies on two inputs are two modules.
    if (answerCount > 0 && &source == answeredInput)
        return;

    ++answerCount;
    answeredInput = &source;

    ports.takeInput (source);

    if (ports.takeOutput (portIndex))
        extendedReadBlocks = extended;

    if (answerCount > 1)
    {
        outbox.post (MessageCode::severalModules);
        ports.releaseCurrent();
        answerCount = 0;
        ports.closeUnused();
        return;
    }

    scanAttempts = 0;
    connected = true;

    if (bootMode == BootMode::confirmed)
    {
        bootMode = BootMode::unknown;
        return;
    }

    outbox.post (MessageCode::moduleConnected);
    deviceNameKnown = true;
    connectedInputName = source.getName();
}

void ModuleSearch::onBootReply()
{
    scanAttempts = 0;
    connected = true;

    if (bootMode == BootMode::queriedAgain)
    {
        bootMode = BootMode::confirmed;
        bootReplyReceived = true;
        clock.stop();
        outbox.post (MessageCode::bootModeConfirmed);
    }
}

//==============================================================================
ModuleSearch::Probe ModuleSearch::searchTick()
{
    clock.stop();
    ports.closeUnused();
    secondBootProbeSent = false;

    if (scanAttempts == maxScanAttempts)
    {
        outbox.post (MessageCode::noModule);
        scanAttempts = 0;
        clock.stop();
        answerCount = 0;
        return Probe::none;
    }

    outbox.post (MessageCode::searching);
    const auto probe = nextSearchProbe;
    nextSearchProbe = probe == Probe::boot ? Probe::identify : Probe::boot;
    ++scanAttempts;
    return probe;
}

ModuleSearch::Probe ModuleSearch::idleTick (bool jobPending)
{
    clock.stop();
    ports.closeUnused();

    if (jobPending)
        return Probe::none;

    // Found after a Boot query: asked once more, a module in boot mode answers
    // again, and that second answer confirms it.
    if (nextSearchProbe == Probe::identify && ! secondBootProbeSent)
    {
        secondBootProbeSent = true;
        bootMode = BootMode::queriedAgain;
        outbox.post (MessageCode::bootProbeRepeated);
        return Probe::boot;
    }

    return Probe::identify;
}
