// The session's record of each update and verification in the history file.
// An update writes its begin line when UPDATE starts it, with everything
// known then, and its end line, with the same id, when it ends: a begin line
// left alone tells a later reader that the update never finished. A
// verification writes one line when it ends. A history that cannot be
// written changes nothing of the update; it costs one line on standard error.

#include "session/UpdateSession.h"

#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <iostream>
#include <utility>

#ifndef VELMORA_PROGRAM_VERSION
 #define VELMORA_PROGRAM_VERSION ""
#endif

namespace
{
/** The value of a line that starts with the label, else nothing: a line
    may hold a message in place of a value ("Not Compatible, ..."). */
juce::String valueAfterLabel (const juce::String& line, const char* label)
{
    return line.startsWith (label) ? historyValueOfLine (line) : juce::String();
}
} // namespace

void UpdateSession::beginHistoryRecord()
{
    prepareHistoryRecord (verifying ? HistoryKind::verify : HistoryKind::update);

    // A verification writes nothing to the flash: one line at its end says all.
    if (history != nullptr && history->record.kind == HistoryKind::update)
        appendToHistory (*history);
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
    if (juce::isPositiveAndBelow (modelIndex, (int) firmwareModels.size()))
        r.model = firmwareModels[(size_t) modelIndex];

    // The values the lines show, without their labels; the lines describe
    // the module as read and the file as checked, until the update ends.
    r.firmwareBefore = { valueAfterLabel (lines.devFirmware, "Current Version:"), historyValueOfLine (lines.devFirmwareValue) };
    r.soundBefore = { historyValueOfLine (lines.devSoundVersionValue),
                      lines.devSoundRom.isNotEmpty() ? valueAfterLabel (lines.devSoundRom, "Current Sound ROM:")
                                                     : historyValueOfLine (lines.devSoundRomValue) };
    entry->fileFirmware = { valueAfterLabel (lines.fileFirmware, "Update Version:"), historyValueOfLine (lines.fileFirmwareValue) };
    entry->fileSound = { historyValueOfLine (lines.fileSoundVersionValue),
                         lines.fileSoundRom.isNotEmpty() ? valueAfterLabel (lines.fileSoundRom, "Update Sound ROM:")
                                                         : historyValueOfLine (lines.fileSoundRomValue) };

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

void UpdateSession::abandonUpdate()
{
    if (updateRunning)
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

    // The flash is changed once the driver has been found and the job that
    // erases and writes it was built (as the command line tells whether a
    // module may be half-written).
    const auto phase = workflow.updatePhase();
    const bool changing = phase != UpdatePhase::findingDriver && phase != UpdatePhase::driverStarted
                       && phase != UpdatePhase::readingVersions;
    r.flashTouched = r.kind == HistoryKind::update && (outcome == HistoryOutcome::updated || changing);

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
    if (! std::exchange (entry.unwritable, true))
        std::cerr << "The update history could not be written: " << error.toStdString() << std::endl;
}
