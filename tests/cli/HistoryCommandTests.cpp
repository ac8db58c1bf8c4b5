// The history command's table.

#include "cli/HistoryCommand.h"

#include <gtest/gtest.h>

namespace
{
HistoryRecord record (const juce::String& port, const juce::String& fileName, int warningCode)
{
    HistoryRecord r;
    r.time = "2024-05-01T10:11:12.345Z";
    r.program = "cli";
    r.port = port;
    r.model = "QM4200";
    r.firmwareBefore = "Current Version: 20231101.";
    r.fileName = fileName;
    r.fileSize = 201326592;
    r.outcome = historyOutcomeText (warningCode);
    r.warningCode = warningCode;
    r.durationSeconds = 734.25;
    return r;
}
} // namespace

// Each column starts where its title does, also after a cell whose control
// characters (a history written by another program may hold any) are shown
// as escapes: none reaches the terminal, and a row stays one line.
TEST (HistoryTable, hasAHeaderAndOneAlignedRowPerRecordWithControlCharactersShown)
{
    EXPECT_EQ (formatHistoryTable ({}), "No updates recorded yet.\n");

    const std::vector<HistoryRecord> records {
        record ("QM4200 LP46 MIDI 1", "QM4200_20240115.bin", 0),
        record (juce::String::fromUTF8 ("Vexar \"65\" p\xc3\xb6rt"), "two\nlines\x1b[2J.bin", 27),
    };

    const auto table = formatHistoryTable (records);
    juce::StringArray lines;
    lines.addLines (table.trimEnd());
    ASSERT_EQ (lines.size(), 3) << table;

    const auto& header = lines[0];
    const char* titles[] { "time", "program", "port", "model", "firmware before", "file", "size", "outcome", "duration" };
    int previous = -1;
    for (const auto* title : titles)
    {
        SCOPED_TRACE (title);
        const auto at = header.indexOf (title);
        EXPECT_GT (at, previous);
        previous = at;
    }

    const auto fileColumn = header.indexOf ("  file") + 2;
    const auto outcomeColumn = header.indexOf ("outcome");
    EXPECT_TRUE (lines[1].substring (fileColumn).startsWith ("QM4200_20240115.bin  "));
    EXPECT_TRUE (lines[2].substring (fileColumn).startsWith ("two\\x0alines\\x1b[2J.bin  ")) << lines[2];
    EXPECT_TRUE (lines[1].substring (outcomeColumn).startsWith ("completed and verified"));
    EXPECT_TRUE (lines[2].substring (outcomeColumn).startsWith ("warning 27"));
    EXPECT_TRUE (lines[2].contains (juce::String::fromUTF8 ("Vexar \"65\" p\xc3\xb6rt")));
    EXPECT_TRUE (lines[1].endsWith ("734.2 s") || lines[1].endsWith ("734.3 s"));
}
