// The transfer half of the device link: uploads, erases, writes, read-backs
// and compares, paced by the module's answers.

#include "device/Communication.h"

#include "device/SysexCodec.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
constexpr int pageBytes = 0x20000;
constexpr juce::int64 flashAddressSpace = maxFlashBytes; // 28-bit word addresses
constexpr int compareChunk = 64 * 1024;
}

//==============================================================================
// Step operations, started by the job queue on the message thread.

void communication::uploadFile (const std::string& path)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    const juce::File file (path);
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (path.empty() || ! stream->openedOk())
    {
        post (MessageCode::uploadFileError);
        return;
    }

    if (! parseSectorTable (file))
    {
        post (MessageCode::flashDriverError2);
        return;
    }

    operation = uploading;

    // A silent module must not stall the job: the upload is supervised even
    // when the link's timer had been stopped by its idle housekeeping.
    if (! isTimerRunning())
        startTimer (timing.transferPeriodMs);

    auto source = BlockSource::fromFile (std::move (stream));
    const auto length = (int) std::min<juce::int64> (source.size(), flashAddressSpace);
    startWrite (std::move (source), 0, length, false);
}

void communication::sendStart (int value)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    operation = starting;
    if (! isTimerRunning())
        startTimer (timing.transferPeriodMs);

    silentTicks = 0;
    silenceLimitTicks = timeoutTicks;
    if (send (sysex::start ((std::uint32_t) value)))
        awaiting = Awaiting::startAnswer;
}

void communication::writeRegion (const std::string& path, int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    dataSource = {};
    if (! openDataFile (path))
    {
        post (MessageCode::writeError1);
        return;
    }

    operation = erasing;
    restartTimer (timing.transferPeriodMs);
    storeRegion (pageNumber, fileOffsetWords, startWords, lengthWords);
    beginErase();
}

void communication::writeRegionNoErase (const std::string& path, int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    dataSource = {};
    if (! openDataFile (path))
    {
        // Reported like the erasing variant, so the job never stalls silently.
        stopTimer();
        post (MessageCode::writeError1);
        return;
    }

    storeRegion (pageNumber, fileOffsetWords, startWords, lengthWords);

    const auto available = (int) std::clamp<juce::int64> (dataSize - fileOffset, 0, flashAddressSpace);
    writeLength = (regionLength != 0 && regionLength < available) ? regionLength : available;
    operation = writing;

    if (! isTimerRunning())
        startTimer (timing.transferPeriodMs);

    startWrite (dataSource.from (fileOffset), absoluteStart, writeLength, true);
}

void communication::writeZeros (int pageNumber, int zeroOffsetWords, int startWords, int lengthWords)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    dataSource = BlockSource::zeros (blockSize);
    dataSize = blockSize;
    operation = writing;
    restartTimer (timing.transferPeriodMs);
    storeRegion (pageNumber, zeroOffsetWords, startWords, lengthWords);
    writeLength = regionLength;
    startWrite (dataSource.from (fileOffset), absoluteStart, regionLength, true);
}

void communication::eraseOnly (int pageNumber, int startWords, int lengthWords)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    // The content of this area is never sent: the step runs in erase-only mode.
    dataSource = {};
    dataSize = 0x4000000;
    operation = erasing;
    restartTimer (timing.transferPeriodMs);
    storeRegion (pageNumber, 0, startWords, lengthWords);
    beginErase();
}

