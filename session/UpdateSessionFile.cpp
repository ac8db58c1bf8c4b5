// The session's version and file facts: the module's versions read back from
// it, and the firmware file chosen and checked against them. Each operation
// is a thin shell around the window-free logic in update/.

#include "session/UpdateSession.h"

#include "platform/ScratchFiles.h"
#include "update/FileBytes.h"
#include "update/SectorTable.h"

//==============================================================================
void UpdateSession::readModuleFirmwareVersion()
{
    ::readModuleFirmwareVersion (moduleVersions, versionTempPath.getFullPathName().toStdString());
    applyModuleVersions();
}

void UpdateSession::readModuleSoundVersion()
{
    ::readModuleSoundVersion (moduleVersions, versionTempVoicePath.getFullPathName().toStdString());
    applyModuleVersions();
}

void UpdateSession::applyModuleVersions()
{
    // A readout of the module's versions leaves the file's sound values
    // unread: they are read again when a file is checked against these versions.
    fileChoice.soundRom = {};
    fileChoice.soundVersionRead = false;
    publish();
}

void UpdateSession::forgetModuleVersions()
{
    // Everything came from the module that was connected before.
    moduleVersions = {};
    applyModuleVersions();
}

//==============================================================================
std::optional<FirmwareChoiceOutcome> UpdateSession::chooseFile (const juce::File& file)
{
    // BROWSE is off while an update runs.
    if (updateRunning || ending)
        return std::nullopt;

    return checkAndShowFile (file);
}

FirmwareChoiceOutcome UpdateSession::checkAndShowFile (const juce::File& file)
{
    window.fileLine = WindowMemory::FileLine::named;
    takeModuleVersions (fileChoice, moduleVersions);

    const auto earlier = fileChoice.snapshot;
    const auto outcome = checkFirmwareFile (fileChoice, file.getFullPathName().toStdString(), modelIndex,
                                            [this, &earlier] (const std::string& path, FirmwareSnapshot& snapshot)
                                            { return takeSnapshot (path, earlier, snapshot); });
    window.fileName = juce::String::fromUTF8 (fileChoice.fileName.c_str());
    filePassed = outcome == FirmwareChoiceOutcome::accepted;
    fileAccepted = filePassed && fileChoice.mayWrite;
    applyFileChoice();
    fileChecked = true;
    takeFileFacts (outcome, file);
    // A name refused names no file UPDATE could take (the line says so once
    // the warning is out); any other outcome leaves the file shown, and
    // UPDATE looks at it again.
    const auto refusedByName = outcome == FirmwareChoiceOutcome::rejectedWithName
                            || outcome == FirmwareChoiceOutcome::rejectedWithoutName;
    chosenFile = refusedByName ? juce::File() : file;
    publishState();

    // Stopped while it was read: the program is being interrupted, and the
    // file was not taken; nothing is wrong with it.
    if (outcome == FirmwareChoiceOutcome::accepted || outcome == FirmwareChoiceOutcome::stopped)
        return outcome;

    // No room for the copy: the disk is at fault, and the file may be sound.
    handleSelf (outcome == FirmwareChoiceOutcome::noRoomForCopy ? MessageCode::noRoomForCopy : MessageCode::fileIncorrect);

    if (outcome == FirmwareChoiceOutcome::rejectedWithName || outcome == FirmwareChoiceOutcome::rejectedWithoutName)
    {
        // Once the warning is out, the file line asks for the right file.
        window.fileLine = WindowMemory::FileLine::askForRightFile;
        publish();
    }

    return outcome;
}

SnapshotResult UpdateSession::takeSnapshot (const std::string& path, const FirmwareSnapshot& earlier,
                                            FirmwareSnapshot& snapshot)
{
    // The file still reads as it did when it was copied (UPDATE after
    // BROWSE): the copy holds its bytes already, and only the fingerprint is
    // worked out again, not the copy and its digest.
    if (earlier.isTaken() && earlier.path == imageCopyPath.getFullPathName().toStdString()
        && fileSizeOf (earlier.path) == earlier.fingerprint.size && fingerprintOf (path) == earlier.fingerprint)
    {
        snapshot = earlier;
        return SnapshotResult::taken;
    }

    // The copy must fit on the scratch folder's disk: a disk that says it
    // has too little room is not written to at all, and one that runs out on
    // the way is found by the failed write. Either way it is the disk, not
    // the file, that is at fault, and nothing has been sent to the module.
    const auto size = (juce::int64) fileSizeOf (path);
    copyRoom = { scratchParent, -1, size };
    // The copy of a file chosen before is replaced: its room counts as free.
    if (scratch.folder != juce::File())
        if (const auto free = scratch.folder.getBytesFreeOnVolume(); free > 0)
            copyRoom.bytesFree = free + (imageCopyPath.existsAsFile() ? imageCopyPath.getSize() : 0);

    if (copyRoom.bytesFree >= 0 && copyRoom.bytesFree < size)
        return SnapshotResult::noRoom;

    snapshot.path = imageCopyPath.getFullPathName().toStdString();
    auto copy = createFreshFile (imageCopyPath);
    if (copy == nullptr)
        return SnapshotResult::noRoom;

    const auto result = copyFirmwareFile (path, *copy, (std::uint64_t) maxFlashBytes, options.stopReadingFile, snapshot);
    if (result == SnapshotResult::noRoom)
        imageCopyPath.deleteFile();   // what part of it fitted only takes room
    return result;
}

bool UpdateSession::fileStillAsChecked (const juce::File& file)
{
    const auto checked = fileChoice.fingerprint;
    const auto outcome = checkAndShowFile (file);

    // Refused now: the check has warned. Accepted but not to be used for an
    // update (an image no newer than the module's): its hint says why; a
    // verification may still compare it.
    if (outcome != FirmwareChoiceOutcome::accepted || ! (fileAccepted || (verifying && filePassed)))
        return false;

    if (fileChoice.fingerprint == checked)
        return true;

    // Another file under the same name, or the same one changed: what it
    // holds now was not what the user saw checked. It has to be chosen again.
    fileAccepted = filePassed = false;
    state.file.verdict = FileVerdict::refusedContent;
    handleSelf (MessageCode::fileIncorrect);
    refreshUpdateButton();
    return false;
}

void UpdateSession::applyFileChoice()
{
    workflow.shared.fullImageSelected = fileChoice.fullImageSelected ? 1 : 0;
    workflow.shared.referenceFileSize = fileChoice.referenceFileSize;
    refreshUpdateButton();
}

void UpdateSession::clearFileChoice()
{
    fileChoice.hint = Hint::none;
    fileChoice.buildCodeRead = false;
    window.fileLine = WindowMemory::FileLine::empty;
    fileChecked = false;
    fileAccepted = filePassed = false;
    chosenFile = juce::File();   // the file line is emptied: it names no file
    state.file = {};
    refreshUpdateButton();
}
