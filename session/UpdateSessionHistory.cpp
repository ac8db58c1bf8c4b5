// The session's record of each update: taken when UPDATE starts it, appended
// to the history file when it ends. A history that cannot be written changes
// nothing of the update; it costs one line on standard error.

#include "session/UpdateSession.h"

#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <iostream>

void UpdateSession::beginHistoryRecord()
{
    history.reset();
    if (options.historyFile == juce::File())
        return;

    auto entry = std::make_unique<HistoryEntry>();
    auto& r = entry->record;
    r.program = options.programName;
    const auto names = jobQueue.deviceLink.connectedPortNames();
    r.port = juce::String (names.first) + " / " + juce::String (names.second);
    if (juce::isPositiveAndBelow (modelIndex, (int) firmwareModels.size()))
        r.model = firmwareModels[(size_t) modelIndex];
    r.firmwareBefore = (lines.devFirmwareValue + " " + lines.devFirmware).trim();
    r.soundBefore = (lines.devSoundVersionValue + " " + lines.devSoundRomValue).trim();
    // The size and digest of the bytes checked, copied and written, whatever
    // the file under that name holds by now.
    r.fileName = updateFile.getFileName();
    r.fileSize = (juce::int64) updateImage.fingerprint.size;
    r.fileSha256 = juce::String (updateImage.sha256);
    entry->startedMs = juce::Time::getMillisecondCounterHiRes();
    history = std::move (entry);
}

void UpdateSession::recordUpdate (int warningCode, const juce::String& outcome)
{
    if (history == nullptr)
        return;

    auto entry = std::move (history);
    auto& r = entry->record;
    r.time = juce::Time::getCurrentTime().toISO8601 (true);
    r.warningCode = warningCode;
    r.outcome = outcome.isNotEmpty() ? outcome : historyOutcomeText (warningCode);
    r.durationSeconds = (juce::Time::getMillisecondCounterHiRes() - entry->startedMs) / 1000.0;

    juce::String error;
    if (! appendHistoryRecord (options.historyFile, r, error))
        std::cerr << "The update history could not be written: " << error.toStdString() << std::endl;
}
