/*
 * Turns the ending signals into atomics that the run can poll, so the run itself decides when to
 * stop. take saves the handlers it replaces and giveBack puts them back; both keep taken in step,
 * so takeForGood and a Scope made later do not install the handler twice. If they did, the saved
 * handlers would be this one, and giving back would restore nothing.
 */
#include "cli/InterruptSignals.h"

#include <juce_core/juce_core.h>

#include <csignal>

#if ! JUCE_WINDOWS
 #include <signal.h>
#endif

namespace
{
std::atomic<bool> interruptFlag { false };
std::atomic<bool> endFlag { false };
std::atomic<int> ctrlCPresses { 0 };
static_assert (std::atomic<bool>::is_always_lock_free, "the handler may only touch a lock-free atomic");
static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

bool taken = false;   // message thread only

extern "C" void onInterruptSignal (int signalNumber)
{
   #if JUCE_WINDOWS
    // Windows puts the default back before it calls a handler: take it again.
    std::signal (signalNumber, onInterruptSignal);
   #endif
    // The cause is stored before interruptFlag, so a reader that sees requested() set also finds
    // the press counted or ended() true.
    if (signalNumber == SIGINT)
        ctrlCPresses.fetch_add (1);
    else
        endFlag.store (true);
    interruptFlag.store (true);
}

#if JUCE_WINDOWS
constexpr int endingSignals[] { SIGINT, SIGTERM };
using Previous = void (*) (int);
#else
constexpr int endingSignals[] { SIGINT, SIGTERM, SIGHUP };
using Previous = struct sigaction;
#endif

constexpr auto endingSignalCount = sizeof (endingSignals) / sizeof (endingSignals[0]);

struct PreviousHandlers
{
    Previous ending[endingSignalCount] {};
   #if ! JUCE_WINDOWS
    Previous pipe {};
   #endif
};

PreviousHandlers previous;

void take()
{
    // Cleared before the handler goes in: done afterwards, it could wipe out a signal that had
    // just arrived.
    interruptFlag.store (false);
    endFlag.store (false);
    ctrlCPresses.store (0);

   #if JUCE_WINDOWS
    for (size_t i = 0; i < endingSignalCount; ++i)
        previous.ending[i] = std::signal (endingSignals[i], onInterruptSignal);
   #else
    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;   // the message loop's waits go on where they were
    for (size_t i = 0; i < endingSignalCount; ++i)
        sigaction (endingSignals[i], &action, &previous.ending[i]);

    // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of ending the
    // process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    sigaction (SIGPIPE, &ignore, &previous.pipe);
   #endif

    taken = true;
}

// The flags and the count are left alone, so they can still be read after a Scope has ended, until
// the next take clears them.
void giveBack()
{
   #if JUCE_WINDOWS
    for (size_t i = 0; i < endingSignalCount; ++i)
        std::signal (endingSignals[i], previous.ending[i]);
   #else
    for (size_t i = 0; i < endingSignalCount; ++i)
        sigaction (endingSignals[i], &previous.ending[i], nullptr);
    sigaction (SIGPIPE, &previous.pipe, nullptr);
   #endif

    taken = false;
}
} // namespace

namespace InterruptSignals
{
void takeForGood()
{
    if (! taken)
        take();
}

Scope::Scope()
{
    if (! taken)
    {
        take();
        tookThem = true;
    }
}

Scope::~Scope()
{
    if (tookThem)
        giveBack();
}

const std::atomic<bool>& requested()
{
    return interruptFlag;
}

int presses()
{
    return ctrlCPresses.load();
}

bool ended()
{
    return endFlag.load();
}
} // namespace InterruptSignals
