/*
 * Chooses the backend at compile time, so a build includes the header of just the one it uses.
 */
#include "device/SystemMidiBackend.h"

#if defined(__linux__)
 #include "device/AlsaRawMidiBackend.h"
#else
 #include "device/JuceMidiBackend.h"
#endif

std::unique_ptr<MidiPortBackend> createSystemMidiBackend()
{
#if defined(__linux__)
    return std::make_unique<AlsaRawMidiBackend>();
#else
    return std::make_unique<JuceMidiBackend>();
#endif
}
