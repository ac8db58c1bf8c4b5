/*
 * Starts a child process with posix_spawn, its two outputs on separate pipes, and gathers what it
 * writes and how it ends in one ProgramResult. The constructor leaves pid at -1 if a step fails.
 * Both waitForErrorText() and finish() read through readSome(), so text read while waiting is
 * still in the final result. finish() collects the exit and resets pid, which leaves the
 * destructor no child to kill. On Windows the same methods do nothing.
 */
#include "ProgramRun.h"

#include <juce_core/juce_core.h>

#include <sstream>

#if ! JUCE_WINDOWS

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Resetting to -1 makes a second call harmless and tells readSome() to skip this pipe.
void closeFd (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}
} // namespace

RunningProgram::RunningProgram (const std::string& program, const std::vector<std::string>& arguments)
{
    int outPipe[2] = { -1, -1 }, errPipe[2] = { -1, -1 };
    if (::pipe (outPipe) != 0)
        return;
    if (::pipe (errPipe) != 0)
    {
        closeFd (outPipe[0]);
        closeFd (outPipe[1]);
        return;
    }

    // posix_spawn wants writable char pointers, so the strings are copied. The pointers are taken
    // only once the vector is complete, since growing it could move the strings.
    std::vector<std::string> argumentCopies { program };
    argumentCopies.insert (argumentCopies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argumentCopies)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const std::string unwanted = "VELMORA_HISTORY_FILE=";
    std::vector<char*> envp;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp (*entry, unwanted.c_str(), unwanted.size()) != 0)
            envp.push_back (*entry);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
    // File actions run in the order added: the write ends are copied onto the standard descriptors
    // before the originals go. A read end left open in the child would keep its pipe readable
    // after closeOutputs().
    for (const auto fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
        posix_spawn_file_actions_addclose (&actions, fd);

    // Whatever this process blocks or ignores (a shell's background job
    // ignores SIGINT), the program starts with the usual signal handling.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (const auto s : { SIGINT, SIGTERM, SIGPIPE })
        sigaddset (&defaults, s);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    if (::posix_spawn (&child, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0)
        pid = child;

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    // While this process held a write end, read() would never report the end of that output.
    closeFd (outPipe[1]);
    closeFd (errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];

    if (pid <= 0)
    {
        closeFd (outFd);
        closeFd (errFd);
    }
}

RunningProgram::~RunningProgram()
{
    closeFd (outFd);
    closeFd (errFd);
    // Still set when finish() was not called, as when a failed ASSERT leaves a test early; waiting
    // after the kill leaves no zombie.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}

bool RunningProgram::readSome (int waitMs)
{
    pollfd fds[2];
    int* owners[2];
    nfds_t count = 0;
    for (auto* fd : { &outFd, &errFd })
        if (*fd >= 0)
        {
            fds[count] = { *fd, POLLIN, 0 };
            owners[count++] = fd;
        }

    if (count == 0)
        return false;

    const auto ready = ::poll (fds, count, waitMs);
    // A timeout or an interrupted poll is not the end of the outputs, so the caller may try again.
    if (ready <= 0)
        return ready == 0 || errno == EINTR;

    for (nfds_t i = 0; i < count; ++i)
    {
        // A hang-up without data also sets revents; the read below then returns 0 and the pipe is
        // closed.
        if (fds[i].revents == 0)
            continue;

        char buffer[4096];
        const auto n = ::read (*owners[i], buffer, sizeof buffer);
        if (n > 0)
            (owners[i] == &outFd ? result.out : result.err).append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            closeFd (*owners[i]);
    }
    return true;
}

bool RunningProgram::waitForErrorText (const std::string& text)
{
    // Searches everything gathered so far, so a text split between two reads is found.
    while (result.err.find (text) == std::string::npos)
        if (! readSome())
            return false;
    return true;
}

void RunningProgram::sendSignal (int signalNumber)
{
    // With pid at -1, kill() would signal every process this user may signal.
    if (pid > 0)
        ::kill (pid, signalNumber);
}

void RunningProgram::closeOutputs()
{
    closeFd (outFd);
    closeFd (errFd);
}

ProgramResult RunningProgram::finish (double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // One deadline covers reading and waiting: of 60 seconds, 45 spent reading leave 15 for the
    // exit. Clamped at zero because poll() takes a negative timeout as no limit.
    const auto msLeft = [deadline] { return (int) std::max (0.0, deadline - juce::Time::getMillisecondCounterHiRes()); };

    while (msLeft() > 0 && readSome (std::min (msLeft(), 200))) {}

    if (pid > 0)
    {
        // With its outputs closed the program may still run: wait for it as long.
        int status = 0;
        auto ended = ::waitpid (pid, &status, WNOHANG);
        while (ended == 0 && msLeft() > 0)
        {
            ::usleep (20000);
            ended = ::waitpid (pid, &status, WNOHANG);
        }
        if (ended == 0)
        {
            result.hung = true;
            ::kill (pid, SIGKILL);
            ended = ::waitpid (pid, &status, 0);
        }
        if (ended == pid)
        {
            if (WIFEXITED (status))
                result.status = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                result.signal = WTERMSIG (status);
        }
        // Once waited for, the number may be given to another process, so nothing may signal it
        // again.
        pid = -1;
    }
    return result;
}

#else

RunningProgram::RunningProgram (const std::string&, const std::vector<std::string>&) {}
RunningProgram::~RunningProgram() {}
bool RunningProgram::readSome (int) { return false; }
bool RunningProgram::waitForErrorText (const std::string&) { return false; }
void RunningProgram::sendSignal (int) {}
void RunningProgram::closeOutputs() {}
ProgramResult RunningProgram::finish (double) { return result; }

#endif

ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments, double seconds)
{
    RunningProgram running (program, arguments);
    return running.finish (seconds);
}

std::string described (const ProgramResult& r)
{
    // A run killed by SIGKILL reads "exit -1, signal 9".
    return "exit " + std::to_string (r.status) + (r.signal != 0 ? ", signal " + std::to_string (r.signal) : std::string())
         + "\n--- standard output:\n" + r.out + "--- standard error:\n" + r.err;
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> result;
    // A last line without a line end still counts: "a\nb" gives two lines, empty text none.
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        result.push_back (line);
    return result;
}
