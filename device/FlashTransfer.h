#pragma once

#include "device/BlockSource.h"
#include "device/LinkPorts.h"
#include "device/LinkServices.h"
#include "device/LinkTiming.h"
#include "device/ReadBackStream.h"
#include "update/SectorTable.h"
#include "update/WorkflowState.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** One device operation at a time against the flash driver on the module:
    the upload and start of the driver, erasing, writing, reading back, and
    the compare of a read-back with the reference.

    The module paces every operation: one Data block, Erase sector or Read
    request per answer. The operation ends with one message to the listener,
    stepFinished or continueJob, or with a failure code; silence beyond the
    allowance counts as a failure.

    Not thread-safe: every member runs with the device link's lock held.
*/
class FlashTransfer
{
public:
    enum class Operation { idle = -1, uploading = 0, starting = 1, erasing = 2, writing = 3, reading = 5 };

    FlashTransfer (LinkPorts& ports, LinkClock& clock, const LinkOutbox& outbox,
                   const LinkTiming& timing, WorkflowState& workflow);

    // Step operations: addresses, file offsets and lengths in 16-bit words.
    void uploadFile (const std::string& path);
    void sendStart (int value);
    void writeRegion (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);
    void writeRegionNoErase (const std::string& path, int page, int fileOffsetWords, int startWords, int lengthWords);
    void writeZeros (int page, int zeroOffsetWords, int startWords, int lengthWords);
    void eraseOnly (int page, int startWords, int lengthWords);
    void readBack (const std::string& path, int page, int startWords, int lengthWords, bool comparedNext);
    /** Answers true when the compare failed (a failure code has been posted). */
    bool compareWithReference (int offset, const std::string& path);

    // What the module says
    void onStatus (std::uint8_t status);
    void onReadData (std::uint8_t flow, const std::uint8_t* packed, std::size_t packedLength, bool extendedBlocks);

    /** A tick of the link's clock while an operation runs: counts the silence. */
    void onTick();

    void setIdle();
    /** Closes the read-back file (as the link shuts down). */
    void closeReadBack() { reading.close(); }
    /** Closes the read-back file and lets go of the data sources (as the link ends). */
    void closeFiles();
    Operation getOperation() const noexcept { return operation; }

    static constexpr int blockSize = 4096;
    static constexpr int timeoutTicks = 25;
    static constexpr int maxReadRetries = 10;

private:
    /** The one request whose answer the link waits for. An answer that comes
        when nothing, or something else, is outstanding (a repeated or late
        message) is a sign of life and nothing more: each step ends once. */
    enum class Awaiting { nothing, dataBlock, startAnswer, sectorAnswer, readBlock };

    bool openDataFile (const std::string& path);
    void storeRegion (int page, int fileOffsetWords, int startWords, int lengthWords);
    int endOfFlash() const;
    juce::int64 availableData() const;

    void startWrite (BlockSource source, int byteAddress, int length, bool addressed);
    void loadBlock();
    void sendBlock();
    /** Ends the request that a Status other than Wait or Failure has answered. */
    void onAnswer (std::uint8_t status);
    void onWait();
    /** The module answered something other than "wait": the allowances are the usual ones again. */
    void endWaiting();
    /** Status 03, or silence beyond the allowance: a read block is asked for
        again, anything else ends the job with code 42. */
    void onFailure();
    void finishStream();
    void finishStart (std::uint8_t status);
    void beginErase();
    /** Sends the next Erase sector. False when none is left; true also when the
        send failed, which has been reported and has ended the operation. */
    bool eraseNextSector();
    void requestRead();
    void onReadBlockComplete (bool extendedBlocks);
    void failWithNoResponse();

    /** Sends to the module's output; a missing output or a failed send ends the
        operation with code 8 and answers false. */
    bool send (const std::vector<std::uint8_t>& message);
    void endWithNoOutput();

    LinkPorts& ports;
    LinkClock& clock;
    const LinkOutbox& outbox;
    const LinkTiming& timing;
    WorkflowState& workflow;

    Operation operation = Operation::idle;
    Awaiting awaiting = Awaiting::nothing;
    int silentTicks = 0;
    int silenceLimitTicks = timeoutTicks;   // raised while the module has asked us to wait
    int waitedTicks = -1;                   // ticks since the module first asked us to wait for this request; -1: not waiting
    int waitLimitTicks = 0;                 // the most ticks one request may be kept waiting

    // The region of the current step, in bytes
    int page = 0;
    int regionStart = 0;
    int regionLength = 0;
    int fileOffset = 0;
    int absoluteStart = 0;

    std::vector<FlashSector> sectorTable;   // from the last uploaded driver
    int eraseNext = 0, eraseEnd = 0;
    int writeLength = 0;

    juce::int64 dataSize = 0;
    BlockSource dataSource;   // the current region's data, read block by block
    BlockSource txSource;     // what startWrite streams
    std::array<std::uint8_t, blockSize> block {};
    int txTotal = 0;
    int txPos = 0;

    ReadBackStream reading;
    int readRetries = 0;
    bool readForCompare = false;   // the read-back under way is compared next
};
