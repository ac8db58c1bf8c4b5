#pragma once

#include "device/BlockSource.h"
#include "device/LinkHooks.h"
#include "device/LinkMessages.h"
#include "device/LinkTiming.h"
#include "device/MidiPorts.h"
#include "update/SectorTable.h"
#include "update/WorkflowState.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/** The MIDI link to the drum module: finds it among the ports, keeps the pair
    of ports it answered on, and moves data to and from its flash.

    Threads: portMessageReceived() runs on the port's delivery thread and
    answers the module from there (the next Data block, sector, read request
    or Continue). Everything else runs on the message thread: the scans, the
    step operations started by the job queue, timerCallback() and destruction.
    One lock guards the link's state and is taken by every entry point. Ports
    are never opened, started, stopped or destroyed while the lock is held:
    old ones are retired under the lock and disposed of afterwards on the
    message thread, new ones are opened and started before they are installed
    under the lock, so a delivery waiting for the lock can never deadlock a
    port call. Messages from a port that is not installed are ignored.

    Every outcome is reported to the listener as a MessageCode with two parameters.
*/
class communication : public MidiPortListener,
                      private juce::Timer,
                      private juce::AsyncUpdater
{
public:
    enum Operation { idle = -1, uploading = 0, starting = 1, erasing = 2, writing = 3, reading = 5 };

    /** jobPending answers whether a job holds steps, on the message thread:
        while one does, an idle link does not probe the module. */
    communication (std::function<bool()> jobPending, MidiPortBackend& ports, WorkflowState& workflow,
                   LinkTiming timing = {}, LinkHooks hooks = {});
    ~communication() override;

    void setListener (LinkListener* newListener);

    // Discovery and connection
    void scanPorts();
    void queryBootMode();
    void sendBootHandOver();
    void closeUnusedPorts();
    bool isConnected() const;

    // Step operations (message thread, started by the job queue)
    void uploadFile (const std::string& path);
    void sendStart (int value);
    void writeRegion (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);
    void writeZeros (int page, int zeroOffsetWords, int startWords, int lengthWords);
    void readBack (const std::string& path, int page, int startWords, int lengthWords);
    /** Answers true when the compare failed (a failure code has been posted). */
    bool compareWithReference (int offset, const std::string& path);
    void eraseOnly (int page, int startWords, int lengthWords);
    void writeRegionNoErase (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);

    /** Ends whatever operation runs (the main component's finishJob). */
    void setIdle();

    /** Ends all activity for good, as the program ends: the timer stops, every
        port is closed, and nothing more is sent or posted until a new scan. */
    void shutDown();
    int getOperation() const;
    bool usesExtendedReadBlocks() const;

    // MidiPortListener
    void portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size) override;

    static constexpr int blockSize = 4096;
    static constexpr int timeoutTicks = 25;
    static constexpr int maxScanAttempts = 100;
    static constexpr int maxReadRetries = 10;

