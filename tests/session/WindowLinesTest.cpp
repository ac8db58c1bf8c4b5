// The window's lines as a function of the session's facts: the decisions
// that follow from the facts alone, one row of facts to the lines they make.

#include "session/WindowLines.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using FileLine = WindowMemory::FileLine;

// facts changes a default state and memory, expect checks the lines made from them. A row names
// only the facts it depends on; everything else keeps its default.
struct Row
{
    const char* name;
    std::function<void (SessionState&, WindowMemory&)> facts;
    std::function<void (const SessionLines&)> expect;
};

ReadVersions moduleRead()
{
    ReadVersions v;
    v.buildRead = true;
    v.buildCode = "20231101";
    v.soundVersionRead = true;
    // The major number is in the high byte and the minor in the low one: 4 * 256 + 7 = 1031, shown
    // as "V4.7".
    v.soundVersion = 4 * 256 + 7;
    v.soundRom = ReadVersions::SoundRom::rom;
    v.soundRomName = "Vexar 65 Drums";
    v.soundRomDigit = '2';
    return v;
}
} // namespace

TEST (WindowLines, factsGiveTheLines)
{
    const Row rows[] = {
        { "nothing known yet",
          [] (SessionState&, WindowMemory&) {},
          [] (const SessionLines& l)
          {
              EXPECT_EQ (l.status, "QXR is connecting");
              EXPECT_EQ (l.filePath, "No file selected");
              EXPECT_EQ (l.devFirmware, "");
              EXPECT_TRUE (l.browseEnabled);
              EXPECT_TRUE (l.modelEnabled);
              // UPDATE starts out off while BROWSE and the model list start out on, so the rows
              // below need updateMayStart to turn it on.
              EXPECT_FALSE (l.updateEnabled);
          } },
        { "found, with the logo, its versions read",
          [] (SessionState& s, WindowMemory& w) { s.module.found = true; s.module.versions = moduleRead(); w.logoPresent = true; },
          [] (const SessionLines& l)
          {
              EXPECT_EQ (l.status, "Module Connected");
              EXPECT_EQ (l.devFirmware, "Current Version: 20231101.");
              EXPECT_EQ (l.devSoundVersion, "Sound Dev Ver:");
              EXPECT_EQ (l.devSoundVersionValue, "V4.7");
              // The line does not repeat the name as read: moduleRead gives "Vexar 65 Drums" with
              // digit '2', and this text is what comes out.
              EXPECT_EQ (l.devSoundRom, "Current Sound ROM: Soul-n-Funk Vexar.");
          } },
        { "a build code kept but unread shows no firmware line",
          [] (SessionState& s, WindowMemory&) { s.module.versions = moduleRead(); s.module.versions.buildRead = false; },
          [] (const SessionLines& l) { EXPECT_EQ (l.devFirmware, ""); } },
        { "a usable file, UPDATE may start",
          [] (SessionState& s, WindowMemory& w)
          {
              s.file.verdict = FileVerdict::usable;
              s.file.hint = Hint::over30Minutes;
              // A file's build code needs its read flag just as the module's does; the row above
              // shows the code alone giving no line.
              s.file.versions.buildRead = true;
              s.file.versions.buildCode = "20240105";
              s.updateMayStart = true;
              w.fileLine = FileLine::named;
              // One name feeds two lines. With FileLine::named it is both the path and the
              // tooltip; in the next two rows the path line changes and the tooltip still shows
              // the name.
              w.fileName = "/f/QM310.bin";
          },
          [] (const SessionLines& l)
          {
              EXPECT_EQ (l.filePath, "/f/QM310.bin");
              EXPECT_EQ (l.filePathTooltip, "/f/QM310.bin");
              EXPECT_EQ (l.hint, "Warning:Update time may be over 30 minutes.");
              EXPECT_EQ (l.fileFirmware, "Update Version: 20240105.");
              EXPECT_TRUE (l.updateEnabled);
          } },
        { "a refused name, once warned about, asks for the right file",
          [] (SessionState& s, WindowMemory& w)
          {
              s.file.verdict = FileVerdict::refusedName;
              w.fileLine = FileLine::askForRightFile;
              w.fileName = "QM999.bin";
          },
          [] (const SessionLines& l)
          {
              EXPECT_EQ (l.filePath, "Please chose right file.");
              EXPECT_EQ (l.filePathTooltip, "QM999.bin");
              EXPECT_FALSE (l.updateEnabled);
          } },
        { "a choice undone empties the line and keeps the tooltip",
          [] (SessionState& s, WindowMemory& w) { s.file.hint = Hint::chooseOtherFile; w.fileLine = FileLine::empty; w.fileName = "/f/QM310.bin"; },
          [] (const SessionLines& l)
          {
              EXPECT_EQ (l.filePath, "");
              EXPECT_EQ (l.filePathTooltip, "/f/QM310.bin");
              EXPECT_EQ (l.hint, "Please update rom with QM2350-xxxxxxxx.");
          } },
        { "a file not of the module's sound pack",
          [] (SessionState& s, WindowMemory&)
          {
              // The name set here ends up between the brackets of the message, with a space on
              // each side.
              s.file.versions.soundRom = ReadVersions::SoundRom::notCompatible;
              s.file.versions.soundRomName = "Rock Pack";
          },
          [] (const SessionLines& l)
          { EXPECT_EQ (l.fileSoundRom, "Not Compatible, please use the firmware update for the[ Rock Pack ] sound ROM."); } },
        { "writing: nothing may be chosen",
          [] (SessionState& s, WindowMemory&) { s.phase = SessionPhase::writing; s.task = SessionState::Task::update; },
          [] (const SessionLines& l)
          {
              // All three go off together while an update writes, so neither the file nor the
              // model can change under it.
              EXPECT_FALSE (l.browseEnabled);
              EXPECT_FALSE (l.modelEnabled);
              EXPECT_FALSE (l.updateEnabled);
          } },
        { "a verification that ended gives the choices back",
          [] (SessionState& s, WindowMemory&) { s.phase = SessionPhase::finished; s.outcome = SessionOutcome::matches; },
          [] (const SessionLines& l)
          {
              // The phase is finished here as in the next row; the outcome makes the difference. A
              // verification that matches frees the model list, a completed update keeps it off.
              EXPECT_TRUE (l.browseEnabled);
              EXPECT_TRUE (l.modelEnabled);
          } },
        { "updated: the model list stays off, BROWSE until the module is found again",
          [] (SessionState& s, WindowMemory& w)
          {
              s.phase = SessionPhase::finished;
              s.outcome = SessionOutcome::updated;
              s.file.hint = Hint::updated;
              // BROWSE is held by the window's memory, separately from the phase and outcome that
              // keep the model list off.
              w.browseHeld = true;
          },
          [] (const SessionLines& l)
          {
              EXPECT_FALSE (l.browseEnabled);
              EXPECT_FALSE (l.modelEnabled);
              // Only the beginning is compared, so the rest of the hint may change without failing
              // this row.
              EXPECT_TRUE (l.hint.startsWith ("Your firmware has been updated."));
          } },
        { "searching from the start hides the controls",
          [] (SessionState& s, WindowMemory& w) { s.phase = SessionPhase::searching; w.controlsShown = false; },
          [] (const SessionLines& l) { EXPECT_FALSE (l.controlsVisible); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Made anew for each row, so no facts carry over and the rows can be reordered or added to
        // freely.
        SessionState state;
        WindowMemory memory;
        row.facts (state, memory);
        row.expect (windowLines (state, memory));
    }
}
