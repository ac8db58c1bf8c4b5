/*
 * Runs the link to the module by taking the lock and passing each call to the ports, the search or
 * the transfer. The clock's tick drives it: without a connection it searches, with an idle one it
 * may probe, and otherwise it supervises the running operation. Replies arrive in
 * portMessageReceived, are classified and go to the part that waits for them. Ports released under
 * the lock are disposed of after it is let go, which is why disposeRetired follows so many locked
 * blocks.
 */
#include "device/Communication.h"

#include "device/SysexCodec.h"

communication::communication (std::function<bool()> isJobPending, MidiPortBackend& portBackend, WorkflowState& workflow,
                              LinkTiming linkTiming, PlatformHooks linkHooks)
    : backend (portBackend),
      timing (linkTiming),
      hooks (std::move (linkHooks)),
      jobPending (std::move (isJobPending)),
      transfer (ports, clock, outbox, timing, workflow)
{
    // Holds up the constructing thread; 0 or less means no pause.
    if (timing.constructionPauseMs > 0)
        juce::Thread::sleep (timing.constructionPauseMs);
}

communication::~communication()
{
    // Stopped first, so that no later tick starts a probe and opens ports again while the link is
    // being taken down.
    clock.stop();

    {
        // The listener goes first, so that closing the files and ports reports nothing to an
        // object that may be going away too.
        const Lock sl (lock);
        outbox.setListener (nullptr);
        transfer.closeFiles();
        ports.releaseAll();
    }

    ports.disposeRetired();
}

void communication::setListener (LinkListener* newListener)
{
    outbox.setListener (newListener);
}

bool communication::isConnected() const
{
    const Lock sl (lock);
    return search.isConnected();
}

std::pair<std::string, std::string> communication::connectedPortNames() const
{
    // The port pointers are only used under the lock, and the names are returned as copies, so the
    // result outlives the ports.
    const Lock sl (lock);
    const auto* input = ports.currentInput();
    const auto* output = ports.currentOutput();
    return { input != nullptr ? input->getName() : std::string(), output != nullptr ? output->getName() : std::string() };
}

PortIdentity communication::connectedPortIdentity() const
{
    const Lock sl (lock);
    const auto* input = ports.currentInput();
    return input != nullptr ? input->getIdentity() : PortIdentity();
}

communication::Operation communication::getOperation() const
{
    const Lock sl (lock);
    return transfer.getOperation();
}

bool communication::usesExtendedReadBlocks() const
{
    const Lock sl (lock);
    return search.usesExtendedReadBlocks();
}

void communication::setIdle()
{
    const Lock sl (lock);
    transfer.setIdle();
}

// Unlike the destructor this keeps the listener and leaves the object usable: forget drops what
// the search knows, so a later scanPorts starts from nothing.
void communication::shutDown()
{
    clock.stop();

    {
        const Lock sl (lock);
        transfer.setIdle();
        transfer.closeReadBack();
        search.forget();
        ports.releaseAll();
    }

    ports.disposeRetired();
}

//==============================================================================
// Discovery. A probe releases the old ports under the lock, disposes of them,
// opens and starts the new ones with the lock released, then installs them and
// sends under the lock again. Message thread only, never with the lock held.

template <typename SendProbe>
void communication::openAndProbe (const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames,
                                  bool (*inputFilter) (const std::string&), SendProbe&& sendProbe)
{
    // The ports of the previous probe must be closed before the new ones are opened, since a raw
    // MIDI port that is still held would fail to open as busy.
    ports.disposeRetired();
    auto fresh = LinkPorts::open (backend, *this, inputNames, outputNames, inputFilter);

    {
        const Lock sl (lock);
        // Installing and sending share one lock. An answer that comes at once waits on the
        // delivery thread until both are done, so its port already counts as live.
        ports.install (std::move (fresh));
        sendProbe();
    }

    // Closes whatever was retired while the lock was held, now that no delivery can be waiting on
    // this thread.
    ports.disposeRetired();
}

void communication::scanPorts()
{
    // The same two lists serve the search, the opening and the sending, so that all three mean the
    // same ports even if a device is plugged in meanwhile.
    const auto inputNames = backend.getInputNames();
    const auto outputNames = backend.getOutputNames();

    {
        const Lock sl (lock);
        // When the search declines, nothing is opened and the probe ends here.
        if (! search.beginIdentifyScan (inputNames))
            return;
    }

    openAndProbe (inputNames, outputNames, ModuleSearch::isScannedInput,
                  [&] { search.sendIdentifies (inputNames, outputNames); });
}

