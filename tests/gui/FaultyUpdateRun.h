#pragma once

// One whole update, from connecting to the completion text or a warning,
// through the main component against a simulated module on a link that drops,
// repeats, damages and cuts messages. Shared by the randomized test and the
// soak program; it needs the message thread and a display.

#include "device/LinkTiming.h"
#include "sim/SimLinkFaults.h"

#include <cstdint>
#include <map>
#include <string>

/** What changes between the checks besides the link's faults. Either way the
    update must not complete: the flash cannot hold the image that was checked. */
enum class FileTwist
{
    none,
    changedAfterBrowse,     // one byte of the file changes between BROWSE and UPDATE
    flashEndsInsideABlock   // the driver's flash ends 64 KiB before the image's last byte, which holds data
};

struct FaultyUpdateSettings
{
    std::uint32_t seed = 1;
    double faultRate = 0.01;             // per message and direction, spread evenly over the five faults
    std::string model = "QM310";
    std::uint32_t imageSize = 0x40000;
    int hangLimitMs = 30000;             // for the readout, and again for the update
    LinkTiming timing { 20, 20, 20, 0, 3000, 6000 };  // silence is 26 ticks: about half a second; 3 s after a wait
    FileTwist twist = FileTwist::none;
};

/** The twist of the runs that take one, by seed: one in five changes the file, one in five ends the flash early. */
FileTwist twistForSeed (std::uint32_t seed);

enum class UpdateVerdict
{
    completed,      // the completion text was shown
    warned,         // a warning was shown (before or during the update)
    notStarted,     // no warning, but UPDATE could not start an update (module not connected)
    hung            // neither completion nor warning within the hang limit
};

struct FaultyUpdateOutcome
{
    UpdateVerdict verdict = UpdateVerdict::hung;
    int code = -1;                  // warned: the code of the first warning, -1 for a text of no code
    std::string warning;            // warned: its text
    bool beforeUpdate = false;      // the warning or hang came before UPDATE was pressed
    bool flashHoldsImage = false;   // completed: the module's flash holds the whole image
    SimLinkFaultCounts faults;
    double seconds = 0;
    std::string lastMessages;       // hung or completed over wrong flash: the progress text and the module's last messages

    bool isFalseCompletion() const { return verdict == UpdateVerdict::completed && ! flashHoldsImage; }

    /** "completed", "warning 42", "hang before update", ... */
    std::string label() const;
};

/** Runs one whole update with a fresh working folder, module and main component. */
FaultyUpdateOutcome runFaultyUpdate (const FaultyUpdateSettings& settings);

/** Tallies outcomes by label, for the reports of the randomized test and the soak. */
struct FaultyUpdateTally
{
    void add (const FaultyUpdateOutcome& outcome);

    int updates = 0, falseCompletions = 0, hangs = 0;
    std::map<std::string, int> byLabel;
    std::uint64_t faults = 0;

    std::string describe() const;
};
