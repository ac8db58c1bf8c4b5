// replay TRACE [FILE]: the recorded command run again on the trace played
// back as the module, and the verdict on how far the two agree.

#include "cli/ReplayCommand.h"

#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/PrintableText.h"
#include "cli/RecordedRun.h"
#include "device/PortNameFilter.h"
#include "device/ReplayMidiBackend.h"
#include "platform/ScratchFiles.h"

namespace
{
using Departure = ReplayMidiBackend::Departure;

// For showing only: printableText changes control characters, so the result must not be compared
// with other text from the trace.
juce::String fromUtf8 (const std::string& text)
{
    return printableText (juce::String::fromUTF8 (text.c_str()));
}

/** The recorded command as a command line would give it. */
juce::String commandLine (const RecordedRun& run)
{
    auto text = juce::String (commandName (run.command));
    if (run.port.isNotEmpty())
        text << " --port \"" << printableText (run.port) << "\"";
    if (run.model.isNotEmpty())
        text << " --model \"" << printableText (run.model) << "\"";
    if (run.fileName.isNotEmpty())
        text << " " << printableText (run.fileName);
    return text;
}

/** The recorded run's ending, as its note said it. */
juce::String recordedEnding (const RecordedRun& run)
{
    return run.exitStatus.has_value() ? printableText (run.ending) + " (exit status " + juce::String (*run.exitStatus) + ")"
                                      : juce::String ("the trace ends before the run did (cut short)");
}

/** Whether the recorded run stopped where its talk did not end: interrupted, or cut short. */
bool endedMidway (const RecordedRun& run)
{
    // Such a run's status does not tell how the replay should end, so verdict does not compare the
    // two, and messages sent after the trace's last one are no departure.
    return ! run.exitStatus.has_value() || *run.exitStatus == CliExit::interrupted;
}

/** The folder a replay's history goes to, removed with it: a replay is no update of this computer's modules. */
struct ScratchHistory
{
    // An empty folder means that none could be made; runReplay checks for that before it uses
    // file().
    ScratchHistory() : folder (makePrivateFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "velmora-replay-")) {}
    ~ScratchHistory() { folder.deleteRecursively(); }
    juce::File file() const { return folder.getChildFile ("history.jsonl"); }

    const juce::File folder;
};

/** What the replay came to: its text and exit status. */
int verdict (const ReplayMidiBackend& replay, const RecordedRun& recorded, int status, const juce::String& ending,
             CliOutput& output)
{
    const auto departure = replay.getDeparture();
    const auto played = juce::String (replay.getMatchedCount()) + " of the trace's " + juce::String (replay.getRecordedCount())
                      + " messages sent as recorded";
    const auto endingNow = printableText (ending) + " (exit status " + juce::String (status) + ")";

    // A case that returns has found a departure or a point where playing cannot go on; a break
    // leads to the text for a match at the bottom.
    switch (departure.kind)
    {
        case Departure::Kind::differs:
            output.text ("Replay: the program departed from the trace at line " + juce::String (departure.line) + " ("
                         + played + "):\n  the trace has:    " + fromUtf8 (departure.expected)
                         + "\n  the program sent: " + fromUtf8 (departure.sent));
            return CliExit::departed;

        case Departure::Kind::afterEnd:
            // A run stopped midway had more to say than its trace holds, so once every recorded
            // message has been matched, a further one still counts as a match.
            if (endedMidway (recorded) && replay.getMatchedCount() == replay.getRecordedCount())
                break;
            output.text ("Replay: the program departed from the trace after its last message (line "
                         + juce::String (departure.line) + "; " + played + "): the recorded run ended: "
                         + recordedEnding (recorded) + "\n  the program sent: " + fromUtf8 (departure.sent));
            return CliExit::departed;

        case Departure::Kind::noBytes:
            output.text ("Replay: the trace is a summary (--trace-level summary): it matched by sizes and digests up to line "
                         + juce::String (departure.line) + " (" + played + "), where the module's answer has no bytes:\n  "
                         + fromUtf8 (departure.expected)
                         + "\n  A summary trace cannot be played further; a trace of --trace-level full replays whole.");
            return CliExit::notReplayable;

        case Departure::Kind::none:
            // No wrong message was sent, but some are still due: with 12 of 15 matched, the
            // program fell silent too early, and the next expected message is shown.
            if (replay.getMatchedCount() < replay.getRecordedCount())
            {
                const auto next = replay.getNextExpected();
                output.text ("Replay: the program departed from the trace at line " + juce::String (next.line) + " ("
                             + played + "):\n  the trace has:    " + fromUtf8 (next.expected)
                             + "\n  the program sent nothing more; its run ended: " + endingNow);
                return CliExit::departed;
            }
            // The messages agree in full, so only the exit status can still differ. An interrupted
            // recording is let off, since its status tells of the interruption and not of the talk
            // with the module.
            if (recorded.exitStatus.has_value() && *recorded.exitStatus != status && ! endedMidway (recorded))
            {
                output.text ("Replay: the program sent every message of the trace, but its run ended: " + endingNow
                             + "\n  the recorded run ended: " + recordedEnding (recorded));
                return CliExit::departed;
            }
            break;
    }

    if (endedMidway (recorded))
        output.text ("Replay: matched the trace to its end (" + played + "); the recorded run stopped there: "
                     + recordedEnding (recorded));
    else
        output.text ("Replay: matched the trace to its end (" + played + "); the run ended as recorded: " + endingNow);
    return CliExit::done;
}
} // namespace

