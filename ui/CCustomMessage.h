#pragma once

#include <juce_events/juce_events.h>

/** The codes of every event that reaches the main component's message handler. */
namespace MessageCode
{
    enum : int
    {
        stepFinished = 0,
        moduleConnected = 1,
        noModule = 2,
        searching = 3,
        severalModules = 4,
        uploadFileError = 5,
        flashDriverError2 = 6,
        noOutputDevice = 8,
        noDriverFiles = 10,
        noSuitableDriver = 11,
        eraseError1 = 14,
        eraseError2 = 15,
        writeError1 = 23,
        versionTempFileError = 32,
        compareRangeError = 33,
        compareMismatch = 34,
        eraseProgress = 38,
        noResponse = 42,
        continueJob = 43,
        noFileSelected = 44,
        fileMissing = 45,
        fileIncorrect = 46,
        flashDriverError1 = 47,
        compareFileError = 48,
        firmwareFileError = 49,
        missingDriver = 51,
        driversFolderMissing = 52,
        bootModeConfirmed = 53,
        readoutDone = 54,
        handOverFailed = 55
    };

    /** The first parameter of a stepFinished that reports verified bytes in its second parameter. */
    constexpr int writeProgress = 36;

    /** The first parameter of a handOverFailed: which separate updater program did not start. */
    constexpr int linkHandOverProgram = 1;
    constexpr int bootHandOverProgram = 2;
}

/** The event record: a message code and two parameters.

    Posted with MessageListener::postMessage from any thread, or built on the
    stack and handed to the handler directly on the message thread.
*/
class CCustomMessage : public juce::Message
{
public:
    CCustomMessage (int c, int p1 = 0, int p2 = 0) : code (c), param1 (p1), param2 (p2) {}

    const int code;
    const int param1;
    const int param2;
};
