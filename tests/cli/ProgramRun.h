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
    bool hung = false;      // it had not ended within the time given to finish(), and was killed
    std::string out, err;   // standard output and standard error
};

/** The run's exit, and both its outputs, for a failure message. */
std::string described (const ProgramResult& result);

/** The lines, byte for byte, without their line ends. */
std::vector<std::string> linesOf (const std::string& text);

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

    /** Stops reading: the reader of both outputs goes away, as `| head` does.
        What the program writes from now on goes into closed pipes. */
    void closeOutputs();

    /** Reads both outputs to their end and waits for the program's exit; a
        program still running after the seconds given is killed (hung). */
    ProgramResult finish (double seconds = 600.0);

    const std::string& errorsSoFar() const { return result.err; }

private:
    /** Reads what is there, waiting up to the milliseconds given (-1: for ever);
        false once both outputs are closed. */
    bool readSome (int waitMs = -1);

    int pid = -1;
    int outFd = -1, errFd = -1;
    ProgramResult result;
};

/** Runs the program to its end, or kills it after the seconds given. */
ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments,
                          double seconds = 600.0);
