#include "device/FlashTransfer.h"

#include "device/ReadBackCompare.h"
#include "device/SysexCodec.h"
#include "update/JobStep.h"
#include "update/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
constexpr int pageBytes = 0x20000;
constexpr juce::int64 flashAddressSpace = maxFlashBytes; // 28-bit word addresses
}

FlashTransfer::FlashTransfer (LinkPorts& linkPorts, LinkClock& linkClock, const LinkOutbox& linkOutbox,
                              const LinkTiming& linkTiming, WorkflowState& sharedWorkflow)
    : ports (linkPorts), clock (linkClock), outbox (linkOutbox), timing (linkTiming), workflow (sharedWorkflow)
{
}

void FlashTransfer::setIdle()
{
    operation = Operation::idle;
    awaiting = Awaiting::nothing;
}

void FlashTransfer::closeFiles()
{
    reading.close();
    dataSource = {};
    txSource = {};
}

//==============================================================================
// Step operations, started by the job queue on the message thread.

void FlashTransfer::uploadFile (const std::string& path)
{
    // Only a regular file: a FIFO or a device would block the message thread.
    const juce::File file (path);
    auto stream = fileExists (path) ? std::make_unique<juce::FileInputStream> (file) : nullptr;
    if (stream == nullptr || ! stream->openedOk())
    {
        outbox.post (MessageCode::uploadFileError);
        return;
    }

    juce::FileInputStream tableStream (file);
    auto table = readSectorTable ([&] (std::uint64_t offset, std::uint8_t* dest, std::size_t count) -> std::size_t
    {
        if (! tableStream.openedOk() || ! tableStream.setPosition ((juce::int64) offset))
            return 0;
        const auto got = tableStream.read (dest, (int) count);
        return got > 0 ? (std::size_t) got : 0;
    }, SectorTableRule::upload);

    if (! table.valid)
    {
        outbox.post (MessageCode::flashDriverError2);
        return;
    }

    sectorTable = std::move (table.sectors);
    operation = Operation::uploading;

    // A silent module must not stall the job: the upload is supervised even
    // when the link's timer had been stopped by its idle housekeeping.
    clock.startIfStopped (timing.transferPeriodMs);

    auto source = BlockSource::fromFile (std::move (stream));
    const auto length = (int) std::min<juce::int64> (source.size(), flashAddressSpace);
    startWrite (std::move (source), 0, length, false);
}

void FlashTransfer::sendStart (int value)
{
    operation = Operation::starting;
    clock.startIfStopped (timing.transferPeriodMs);

    silentTicks = 0;
    endWaiting();
    if (send (sysex::start ((std::uint32_t) value)))
        awaiting = Awaiting::startAnswer;
}

