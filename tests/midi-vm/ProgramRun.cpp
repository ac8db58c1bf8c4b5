/*
 * Spawns a child program with its three standard streams redirected, polls for its end against a
 * deadline, and kills it once the deadline has passed. The argument and environment tables are
 * built first, from pointers borrowed from strings that outlive the spawn. The result keeps its
 * defaults, -1 and 0 ms, unless the child ended in time.
 */
#include "ProgramRun.h"

#include "RigChecks.h"

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun runProgram (const std::vector<std::string>& arguments, const juce::File& outputFile,
                       const juce::File& messagesFile, const std::string& environmentEntry, int timeoutMs)
{
    ProgramRun run;
    if (arguments.empty())
        return run;

    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    std::vector<char*> envp;
    for (auto** e = environ; *e != nullptr; ++e)
        envp.push_back (*e);
    envp.push_back (const_cast<char*> (environmentEntry.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    // As a script runs it: nobody at the keyboard (the machine's console would
    // be a terminal, and update --all would ask).
    posix_spawn_file_actions_addopen (&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&files, STDERR_FILENO, messagesFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const auto start = Clock::now();
    pid_t pid = 0;
    // argv[0] is used as a path, with no search through PATH. A failure comes back as the return
    // value, an error number, which is why strerror takes it instead of errno.
    const auto spawned = posix_spawn (&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&files);
    if (spawned != 0)
    {
        std::printf ("cli: %s cannot be started: %s\n", argv[0], std::strerror (spawned));
        return run;
    }

    int status = 0;
    auto ended = false;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. It is
    // asked before the clock is, so a child found ended counts as ended even past the deadline.
    while (! (ended = waitpid (pid, &status, WNOHANG) == pid) && millisecondsSince (start) < timeoutMs)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (! ended)
    {
        std::printf ("cli: still running after %d ms, stopped\n", timeoutMs);
        kill (pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait is short; it reaps the child, which
        // would otherwise stay a zombie.
        waitpid (pid, &status, 0);
        return run;
    }

    run.ms = millisecondsSince (start);
    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}
