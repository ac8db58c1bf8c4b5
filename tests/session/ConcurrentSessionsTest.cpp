// Two update sessions in one process, each on its own ports and working
// folder, updating two modules at the same time on one message thread.

#include "SessionRig.h"

namespace
{
using namespace sessiontest;
} // namespace

TEST (ConcurrentSessions, twoModulesAreUpdatedAtOnceEachWithItsOwnImage)
{
    SessionRig a, b;
    a.prepare (qxr571Driver(), sampleFirmware (0x100000));
    b.prepare (qxr571Driver(), sampleFirmware (0x40000, "QM310"));

    // Both record into one history: each update appends its own whole line.
    b.historyFile = a.historyFile;

    a.start();
    b.start();
    ASSERT_TRUE (a.waitForReadout()) << a.recorder.summary();
    ASSERT_TRUE (b.waitForReadout()) << b.recorder.summary();
    ASSERT_EQ (a.chooseFirmware(), FirmwareChoiceOutcome::accepted);
    ASSERT_EQ (b.chooseFirmware(), FirmwareChoiceOutcome::accepted);

    a.pressUpdate();
    b.pressUpdate();
    ASSERT_TRUE (a.session->isUpdateRunning());
    ASSERT_TRUE (b.session->isUpdateRunning());

    // When the first one ends, the other is still under way.
    ASSERT_TRUE (pumpUntil ([&] { return a.finishedOrWarned() || b.finishedOrWarned(); }, 240000));
    EXPECT_TRUE (a.session->isUpdateRunning() || b.session->isUpdateRunning());

    ASSERT_TRUE (pumpUntil ([&] { return a.finishedOrWarned() && b.finishedOrWarned(); }, 240000));

    for (auto* t : { &a, &b })
    {
        SCOPED_TRACE (t->firmware.model);
        ASSERT_TRUE (t->recorder.warnings.empty()) << t->recorder.summary();
        EXPECT_EQ (t->recorder.completions, 1);
        EXPECT_EQ (t->session->getLines().hint, completionText);
        EXPECT_EQ (t->firstFlashDifference(), -1);
    }

    const auto records = readHistory (a.historyFile);
    ASSERT_EQ (records.size(), 2u);
    for (auto* t : { &a, &b })
    {
        const auto record = std::find_if (records.begin(), records.end(),
                                          [t] (const HistoryRecord& r) { return r.fileName == t->firmwareFile.getFileName(); });
        ASSERT_NE (record, records.end()) << t->firmwareFile.getFileName();
        EXPECT_EQ (record->warningCode, 0);
        EXPECT_EQ (record->model, juce::String (t->firmware.model));
        EXPECT_EQ (record->fileSize, (juce::int64) t->firmware.size);
        EXPECT_EQ (record->fileSha256.toStdString(), sha256OfFile (t->firmwareFile).value_or ("no digest"));
    }
}