private:
    // Timer, AsyncUpdater
    void timerCallback() override;
    void handleAsyncUpdate() override;

    struct PortArrays
    {
        std::vector<std::unique_ptr<MidiInputPort>> inputs;
        std::vector<std::unique_ptr<MidiOutputPort>> outputs;
    };

    /** Opens the outputs and the inputs that pass the filter, and starts the
        inputs. Message thread, with the lock released. */
    PortArrays openPorts (const std::vector<std::string>& inputList, const std::vector<std::string>& outputList,
                          bool (*inputFilter) (const std::string&));

    // Everything below runs with the lock held.
    void installPortsLocked (PortArrays fresh);
    void sendIdentifiesLocked (const std::vector<std::string>& inputList, const std::vector<std::string>& outputList);
    void closeUnusedPortsLocked();
    void releaseAllPortsLocked();
    void retireInput (std::unique_ptr<MidiInputPort> port);
    void retireOutput (std::unique_ptr<MidiOutputPort> port);
    bool isLiveInput (const MidiInputPort& port) const;
    int findInputIndex (const MidiInputPort& port) const;
    void handOverToOtherUpdater();

    void onIdentifyReply (MidiInputPort& source, std::uint8_t portIndex, bool extended);
    void onBootReply();
    void onStatusMessage (std::uint8_t status);
    void onReadData (std::uint8_t flow, const std::uint8_t* packed, std::size_t packedLength);

    void startWrite (BlockSource newSource, int byteAddress, int length, bool addressed);
    void loadBlock();
    void sendBlock();
    /** Ends the request that a Status other than Wait or Failure has answered. */
    void onAnswer (std::uint8_t status);
    void onWait();
    /** Status 03, or silence beyond the allowance: a read block is asked for
        again, anything else ends the job with code 42. */
    void onFailure();
    void finishStream (std::uint8_t status);
    void finishStart (std::uint8_t status);
    void beginErase();
    /** Sends the next Erase sector. False when none is left; true also when the
        send failed, which has been reported and has ended the operation. */
    bool eraseNextSector();
    void requestRead (int byteAddress);
    void onReadBlockComplete();
    void failWithNoResponse();
    bool parseSectorTable (const juce::File& file);
    bool openDataFile (const std::string& path);
    void storeRegion (int page, int fileOffsetWords, int startWords, int lengthWords);
    int endOfFlash() const;

    bool send (const std::vector<std::uint8_t>& message);
    void endWithNoOutput();
    void post (int code, int param1 = 0, int param2 = 0);
    void restartTimer (int periodMs);
    void disposeRetiredPorts();

    mutable std::recursive_mutex lock;

    // Connection
    bool deviceNameKnown = false;
    std::string connectedInputName;
    bool bootReplyReceived = false;
    std::vector<std::string> inputNames, outputNames;
    int probeToggle = 2;
    const std::function<bool()> jobPending;
    int bootState = 0;
    int scanAttempts = 0;
    bool connected = false;
    int numInputs = 0, numOutputs = 0;
    int answerCount = 0;
    const MidiInputPort* answeredInput = nullptr;   // the input of this scan's first Identify reply
    std::unique_ptr<MidiInputPort> currentInput;
    std::unique_ptr<MidiOutputPort> currentOutput;
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    std::vector<std::unique_ptr<MidiOutputPort>> outputs;
    std::atomic<LinkListener*> listener { nullptr };
    bool secondBootProbeSent = false;

    // Transfer
    int operation = idle;

    /** The one request whose answer the link waits for. An answer that comes
        when nothing, or something else, is outstanding (a repeated or late
        message) is a sign of life and nothing more: each step ends once. */
    enum class Awaiting { nothing, dataBlock, startAnswer, sectorAnswer, readBlock };
    Awaiting awaiting = Awaiting::nothing;

    int silentTicks = 0;
    int silenceLimitTicks = timeoutTicks;   // raised while the module has asked us to wait
    int page = 0;
    int regionStart = 0;
    int regionLength = 0;
    int fileOffset = 0;
    int absoluteStart = 0;
    std::vector<FlashSector> sectorTable;
    int eraseFirst = 0, eraseEnd = 0, eraseNext = 0;
    int writeLength = 0;
    juce::int64 dataSize = 0;
    BlockSource dataSource;   // the current region's data, read block by block
    BlockSource txSource;     // what startWrite streams
    std::array<std::uint8_t, 4100> block {};
    int txTotal = 0;
    int txPos = 0;
    std::unique_ptr<juce::FileOutputStream> readBackFile;
    std::string readBackPath;        // the file of the last read-back and the bytes it was to hold,
    juce::int64 readBackLength = 0;  // which is what a compare of that file covers
    int rxFill = 0;
    int readRetries = 0;
    int badChecksums = 0;
    bool extendedReadBlocks = false;
    bool addressedWrite = true;

    MidiPortBackend& backend;
    WorkflowState& workflow;
    const LinkTiming timing;
    const LinkHooks hooks;

    std::mutex retiredLock;
    std::vector<std::unique_ptr<MidiInputPort>> retiredInputs;
    std::vector<std::unique_ptr<MidiOutputPort>> retiredOutputs;

    JUCE_DECLARE_NON_COPYABLE (communication)
};
