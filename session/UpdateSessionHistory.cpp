// The session's record of each update: taken when UPDATE starts it, appended
// to the history file when it ends. A history that cannot be written changes
// nothing of the update; it costs one line on standard error.

#include "session/UpdateSession.h"

#include "update/FileDigest.h"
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
    r.fileName = updateFile.getFileName();
    r.fileSize = updateFile.getSize();
    // Reading the whole image for its digest would hold back the first message
    // by some 5 ms per MiB: it is read on a thread of its own meanwhile.
    entry->digest = std::async (std::launch::async, [file = updateFile] { return sha256OfFile (file); });
    entry->startedMs = juce::Time::getMillisecondCounterHiRes();
    history = std::move (entry);
}

void UpdateSession::abandonUpdate()
{
    if (updateRunning)
        recordUpdate (-1, "interrupted");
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
    if (entry->digest.valid())
        r.fileSha256 = juce::String (entry->digest.get().value_or (std::string()));

    juce::String error;
    if (! appendHistoryRecord (options.historyFile, r, error))
        std::cerr << "The update history could not be written: " << error.toStdString() << std::endl;
}