void communication::readBack (const std::string& path, int pageNumber, int startWords, int lengthWords)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    readBackFile.reset();

    const juce::File file (path);
    if (file.exists())
        file.deleteFile();

    readBackFile = std::make_unique<juce::FileOutputStream> (file);
    if (path.empty() || ! readBackFile->openedOk())
    {
        readBackFile.reset();
        post (MessageCode::versionTempFileError);
        return;
    }

    operation = reading;
    storeRegion (pageNumber, 0, startWords, lengthWords);

    const auto flashEnd = endOfFlash();
    txTotal = regionLength;
    if (regionLength == 0 || (juce::int64) regionStart + regionLength > flashEnd)
        txTotal = (int) std::max<juce::int64> (0, flashEnd - regionStart);

    txPos = 0;
    readRetries = 0;
    badChecksums = 0;
    readBackPath = path;
    readBackLength = txTotal;
    awaiting = Awaiting::readBlock;
    restartTimer (timing.readPeriodMs);
    requestRead (absoluteStart);
}

bool communication::compareWithReference (int offset, const std::string& path)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    operation = idle;
    stopTimer();

    juce::FileInputStream readBackData { juce::File (path) };
    if (path.empty() || ! readBackData.openedOk())
    {
        post (MessageCode::compareFileError);
        return true;
    }

    const auto referenceSize = (juce::int64) workflow.referenceFileSize.load();
    auto* reference = workflow.referenceFile.get();

    if (referenceSize < offset || offset < 0)
    {
        post (MessageCode::compareRangeError);
        return true;
    }

    // The compared range is what the read-back was to hold, as far as the
    // reference goes; a read-back file that holds less of it (cut short, or
    // left empty by a step that never finished) is a failed compare, never a
    // match over fewer bytes.
    const auto readBackSpan = path == readBackPath ? readBackLength : (juce::int64) pageBytes;
    auto remaining = std::min (referenceSize - offset, readBackSpan);

    if (readBackData.getTotalLength() < remaining)
    {
        post (MessageCode::compareMismatch);
        return true;
    }

    if (remaining > 0 && (reference == nullptr || ! reference->setPosition (offset)))
    {
        post (MessageCode::compareMismatch);
        return true;
    }

    std::vector<char> expected ((size_t) compareChunk), actual ((size_t) compareChunk);

    while (remaining > 0)
    {
        const auto n = (int) std::min<juce::int64> (remaining, compareChunk);
        if (reference->read (expected.data(), n) != n
            || readBackData.read (actual.data(), n) != n
            || std::memcmp (expected.data(), actual.data(), (size_t) n) != 0)
        {
            post (MessageCode::compareMismatch);
            return true;
        }
        remaining -= n;
    }

    post (MessageCode::stepFinished, MessageCode::writeProgress, pageBytes);
    return false;
}

//==============================================================================
bool communication::openDataFile (const std::string& path)
{
    if (path.empty())
        return false;

    auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
    if (! stream->openedOk())
        return false;

    dataSource = BlockSource::fromFile (std::move (stream));
    dataSize = dataSource.size();
    return true;
}

void communication::storeRegion (int pageNumber, int fileOffsetWords, int startWords, int lengthWords)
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

int communication::endOfFlash() const
{
    if (sectorTable.empty())
        return 0;

    return sectorTable.back().start + sectorTable.back().size;
}

bool communication::parseSectorTable (const juce::File& file)
{
    juce::FileInputStream in (file);
    auto table = readSectorTable ([&in] (std::uint64_t offset, std::uint8_t* dest, std::size_t count) -> std::size_t
    {
        if (! in.openedOk() || ! in.setPosition ((juce::int64) offset))
            return 0;
        const auto got = in.read (dest, (int) count);
        return got > 0 ? (std::size_t) got : 0;
    }, SectorTableRule::upload);

    if (! table.valid)
        return false;

    sectorTable = std::move (table.sectors);
    return true;
}

//==============================================================================
// Writing: one Data block per Status.

void communication::startWrite (BlockSource newSource, int byteAddress, int length, bool addressed)
{
    if (currentOutput == nullptr)
    {
        endWithNoOutput();
        return;
    }

    txSource = std::move (newSource);
    txPos = 0;
    txTotal = length;
    addressedWrite = addressed;

    if (! send (addressed ? sysex::writeAddress ((std::uint32_t) byteAddress) : sysex::uploadStart()))
        return;

    loadBlock();
    awaiting = Awaiting::dataBlock;
    sendBlock();
}