void FlashTransfer::writeRegion (const std::string& path, int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
{
    dataSource = {};
    if (! openDataFile (path))
    {
        outbox.post (MessageCode::writeError1);
        return;
    }

    operation = Operation::erasing;
    clock.restart (timing.transferPeriodMs);
    storeRegion (pageNumber, fileOffsetWords, startWords, lengthWords);
    beginErase();
}

void FlashTransfer::writeRegionNoErase (const std::string& path, int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
{
    dataSource = {};
    if (! openDataFile (path))
    {
        // Reported like the erasing variant, so the job never stalls silently.
        clock.stop();
        outbox.post (MessageCode::writeError1);
        return;
    }

    storeRegion (pageNumber, fileOffsetWords, startWords, lengthWords);

    // Like the erasing write, it stops at the end of the flash.
    const auto available = (int) availableData();
    const auto room = (int) std::max<juce::int64> (0, (juce::int64) endOfFlash() - regionStart);
    writeLength = std::min ((regionLength != 0 && regionLength < available) ? regionLength : available, room);
    operation = Operation::writing;
    clock.startIfStopped (timing.transferPeriodMs);

    startWrite (dataSource.from (fileOffset), absoluteStart, writeLength, true);
}

void FlashTransfer::writeZeros (int pageNumber, int zeroOffsetWords, int startWords, int lengthWords)
{
    dataSource = BlockSource::zeros (blockSize);
    dataSize = blockSize;
    operation = Operation::writing;
    clock.restart (timing.transferPeriodMs);
    storeRegion (pageNumber, zeroOffsetWords, startWords, lengthWords);
    writeLength = regionLength;
    startWrite (dataSource.from (fileOffset), absoluteStart, regionLength, true);
}

void FlashTransfer::eraseOnly (int pageNumber, int startWords, int lengthWords)
{
    // The content of this area is never sent: the step runs in erase-only mode.
    dataSource = {};
    dataSize = 0x4000000;
    operation = Operation::erasing;
    clock.restart (timing.transferPeriodMs);
    storeRegion (pageNumber, 0, startWords, lengthWords);
    beginErase();
}

void FlashTransfer::readBack (const std::string& path, int pageNumber, int startWords, int lengthWords, bool comparedNext)
{
    readForCompare = comparedNext;

    if (! reading.create (path))
    {
        outbox.post (MessageCode::versionTempFileError);
        return;
    }

    operation = Operation::reading;
    storeRegion (pageNumber, 0, startWords, lengthWords);

    // A region that is not given, or that runs past the flash, is read to its end.
    const auto flashEnd = endOfFlash();
    auto total = regionLength;
    if (regionLength == 0 || (juce::int64) regionStart + regionLength > flashEnd)
        total = (int) std::max<juce::int64> (0, flashEnd - regionStart);

    readRetries = 0;
    reading.begin (total);
    awaiting = Awaiting::readBlock;
    clock.restart (timing.readPeriodMs);
    requestRead();
}

bool FlashTransfer::compareWithReference (int offset, const std::string& path)
{
    operation = Operation::idle;
    clock.stop();

    const auto span = reading.spanOf (path, pageBytes);
    const auto* kept = reading.keptBytesOf (path);
    const auto result = kept != nullptr
                      ? compareReadBack (*kept, span, workflow.referenceFile.get(), workflow.referenceFileSize.load(), offset)
                      : compareReadBack (path, span, workflow.referenceFile.get(), workflow.referenceFileSize.load(), offset);
    switch (result)
    {
        case ReadBackComparison::noReadBackFile: outbox.post (MessageCode::compareFileError); return true;
        case ReadBackComparison::outOfRange:     outbox.post (MessageCode::compareRangeError); return true;
        case ReadBackComparison::mismatch:       outbox.post (MessageCode::compareMismatch); return true;
        case ReadBackComparison::match:          break;
    }

    outbox.post (MessageCode::stepProgress, (int) StepWork::verified, pageBytes);
    outbox.post (MessageCode::stepFinished);
    return false;
}

//==============================================================================
bool FlashTransfer::openDataFile (const std::string& path)
{
    if (! fileExists (path))
        return false;

    auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
    if (! stream->openedOk())
        return false;

    dataSource = BlockSource::fromFile (std::move (stream));
    dataSize = dataSource.size();
    return true;
}

void FlashTransfer::storeRegion (int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
{
    // Words to bytes; computed in 64 bits so that no input can overflow, then
    // kept within the 512 MiB that addresses can reach.
    auto toBytes = [] (int words) { return (int) std::clamp<juce::int64> ((juce::int64) words * 2, 0, flashAddressSpace); };

    page = pageNumber;
    fileOffset = toBytes (fileOffsetWords);
    regionStart = toBytes (startWords);
    regionLength = toBytes (lengthWords);
    absoluteStart = (int) std::clamp<juce::int64> ((juce::int64) regionStart + (juce::int64) page * pageBytes,
                                                   0, flashAddressSpace - 1);
}

int FlashTransfer::endOfFlash() const
{
    return (int) endOfSectors (sectorTable);
}

juce::int64 FlashTransfer::availableData() const
{
    return std::clamp<juce::int64> (dataSize - fileOffset, 0, flashAddressSpace);
}

bool FlashTransfer::send (const std::vector<std::uint8_t>& message)
{
    // A missing output (a time-out released it), a write error or a vanished
    // device end the operation the same way.
    auto* output = ports.currentOutput();
    if (output == nullptr || ! output->send (message.data(), message.size()))
    {
        endWithNoOutput();
        return false;
    }

    return true;
}

void FlashTransfer::endWithNoOutput()
{
    // The operation ends here, and so does its supervision: a timer left
    // running would report the same step again as silent.
    setIdle();
    clock.stop();
    outbox.post (MessageCode::noOutputDevice);
}
