// The module's side of the protocol: what it makes of each host message and how it answers.

#include "sim/SimSysex.h"
#include "sim/SimulatedModule.h"

#include <algorithm>

namespace
{
    constexpr std::uint8_t transferCommand = 0x7D;
    constexpr std::uint8_t bootCommand = 0x05;
    // 6 header bytes, 4682 packed bytes and the closing F7 make 4689. The 4682 are 4096 data bytes
    // plus one high-bits byte for each of their 586 groups of seven, the last group being short.
    constexpr std::size_t dataBlockMessageSize = SimSysex::headerSize + SimSysex::packedBlockSize + 1;
    constexpr std::size_t sectorTableOffset = 16;

    /** The sector table of an uploaded program: entries of size in KiB and count
        (16 bits each, little-endian) from byte 16 on, ended by a count of 0;
        the sectors follow one another from address 0. */
    std::vector<SimSector> sectorTableOf (const std::vector<std::uint8_t>& program)
    {
        std::vector<SimSector> sectors;
        std::uint64_t next = 0;

        // An entry is read only when all four of its bytes are there, so a table without an end
        // mark stops at the end of the program. The bytes 40 00 02 00 mean two sectors of 64 KiB,
        // which start at 0 and 0x10000 when they come first.
        for (std::size_t at = sectorTableOffset; at + 4 <= program.size(); at += 4)
        {
            const std::uint32_t sizeKiB = program[at] | (program[at + 1] << 8);
            const std::uint32_t count = program[at + 2] | (program[at + 3] << 8);

            if (count == 0)
                break;

            // At most 65535 * 1024, which still fits 32 bits. An entry of size 0 adds no sector,
            // and reading goes on with the next entry.
            const std::uint32_t size = sizeKiB * 1024;

            for (std::uint32_t i = 0; i < count && size > 0; ++i)
            {
                // next has 64 bits, so the sum cannot wrap round. A sector that would pass the end
                // of the address space ends the table, and those before it are kept.
                if (next + size > SimFlash::addressSpace)
                    return sectors;

                sectors.push_back ({ static_cast<std::uint32_t> (next), size });
                next += size;
            }
        }

        return sectors;
    }

    // These are the kinds that leave dataTarget standing in execute(), so that one Upload start or
    // Write address serves a whole run of blocks.
    bool isDataBlock (SimMessageKind kind)
    {
        return kind == SimMessageKind::uploadBlock || kind == SimMessageKind::writeBlock
            || kind == SimMessageKind::strayBlock;
    }
}

//==============================================================================
SimMessageKind SimulatedModule::interpret (const Bytes& message) const
{
    using Kind = SimMessageKind;

    // A frame that passes has at least seven bytes, which is what allows bytes 4 and 5 to be read
    // below without a further check. Byte 6 may already be the F7, so each use of it comes after a
    // test of the size.
    if (! SimSysex::isOwnFrame (message.data(), message.size()))
        return Kind::unknown;

    const auto size = message.size();
    const auto command = message[4];
    const auto subCommand = message[5];

    if (command == bootCommand)
    {
        if (subCommand == 0x06 && size == 7)                      return Kind::bootQuery;
        if (subCommand == 0x08 && size == 8 && message[6] == 0x03) return Kind::bootHandOver;
        return Kind::unknown;
    }

    if (command != transferCommand)
        return Kind::unknown;

    switch (subCommand)
    {
        case 0x08: return size == 8 ? Kind::identify : Kind::unknown;
        case 0x03: return size == 7 ? Kind::uploadStart : Kind::unknown;
        case 0x04: return size == 11 ? Kind::eraseSector : Kind::unknown;
        case 0x05: return size == 9 ? Kind::start : Kind::unknown;
        case 0x00: return size == 8 && message[6] == 0x00 ? Kind::continueRead : Kind::unknown;

        // Write address and Read request share a sub-command. Bytes 6 to 9 carry the address, and
        // byte 10 tells the two apart.
        case 0x02:
            if (size == 12 && message[10] == 0x00) return Kind::writeAddress;
            if (size == 12 && message[10] == 0x01) return Kind::readRequest;
            return Kind::unknown;

        // The same bytes mean different things depending on what came before. dataTarget must
        // therefore still hold the state left by the previous message, so interpret() has to run
        // before execute() changes it.
        case 0x01:
            if (size != dataBlockMessageSize)        return Kind::unknown;
            if (dataTarget == DataTarget::upload)    return Kind::uploadBlock;
            if (dataTarget == DataTarget::flash)     return Kind::writeBlock;
            return Kind::strayBlock;

        default:
            return Kind::unknown;
    }
}

