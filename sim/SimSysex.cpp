#include "sim/SimSysex.h"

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

bool isOwnFrame (const std::uint8_t* data, std::size_t size)
{
    if (size < headerSize + 1 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return false;

    for (std::size_t i = 0; i < 3; ++i)
        if (data[1 + i] != manufacturerId[i])
            return false;

    for (std::size_t i = 1; i + 1 < size; ++i)
        if ((data[i] & 0x80) != 0)
            return false;

    return true;
}

Bytes pack (const std::uint8_t* data, std::size_t size)
{
    Bytes packed;
    packed.reserve (size + (size + 6) / 7);

    for (std::size_t groupStart = 0; groupStart < size; groupStart += 7)
    {
        std::uint8_t highBits = 0;

        for (std::size_t i = groupStart; i < size && i < groupStart + 7; ++i)
        {
            packed.push_back (data[i] & 0x7F);
            highBits = static_cast<std::uint8_t> ((highBits << 1) | (data[i] >> 7));
        }

        packed.push_back (highBits);
    }

    return packed;
}

void unpack (const std::uint8_t* packed, std::size_t size, Bytes& out)
{
    for (std::size_t groupStart = 0; groupStart < size; groupStart += 8)
    {
        const std::size_t groupSize = size - groupStart < 8 ? size - groupStart : 8;
        const std::size_t dataCount = groupSize - 1;
        const std::uint8_t highBits = packed[groupStart + dataCount];

        for (std::size_t k = 0; k < dataCount; ++k)
        {
            const bool high = ((highBits >> (dataCount - 1 - k)) & 1) != 0;
            out.push_back (static_cast<std::uint8_t> ((packed[groupStart + k] & 0x7F) | (high ? 0x80 : 0)));
        }
    }
}

std::array<std::uint8_t, checksumSize> blockChecksum (const std::uint8_t* block)
{
    // Rotation by position within a 16-byte line; even positions feed E, odd ones O.
    static constexpr int rotation[16] = { 1, 7, 2, 6, 3, 5, 4, 4, 5, 3, 6, 2, 7, 1, 0, 0 };

    std::uint32_t even = 0, odd = 0;

    for (std::size_t i = 0; i < blockSize; ++i)
    {
        const int r = rotation[i % 16];
        const auto rotated = static_cast<std::uint8_t> ((block[i] << r) | (block[i] >> ((8 - r) % 8)));
        (i % 2 == 0 ? even : odd) += rotated;
    }

    return { static_cast<std::uint8_t> (odd & 0xFF), static_cast<std::uint8_t> ((odd >> 8) & 0xFF),
             static_cast<std::uint8_t> (even & 0xFF), static_cast<std::uint8_t> ((even >> 8) & 0xFF) };
}

std::uint32_t byteAddressFromWord (const std::uint8_t* fourBytes)
{
    std::uint32_t word = 0;

    for (int i = 0; i < 4; ++i)
        word = (word << 7) | (fourBytes[i] & 0x7Fu);

    return word * 2;
}

} // namespace SimSysex
