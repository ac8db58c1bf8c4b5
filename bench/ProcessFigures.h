#pragma once

// The benchmarks' figures of this process: a line of /proc/self/<file>
// (resident memory, its peak, bytes read) and the CPU time so far. Linux
// only; -1 and 0 elsewhere.

#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__linux__)
 #include <sys/resource.h>
#endif

/** A figure of /proc/self/<file> ("VmRSS:", "rchar:"), or -1 where there is none. */
inline long long procFigure (const char* file, const char* name)
{
    std::ifstream in (std::string ("/proc/self/") + file);
    std::string line;
    const std::string key (name);
    while (std::getline (in, line))
        if (line.rfind (key, 0) == 0)
            return std::strtoll (line.c_str() + key.size(), nullptr, 10);
    return -1;
}

/** User and system CPU seconds of the whole process so far. */
inline double cpuSeconds()
{
   #if defined(__linux__)
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6
         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec / 1e6;
   #else
    return 0;
   #endif
}
