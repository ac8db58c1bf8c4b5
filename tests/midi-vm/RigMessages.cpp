/*
 * Builds and takes apart the rig's SysEx messages: F0, the manufacturer byte, a command byte, a
 * body of 7-bit values, and F7. Builders start from header, and the parsers of fixed-size messages
 * go through bodyOf, which checks size and framing before a field is read, so a builder and its
 * parser must change together. A probe has no fixed size and may come damaged, so it is compared
 * byte by byte with the pattern that built it.
 */
#include "RigMessages.h"

namespace rig
{
namespace
{
constexpr std::uint8_t manufacturer = 0x7D;
constexpr std::size_t numberBytes = 5;   // 35 bits in 7-bit groups

std::uint8_t patternAt (std::size_t index)
{
    // Within 128 bytes no value repeats, since 7 and 128 share no factor, and each further block
    // of 128 is shifted by one: index 3 gives 21, index 131 gives 22. A lost block of 128
    // therefore shows. The mask keeps each value a legal SysEx data byte.
    return (std::uint8_t) ((index * 7 + (index >> 7)) & 0x7F);
}

void appendNumber (Bytes& message, std::uint64_t value)
{
    // Highest group first, as numberAt reads it: 300 goes out as 0, 0, 0, 2, 44. Bits above the
    // 35th are dropped.
    for (std::size_t i = numberBytes; i-- > 0;)
        message.push_back ((std::uint8_t) ((value >> (7 * i)) & 0x7F));
}

std::uint64_t numberAt (const std::uint8_t* data)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < numberBytes; ++i)
        value = (value << 7) | (data[i] & 0x7F);
    return value;
}

Bytes header (Command command)
{
    return { 0xF0, manufacturer, (std::uint8_t) command };
}

/** The body of a rig message of this command and exact size, or null. */
const std::uint8_t* bodyOf (const std::uint8_t* data, std::size_t size, Command command, std::size_t bodySize)
{
    // The 4 are F0, the manufacturer, the command and F7, so a report with its 7 body bytes must
    // be 11 long. The size is tested first, which keeps the later reads within the data.
    if (size != 4 + bodySize || commandOf (data, size) != command || data[size - 1] != 0xF7)
        return nullptr;
    return data + 3;
}
} // namespace

Bytes probe (std::size_t totalSize)
{
    auto message = header (Command::probe);
    // The pattern counts from the start of the message, so the first body byte is patternAt (3).
    // The loop leaves room for F7: a total of 8 takes 4 pattern bytes. A total below 4 still gives
    // the 4 framing bytes.
    for (std::size_t i = message.size(); i + 1 < totalSize; ++i)
        message.push_back (patternAt (i));
    message.push_back (0xF7);
    return message;
}

Bytes request (Command command)
{
    auto message = header (command);
    message.push_back (0xF7);
    return message;
}

std::optional<Command> commandOf (const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || data[0] != 0xF0 || data[1] != manufacturer)
        return std::nullopt;
    // Relies on the command values being consecutive from probe to verifyAnswer; a command added
    // after the last needs this bound moved. The closing F7 is not looked at here.
    if (data[2] < (std::uint8_t) Command::probe || data[2] > (std::uint8_t) Command::verifyAnswer)
        return std::nullopt;
    return (Command) data[2];
}

ProbeReport examineProbe (const std::uint8_t* data, std::size_t size)
{
    ProbeReport report;
    report.bytesSeen = (std::uint32_t) size;
    report.complete = size >= 4 && data[size - 1] == 0xF7;
    report.intact = report.complete;

    for (std::size_t i = 3; report.intact && i + 1 < size; ++i)
        report.intact = data[i] == patternAt (i);

    return report;
}

Bytes reportMessage (const ProbeReport& report)
{
    auto message = header (Command::report);
    appendNumber (message, report.bytesSeen);
    message.push_back (report.complete ? 1 : 0);
    message.push_back (report.intact ? 1 : 0);
    message.push_back (0xF7);
    return message;
}

std::optional<ProbeReport> parseReport (const std::uint8_t* data, std::size_t size)
{
    const auto* body = bodyOf (data, size, Command::report, numberBytes + 2);
    if (body == nullptr)
        return std::nullopt;
    return ProbeReport { (std::uint32_t) numberAt (body), body[numberBytes] == 1, body[numberBytes + 1] == 1 };
}

Bytes verifyRequest (std::uint8_t image)
{
    auto message = header (Command::verifyRequest);
    message.push_back (image & 0x7F);
    message.push_back (0xF7);
    return message;
}

std::optional<std::uint8_t> imageOfVerifyRequest (const std::uint8_t* data, std::size_t size)
{
    const auto* body = bodyOf (data, size, Command::verifyRequest, 1);
    if (body == nullptr)
        return std::nullopt;
    return body[0];
}

Bytes verifyMessage (const VerifyAnswer& answer)
{
    auto message = header (Command::verifyAnswer);
    message.push_back (answer.flashMatches ? 1 : 0);
    appendNumber (message, answer.firstDifference);
    appendNumber (message, answer.bytesToModule);
    appendNumber (message, answer.bytesFromModule);
    message.push_back (0xF7);
    return message;
}

std::optional<VerifyAnswer> parseVerify (const std::uint8_t* data, std::size_t size)
{
    const auto* body = bodyOf (data, size, Command::verifyAnswer, 1 + 3 * numberBytes);
    if (body == nullptr)
        return std::nullopt;
    // The flag is at body offset 0, the three numbers at 1, 6 and 11, in the order verifyMessage
    // writes them.
    return VerifyAnswer { body[0] == 1, (std::uint32_t) numberAt (body + 1), numberAt (body + 1 + numberBytes),
                          numberAt (body + 1 + 2 * numberBytes) };
}
} // namespace rig
