#pragma once

// The rig's own messages between the host program and the module player,
// beside the module's protocol: SysEx with the non-commercial manufacturer
// ID 7D. A probe is a long SysEx with a known pattern, to see what of it
// arrives; the player reports what it saw of the last probe, and after each
// update compares the simulated module's flash with the image it names and
// counts its bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rig
{
using Bytes = std::vector<std::uint8_t>;

enum class Command : std::uint8_t
{
    probe = 1,
    reportRequest = 2,
    report = 3,
    verifyRequest = 4,
    verifyAnswer = 5
};

/** A probe of totalSize bytes, F0 7D 01 and F7 included. */
Bytes probe (std::size_t totalSize);

/** F0 7D <command> F7. */
Bytes request (Command command);

/** The command of a rig message, or nothing for any other message. */
std::optional<Command> commandOf (const std::uint8_t* data, std::size_t size);

/** What the player saw of the last probe. */
struct ProbeReport
{
    std::uint32_t bytesSeen = 0;   // F0 included, and F7 when it came
    bool complete = false;         // it ended with F7
    bool intact = false;           // complete, and every byte as sent
};

/** Checks a complete probe message against the pattern. */
ProbeReport examineProbe (const std::uint8_t* data, std::size_t size);

Bytes reportMessage (const ProbeReport& report);
std::optional<ProbeReport> parseReport (const std::uint8_t* data, std::size_t size);

/** F0 7D <verifyRequest> <image> F7: compare the flash with image number image (0-127). */
Bytes verifyRequest (std::uint8_t image);

/** The image number of a verify request, or nothing for any other message. */
std::optional<std::uint8_t> imageOfVerifyRequest (const std::uint8_t* data, std::size_t size);

/** The player's verdict on the module's flash, and the module's byte counts. */
struct VerifyAnswer
{
    bool flashMatches = false;
    std::uint32_t firstDifference = 0;   // byte address, when it does not match
    std::uint64_t bytesToModule = 0;
    std::uint64_t bytesFromModule = 0;
};

Bytes verifyMessage (const VerifyAnswer& answer);
std::optional<VerifyAnswer> parseVerify (const std::uint8_t* data, std::size_t size);
} // namespace rig
