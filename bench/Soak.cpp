// Runs whole updates back to back, through the main component against the
// simulated module, on a link that drops, repeats, damages or cuts messages at
// the given rate, for the given time; then prints the updates, the outcomes by
// warning code, the completions over wrong flash, the hangs, and the resident
// memory at the start and the end. Needs a display: run it under xvfb-run.
//
//   bench-soak --seconds 300 --rate 0.01 --seed 1 [--model QM4200 --size 0x100000]
//
// Exits 0 only when no update completed over wrong flash and none hung.

#include "FaultyUpdateRun.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif
#include <fstream>
#include <iostream>
#include <string>

namespace
{
/** VmRSS in KiB from /proc/self/status, or -1 where there is none. */
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Options
{
    double seconds = 60;
    double rate = 0.01;
    std::uint32_t seed = 1;
    std::string model;              // empty: alternate the small and the board path
    std::uint32_t size = 0;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--seconds")    options.seconds = std::atof (value.c_str());
        else if (name == "--rate")  options.rate = std::atof (value.c_str());
        else if (name == "--seed")  options.seed = (std::uint32_t) std::strtoul (value.c_str(), nullptr, 10);
        else if (name == "--model") options.model = value;
        else if (name == "--size")  options.size = (std::uint32_t) std::strtoul (value.c_str(), nullptr, 0);
        else return false;
    }
    return argc % 2 == 1 && options.seconds > 0 && options.rate >= 0 && options.rate <= 1;
}

int soak (const Options& options)
{
    const auto residentAtStart = residentKiB();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (options.seconds);
    FaultyUpdateTally tally;
    long residentAfterFirst = -1;

    for (std::uint32_t i = 0; std::chrono::steady_clock::now() < end; ++i)
    {
        FaultyUpdateSettings settings;
        settings.seed = options.seed + i;
        settings.faultRate = options.rate;
        // Taken from the seed, so that "--seed S --seconds 1" replays the update of seed S.
        settings.model = options.model.empty() ? (settings.seed % 2 == 1 ? "QM310" : "QM4200") : options.model;
        settings.imageSize = options.size != 0 ? options.size : (settings.model == "QM310" ? 0x40000u : 0x80000u);
        settings.hangLimitMs = 120000;
        settings.twist = twistForSeed (settings.seed);

        const auto outcome = runFaultyUpdate (settings);
        tally.add (outcome);
        if (i == 0)
            residentAfterFirst = residentKiB();

        if (outcome.isFalseCompletion() || outcome.verdict == UpdateVerdict::hung)
            std::cout << "seed " << settings.seed << " " << settings.model << ": " << outcome.label()
                      << " (" << outcome.faults.describe() << ")\n    " << outcome.lastMessages << std::endl;
    }

    const auto residentAtEnd = residentKiB();

    // What the allocator keeps of freed memory (and the stacks of ended
    // threads) counts as resident until it is handed back: handed back, what
    // stays is what is really in use.
   #if defined(__GLIBC__)
    malloc_trim (0);
   #endif

    std::cout << "rate " << options.rate << ", seeds " << options.seed << " to " << options.seed + (std::uint32_t) tally.updates - 1
              << ", " << options.seconds << " s\n"
              << tally.describe()
              << "VmRSS at start " << residentAtStart << " KiB, after the first update " << residentAfterFirst
              << " KiB, at end " << residentAtEnd << " KiB, at end with free memory handed back " << residentKiB()
              << " KiB" << std::endl;

    return tally.falseCompletions == 0 && tally.hangs == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: bench-soak [--seconds N] [--rate R] [--seed S] [--model NAME] [--size BYTES]\n";
        return 2;
    }

    // The windowing system as the program runs it, with no application object.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return soak (options);
}
