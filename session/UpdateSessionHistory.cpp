// The session's record of each update and verification in the history file.
// An update writes its begin line as it starts to erase or write the flash,
// with everything known then, and its end line, with the same id, when it
// ends (only the end line when it ended before touching the flash): a begin line
// left alone tells a later reader that the update never finished. A
// verification writes one line when it ends. A history that cannot be
// written changes nothing of the update; it costs one line on standard error.

#include "session/UpdateSession.h"

#include "update/BuildCode.h"
#include "update/ModelTable.h"
#include "update/VersionBlock.h"
#include "update/UpdateHistory.h"

#include <utility>

#ifndef VELMORA_PROGRAM_VERSION
 #define VELMORA_PROGRAM_VERSION ""
#endif

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

/** A build code as read, and as the module or the file shows it. */
HistoryFirmware firmwareOf (bool shown, const std::string& buildCode)
{
    if (! shown)
        return {};
    return { fromUtf8 (buildCode), fromUtf8 (buildCodeDisplayText (buildCodeBytes (buildCode))) };
}

juce::String soundVersionOf (bool shown, std::uint16_t version)
{
    return shown ? fromUtf8 (soundVersionText (version)) : juce::String();
}
} // namespace

void UpdateSession::beginHistoryRecord()
{
    prepareHistoryRecord (verifying ? HistoryKind::verify : HistoryKind::update);
}

void UpdateSession::recordWritingBegun()
{
    // The begin line goes out as the first erase or write starts: from then
    // on an update that never ends (a crash, a kill, a power loss) may have
    // left the module half-written. A verification writes nothing to the
    // flash: one line at its end says all; so does an update that ends
    // before touching it.
    if (history == nullptr || history->record.kind != HistoryKind::update || history->begun)
        return;

    // The begin line names the lock this session holds on its scratch folder
    // while it lives: a reader tells an update still running (the lock held)
    // from one whose program is gone. The end line needs none.
    history->begun = true;
    history->record.time = historyTimeNow();
    if (scratch.lock.isHeld())
        history->record.writerLock = scratch.folder.getChildFile (ScratchFolderLock::fileName).getFullPathName();
    appendToHistory (*history);
    history->record.writerLock.clear();
}

void UpdateSession::prepareHistoryRecord (HistoryKind kind)
{
    history.reset();
    if (options.historyFile == juce::File())
        return;

    auto entry = std::make_unique<HistoryEntry>();
    auto& r = entry->record;
    r.id = makeHistoryId();
    r.kind = kind;
    r.program = options.programName;
    r.programVersion = VELMORA_PROGRAM_VERSION;
    const auto names = jobQueue.deviceLink.connectedPortNames();
    r.inputPort = juce::String (names.first);
    r.outputPort = juce::String (names.second);
    r.identity = identityText (state.module.identity);
    if (juce::isPositiveAndBelow (modelIndex, (int) firmwareModels.size()))
        r.model = firmwareModels[(size_t) modelIndex];

    // The module as read and the file as checked: the values their lines
    // show (a line emptied shows none, e.g. a build code left from a module
    // read before).
    r.firmwareBefore = firmwareOf (moduleVersions.buildCodeRead, moduleVersions.moduleBuildCode);
    r.soundBefore = { soundVersionOf (moduleVersions.soundVersionRead, moduleVersions.moduleSoundDataVersion),
                      moduleVersions.soundRomRead ? fromUtf8 (moduleVersions.soundRomName) : juce::String() };
    entry->fileFirmware = firmwareOf (fileChoice.buildCodeRead, fileChoice.fileBuildCode);
    entry->fileSound = { soundVersionOf (fileChoice.soundVersionRead, fileChoice.fileSoundDataVersion),
                         fileChoice.soundRom.kind == FileSoundRom::Kind::rom ? fromUtf8 (fileChoice.soundRom.name)
                                                                                      : juce::String() };

    // The size and digest of the bytes checked, copied and written, whatever
    // the file under that name holds by now.
    r.fileName = updateFile.getFileName();
    r.fileSize = (juce::int64) updateImage.fingerprint.size;
    r.fileSha256 = juce::String (updateImage.sha256);
    r.outcome = HistoryOutcome::begun;
    r.time = historyTimeNow();
    entry->startedMs = juce::Time::getMillisecondCounterHiRes();
    history = std::move (entry);
}

void UpdateSession::recordInterruption()
{
    endHistoryRecord (HistoryOutcome::interrupted, 0);
}

void UpdateSession::recordUpdate (int warningCode)
{
    endHistoryRecord (warningCode == 0 ? HistoryOutcome::updated : HistoryOutcome::warning, warningCode);
}

void UpdateSession::recordVerification (bool matches, juce::int64 firstDifferingAddress)
{
    // Without a record taken at its start, the verification is recorded all
    // the same, only without its duration.
    if (history == nullptr || history->record.kind != HistoryKind::verify)
        prepareHistoryRecord (HistoryKind::verify);

    endHistoryRecord (matches ? HistoryOutcome::matches : HistoryOutcome::differs, 0,
                      ! matches && firstDifferingAddress >= 0 ? std::optional<juce::int64> (firstDifferingAddress) : std::nullopt);
}

void UpdateSession::endHistoryRecord (HistoryOutcome outcome, int warningCode, std::optional<juce::int64> differsAt)
{
    if (history == nullptr)
        return;

    auto entry = std::move (history);
    auto& r = entry->record;

    // Touched once a step that erases or writes has begun.
    r.flashTouched = r.kind == HistoryKind::update && (outcome == HistoryOutcome::updated || state.flashTouched);

    if (outcome == HistoryOutcome::updated)
    {
        r.firmwareAfter = entry->fileFirmware;
        r.soundAfter = entry->fileSound;
    }
    else if (! r.flashTouched)
    {
        r.firmwareAfter = r.firmwareBefore;
        r.soundAfter = r.soundBefore;
    }

    r.outcome = outcome;
    r.warningCode = outcome == HistoryOutcome::warning ? warningCode : 0;
    r.firstDifference = differsAt;
    r.time = historyTimeNow();
    r.durationSeconds = (juce::Time::getMillisecondCounterHiRes() - entry->startedMs) / 1000.0;
    appendToHistory (*entry);
}

void UpdateSession::appendToHistory (HistoryEntry& entry)
{
    juce::String error;
    if (appendHistoryRecord (options.historyFile, entry.record, error))
        return;

    // Said once for an update, though both its lines fail.
    if (! std::exchange (entry.unwritable, true) && listener != nullptr)
        listener->historyNotWritten (error);
}