// Builds the answers in layers, and the order of the steps decides what a repeat contains: the
// wait status is part of it, while late and injected messages are not. The result reads injected,
// late, then this message's own answers.
SimulatedModule::Answers SimulatedModule::respond (SimMessageKind kind, const Bytes& message, const SimAnswerPlan& plan)
{
    // A replaced status means execute() is not called at all: nothing is erased, programmed or
    // uploaded, and dataTarget and reading stay as they were.
    Answers answers = plan.replaceStatus.has_value() ? Answers { status (*plan.replaceStatus) }
                                                     : execute (kind, message, plan);

    // A message that gets no answer gets no wait status either. With plan.twice, a wait and an OK
    // go out as 02 00 02 00.
    if (plan.waitFirst && ! answers.empty())
        answers.insert (answers.begin(), status (0x02));

    if (plan.twice)
    {
        // The copy is needed because a vector may not insert a range of its own elements: growing
        // would invalidate the iterators being read.
        const auto once = answers;
        answers.insert (answers.end(), once.begin(), once.end());
    }

    // A repeat held back from an earlier message goes out ahead of this one's answers.
    Answers late;
    // Emptying heldBack here makes a held answer go out once. It must happen before this message's
    // answers are stored, or they would be sent now as both late and current.
    late.swap (heldBack);

    if (plan.againLater)
        heldBack = answers;

    // Late answers go out even when this message has no answer of its own.
    answers.insert (answers.begin(), late.begin(), late.end());

    Answers injected;

    for (const auto& bytes : plan.injectBefore)
        injected.push_back ({ bytes, SimMessageKind::injected });

    answers.insert (answers.begin(), injected.begin(), injected.end());
    return answers;
}

// Applies a message to the module's state and returns the plain answers, before respond() layers
// the other faults on them. The early returns come before the resets, so a message ignored there
// does not interrupt a running transfer.
SimulatedModule::Answers SimulatedModule::execute (SimMessageKind kind, const Bytes& message, const SimAnswerPlan& plan)
{
    using Kind = SimMessageKind;

    if (kind == Kind::unknown || kind == Kind::bootHandOver)
        return {};

    if (settings.bootMode && kind != Kind::bootQuery)
        return {};

    // A transfer goes on only while its own messages follow one another.
    if (kind != Kind::continueRead)
        reading = false;

    // Upload start and Write address are cleared here too, and their handlers then set the target
    // anew. After any other handled message that is not a data block, the next block is a stray
    // one.
    if (! isDataBlock (kind))
        dataTarget = DataTarget::none;

    switch (kind)
    {
        case Kind::identify:     return handleIdentify (message);
        case Kind::bootQuery:    return handleBootQuery();
        case Kind::uploadStart:  return handleUploadStart();
        case Kind::uploadBlock:  return handleUploadBlock (message);
        case Kind::writeAddress: return handleWriteAddress (message);
        case Kind::writeBlock:   return handleWriteBlock (message, plan.flipBit);
        case Kind::strayBlock:   return { status (0x03) };
        case Kind::eraseSector:  return handleEraseSector (message);
        case Kind::start:        return handleStart (message);
        case Kind::readRequest:  return handleReadRequest (message, plan.badChecksum);
        case Kind::continueRead: return handleContinue();
        default:                 return {};
    }
}

//==============================================================================
SimulatedModule::Answers SimulatedModule::handleIdentify (const Bytes& message)
{
    // The reply echoes the request's one payload byte. The flag is cut to seven bits because a
    // byte with bit 7 set would spoil the frame.
    Bytes payload { message[6] };

    if (settings.identifyFlag.has_value())
        payload.push_back (*settings.identifyFlag & 0x7F);

    return { { SimSysex::frame (transferCommand, 0x09, payload), SimMessageKind::identifyReply } };
}

SimulatedModule::Answers SimulatedModule::handleBootQuery()
{
    if (! settings.bootMode)
        return {};

    return { { SimSysex::frame (bootCommand, 0x06, { 0x00 }), SimMessageKind::bootReply } };
}

SimulatedModule::Answers SimulatedModule::handleUploadStart()
{
    // The driver is uploaded again for every block: a long update keeps only the latest.
    if (! uploads.empty() && uploads.size() >= std::max<std::size_t> (1, settings.uploadsKept))
        uploads.erase (uploads.begin());

    // Starts an empty program for the blocks to come. handleUploadBlock() relies on this entry:
    // the upload target is set only here, so uploads.back() exists whenever a block arrives for
    // it.
    uploads.emplace_back();
    dataTarget = DataTarget::upload;
    return {};
}

SimulatedModule::Answers SimulatedModule::handleUploadBlock (const Bytes& message)
{
    const auto data = blockData (message);
    uploads.back().insert (uploads.back().end(), data.begin(), data.end());
    return { status (0x00) };
}

SimulatedModule::Answers SimulatedModule::handleWriteAddress (const Bytes& message)
{
    // interpret() has checked the length, so the four address bytes from byte 6 on are there. The
    // host gets no status for this message; the first answer comes with the first block.
    writeAddress = SimSysex::byteAddressFromWord (&message[6]);
    dataTarget = DataTarget::flash;
    return {};
}

SimulatedModule::Answers SimulatedModule::handleWriteBlock (const Bytes& message, bool flipBit)
{
    // A refused block leaves writeAddress where it was.
    if (! driverRunning)
        return { status (0x03) };

    auto data = blockData (message);

    // Flips the lowest bit of the middle byte, index 2048 of a full block. The status is still 00,
    // so the host can find the change only by reading the block back.
    if (flipBit && ! data.empty())
        data[data.size() / 2] ^= 0x01;

    flash.program (writeAddress, data.data(), data.size());
    // The next block continues behind this one without a new Write address: after a block at
    // 0x10000 the address is 0x11000.
    writeAddress += static_cast<std::uint32_t> (data.size());
    return { status (0x00) };
}

