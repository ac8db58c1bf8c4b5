/*
 * Formats the system clock as UTC text, splitting it into whole seconds for the calendar fields
 * and milliseconds for the fraction.
 */
#include "platform/UtcTime.h"

#include <chrono>
#include <ctime>

juce::String utcTimeNow()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    // Rounds down before 1970 too, keeping millis within 0 to 999: -1 ms gives second -1 and 999
    // ms.
    const auto wholeSeconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const auto seconds = (std::time_t) wholeSeconds;
    const auto millis = (int) (ms - wholeSeconds * 1000);

    std::tm parts {};
   #if defined (_WIN32)
    const bool converted = gmtime_s (&parts, &seconds) == 0;
   #else
    const bool converted = gmtime_r (&seconds, &parts) != nullptr;
   #endif

    char text[40] {};
    if (! converted || std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &parts) == 0)
        return "1970-01-01T00:00:00.000Z";
    return juce::String (text) + juce::String::formatted (".%03dZ", millis);
}
