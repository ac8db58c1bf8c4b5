// Started where no display can be opened, the programs say why and end with
// status 1 instead of crashing. Linux only: elsewhere the desktop is part of
// the session.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
struct Outcome
{
    int status = -1;       // exit status, or -1 when it did not exit normally
    std::string errors;    // what it wrote to standard error
};

/** Runs a program in a folder with the given environment and no arguments. */
Outcome runIn (const juce::File& folder, const std::string& program, std::vector<std::string> environment)
{
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return {};

    std::vector<char*> env;
    for (auto& entry : environment)
        env.push_back (entry.data());
    env.push_back (nullptr);

    auto path = program;
    char* const argv[] = { path.data(), nullptr };
    const auto folderPath = folder.getFullPathName().toStdString();

    const auto child = ::fork();
    if (child == 0)
    {
        ::dup2 (pipeEnds[1], STDERR_FILENO);
        ::close (pipeEnds[0]);
        if (::chdir (folderPath.c_str()) == 0)
            ::execve (path.c_str(), argv, env.data());
        ::_exit (127);
    }

    ::close (pipeEnds[1]);
    Outcome outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof buffer)) > 0;)
        outcome.errors.append (buffer, (size_t) n);
    ::close (pipeEnds[0]);

    int status = 0;
    if (child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status))
        outcome.status = WEXITSTATUS (status);
    return outcome;
}

TEST (NoDisplay, theProgramsSayWhyAndEndWithStatus1)
{
    struct Case { const char* name; const char* program; };
    const Case cases[] {
        { "velmora-updater", VELMORA_UPDATER_PROGRAM },
        { "velmora-updater-demo", VELMORA_DEMO_PROGRAM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;   // a working folder with Drivers, as a user would have it

        // With DISPLAY unset JUCE tries ":0.0", which a machine running the
        // suite may well have; a display number with no server behind it is
        // the same failure wherever the suite runs.
        const auto outcome = runIn (temp.folder, c.program,
                                    { "DISPLAY=:7391", "HOME=" + temp.folder.getFullPathName().toStdString() });

        EXPECT_EQ (outcome.status, 1);
        EXPECT_NE (outcome.errors.find (std::string (c.name) + ": no display could be opened; it needs a graphical desktop session."),
                   std::string::npos) << outcome.errors;
    }
}
} // namespace

#endif
