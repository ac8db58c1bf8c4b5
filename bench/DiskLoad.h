#pragma once

// A concurrent writer for the update benchmark: another process that writes
// with O_DSYNC to a file beside the working folder while an update runs, as a
// database or a logger on the same file system would. Each write appends 4 KiB
// and waits for the disk (the file's size changes, so each one commits the
// file system's journal); at 64 MiB the file is emptied and it starts again.
// Linux only.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#if defined(__linux__)
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace diskload
{
#if defined(__linux__)
inline volatile std::sig_atomic_t stopRequested = 0;

/** The writer's process: writes until SIGTERM, then prints "WRITES n" and ends. */
inline int runWriter (const std::string& path)
{
    std::signal (SIGTERM, [] (int) { stopRequested = 1; });

    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DSYNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::cerr << "cannot open " << path << "\n";
        return 1;
    }

    const std::vector<char> block (4096, 'w');
    constexpr long long restartAt = 64LL << 20;
    long long writes = 0, size = 0;

    while (stopRequested == 0)
    {
        if (size >= restartAt)
        {
            if (::ftruncate (fd, 0) != 0 || ::lseek (fd, 0, SEEK_SET) != 0)
                break;
            size = 0;
        }

        const auto written = ::write (fd, block.data(), block.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;

        size += written;
        ++writes;
    }

    ::close (fd);
    std::cout << "WRITES " << writes << std::endl;
    return 0;
}

/** The writer, started from this program with --dsync-writer, and stopped. */
class Writer
{
public:
    /** Starts the writer on path; false when it cannot be started. */
    bool start (const std::string& self, const std::string& filePath)
    {
        path = filePath;
        if (::pipe2 (output, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);

        std::vector<std::string> args { self, "--dsync-writer", path };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        const auto failed = posix_spawn (&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (output[1]);
        output[1] = -1;

        if (failed != 0)
        {
            pid = -1;
            return false;
        }
        return true;
    }

    /** Stops the writer and answers how many writes it made, or -1 when it did not run. */
    long long stop()
    {
        if (pid <= 0)
            return -1;

        ::kill (pid, SIGTERM);
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read (output[0], buffer, sizeof (buffer))) != 0;)
        {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            text.append (buffer, (std::size_t) got);
        }

        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
        ::unlink (path.c_str());

        const auto at = text.find ("WRITES ");
        return at == std::string::npos || ! WIFEXITED (status) || WEXITSTATUS (status) != 0
                   ? -1 : std::strtoll (text.c_str() + at + 7, nullptr, 10);
    }

    ~Writer()
    {
        stop();
        if (output[0] >= 0)
            ::close (output[0]);
    }

private:
    std::string path;
    pid_t pid = -1;
    int output[2] { -1, -1 };
};
#else
inline int runWriter (const std::string&) { return 2; }

class Writer
{
public:
    bool start (const std::string&, const std::string&) { return false; }
    long long stop() { return -1; }
};
#endif
} // namespace diskload
