// The command line at a terminal, as a person sees it: the demo run in a
// pseudo-terminal of a chosen width. The plan's question answered by typing,
// Ctrl-C pressed on the terminal once and twice while a module is written,
// a narrow terminal left with no stale copies of the live table, a dumb
// terminal sent no escapes, and the question and the Ctrl-C guard kept for
// the person at the keyboard however the output is drawn or logged.

#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string demoProgram = VELMORA_DEMO_PROGRAM;

bool holds (const std::string& text, const std::string& piece)
{
    return text.find (piece) != std::string::npos;
}

class AtTerminal : public testing::Test
{
protected:
    void SetUp() override
    {
       #if JUCE_WINDOWS
        GTEST_SKIP() << "runs the demo in a POSIX pseudo-terminal";
       #endif
    }

    /** The link's pace: as fast as it goes, fast but with the live lines
        drawn many times over, or the demo's own (some ten seconds an update,
        for a key to be pressed while the flash is written). */
    enum class Pace { fastest, drawn, demo };

    /** The demo's command line in this test's folder, with N simulated modules. */
    std::vector<std::string> demo (int modules, std::vector<std::string> arguments, Pace pace = Pace::fastest) const
    {
        std::vector<std::string> all { "--cli", "--folder", folder(), "--modules", std::to_string (modules) };
        if (pace != Pace::demo)
            all.insert (all.end(), { "--link-rate", pace == Pace::fastest ? "0" : "2000" });
        all.insert (all.end(), arguments.begin(), arguments.end());
        return all;
    }

    std::string folder() const { return temp.folder.getFullPathName().toStdString(); }
    std::string image() const { return folder() + "/Firmware/QM4200_20240115.bin"; }
    std::vector<std::string> environment() const
    {
        return { "TERM=xterm", "VELMORA_HISTORY_FILE=" + folder() + "/history.jsonl" };
    }

    /** A terminal's lines after the run, and why a check failed. */
    static std::string shown (const TerminalResult& r, int columns)
    {
        std::string text = "exit " + std::to_string (r.status) + (r.hung ? " (hung)" : "") + ", the terminal shows:\n";
        for (const auto& line : screenLines (r.output, columns))
            text += "|" + line + "\n";
        return text;
    }

    TempFolder temp;
};
} // namespace

// The plan, then one question; what is typed decides. Nothing is written
// before the answer, and anything but yes writes nothing.
TEST_F (AtTerminal, thePlanIsAnsweredOnTheTerminal)
{
    for (const auto* answer : { "n", "yes" })
    {
        SCOPED_TRACE (answer);
        TerminalProgram run (demoProgram, demo (2, { "update", "--all", image() }), 100, environment());
        ASSERT_TRUE (run.isStarted());
        ASSERT_TRUE (run.waitForText ("Write 2 modules? [y/N] ")) << run.finish (5).output;
        run.type (std::string (answer) + "\n");
        const auto r = run.finish();

        const auto screen = shown (r, 100);
        EXPECT_TRUE (holds (screen, "QM4200 LP46 MIDI 1 #2  QM4200  20231101  20240115 (QM4200_20240115.bin)")) << screen;
        if (std::string (answer) == "n")
        {
            EXPECT_EQ (r.status, 1) << screen;
            EXPECT_TRUE (holds (screen, "Nothing was written.")) << screen;
            EXPECT_FALSE (holds (screen, "Updating with")) << screen;
        }
        else
        {
            EXPECT_EQ (r.status, 0) << screen;
            EXPECT_TRUE (holds (screen, "updated and verified")) << screen;
        }
    }
}

// One Ctrl-C while the flash is written warns and the update goes on; a
// second one within the few seconds stops it, half-written (status 3).
TEST_F (AtTerminal, ctrlCWhileWritingAsksToBePressedAgain)
{
    for (const int presses : { 1, 2 })
    {
        SCOPED_TRACE (presses);
        TerminalProgram run (demoProgram, demo (1, { "update", image() }, Pace::demo), 100, environment());
        ASSERT_TRUE (run.isStarted());
        ASSERT_TRUE (run.waitForText ("% writing")) << run.finish (5).output;
        run.type ("\x03");
        ASSERT_TRUE (run.waitForText ("within 5 s to stop")) << run.finish (30).output;   // the line breaks between words
        if (presses == 2)
            run.type ("\x03");
        const auto r = run.finish();

        const auto screen = shown (r, 100);
        EXPECT_EQ (r.status, presses == 1 ? 0 : 3) << screen;
        EXPECT_EQ (holds (screen, "updated and verified"), presses == 1) << screen;
        EXPECT_EQ (holds (screen, "Interrupted while the module was being written"), presses == 2) << screen;
    }
}

