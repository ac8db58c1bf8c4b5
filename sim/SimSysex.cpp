/*
 * Builds and checks SysEx frames and converts between 8-bit data and the 7-bit bytes a frame may
 * carry. Outgoing data goes through pack() and then frame(); an incoming message must pass
 * isOwnFrame() before its payload is unpacked or its address decoded. The functions share no
 * state, so they can be called from several threads at once.
 */
#include "sim/SimSysex.h"

#include <cstring>

namespace SimSysex
{

Bytes frame (std::uint8_t command, std::uint8_t subCommand, const Bytes& payload)
{
    Bytes message;
    message.reserve (payload.size() + 7);
    for (const auto b : { std::uint8_t (0xF0), manufacturerId[0], manufacturerId[1], manufacturerId[2], command, subCommand })
        message.push_back (b);
    message.insert (message.end(), payload.begin(), payload.end());
    message.push_back (0xF7);
    return message;
}

// The size is tested first, so the first and last bytes are not touched in a message that is too
// short.
bool isOwnFrame (const std::uint8_t* data, std::size_t size)
{
    if (size < headerSize + 1 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return false;

    for (std::size_t i = 0; i < 3; ++i)
        if (data[1 + i] != manufacturerId[i])
            return false;

    // Every byte between F0 and F7 ORed together, eight at a time.
    std::uint64_t highBits = 0;
    std::size_t i = 1;

    // The strict comparison keeps the closing F7 out of the words: with 10 bytes the one word
    // covers bytes 1 to 8. memcpy allows reading from an unaligned address.
    for (; i + 8 < size; i += 8)
    {
        std::uint64_t eight;
        std::memcpy (&eight, data + i, 8);
        highBits |= eight;
    }

    // The remaining bytes land in the lowest byte of highBits, where the mask tests bit 7 as well.
    for (; i + 1 < size; ++i)
        highBits |= data[i];

    return (highBits & 0x8080808080808080ull) == 0;
}

Bytes pack (const std::uint8_t* data, std::size_t size)
{
    Bytes packed (size + (size + 6) / 7);
    auto* out = packed.data();

    for (std::size_t groupStart = 0; groupStart < size; groupStart += 7)
    {
        const std::size_t groupEnd = size - groupStart < 7 ? size : groupStart + 7;
        std::uint8_t highBits = 0;

        for (std::size_t i = groupStart; i < groupEnd; ++i)
        {
            *out++ = data[i] & 0x7F;
            // A short group leaves its bits at the low end: 80 01 80 gives 101 in binary, so its
            // last byte is 05. unpack() has to treat the last group separately for this reason.
            highBits = static_cast<std::uint8_t> ((highBits << 1) | (data[i] >> 7));
        }

        *out++ = highBits;
    }

    return packed;
}

void unpack (const std::uint8_t* packed, std::size_t size, Bytes& out)
{
    const auto first = out.size();
    // One byte in each begun group of eight holds high bits and yields no data: 9 packed bytes
    // give 7, and the lone ninth gives none.
    out.resize (first + size - (size + 7) / 8);
    auto* to = out.data() + first;

    std::size_t groupStart = 0;

    for (; groupStart + 8 <= size; groupStart += 8)     // whole groups: seven bytes and their high bits
    {
        const auto* group = packed + groupStart;
        for (std::size_t k = 0; k < 7; ++k)
            *to++ = static_cast<std::uint8_t> ((group[k] & 0x7F) | (((group[7] >> (6 - k)) & 1) << 7));
    }

    if (groupStart + 1 < size)                           // a last, shorter group
    {
        const std::size_t dataCount = size - groupStart - 1;
        const std::uint8_t highBits = packed[size - 1];

        for (std::size_t k = 0; k < dataCount; ++k)
            *to++ = static_cast<std::uint8_t> ((packed[groupStart + k] & 0x7F) | (((highBits >> (dataCount - 1 - k)) & 1) << 7));
    }
}

std::array<std::uint8_t, checksumSize> blockChecksum (const std::uint8_t* block)
{
    // Rotation by position within a 16-byte line; even positions feed E, odd ones O.
    static constexpr int rotation[16] = { 1, 7, 2, 6, 3, 5, 4, 4, 5, 3, 6, 2, 7, 1, 0, 0 };

    // Each sum adds 2048 bytes, so it stays below 0x80000 and cannot overflow; only its low 16
    // bits are sent. A byte 81 rotated by 1 counts as 03.
    std::uint32_t even = 0, odd = 0;

    for (std::size_t line = 0; line < blockSize; line += 16)
    {
        for (std::size_t j = 0; j < 16; j += 2)
        {
            const int re = rotation[j], ro = rotation[j + 1];
            even += static_cast<std::uint8_t> ((block[line + j] << re) | (block[line + j] >> ((8 - re) % 8)));
            // The remainder turns the right shift for rotation 0 into 0, so the byte is simply
            // kept.
            odd += static_cast<std::uint8_t> ((block[line + j + 1] << ro) | (block[line + j + 1] >> ((8 - ro) % 8)));
        }
    }

    return { static_cast<std::uint8_t> (odd & 0xFF), static_cast<std::uint8_t> ((odd >> 8) & 0xFF),
             static_cast<std::uint8_t> (even & 0xFF), static_cast<std::uint8_t> ((even >> 8) & 0xFF) };
}

std::uint32_t byteAddressFromWord (const std::uint8_t* fourBytes)
{
    std::uint32_t word = 0;

    for (int i = 0; i < 4; ++i)
        word = (word << 7) | (fourBytes[i] & 0x7Fu);

    // Flash words have two bytes: 00 02 00 00 is word 32768, byte address 65536. The largest
    // result stays below 2^29.
    return word * 2;
}

} // namespace SimSysex
