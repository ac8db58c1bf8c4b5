// How long the history command takes over a long history: N records written
// into a history of its own (never the user's), then read, and shown as the
// whole table, as the table of a narrow terminal, and as JSON lines.
//
//   bench-history-table [--records 1000,10000,100000]

#include "cli/HistoryCommand.h"

#include "TestSupport.h"

#include <chrono>
#include <iostream>
#include <sstream>

namespace
{
double secondsOf (const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

/** A history of n records, as a bench writes them: begin and end lines of updates, some verifications. */
void writeHistory (const juce::File& file, int n)
{
    juce::String text;
    juce::StringArray lines;
    for (int i = 0; i < n; ++i)
    {
        HistoryRecord r;
        r.id = "20240501T120000.000Z-" + juce::String (i);
        r.kind = i % 5 == 4 ? HistoryKind::verify : HistoryKind::update;
        r.program = "velmora-updater-cli";
        r.programVersion = "4.15";
        r.inputPort = "QM4200 LP46 MIDI 1 #" + juce::String (i % 8 + 1);
        r.outputPort = r.inputPort;
        r.identity = "hw:" + juce::String (i % 8 + 1) + " usb 1-1." + juce::String (i % 8 + 1);
        r.model = "QM4200";
        r.firmwareBefore.build = "20231101";
        r.firmwareAfter.build = "20240115";
        r.fileName = "QM4200_20240115.bin";
        r.fileSize = 1048576;
        r.fileSha256 = juce::String::repeatedString ("ab", 32);
        r.time = "2024-05-01T12:00:00.000Z";
        r.durationSeconds = 11.5;
        if (r.kind == HistoryKind::update)
        {
            auto begun = r;
            begun.outcome = HistoryOutcome::begun;
            lines.add (juce::JSON::toString (historyRecordToJson (begun), true));
        }
        r.outcome = r.kind == HistoryKind::verify ? HistoryOutcome::matches : HistoryOutcome::updated;
        lines.add (juce::JSON::toString (historyRecordToJson (r), true));
    }
    file.replaceWithText (lines.joinIntoString ("\n") + "\n");
}
} // namespace

int main (int argc, char* argv[])
{
    std::vector<int> counts { 1000, 10000, 100000 };
    for (int i = 1; i + 1 < argc; i += 2)
        if (juce::String (argv[i]) == "--records")
        {
            counts.clear();
            for (const auto& n : juce::StringArray::fromTokens (argv[i + 1], ",", {}))
                counts.push_back (n.getIntValue());
        }

    TempFolder temp;
    const auto history = temp.folder.getChildFile ("history.jsonl");   // not the user's
    std::cout << "records  read s  table s  narrow table s  json s  (history MiB)\n";
    for (const auto n : counts)
    {
        writeHistory (history, n);
        HistoryContents contents;
        const auto read = secondsOf ([&] { contents = readHistoryFile (history); });
        const auto records = filterHistory (contents.records, {});
        juce::String table, narrow;
        const auto whole = secondsOf ([&] { table = formatHistoryTable (records); });
        const auto fitted = secondsOf ([&] { narrow = formatHistoryTable (records, false, historyTableWidth); });
        std::ostringstream out, err;
        CliOutput output (out, err, true, false);
        const auto json = secondsOf ([&] { for (const auto& r : records) output.event (historyRecordToOutputJson (r)); });
        std::cout << n << "  " << read << "  " << whole << "  " << fitted << "  " << json
                  << "  (" << history.getSize() / 1048576.0 << ")" << std::endl;
    }
    return 0;
}