// However narrow the terminal, the live table and the bar are redrawn in
// place: when the run is over, no copy of them is left on the screen. Every
// line, the long messages of a module that appeared late too, is broken
// between words before the terminal would cut it.
TEST_F (AtTerminal, aNarrowTerminalIsLeftWithNoStaleTable)
{
    for (const int columns : { 40, 80, 100 })
    {
        SCOPED_TRACE (columns);
        // The single update's bar stays in its last state, at 100 %; the table is taken away.
        auto late = demo (3, { "update", "--all", "--yes", "--reinstall", image() }, Pace::demo);
        late.insert (late.begin() + 1, { "--late-module", "3:2" });
        struct Run { std::vector<std::string> arguments; long liveLinesLeft; int status; };
        std::vector<Run> runs { { demo (3, { "update", "--all", "--yes", image() }, Pace::drawn), 0, 0 },
                                { demo (1, { "update", image() }, Pace::drawn), 1, 0 } };
        if (columns == 40)
            runs.push_back ({ late, 0, 1 });   // at the demo's pace: the narrowest is enough
        for (const auto& [arguments, liveLinesLeft, status] : runs)
        {
            TerminalProgram run (demoProgram, arguments, columns, environment());
            ASSERT_TRUE (run.isStarted());
            const auto r = run.finish();
            const auto screen = shown (r, columns);
            EXPECT_EQ (r.status, status) << screen;

            const auto lines = screenLines (r.output, columns);
            // Only the table and the bar show per cents.
            const auto live = std::count_if (lines.begin(), lines.end(), [] (const std::string& line) { return holds (line, "%"); });
            EXPECT_EQ (live, liveLinesLeft) << screen;
            // A line as wide as the terminal is one the terminal cut: only a
            // word longer than a line (a path) may be.
            for (const auto& line : lines)
            {
                const auto text = juce::String::fromUTF8 (line.c_str());
                EXPECT_TRUE (text.length() < columns || ! text.trimStart().containsChar (' ')) << line << "\n" << screen;
            }
        }
    }
}

// A dumb terminal, or NO_COLOR, gets lines: not one escape.
TEST_F (AtTerminal, aDumbTerminalIsSentNoEscapes)
{
    for (const auto* setting : { "TERM=dumb", "NO_COLOR=1" })
    {
        SCOPED_TRACE (setting);
        auto environment = this->environment();
        environment.push_back (setting);
        TerminalProgram run (demoProgram, demo (2, { "update", "--all", "--yes", image() }, Pace::drawn), 80, environment);
        ASSERT_TRUE (run.isStarted());
        const auto r = run.finish();
        EXPECT_EQ (r.status, 0) << shown (r, 80);
        EXPECT_FALSE (holds (r.output, "\x1b")) << shown (r, 80);
    }
}

// A person at the keyboard (standard input a terminal) is asked, and one
// Ctrl-C while writing is only a warning, however the messages are drawn or
// logged: standard error to a file, a dumb terminal, NO_COLOR.
TEST_F (AtTerminal, thePersonAtTheKeyboardIsAskedAndGuardedHoweverTheOutputIsDrawn)
{
    const auto log = temp.folder.getChildFile ("bench.err");
    struct Case { const char* name; const char* setting; bool errorsToFile; };
    for (const auto& c : { Case { "standard error to a file", nullptr, true }, Case { "a dumb terminal", "TERM=dumb", false },
                           Case { "NO_COLOR", "NO_COLOR=1", false } })
    {
        SCOPED_TRACE (c.name);
        auto environment = this->environment();
        if (c.setting != nullptr)
            environment.push_back (c.setting);

        // What was said: on the terminal, or in the file standard error went to.
        const auto start = [&] (std::vector<std::string> arguments)
        {
            if (! c.errorsToFile)
                return std::make_unique<TerminalProgram> (demoProgram, arguments, 100, environment);
            log.deleteFile();
            arguments.insert (arguments.begin(), { "-c", "exec \"$0\" \"$@\" 2>\"$BENCH_LOG\"", demoProgram });
            auto withLog = environment;
            withLog.push_back ("BENCH_LOG=" + log.getFullPathName().toStdString());
            return std::make_unique<TerminalProgram> ("/bin/sh", arguments, 100, withLog);
        };
        const auto waitToBeSaid = [&] (TerminalProgram& run, const std::string& text)
        {
            if (! c.errorsToFile)
                return run.waitForText (text);
            return pumpUntil ([&] { return holds (log.loadFileAsString().toStdString(), text); }, 120000);
        };
        const auto said = [&] (const TerminalResult& r) { return c.errorsToFile ? log.loadFileAsString().toStdString() : r.output; };

        {
            // --reinstall: the module the case before wrote is asked about as well.
            const auto run = start (demo (2, { "update", "--all", "--reinstall", image() }));
            ASSERT_TRUE (run->isStarted());
            ASSERT_TRUE (waitToBeSaid (*run, "Write 2 modules? [y/N] ")) << run->finish (5).output;
            run->type ("n\n");
            const auto r = run->finish();
            EXPECT_EQ (r.status, 1) << said (r);
            EXPECT_TRUE (holds (said (r), "Nothing was written.")) << said (r);
        }
        {
            const auto run = start (demo (1, { "update", image() }, Pace::demo));
            ASSERT_TRUE (run->isStarted());
            ASSERT_TRUE (waitToBeSaid (*run, "writing")) << run->finish (5).output;
            run->type ("\x03");
            ASSERT_TRUE (waitToBeSaid (*run, "Press Ctrl-C again within 5 s to stop")) << run->finish (30).output;
            const auto r = run->finish();
            EXPECT_EQ (r.status, 0) << said (r) << r.output;
            EXPECT_TRUE (holds (r.output + said (r), "updated and verified")) << said (r) << r.output;
        }
    }
}

// The screen replays what a terminal does with the bytes.
TEST (TerminalScreen, wrapsReturnsMovesUpAndErasesAsATerminalDoes)
{
    struct Case { const char* output; int columns; std::vector<std::string> lines; };
    const Case cases[] {
        { "abc\r\ndef", 10, { "abc", "def" } },
        { "abcdefgh", 4, { "abcd", "efgh" } },
        { "abcd\r\n", 4, { "abcd", "" } },   // the last column written, then a line end: no empty line between
        { "one\r\ntwo\r\n\x1b[2A\r\x1b[Jnew\r\n", 10, { "new", "" } },
        { "progress 10%\rprog\x1b[K", 20, { "prog" } },
        { "\xe2\x80\xa6" "ab", 3, { "\xe2\x80\xa6" "ab" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (screenLines (c.output, c.columns), c.lines) << c.output;
}
