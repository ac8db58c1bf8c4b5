// VELMORA_TRACE=FILE: the window program records its MIDI talk in FILE, and a
// FILE that cannot be written is said on standard error only. Linux only (the
// program is started as a child process on the test's display).

#include "TestHelpers.h"
#include "device/MidiTrace.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
/** The program in the folder with this environment and the display's, killed once
    the condition holds or 20 seconds have gone by; answers whether it held. */
bool runUntil (const juce::File& folder, std::vector<std::string> environment, const std::function<bool()>& condition)
{
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (display.isEmpty())
        return false;
    environment.push_back ("DISPLAY=" + display.toStdString());
    if (const auto authority = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {}); authority.isNotEmpty())
        environment.push_back ("XAUTHORITY=" + authority.toStdString());
    environment.push_back ("HOME=" + folder.getFullPathName().toStdString());
    environment.push_back ("VELMORA_HISTORY_FILE=" + folder.getChildFile ("history.jsonl").getFullPathName().toStdString());

    std::vector<char*> env;
    for (auto& entry : environment)
        env.push_back (entry.data());
    env.push_back (nullptr);

    std::string path = VELMORA_UPDATER_PROGRAM;
    char* const argv[] = { path.data(), nullptr };
    const auto folderPath = folder.getFullPathName().toStdString();

    const auto child = ::fork();
    if (child == 0)
    {
        if (::chdir (folderPath.c_str()) == 0)
            ::execve (path.c_str(), argv, env.data());
        ::_exit (127);
    }

    bool held = false, ended = false;
    int status = 0;
    for (int i = 0; i < 200 && ! held && ! ended; ++i)
    {
        held = condition();
        ended = ::waitpid (child, &status, WNOHANG) == child;
        if (! held && ! ended)
            ::usleep (100 * 1000);
    }

    if (! ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    return held;
}
} // namespace

TEST (WindowTrace, theWindowRecordsItsPortsWhereVelmoraTraceSays)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    TempFolder temp;
    temp.drivers().createDirectory();
    const auto trace = temp.folder.getChildFile ("window.trace");

    // A relative name is taken in the working folder; the ports are listed as the search begins.
    const auto listed = runUntil (temp.folder, { "VELMORA_TRACE=window.trace" }, [&trace]
    {
        std::string error;
        const auto read = midiTrace::readFile (trace, error);
        return read.has_value() && read->header.program == "velmora-updater 4.15"
            && std::any_of (read->lines.begin(), read->lines.end(),
                            [] (const midiTrace::Line& l) { return l.kind == midiTrace::Kind::inputs; });
    });
    EXPECT_TRUE (listed) << trace.loadFileAsString();
}

#endif
