#pragma once

#include "device/LinkPorts.h"
#include "device/LinkServices.h"
#include "device/LinkTiming.h"
#include "device/PlatformHooks.h"

#include <cstdint>
#include <string>
#include <vector>

/** Finds the module among the MIDI ports and keeps track of it.

    Two probes alternate while nothing answers: an Identify scan (sent on
    every output named after a model, answered on the module's input with the
    index of the output it came in on) and a Boot query (answered by a module
    in boot mode). The first Identify reply makes that pair of ports current.
    A module whose Boot reply comes after a second Boot query is in boot mode,
    and is handed over to the separate updater program by the update session.

    Not thread-safe: every member runs with the device link's lock held. The
    link opens the ports for a probe itself, without the lock, between
    begin...() and send...().
*/
class ModuleSearch
{
public:
    enum class Probe { none, identify, boot };

    ModuleSearch (LinkPorts& ports, LinkClock& clock, const LinkOutbox& outbox,
                  const LinkTiming& timing, const PlatformHooks& hooks);

    /** The inputs an Identify scan opens, and those a Boot query opens. */
    static bool isScannedInput (const std::string& name);
    static bool isAnyInput (const std::string& name);

    /** False when the module's input is still among the ports, so the scan is not
        needed; otherwise forgets the module and releases every port. */
    bool beginIdentifyScan (const std::vector<std::string>& inputNames);
    /** Sends Identify on the installed outputs; may hand the module over to the other updater. */
    void sendIdentifies (const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames);

    /** False once boot mode is confirmed; otherwise forgets the module and releases every port. */
    bool beginBootQuery();
    /** Sends a Boot query on every installed output. */
    void sendBootQueries();

    /** Sends the boot hand-over on every candidate output and answers the
        candidate inputs, which the caller stops once the lock is released. */
    std::vector<MidiInputPort*> sendBootHandOver();

    void onIdentifyReply (MidiInputPort& source, std::uint8_t portIndex, bool extended);
    void onBootReply();

    /** A tick while no module is connected: reports the search and answers the
        next probe, or gives up after maxScanAttempts. */
    Probe searchTick();
    /** A tick while connected and no operation runs: the ports nobody uses are
        closed, and unless a job is pending the module is probed again. */
    Probe idleTick (bool jobPending);

    bool isConnected() const noexcept { return connected; }
    bool usesExtendedReadBlocks() const noexcept { return extendedReadBlocks; }

    /** As the link shuts down: the module is no longer known. */
    void forget();

    static constexpr int maxScanAttempts = 100;

private:
    void handOverToOtherUpdater();

    /** Where a module in boot mode stands: unknown until a second Boot query
        after connecting is answered, which confirms it; the Identify reply
        that follows then only connects. */
    enum class BootMode { unknown, queriedAgain, confirmed };

    LinkPorts& ports;
    LinkClock& clock;
    const LinkOutbox& outbox;
    const LinkTiming& timing;
    const PlatformHooks& hooks;

    bool connected = false;
    bool deviceNameKnown = false;
    std::string connectedInputName;
    bool extendedReadBlocks = false;

    Probe nextSearchProbe = Probe::boot;
    int scanAttempts = 0;
    bool secondBootProbeSent = false;
    BootMode bootMode = BootMode::unknown;
    bool bootReplyReceived = false;

    int answerCount = 0;                            // Identify replies to this scan
    const MidiInputPort* answeredInput = nullptr;   // the input of this scan's first Identify reply
};
