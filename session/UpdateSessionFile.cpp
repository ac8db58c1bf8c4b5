// The session's version and file lines: the module's versions read back from
// it, and the firmware file chosen and checked against them. Each operation
// is a thin shell around the window-free logic in update/.

#include "session/UpdateSession.h"

#include "platform/ScratchFiles.h"
#include "update/FileBytes.h"
#include "update/SectorTable.h"

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}
} // namespace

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
    lines.devFirmware = fromUtf8 (moduleVersions.devFirmwareLabel);
    lines.devFirmwareValue = fromUtf8 (moduleVersions.devFirmwareValueLabel);
    lines.devSoundVersion = fromUtf8 (moduleVersions.devSoundVersionLabel);
    lines.devSoundVersionValue = fromUtf8 (moduleVersions.devSoundVersionValueLabel);
    lines.devSoundRom = fromUtf8 (moduleVersions.devSoundRomLabel);
    lines.devSoundRomValue = fromUtf8 (moduleVersions.devSoundRomValueLabel);
    lines.fileSoundVersion = fromUtf8 (moduleVersions.fileSoundVersionLabel);
    lines.fileSoundVersionValue = fromUtf8 (moduleVersions.fileSoundVersionValueLabel);
    lines.fileSoundRom = fromUtf8 (moduleVersions.fileSoundRomLabel);
    lines.fileSoundRomValue = fromUtf8 (moduleVersions.fileSoundRomValueLabel);
    publish();
}

void UpdateSession::forgetModuleVersions()
{
    // What the file sound lines show belongs to the chosen file; everything
    // else came from the module that was connected before.
    ModuleVersionState fresh;
    fresh.fileSoundVersionLabel = moduleVersions.fileSoundVersionLabel;
    fresh.fileSoundVersionValueLabel = moduleVersions.fileSoundVersionValueLabel;
    fresh.fileSoundRomLabel = moduleVersions.fileSoundRomLabel;
    fresh.fileSoundRomValueLabel = moduleVersions.fileSoundRomValueLabel;
    moduleVersions = fresh;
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
    // The lines and values the check reads and writes, as they stand now.
    fileChoice.filePathLabel = lines.filePath.toStdString();
    fileChoice.filePathTooltip = lines.filePathTooltip.toStdString();
    fileChoice.hintLabel = lines.hint.toStdString();
    fileChoice.fileFirmwareLabel = lines.fileFirmware.toStdString();
    fileChoice.fileFirmwareValueLabel = lines.fileFirmwareValue.toStdString();
    fileChoice.fileSoundRomLabel = lines.fileSoundRom.toStdString();
    fileChoice.fileSoundRomValueLabel = lines.fileSoundRomValue.toStdString();
    fileChoice.fileSoundVersionLabel = lines.fileSoundVersion.toStdString();
    fileChoice.fileSoundVersionValueLabel = lines.fileSoundVersionValue.toStdString();
    fileChoice.updateButtonEnabled = lines.updateEnabled;
    takeModuleVersions (fileChoice, moduleVersions);

    const auto earlier = fileChoice.snapshot;
    const auto outcome = checkFirmwareFile (fileChoice, file.getFullPathName().toStdString(), modelIndex,
                                            [this, &earlier] (const std::string& path, FirmwareSnapshot& snapshot)
                                            { return takeSnapshot (path, earlier, snapshot); });
    filePassed = outcome == FirmwareChoiceOutcome::accepted;
    fileAccepted = filePassed && fileChoice.updateButtonEnabled;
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

    handleSelf (MessageCode::fileIncorrect);

    if (outcome == FirmwareChoiceOutcome::rejectedWithName || outcome == FirmwareChoiceOutcome::rejectedWithoutName)
    {
        showFileRejected (fileChoice);
        lines.filePath = rejectedFileText;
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

    snapshot.path = imageCopyPath.getFullPathName().toStdString();
    auto copy = createFreshFile (imageCopyPath);
    if (copy == nullptr)
        return SnapshotResult::unreadable;

    return copyFirmwareFile (path, *copy, (std::uint64_t) maxFlashBytes, options.stopReadingFile, snapshot);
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
    lines.filePath = fromUtf8 (fileChoice.filePathLabel);
    lines.filePathTooltip = fromUtf8 (fileChoice.filePathTooltip);
    lines.hint = fromUtf8 (fileChoice.hintLabel);
    lines.fileFirmware = fromUtf8 (fileChoice.fileFirmwareLabel);
    lines.fileFirmwareValue = fromUtf8 (fileChoice.fileFirmwareValueLabel);
    lines.fileSoundRom = fromUtf8 (fileChoice.fileSoundRomLabel);
    lines.fileSoundRomValue = fromUtf8 (fileChoice.fileSoundRomValueLabel);
    lines.fileSoundVersion = fromUtf8 (fileChoice.fileSoundVersionLabel);
    lines.fileSoundVersionValue = fromUtf8 (fileChoice.fileSoundVersionValueLabel);
    workflow.shared.fullImageSelected = fileChoice.fullImageSelected ? 1 : 0;
    workflow.shared.referenceFileSize = fileChoice.referenceFileSize;
    refreshUpdateButton();
}

void UpdateSession::clearFileChoice()
{
    lines.hint = {};
    lines.filePath = {};
    lines.fileFirmware = {};
    lines.fileFirmwareValue = {};
    fileChecked = false;
    fileAccepted = filePassed = false;
    chosenFile = juce::File();   // the file line is emptied: it names no file
    state.file = {};
    refreshUpdateButton();
}
