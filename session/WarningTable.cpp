/*
 * Turns a message code into the title and text of a warning, and into whether the program ends
 * after it. The session looks up each incoming code here first: a code with an entry goes to
 * raiseWarning(), and one without goes on to the session's own handling of events. Nothing is kept
 * between calls, so the same arguments give the same entry.
 */
#include "session/WarningTable.h"

#include "device/PlatformHooks.h"
#include "session/CCustomMessage.h"

// handleMessage() calls this with empty folders merely to learn whether the code is a warning;
// raiseWarning() calls it again with the real ones for the text. param1 matters only to a failed
// hand-over.
std::optional<WarningEntry> findWarning (int code, const juce::String& driversFolder, const juce::String& appFolder,
                                         int param1)
{
    const juce::String warning ("warning");

    switch (code)
    {
        case MessageCode::noModule:             return WarningEntry { "No module detected", "Please launch the app again or connect the module.", true };
        case MessageCode::severalModules:       return WarningEntry { warning, "There are more than one Flash connected!", true };
        case MessageCode::uploadFileError:      return WarningEntry { warning, "There is somgthing wrong with the file5!", true };
        case MessageCode::flashDriverError2:    return WarningEntry { warning, "Flash driver has error2,please contact with engineer!", true };
        case MessageCode::noOutputDevice:       return WarningEntry { warning, "Please check whether device is connected or not!", true };
        // The last value, false, keeps the program open, yet raiseWarning() still ends the job
        // under way.
        case MessageCode::noDriverFiles:        return WarningEntry { warning, "There is no suitable driver! " + driversFolder, false };
        case MessageCode::noSuitableDriver:     return WarningEntry { warning, "There is no suitable driver or device!", false };
        case MessageCode::eraseError1:          return WarningEntry { warning, "There is error1 when erasing!", true };
        case MessageCode::eraseError2:          return WarningEntry { warning, "There is error2 when erasing!", true };
        case MessageCode::writeError1:          return WarningEntry { warning, "There is error1 when writing!", true };
        case MessageCode::versionTempFileError: return WarningEntry { warning, "There is somgthing wrong with the Versiontemp file!", true };
        case MessageCode::compareRangeError:    return WarningEntry { warning, "There is somgthing wrong with the file4!", true };
        // Shown for an update only: during a verification raiseWarning() takes this code as the
        // answer that the flash differs, and ends before any warning is raised.
        case MessageCode::compareMismatch:      return WarningEntry { warning, "There is somgthing wrong when writing!", true };
        case MessageCode::noResponse:           return WarningEntry { warning, "Device has no response!", true };
        // This and the next three answer the user's choice of file; outside an update they let a
        // module readout in progress go on.
        case MessageCode::noFileSelected:       return WarningEntry { warning, "Please select file!", false };
        case MessageCode::fileMissing:          return WarningEntry { warning, "The file you selected is not existed!", false };
        case MessageCode::fileIncorrect:        return WarningEntry { warning, "The file you selected is incorrect!", false };
        case MessageCode::noRoomForCopy:        return WarningEntry { warning, "There is not enough room on the disk for a copy of the file!", false };
        case MessageCode::flashDriverError1:    return WarningEntry { warning, "lash driver has error1,please contact with engineer!", true };
        case MessageCode::compareFileError:     return WarningEntry { warning, "There is somgthing wrong with the file2!", true };
        case MessageCode::firmwareFileError:    return WarningEntry { warning, "There is somgthing wrong with the file3!", true };
        case MessageCode::missingDriver:        return WarningEntry { warning, "Miss driver!", true };
        case MessageCode::driversFolderMissing: return WarningEntry { warning, "Please put 'Drivers' and 'app' in the same directory " + appFolder, true };
        case MessageCode::handOverFailed:
        {
            // Any param1 other than the boot program's code, 0 included, names the link program.
            const juce::String program (param1 == MessageCode::bootHandOverProgram ? bootHandOverProgramName
                                                                                    : linkHandOverProgramName);
            return WarningEntry { warning, "Could not start '" + program + "' in " + appFolder, true };
        }
        // No entry means the code is an ordinary event. A code given an entry above no longer
        // reaches the switch in handleMessage().
        default:                                return std::nullopt;
    }
}