void communication::loadBlock()
{
    const auto count = std::min (blockSize, txTotal - txPos);
    std::memset (block.data(), 0xff, (size_t) blockSize);
    txSource.read (txPos, block.data(), count);
}

void communication::sendBlock()
{
    silentTicks = 0;
    send (sysex::dataBlock (block.data()));
}

void communication::onStatusMessage (std::uint8_t status)
{
    silentTicks = 0;

    if (status == sysex::statusWait)
    {
        onWait();
        return;
    }

    silenceLimitTicks = timeoutTicks;

    if (status == sysex::statusFailure)
    {
        // A failure that answers nothing of ours (a late or repeated one)
        // is ignored like any other stray answer.
        if (awaiting != Awaiting::nothing)
            onFailure();
        return;
    }

    onAnswer (status);
}

void communication::onAnswer (std::uint8_t status)
{
    switch (awaiting)
    {
        case Awaiting::dataBlock:
            if (status == sysex::statusDone)
            {
                txPos += blockSize;
                if (txPos < txTotal)
                {
                    loadBlock();
                    sendBlock();
                    return;
                }
            }

            // The last block was accepted, or another status ended the
            // stream at once, as if its last block had been.
            awaiting = Awaiting::nothing;
            finishStream (status);
            return;

        case Awaiting::startAnswer:
            awaiting = Awaiting::nothing;
            finishStart (status);
            return;

        case Awaiting::sectorAnswer:
            awaiting = Awaiting::nothing;
            if (eraseNextSector())
                return;

            if (workflow.eraseOnlyMode != 0)
            {
                stopTimer();
                post (MessageCode::continueJob);
                return;
            }

            operation = writing;
            startWrite (dataSource.from (fileOffset), absoluteStart, writeLength, true);
            return;

        case Awaiting::readBlock:   // a read ends with its data, not with a Status
        case Awaiting::nothing:
            return;
    }
}

void communication::finishStream (std::uint8_t)
{
    // Upload and writes run the timer for their own supervision, so they stop
    // it when they end: left running, it would report the finished step as
    // silent 26 ticks later.
    stopTimer();

    if (operation == uploading)
        txSource = {};

    if (operation == uploading || operation == writing)
        post (MessageCode::stepFinished);
}

void communication::finishStart (std::uint8_t status)
{
    // Whether the driver runs decides the workflow's next phase; the main
    // component's handler sets it.
    stopTimer();
    post (MessageCode::continueJob, status == sysex::statusDone ? MessageCode::startDone : 0);
}

void communication::onWait()
{
    // The module is busy (a long sector erase): it is watched on with a much
    // longer allowance instead of none, so a module that says "wait" and then
    // stalls still ends in a warning. Outside an operation a wait answers
    // nothing, and the probe timer keeps running.
    if (awaiting == Awaiting::nothing)
        return;

    const auto period = juce::jmax (1, isTimerRunning() ? getTimerInterval() : timing.transferPeriodMs);
    silenceLimitTicks = juce::jmax (timeoutTicks, timing.waitAllowanceMs / period);

    if (! isTimerRunning())
        startTimer (period);
}

void communication::onFailure()
{
    silentTicks = 0;
    silenceLimitTicks = timeoutTicks;

    if (operation == reading && awaiting == Awaiting::readBlock && readRetries < maxReadRetries)
    {
        ++readRetries;
        requestRead (absoluteStart + txPos);
        return;
    }

    failWithNoResponse();
}

void communication::failWithNoResponse()
{
    post (MessageCode::noResponse);
    stopTimer();
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    retireOutput (std::move (currentOutput));
    retireInput (std::move (currentInput));
    dataSource = {};
    txSource = {};
    awaiting = Awaiting::nothing;
}

//==============================================================================
// Erasing: one sector per Status.

