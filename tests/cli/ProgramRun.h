#pragma once

// A program of the build run as a child process, with its standard output and
// standard error read apart, as a script that pipes the command-line updater
// sees them. POSIX only (pipes, posix_spawn, signals): on Windows start()
// fails and the tests that need it are skipped.

#include <string>
#include <vector>

struct ProgramResult
{
    int status = -1;        // exit status, or -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, if one did
    std::string out, err;   // standard output and standard error
};

class RunningProgram
{
public:
    /** Starts the program with the arguments, its standard input on the null
        device and the environment of this process without VELMORA_HISTORY_FILE
        (the demo then records updates in its working folder). */
    RunningProgram (const std::string& program, const std::vector<std::string>& arguments);
    ~RunningProgram();

    RunningProgram (const RunningProgram&) = delete;
    RunningProgram& operator= (const RunningProgram&) = delete;

    bool isStarted() const { return pid > 0; }

    /** Reads until standard error holds the text (true), or the program has
        closed both outputs (false). */
    bool waitForErrorText (const std::string& text);

    /** Sends the signal to the program. */
    void sendSignal (int signalNumber);

    /** Reads both outputs to their end and waits for the program's exit. */
    ProgramResult finish();

    const std::string& errorsSoFar() const { return result.err; }

private:
    bool readSome();

    int pid = -1;
    int outFd = -1, errFd = -1;
    ProgramResult result;
};

/** Runs the program to its end. */
ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments);
