#pragma once

#include "sim/SimulatedModule.h"

#include <cstddef>
#include <string>

/** Whether the module's flash, from address 0, holds a file's bytes. */
struct FlashCheck
{
    bool matches = false;
    std::string report;   // one line; on a mismatch the blocks that differ
};

/** Compares the module's flash with the whole file at imagePath (UTF-8). */
FlashCheck checkFlashHoldsImage (const SimulatedModule& module, const std::string& imagePath);

/** One line on the module's traffic: messages, bytes, uploads and Start values. */
std::string describeModuleTraffic (const SimulatedModule& module);

/** The last count messages of the module's transcript, one per line. */
std::string describeTranscriptTail (const SimulatedModule& module, std::size_t count);
