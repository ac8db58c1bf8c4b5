#pragma once

/** The codes of every event the device link reports, and of the events the
    update session hands itself, which share its message handler. */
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
        /** The running step reports what it did: the first parameter a
            StepWork, the second its bytes (a sector erased, a block
            read back and found equal to the image). */
        stepProgress = 38,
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
        handOverFailed = 55,
        /** The link has sent its second Boot query after connecting: the
            workflow starts over from its first phase. Shows nothing. */
        bootProbeRepeated = 56,
        /** The session's own: no room on the scratch folder's disk for the
            private copy of the chosen file. */
        noRoomForCopy = 57
    };

    /** The first parameter of the continueJob that ends a Start step the module answered with Done. */
    constexpr int startDone = 2;

    /** The first parameter of a handOverFailed: which separate updater program did not start. */
    constexpr int linkHandOverProgram = 1;
    constexpr int bootHandOverProgram = 2;
}

/** Receives what the device link reports: a code from MessageCode and two parameters.

    Called from any thread (a port's delivery thread or the message thread),
    sometimes with the link's lock held: the implementer must not call back
    into the link, and hands every message over to the message thread in
    posting order.
*/
struct LinkListener
{
    virtual ~LinkListener() = default;
    virtual void linkMessage (int code, int param1, int param2) = 0;
};
