#pragma once

// CPU time of each thread of this process by name, from
// /proc/self/task/<id>/schedstat (nanoseconds on the CPU) and comm: the
// update benchmark shows where the process's CPU went. Linux only; empty
// elsewhere.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace threadcpu
{
/** Seconds on the CPU per thread id, with the thread's name. */
struct Sample
{
    struct Thread
    {
        std::string name;
        double seconds = 0;
    };

    std::map<std::string, Thread> threads;
};

inline Sample sample()
{
    Sample result;
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (entry.path() / "comm"), schedstat (entry.path() / "schedstat");
        Sample::Thread thread;
        long long ns = 0;

        if (! std::getline (comm, thread.name) || ! (schedstat >> ns) || ns < 0)
            continue;

        thread.seconds = (double) ns / 1e9;
        result.threads[entry.path().filename().string()] = thread;
    }

    return result;
}

/** CPU seconds per thread name between two samples; threads that ended in
    between are missing from it (their time is in the process's total). */
inline std::map<std::string, double> byName (const Sample& before, const Sample& after)
{
    std::map<std::string, double> seconds;

    for (const auto& [id, thread] : after.threads)
    {
        const auto found = before.threads.find (id);
        seconds[thread.name] += thread.seconds - (found != before.threads.end() ? found->second.seconds : 0.0);
    }

    return seconds;
}
} // namespace threadcpu
