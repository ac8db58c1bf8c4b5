// The flash transfer as the module's answers pace it: one Data block per
// Status while writing, one Erase sector per Status while erasing, one Read
// request per block while reading back, and the silence in between counted.

#include "device/FlashTransfer.h"

#include "device/SysexCodec.h"
#include "update/JobStep.h"

#include <algorithm>
#include <cstring>
#include <thread>

//==============================================================================
// Writing: one Data block per Status.

void FlashTransfer::startWrite (BlockSource source, int byteAddress, int length, bool addressed)
{
    if (ports.currentOutput() == nullptr)
    {
        endWithNoOutput();
        return;
    }

    txSource = std::move (source);
    txPos = 0;
    txTotal = length;

    if (! send (addressed ? sysex::writeAddress ((std::uint32_t) byteAddress) : sysex::uploadStart()))
        return;

    loadBlock();
    awaiting = Awaiting::dataBlock;
    sendBlock();
}

void FlashTransfer::loadBlock()
{
    const auto count = std::min (blockSize, txTotal - txPos);
    std::memset (block.data(), 0xff, (size_t) blockSize);
    txSource.read (txPos, block.data(), count);
}

void FlashTransfer::sendBlock()
{
    silentTicks = 0;
    send (sysex::dataBlock (block.data()));
}

void FlashTransfer::onStatus (std::uint8_t status)
{
    silentTicks = 0;

    if (status == sysex::statusWait)
    {
        onWait();
        return;
    }

    endWaiting();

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

void FlashTransfer::onAnswer (std::uint8_t status)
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
            finishStream();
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
                clock.stop();
                outbox.post (MessageCode::continueJob);
                return;
            }

            operation = Operation::writing;
            startWrite (dataSource.from (fileOffset), absoluteStart, writeLength, true);
            return;

        case Awaiting::readBlock:   // a read ends with its data, not with a Status
        case Awaiting::nothing:
            return;
    }
}

void FlashTransfer::finishStream()
{
    // Upload and writes run the timer for their own supervision, so they stop
    // it when they end: left running, it would report the finished step as
    // silent 26 ticks later.
    clock.stop();

    if (operation == Operation::uploading)
        txSource = {};

    if (operation == Operation::uploading || operation == Operation::writing)
        outbox.post (MessageCode::stepFinished);
}

void FlashTransfer::finishStart (std::uint8_t status)
{
    // Whether the driver runs decides the workflow's next phase; the main
    // component's handler sets it.
    clock.stop();
    outbox.post (MessageCode::continueJob, status == sysex::statusDone ? MessageCode::startDone : 0);
}

void FlashTransfer::onWait()
{
    // The module is busy (a long sector erase): it is watched on with a much
    // longer allowance instead of none, so a module that says "wait" and then
    // stalls still ends in a warning. Outside an operation a wait answers
    // nothing, and the probe timer keeps running.
    if (awaiting == Awaiting::nothing)
        return;

    const auto period = juce::jmax (1, clock.isRunning() ? clock.period() : timing.transferPeriodMs);
    silenceLimitTicks = juce::jmax (timeoutTicks, timing.waitAllowanceMs / period);

    // Each wait restarts the silence count, but not this one: a module that
    // says "wait" for ever is given up on like a silent one.
    if (waitedTicks < 0)
    {
        waitedTicks = 0;
        waitLimitTicks = juce::jmax (silenceLimitTicks, timing.waitTotalMs / period);
    }

    clock.startIfStopped (period);
}

void FlashTransfer::onTick()
{
    if (awaiting == Awaiting::nothing)
    {
        // The step has ended and the next one has not started yet.
        clock.stop();
        return;
    }

    // Kept waiting beyond the total allowance: the module is given up on,
    // without asking again.
    if (waitedTicks >= 0 && ++waitedTicks > waitLimitTicks)
    {
        silentTicks = 0;
        endWaiting();
        failWithNoResponse();
        operation = Operation::idle;
        return;
    }

    if (++silentTicks > silenceLimitTicks)
    {
        const auto retriedRead = operation == Operation::reading && readRetries < maxReadRetries;
        onFailure();

        if (! retriedRead)
            operation = Operation::idle;
    }
}