void communication::beginErase()
{
    const auto count = (int) sectorTable.size();
    int first = -1;
    for (int i = 0; i < count; ++i)
        if (sectorTable[(size_t) i].start == regionStart)
        {
            first = i;
            break;
        }

    if (first < 0)
    {
        post (MessageCode::eraseError1);
        stopTimer();
        return;
    }

    const auto available = (int) std::clamp<juce::int64> (dataSize - fileOffset, 0, flashAddressSpace);
    const auto length = (regionLength != 0 && regionLength <= available) ? regionLength : available;
    const auto end = (juce::int64) regionStart + length;

    int j = 0;
    while (j < count && sectorTable[(size_t) j].start < end)
        ++j;

    const auto boundary = j < count ? (juce::int64) sectorTable[(size_t) j].start
                                    : std::min<juce::int64> (end, endOfFlash());
    writeLength = (int) std::min<juce::int64> (boundary - regionStart, available);

    eraseFirst = first;
    eraseEnd = j;
    operation = erasing;

    if (j <= first)
    {
        post (MessageCode::eraseError2);
        stopTimer();
        return;
    }

    eraseNext = first;
    eraseNextSector();
}

bool communication::eraseNextSector()
{
    if (eraseNext >= eraseEnd)
        return false;

    const auto& sector = sectorTable[(size_t) eraseNext++];
    const auto wordAddress = (juce::int64) sector.start / 2 + (juce::int64) page * 0x10000;

    // A failed send has been reported (code 8) and has ended the operation:
    // no progress for a sector that was never sent, and no timer.
    if (! send (sysex::eraseSector ((std::uint32_t) (wordAddress & 0x0fffffff))))
        return true;

    awaiting = Awaiting::sectorAnswer;

    if (workflow.eraseOnlyMode != 0)
        post (MessageCode::eraseProgress, sector.size);

    silentTicks = 0;
    restartTimer (timing.transferPeriodMs);
    return true;
}

//==============================================================================
// Reading back: one block per Read request, in packets.

void communication::requestRead (int byteAddress)
{
    rxFill = 0;
    send (sysex::readRequest ((std::uint32_t) byteAddress));
}

void communication::onReadData (std::uint8_t flow, const std::uint8_t* packed, std::size_t packedLength)
{
    silentTicks = 0;
    silenceLimitTicks = timeoutTicks;

    if (awaiting != Awaiting::readBlock || readBackFile == nullptr || packedLength < 2)
        return;

    const auto wanted = extendedReadBlocks ? (int) sysex::extendedBlockSize : blockSize;

    // A packet that would fill the block past its size is dropped.
    if (! sysex::unpack (packed, packedLength, block.data() + rxFill, (size_t) (wanted - rxFill)))
        return;

    rxFill += (int) sysex::unpackedSize (packedLength);

    if (rxFill == wanted)
    {
        onReadBlockComplete();
        readRetries = 0;
        return;
    }

    if (flow != sysex::flowNoContinue)
        send (sysex::continueRequest());
}

void communication::onReadBlockComplete()
{
    if (extendedReadBlocks && ! sysex::checksumMatches (block.data()))
    {
        // Asked again at once; a block that never arrives intact ends the job
        // like a module that has stopped answering.
        if (++badChecksums >= maxReadRetries)
        {
            failWithNoResponse();
            operation = idle;
            return;
        }

        requestRead (absoluteStart + txPos);
        return;
    }

    badChecksums = 0;

    if (txPos + blockSize < txTotal)
    {
        readBackFile->write (block.data(), (size_t) blockSize);
        txPos += blockSize;
        requestRead (absoluteStart + txPos);
        return;
    }

    awaiting = Awaiting::nothing;
    readBackFile->write (block.data(), (size_t) std::max (0, txTotal - txPos));
    readBackFile->flush();
    readBackFile.reset();
    post (MessageCode::stepFinished);
    stopTimer();
}
