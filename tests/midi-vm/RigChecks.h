#pragma once

// What the host program's checks share: one RESULT line per check, counted
// failures, and the clock and quoting their details use.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <string>

using Clock = std::chrono::steady_clock;

inline double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

inline std::string quoted (const juce::String& text)
{
    return "'" + text.toStdString() + "'";
}

struct Checks
{
    void result (const char* name, bool ok, const std::string& detail = {})
    {
        std::printf ("RESULT %s %s %s\n", name, ok ? "PASS" : "FAIL", detail.c_str());
        failures += ok ? 0 : 1;
    }

    int failures = 0;
};