SimulatedModule::Answers SimulatedModule::handleEraseSector (const Bytes& message)
{
    if (! driverRunning)
        return { status (0x03) };

    // Only the exact first byte of a sector will do. An address inside a sector is refused with
    // the same status as an unknown one.
    const auto* sector = findSectorStartingAt (SimSysex::byteAddressFromWord (&message[6]));

    if (sector == nullptr)
        return { status (0x03) };

    flash.erase (sector->start, sector->size);
    return { status (0x00) };
}

SimulatedModule::Answers SimulatedModule::handleStart (const Bytes& message)
{
    // Two 7-bit bytes, high part first: 01 00 gives 128. The value is kept even when nothing was
    // uploaded.
    startValues.push_back ((message[6] << 7) | message[7]);

    // Only the latest upload counts as the started program. Once a table has been accepted,
    // driverRunning stays true.
    if (! uploads.empty())
    {
        auto table = sectorTableOf (uploads.back());

        // A started program without a sector table leaves the running driver's geometry alone.
        if (! table.empty())
        {
            geometry = std::move (table);
            driverRunning = true;
        }
    }

    return { status (0x00) };
}

SimulatedModule::Answers SimulatedModule::handleReadRequest (const Bytes& message, bool badChecksum)
{
    if (! driverRunning)
        return { status (0x03) };

    readBlock = flash.read (SimSysex::byteAddressFromWord (&message[6]), SimSysex::blockSize);

    // The checksum is taken over the data alone and then appended, so the block grows from 4096 to
    // 4100 bytes. A bad checksum inverts its first byte and leaves the data intact; without the
    // flag there is nothing to spoil.
    if (settings.identifyFlag == std::optional<std::uint8_t> (0x01))
    {
        const auto sum = SimSysex::blockChecksum (readBlock.data());
        readBlock.insert (readBlock.end(), sum.begin(), sum.end());

        if (badChecksum)
            readBlock[SimSysex::blockSize] ^= 0xFF;
    }

    // Both must be set before the first packet is cut. A new request also replaces a block that
    // was only partly read.
    reading = true;
    readPosition = 0;

    if (! settings.streamReads)
        return { nextReadPacket() };

    Answers packets;

    // nextReadPacket() clears reading with the last packet, which ends the loop. A block of 4100
    // bytes in packets of 256 gives 17 packets, the last with 4 bytes.
    while (reading)
        packets.push_back (nextReadPacket());

    return packets;
}

SimulatedModule::Answers SimulatedModule::handleContinue()
{
    // A Continue after the last packet, or without a read under way, gets no answer.
    if (! reading || settings.streamReads)
        return {};

    return { nextReadPacket() };
}

//==============================================================================
SimulatedModule::Outgoing SimulatedModule::nextReadPacket()
{
    // At least one byte per packet: with zero the position would not move and a streamed read
    // would not end, and a negative size would turn into a huge one in the cast.
    const auto packetSize = static_cast<std::size_t> (std::max (1, settings.readPacketSize));
    const auto count = std::min (packetSize, readBlock.size() - readPosition);

    Bytes payload { static_cast<std::uint8_t> (settings.streamReads ? 0x01 : 0x00) };
    const auto packed = SimSysex::pack (readBlock.data() + readPosition, count);
    payload.insert (payload.end(), packed.begin(), packed.end());

    readPosition += count;
    // Goes false together with the last packet, not on the Continue after it.
    reading = readPosition < readBlock.size();
    return { SimSysex::frame (transferCommand, 0x01, payload), SimMessageKind::readData };
}

// The binary search needs geometry in ascending order of start, which sectorTableOf() provides by
// laying the sectors end to end. The pointer leads into geometry and is good only until
// handleStart() replaces it.
const SimSector* SimulatedModule::findSectorStartingAt (std::uint32_t byteAddress) const
{
    const auto found = std::lower_bound (geometry.begin(), geometry.end(), byteAddress,
                                         [] (const SimSector& sector, std::uint32_t address) { return sector.start < address; });

    return found != geometry.end() && found->start == byteAddress ? &*found : nullptr;
}

SimulatedModule::Outgoing SimulatedModule::status (std::uint8_t value)
{
    return { SimSysex::frame (transferCommand, 0x00, { static_cast<std::uint8_t> (value & 0x7F) }), SimMessageKind::status };
}

// Expects a message whose length interpret() has checked. Leaving out the header and the F7 turns
// 4689 bytes into 4682 packed ones, which unpack to 4096.
SimulatedModule::Bytes SimulatedModule::blockData (const Bytes& dataMessage)
{
    Bytes data;
    data.reserve (SimSysex::blockSize);
    SimSysex::unpack (dataMessage.data() + SimSysex::headerSize, dataMessage.size() - SimSysex::headerSize - 1, data);
    return data;
}