void communication::queryBootMode()
{
    const auto inputNames = backend.getInputNames();
    const auto outputNames = backend.getOutputNames();

    {
        const Lock sl (lock);
        if (! search.beginBootQuery())
            return;
    }

    // Opens with the isAnyInput filter where an identify scan uses isScannedInput, and the boot
    // query itself needs no port names.
    openAndProbe (inputNames, outputNames, ModuleSearch::isAnyInput, [&] { search.sendBootQueries(); });
}

void communication::sendBootHandOver()
{
    std::vector<MidiInputPort*> toStop;

    {
        const Lock sl (lock);
        // These plain pointers stay valid after the lock is released because ports are disposed of
        // on the message thread, which is busy here.
        toStop = search.sendBootHandOver();
    }

    // Stopped outside the lock; the ports stay owned by the link.
    for (auto* input : toStop)
        input->stop();
}

void communication::closeUnusedPorts()
{
    {
        const Lock sl (lock);
        ports.closeUnused();
    }
    ports.disposeRetired();
}

//==============================================================================
// Step operations, started by the job queue on the message thread.

void communication::uploadFile (const std::string& path)
{
    // As in the step operations below, the lock is held until the operation has been started, so a
    // quick reply from the module cannot be handled while its state is half set.
    const Lock sl (lock);
    transfer.uploadFile (path);
}

void communication::sendStart (int value)
{
    const Lock sl (lock);
    transfer.sendStart (value);
}

void communication::writeRegion (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords)
{
    const Lock sl (lock);
    transfer.writeRegion (path, page, fileOffsetWords, startWords, lengthWords);
}

void communication::writeRegionNoErase (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords)
{
    const Lock sl (lock);
    transfer.writeRegionNoErase (path, page, fileOffsetWords, startWords, lengthWords);
}

void communication::writeZeros (int page, int zeroOffsetWords, int startWords, int lengthWords)
{
    const Lock sl (lock);
    transfer.writeZeros (page, zeroOffsetWords, startWords, lengthWords);
}

void communication::eraseOnly (int page, int startWords, int lengthWords)
{
    const Lock sl (lock);
    transfer.eraseOnly (page, startWords, lengthWords);
}

void communication::readBack (const std::string& path, int page, int startWords, int lengthWords, bool comparedNext)
{
    const Lock sl (lock);
    transfer.readBack (path, page, startWords, lengthWords, comparedNext);
}

bool communication::compareWithReference (int offset, const std::string& path)
{
    // The lock is held for the whole comparison, so incoming messages and other calls wait until
    // it returns.
    const Lock sl (lock);
    return transfer.compareWithReference (offset, path);
}

//==============================================================================
void communication::portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size)
{
    // Runs on a port's delivery thread, and the answer to the module is sent from here with the
    // lock still held.
    const Lock sl (lock);

    if (! ports.isLive (source))
        return; // a port that has been retired but not yet stopped

    const auto message = sysex::classify (data, size);

    switch (message.kind)
    {
        case sysex::MessageKind::identifyReply: search.onIdentifyReply (source, message.portIndex, message.extendedBlocks); break;
        case sysex::MessageKind::bootReply:     search.onBootReply(); break;
        case sysex::MessageKind::status:        transfer.onStatus (message.status); break;
        case sysex::MessageKind::readData:
            // The block format was learned by the search from the module's identify reply, so it
            // is handed to the transfer along with the data.
            transfer.onReadData (message.flow, message.packed, message.packedLength, search.usesExtendedReadBlocks());
            break;
        // Messages that are not part of the protocol are dropped without a report.
        case sysex::MessageKind::none:          break;
    }
}

void communication::tick()
{
    // The decision is made under the lock and carried out after it. Calling scanPorts inside the
    // block would lock the same mutex twice on one thread.
    auto probe = ModuleSearch::Probe::none;

    {
        const Lock sl (lock);

        if (! search.isConnected())
            probe = search.searchTick();
        else if (transfer.getOperation() == Operation::idle)
            probe = search.idleTick (jobPending && jobPending());
        else
            transfer.onTick();
    }

    // Runs on each tick, so ports retired on the delivery thread, which may not close them itself,
    // are closed here at the latest.
    ports.disposeRetired();

    // The probes take the lock themselves, and open ports only without it.
    if (probe == ModuleSearch::Probe::boot)
        queryBootMode();
    else if (probe == ModuleSearch::Probe::identify)
        scanPorts();
}