int runReplay (const CliOptions& options, const CliSurroundings& surroundings, CliOutput& output)
{
    const auto refuse = [&] (const juce::String& why, int status)
    {
        output.message (surroundings.programName + ": " + why);
        return status;
    };

    std::string error;
    auto trace = midiTrace::readFile (options.replayTrace, error);
    if (! trace.has_value())
        return refuse (fromUtf8 (error), CliExit::usage);

    // What the new run needs from the notes is gathered in recorded here, before the trace's lines
    // are moved out below.
    const auto recorded = readRecordedRun (*trace);
    if (recorded.command == CliOptions::Command::none)
        return refuse ("the trace names no command it ran (no 'note command' line): there is nothing to replay", CliExit::usage);
    if (recorded.all)
        return refuse ("the trace is of '" + juce::String (commandName (recorded.command))
                       + " --all': its modules spoke at once, in an order no replay can repeat", CliExit::notReplayable);

    // Starts from this command line's options, so the firmware file comes from here. The command,
    // port and model are taken from the recording, and trace is cleared so that the replay does
    // not ask for a trace of its own.
    auto run = options;
    run.command = recorded.command;
    run.port = recorded.port;
    run.trace = juce::File();
    // -1 stands for no model given. An unknown name also comes out negative, so the check below
    // looks at recorded.model too, to tell the two apart.
    run.modelIndex = recorded.model.isNotEmpty() ? findModelIndex (recorded.model) : -1;
    if (recorded.model.isNotEmpty() && run.modelIndex < 0)
        return refuse ("the trace's --model " + printableText (recorded.model) + " is no model this program knows", CliExit::usage);

    // list goes ahead without a firmware file; for update and verify the trace gives the file's
    // name at most, so the user has to supply the file.
    if (recorded.command != CliOptions::Command::list)
    {
        const auto name = recorded.fileName.isNotEmpty() ? printableText (recorded.fileName) : juce::String ("a firmware file");
        if (options.firmware == juce::File())
            return refuse ("the recorded " + juce::String (commandName (recorded.command)) + " was given " + name
                           + ", which the trace does not hold: give that file after the trace (replay TRACE FILE)", CliExit::usage);
        // The raw names are compared, not their printable forms. A different name is only reported
        // and the replay goes on: the same file may have been renamed.
        if (recorded.fileName.isNotEmpty() && options.firmware.getFileName() != recorded.fileName)
            output.message ("Replay: the recorded run was given " + name + ", this one " + printableText (options.firmware.getFileName()));
    }

    // Declared before command, so the folder is removed only after command is gone.
    const ScratchHistory history;
    if (history.folder == juce::File())
        return refuse ("cannot make a folder in the temp folder for the replay's history", CliExit::usage);

    output.message ("Replaying " + printableText (options.replayTrace.getFileName()) + " (" + printableText (juce::String::fromUTF8 (trace->header.program.c_str()))
                    + "): " + commandLine (recorded));
    if (midiTrace::isSummary (*trace))
        output.message ("Replay: a summary trace: its long messages are matched by size and digest, and it plays only up "
                        "to the first answer it holds no bytes of");

    // The replay takes the lines over, so trace must not be read for them from here on; the
    // messages that use the trace come before this.
    ReplayMidiBackend replay (std::move (trace->lines));
    // Stays null when the recording names no port, and ports is then the replay itself. The filter
    // is built on replay and declared after it, so it is destroyed first.
    std::unique_ptr<PortNameFilter> filter;
    if (recorded.port.isNotEmpty())
        filter = std::make_unique<PortNameFilter> (replay, recorded.port.toStdString());
    auto& ports = filter != nullptr ? static_cast<MidiPortBackend&> (*filter) : replay;

    // A copy, so the caller's surroundings keep their own ports, trace and history file.
    auto s = surroundings;
    s.ports = &ports;
    s.trace = nullptr;
    s.historyFile = history.file();
    s.personAtTerminal = false;   // nothing is written: no Ctrl-C needs confirming

    // Names why the replay is over, or returns an empty string while it is on track. The second
    // reason applies only to recordings that stopped midway; a complete one is left to reach its
    // own ending, whose status verdict compares.
    CliCommand command (run, ports, s, output, [&replay, &recorded]() -> juce::String
    {
        if (replay.getDeparture().kind != Departure::Kind::none)
            return "the replay left the trace";
        if (endedMidway (recorded) && replay.isPlayedThrough())
            return "the trace ends here";
        return {};
    });
    // execute has to finish first: verdict reads the counts and the departure that the run leaves
    // in replay.
    const auto status = command.execute();
    return verdict (replay, recorded, status, command.endingText(), output);
}