void FlashTransfer::endWaiting()
{
    silenceLimitTicks = timeoutTicks;
    waitedTicks = -1;
}

void FlashTransfer::onFailure()
{
    silentTicks = 0;
    endWaiting();

    if (operation == Operation::reading && awaiting == Awaiting::readBlock && readRetries < maxReadRetries)
    {
        ++readRetries;
        requestRead();
        return;
    }

    failWithNoResponse();
}

void FlashTransfer::failWithNoResponse()
{
    outbox.post (MessageCode::noResponse);
    clock.stop();
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ports.releaseCurrent();
    dataSource = {};
    txSource = {};
    awaiting = Awaiting::nothing;
}

//==============================================================================
// Erasing: one sector per Status.

void FlashTransfer::beginErase()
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
        outbox.post (MessageCode::eraseError1);
        clock.stop();
        return;
    }

    // The sectors from the region's first up to the one where its data ends;
    // the write then stops at that sector's boundary.
    const auto available = availableData();
    const auto length = (regionLength != 0 && regionLength <= available) ? (juce::int64) regionLength : available;
    const auto end = (juce::int64) regionStart + length;

    int j = 0;
    while (j < count && sectorTable[(size_t) j].start < end)
        ++j;

    const auto boundary = j < count ? (juce::int64) sectorTable[(size_t) j].start
                                    : std::min<juce::int64> (end, endOfFlash());
    writeLength = (int) std::min<juce::int64> (boundary - regionStart, available);

    eraseEnd = j;
    operation = Operation::erasing;

    if (j <= first)
    {
        outbox.post (MessageCode::eraseError2);
        clock.stop();
        return;
    }

    eraseNext = first;
    eraseNextSector();
}

bool FlashTransfer::eraseNextSector()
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
        outbox.post (MessageCode::stepProgress, (int) StepWork::erased, sector.size);

    silentTicks = 0;
    clock.restart (timing.transferPeriodMs);
    return true;
}

//==============================================================================
// Reading back: one block per Read request, in packets.

void FlashTransfer::requestRead()
{
    const auto offset = reading.restartBlock();
    send (sysex::readRequest ((std::uint32_t) (absoluteStart + offset)));
}

void FlashTransfer::onReadData (std::uint8_t flow, const std::uint8_t* packed, std::size_t packedLength, bool extendedBlocks)
{
    silentTicks = 0;
    endWaiting();

    if (awaiting != Awaiting::readBlock)
        return;

    switch (reading.addPacket (packed, packedLength, extendedBlocks))
    {
        case ReadBackStream::Packet::dropped:
            return;

        case ReadBackStream::Packet::blockComplete:
            onReadBlockComplete (extendedBlocks);
            readRetries = 0;
            return;

        case ReadBackStream::Packet::partial:
            if (flow != sysex::flowNoContinue)
                send (sysex::continueRequest());
            return;
    }
}

void FlashTransfer::onReadBlockComplete (bool extendedBlocks)
{
    switch (reading.takeBlock (extendedBlocks, maxReadRetries))
    {
        case ReadBackStream::Block::damagedTooOften:
            // A block that never arrives intact ends the job like a module
            // that has stopped answering.
            failWithNoResponse();
            operation = Operation::idle;
            return;

        case ReadBackStream::Block::askAgain:
        case ReadBackStream::Block::next:
            requestRead();
            return;

        case ReadBackStream::Block::finished:
            awaiting = Awaiting::nothing;
            clock.stop();
            // A file the disk would not take whole: a compare that follows
            // takes the bytes from memory; anything else would read a file
            // that lacks what the module sent (the version readout, say), and
            // the step fails as one whose file could not be written.
            if (reading.isStoredWhole() || (readForCompare && reading.isKept()))
                outbox.post (MessageCode::stepFinished);
            else
                outbox.post (MessageCode::versionTempFileError);
            return;
    }
}
