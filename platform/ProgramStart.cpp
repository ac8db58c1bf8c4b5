#include "platform/ProgramStart.h"

#if ! JUCE_WINDOWS
 #include <spawn.h>
 extern char** environ;
#endif

bool startProgramWithoutShell (const juce::File& program)
{
    if (! program.existsAsFile())
        return false;

   #if JUCE_WINDOWS
    // Through the shell, with no parameters: the file is opened by its path
    // (never parsed as a command line), and a program that asks for the
    // administrator's rights gets the system's prompt instead of failing.
    return juce::Process::openDocument (program.getFullPathName(), {});
   #else
    // An argument vector, not a command line: no folder or file name can
    // become part of a command.
    // posix_spawn reports a program that cannot be executed (a file of
    // another system, or one without execute permission), which a fork
    // followed by exec would not.
    auto path = program.getFullPathName().toStdString();
    char* const argv[] = { path.data(), nullptr };
    pid_t child = 0;
    return posix_spawn (&child, path.c_str(), nullptr, nullptr, argv, environ) == 0;
   #endif
}
