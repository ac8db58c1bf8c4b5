// Whole updates through the update session alone, as a face without a window
// drives it: the user's commands go in, and what the session reports comes
// out through its listener, in order.

#include "SessionProbe.h"
#include "SessionRig.h"

namespace
{
using namespace sessiontest;

// Passing 0 as the search position makes rfind a starts-with test: it matches only at the very
// beginning of the event. Either of the two status texts counts as found, whatever the rest of the
// line says.
bool isModuleFound (const std::string& event)
{
    return event.rfind ("lines: status=Module Connected", 0) == 0 || event.rfind ("lines: status=QXR connected!", 0) == 0;
}

// The prefix test keeps other kinds of event out, so "update=on" counts only when it stands in a
// report of the window's lines.
bool enablesUpdate (const std::string& event)
{
    return event.rfind ("lines: ", 0) == 0 && event.find ("update=on") != std::string::npos;
}

/** The visible progress reports, cut into the erase and the write (a block
    read back and compared belongs to the write): each cut's fractions. */
struct ProgressCuts
{
    // Parallel to fractions: fractions[i] holds the reports of the cut called names[i], so the two
    // must grow together.
    std::vector<std::string> names;
    std::vector<std::vector<double>> fractions;

    // Only neighbouring reports of one phase are joined. Going back to an earlier phase opens a
    // new cut, so erase, write, erase gives three names rather than two, and a comparison of the
    // names catches it.
    explicit ProgressCuts (const std::vector<SessionProgress>& reports)
    {
        for (const auto& p : reports)
        {
            if (! p.visible)
                continue;

            // Every phase but erasing falls under "writing", which is how the comparing of a block
            // lands in the write's cut.
            const std::string name = p.phase == SessionProgress::Phase::erasing ? "erasing" : "writing";
            if (names.empty() || names.back() != name)
            {
                names.push_back (name);
                // Opens the list that fractions.back() fills below. The first visible report
                // always gets here, since names is still empty, so back() has a list to refer to.
                fractions.emplace_back();
            }
            fractions.back().push_back (p.fraction);
        }
    }
};

/** The module's firmware as another module would have it. */
SampleFirmware otherModulesFirmware (const SampleFirmware& update)
{
    // Only the build code is changed from what installedFirmwareFor gives, so a readout tells the
    // two modules apart by "Current Version: 20230707." while the rest stays equal.
    auto other = installedFirmwareFor (update);
    other.buildCode = "20230707";
    return other;
}
} // namespace

//==============================================================================
TEST (UpdateSession, aWholeUpdateReportsEachStageInOrderAndRecordsTheVerifiedFile)
{
    // An image smaller than 1 MiB has no room for the sound data version of
    // page 7: the module's version there is whatever its flash holds.
    struct Case { const char* name; SampleDriver driver; SampleFirmware firmware; bool erasesFirst; const char* soundVersion; };
    // The sizes sit on both sides of the limit above: 0x100000 is exactly 1 MiB and has a sound
    // version to check, while 0x40000 (256 KiB) and 0x70000 (448 KiB) are below it. A null
    // soundVersion leaves that check out.
    const Case cases[] = {
        { "QXR571 board", qxr571Driver(), sampleFirmware (0x100000), false, "V2.1" },
        { "small image", qxr571Driver(), sampleFirmware (0x40000, "QM310"), false, nullptr },
        { "image ending inside a block", qxr571Driver(), sampleFirmware (0x70000), false, nullptr },
        { "erase-only chip", eraseOnlyDriver(), sampleFirmware (0x2000000), true, "V2.1" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        t.prepare (k.driver, k.firmware);
        t.startUpdate();
        ASSERT_TRUE (t.waitForEnd()) << t.recorder.summary();

        // A reference, not a copy: the key press at the end of the case is checked through r as
        // well, and has to show up in it.
        const auto& r = t.recorder;
        ASSERT_TRUE (r.warnings.empty()) << r.summary();
        EXPECT_EQ (r.completions, 1);
        EXPECT_EQ (r.quits, 0);

        // Found, read, chosen and accepted, UPDATE, the erase (an erase-only
        // chip), the write, completed.
        const auto found = r.findIf (isModuleFound);
        // Each search starts at the index of the stage before it, so an equal event from an
        // earlier stage is not taken for this one.
        const auto readout = r.find ("readout", found);
        const auto browse = r.find ("> BROWSE", readout);
        const auto accepted = r.findIf (enablesUpdate, browse);
        const auto update = r.find ("> UPDATE", accepted);
        // The erase and the write are both searched for from UPDATE on. Starting the write's
        // search at the erase would fail for chips without one, where erasing is -1.
        const auto erasing = r.findStarting ("progress: erasing", update);
        const auto writing = r.findStarting ("progress: writing", update);
        const auto completed = r.find ("completed", writing);
        EXPECT_GE (found, 0) << r.summary();
        EXPECT_GT (readout, found);
        EXPECT_GT (accepted, browse);
        EXPECT_GT (update, accepted);
        EXPECT_GT (writing, update) << r.summary();
        if (k.erasesFirst)
        {
            EXPECT_TRUE (erasing > update && erasing < writing) << r.summary();
        }
        else
        {
            EXPECT_EQ (erasing, -1) << r.summary();
        }
        EXPECT_GT (completed, writing);
        // Searching on from just behind the first "completed" shows that no second one follows.
        EXPECT_EQ (r.find ("completed", completed + 1), -1);

        EXPECT_EQ (r.readoutLines.devFirmware, "Current Version: 20231101.");
        if (k.soundVersion != nullptr)
        {
            EXPECT_EQ (r.readoutLines.devSoundVersionValue, k.soundVersion);
        }
        EXPECT_TRUE (r.readoutLines.devSoundRom.startsWith ("Current Sound ROM: ")) << r.readoutLines.devSoundRom;

        const ProgressCuts cuts (r.progress);
        // The whole list of names is compared, so a missing phase, an extra one or a return to the
        // erase after writing has begun fails here.
        const auto expectedCuts = k.erasesFirst ? std::vector<std::string> { "erasing", "writing" }
                                                : std::vector<std::string> { "writing" };
        EXPECT_EQ (cuts.names, expectedCuts);
        for (size_t i = 0; i < cuts.names.size(); ++i)
        {
            SCOPED_TRACE (cuts.names[i]);
            const auto& f = cuts.fractions[i];
            // Equal neighbours pass, a step back does not. The order is asked for within one cut
            // only, so the write may start again from a low fraction after the erase.
            EXPECT_TRUE (std::is_sorted (f.begin(), f.end()));
            // A cut is opened only by a report that then adds its own fraction, so f has at least
            // one element and the iterator can be dereferenced.
            EXPECT_GE (*std::min_element (f.begin(), f.end()), 0.0);
            EXPECT_LE (*std::max_element (f.begin(), f.end()), 1.0);
        }

        // The text the progress bar shows rises to 100 per cent.
        std::vector<int> percents;
        // The number is what follows the four dots: "Writing....57" gives 57, and getIntValue
        // ignores whatever comes after the digits. Texts with another beginning are passed over.
        for (const auto& p : r.progress)
            if (p.text.startsWith ("Writing...."))
                percents.push_back (p.text.fromFirstOccurrenceOf ("....", false, false).getIntValue());
        // Has to be fatal, because percents.back() below is undefined on an empty vector.
        ASSERT_FALSE (percents.empty());
        EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));
        EXPECT_EQ (percents.back(), 100);

        const auto& lines = t.session->getLines();
        EXPECT_EQ (lines.hint, completionText);
        EXPECT_FALSE (lines.updateEnabled);
        EXPECT_FALSE (t.session->getProgress().visible);
        EXPECT_TRUE (t.session->isUpdateFinished());
        EXPECT_FALSE (t.session->isUpdateRunning());

        // -1 means that no differing position was found: the module's flash holds the chosen file.
        EXPECT_EQ (t.firstFlashDifference(), -1);
        t.expectOneRecordOfTheFile (0);

        // Any key now ends the program, once.
        t.session->keyPressed();
        // No quit had been reported up to here (quits was 0 above), so this one comes from the key
        // alone.
        EXPECT_EQ (r.events.back(), "quit");
        EXPECT_EQ (r.quits, 1);
        EXPECT_EQ (t.platformQuits, 1);
    }
}

//==============================================================================
TEST (UpdateSession, aWarningThatEndsTheProgramIsTheLastReportAndEndsTheRecord)
{
    // beforeUpdate runs once the file is accepted but before UPDATE is pressed, to plant a fault
    // in the simulated module. whileWriting runs after the write has been seen to start. Either
    // may be null.
    struct Case
    {
        const char* name;
        std::function<void (SessionRig&)> beforeUpdate;
        std::function<void (SessionRig&)> whileWriting;
        int code;
        std::string text;
    };

    // The first two cases reach the same code 42 by different ways, one through a module that
    // falls silent and one through a message handed to the session. The third lets the write go on
    // and is found out by reading back, with code 34.
    const Case cases[] = {
        { "the module stops answering at its first written block",
          [] (SessionRig& t) { t.module->addFault (SimFault::silenceFromFirst (SimMessageKind::writeBlock)); },
          nullptr, 42, "Device has no response!" },
        { "the link reports no response while writing",
          nullptr,
          [] (SessionRig& t) { t.session->handleMessage (CCustomMessage (MessageCode::noResponse)); },
          42, "Device has no response!" },
        { "a write cut short reads back wrong",
          [] (SessionRig& t) { t.module->addFault (SimFault::abortWriteAfter (40)); },
          nullptr, 34, "There is somgthing wrong when writing!" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        t.start();
        ASSERT_TRUE (t.waitForReadout()) << t.recorder.summary();
        ASSERT_EQ (t.chooseFirmware(), FirmwareChoiceOutcome::accepted);
        // A null entry becomes an empty std::function, and calling one throws, hence the test
        // first.
        if (k.beforeUpdate)
            k.beforeUpdate (t);
        t.pressUpdate();
        ASSERT_TRUE (t.session->isUpdateRunning());

        if (k.whileWriting)
        {
            // The wait also ends on a finish or a warning, so an update that fails early does not
            // use up the whole timeout. The next line then tells a warning apart from a write that
            // is under way.
            ASSERT_TRUE (t.waitFor ([&t] { return t.writing() || t.finishedOrWarned(); })) << t.recorder.summary();
            ASSERT_TRUE (t.recorder.warnings.empty()) << t.recorder.summary();
            k.whileWriting (t);
        }

        ASSERT_TRUE (t.waitForEnd()) << t.recorder.summary();
        pumpFor (500);   // whatever the link still had on its way

        const auto& r = t.recorder;
        ASSERT_EQ (r.warnings.size(), 1u) << r.summary();
        const auto& w = r.warnings.front();
        EXPECT_EQ (w.code, k.code);
        EXPECT_EQ (w.text.toStdString(), k.text);
        EXPECT_TRUE (w.endsProgram);

        // The warning, the quit, and nothing after them.
        const auto warned = r.findStarting ("warning ");
        // Fatal because the index is used for iterator arithmetic: with -1 the range below would
        // begin at the first event and compare the whole record with "quit".
        ASSERT_GE (warned, 0);
        EXPECT_EQ (std::vector<std::string> (r.events.begin() + warned + 1, r.events.end()),
                   std::vector<std::string> { "quit" }) << r.summary();
        EXPECT_EQ (r.quits, 1);
        EXPECT_EQ (t.platformQuits, 1);
        EXPECT_EQ (r.completions, 0);
        EXPECT_TRUE (t.session->isEnding());
        EXPECT_FALSE (t.session->isUpdateRunning());
        EXPECT_FALSE (t.session->isUpdateFinished());
        EXPECT_NE (t.session->getLines().hint, completionText);
        // The reverse of the check after a whole update: the flash must still differ from the
        // file, which shows that the fault struck before all of it was written.
        EXPECT_NE (t.firstFlashDifference(), -1);
        // The one record carries the warning's code, where a completed update is recorded with 0.
        t.expectOneRecordOfTheFile (k.code);

        // The session has ended: the user's commands and late events change nothing.
        const auto linesBefore = t.session->getLines();
        // An empty optional means the command was not taken up at all, which differs from a choice
        // that was looked at and refused.
        EXPECT_FALSE (t.session->chooseFile (t.firmwareFile).has_value());
        t.session->pressUpdate();
        t.session->keyPressed();
        t.session->handleMessage (CCustomMessage (MessageCode::moduleConnected));
        t.session->handleMessage (CCustomMessage (MessageCode::noResponse));
        pumpFor (300);
        // The warning stands at index warned and the quit right behind it, so the record ends at
        // warned + 2 entries: a warning at 20 and a quit at 21 make 22.
        EXPECT_EQ (r.events.size(), (size_t) warned + 2) << r.summary();
        EXPECT_TRUE (t.session->getLines() == linesBefore);
        EXPECT_EQ (t.history().size(), 1u);
        EXPECT_EQ (t.ports.getOpenInputCount(), 0);
    }
}

// The folder has to go after prepare and before start, as the session reports its absence on
// starting. UPDATE is never pressed, so a history file would be wrong here.
TEST (UpdateSession, aMissingDriversFolderEndsTheSessionAtStartWithNothingRecorded)
{
    SessionRig t;
    t.prepare (qxr571Driver(), sampleFirmware (0x100000));
    t.temp.drivers().deleteRecursively();
    t.start();
    pumpFor (300);

    const auto& r = t.recorder;
    ASSERT_EQ (r.warnings.size(), 1u) << r.summary();
    EXPECT_EQ (r.warnings.front().code, MessageCode::driversFolderMissing);
    EXPECT_EQ (r.warnings.front().text, "Please put 'Drivers' and 'app' in the same directory " + t.temp.folder.getFullPathName());
    EXPECT_TRUE (r.warnings.front().endsProgram);
    EXPECT_EQ (r.events.back(), "quit") << r.summary();
    EXPECT_EQ (r.quits, 1);
    EXPECT_TRUE (t.session->isEnding());
    EXPECT_TRUE (t.module->getTranscript().empty());   // never looked for
    EXPECT_FALSE (t.historyFile.exists());
}

//==============================================================================
TEST (UpdateSession, aModuleFoundAgainIsReadAfreshAndAFileCheckedForAnotherModuleIsDropped)
{
    // With unplugged the module leaves the simulated ports and the link has to notice it. With
    // searchedAgain it stays in place and the session is handed the link's two messages directly.
    enum class Way { unplugged, searchedAgain };
    struct Case { const char* name; Way way; bool otherFirmware; };
    const Case cases[] = {
        { "unplugged, another module plugged in", Way::unplugged, true },
        { "unplugged, the same module plugged back", Way::unplugged, false },
        { "found again by a search, holding other firmware", Way::searchedAgain, true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        t.prepare (qxr571Driver(), sampleFirmware (0x100000));
        t.start();
        ASSERT_TRUE (t.waitForReadout()) << t.recorder.summary();
        ASSERT_EQ (t.chooseFirmware(), FirmwareChoiceOutcome::accepted);
        ASSERT_TRUE (t.session->getLines().updateEnabled);

        const auto firmwareAfter = k.otherFirmware ? otherModulesFirmware (t.firmware) : installedFirmwareFor (t.firmware);
        const auto versionAfter = "Current Version: " + juce::String (firmwareAfter.buildCode) + ".";
        const auto readoutsBefore = t.recorder.readouts;
        // The index that the note below takes in the record. Searches from here on skip the first
        // finding of the module, and a real match lies behind the note, hence the strict
        // comparison with from.
        const auto from = (int) t.recorder.events.size();
        t.recorder.note ("FOUND AGAIN");

        if (k.way == Way::unplugged)
        {
            // The order matters: the module goes, the session is seen to have lost it, the
            // firmware is changed while it is away, and only then does it return. Put back before
            // the status changes, it might never count as found again.
            t.ports.setModulePresent (*t.module, false);
            UpdateSessionProbe::endJob (*t.session);   // the link looks for the module again after any ended job
            ASSERT_TRUE (t.waitFor ([&t] { return t.session->getLines().status == "Connecting to Module"; }, 10000))
                << t.recorder.summary();
            t.install (firmwareAfter);
            t.ports.setModulePresent (*t.module, true);
        }
        else
        {
            // The new firmware must be in place before the module is announced, because the
            // announcement is what leads to the fresh readout.
            t.install (firmwareAfter);
            t.session->handleMessage (CCustomMessage (MessageCode::searching));
            t.session->handleMessage (CCustomMessage (MessageCode::moduleConnected));
        }

        // Waits for the readout count to grow, since the lines still show the first readout and
        // would satisfy a check of their content too early.
        ASSERT_TRUE (t.waitFor ([&] { return t.recorder.readouts > readoutsBefore || ! t.recorder.warnings.empty(); }))
            << t.recorder.summary();
        const auto& r = t.recorder;
        ASSERT_TRUE (r.warnings.empty()) << r.summary();
        EXPECT_EQ (r.readouts, readoutsBefore + 1);

        // Found with the module's lines emptied (its sound lines too), then read.
        const auto found = r.findIf (isModuleFound, from);
        // The emptied lines may come in the very event that reports the module as found, so the
        // search starts at found itself and equality is allowed below.
        const auto cleared = r.findIf ([] (const std::string& e) { return e.rfind ("lines: ", 0) == 0 && e.find ("| device=   |") != std::string::npos; }, found);
        const auto readout = r.find ("readout", found);
        EXPECT_GT (found, from) << r.summary();
        EXPECT_GE (cleared, found) << r.summary();
        EXPECT_GT (readout, cleared) << r.summary();

        const auto& lines = t.session->getLines();
        EXPECT_EQ (lines.devFirmware, versionAfter);
        EXPECT_EQ (lines.devSoundVersionValue, "V2.1");

        // What decides is the firmware read, not the unplugging: the same module coming back keeps
        // the path and UPDATE, another one loses both.
        if (k.otherFirmware)
        {
            EXPECT_EQ (lines.filePath, "");
            EXPECT_EQ (lines.fileFirmware, "");
            EXPECT_FALSE (lines.updateEnabled);
        }
        else
        {
            EXPECT_EQ (lines.filePath, t.firmwareFile.getFullPathName());
            EXPECT_TRUE (lines.updateEnabled);
        }

        // UPDATE now: a dropped file is missing, a kept one is written.
        t.pressUpdate();
        if (k.otherFirmware)
        {
            pumpFor (200);
            ASSERT_EQ (r.warnings.size(), 1u) << r.summary();
            // This warning does not go with a running update: nothing is started and no history
            // file is made.
            EXPECT_EQ (r.warnings.front().code, MessageCode::fileMissing);
            EXPECT_FALSE (t.session->isUpdateRunning());
            EXPECT_FALSE (t.historyFile.exists());
        }
        else
        {
            ASSERT_TRUE (t.waitForEnd()) << r.summary();
            ASSERT_TRUE (r.warnings.empty()) << r.summary();
            EXPECT_EQ (t.firstFlashDifference(), -1);
            t.expectOneRecordOfTheFile (0);
        }
    }
}

//==============================================================================
TEST (UpdateSession, browseUpdateAKeyAndTheModelListChangeNothingWhileAnUpdateRuns)
{
    struct Case { const char* name; SampleDriver driver; SampleFirmware firmware; SessionProgress::Phase during; };
    const Case cases[] = {
        { "while writing", qxr571Driver(), sampleFirmware (0x100000), SessionProgress::Phase::writing },
        { "while erasing", eraseOnlyDriver(), sampleFirmware (0x2000000), SessionProgress::Phase::erasing },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        SessionRig t;
        // A small image's messages each take a little while: the update is
        // still running when the test acts, however fast the machine.
        SimModuleSettings settings;
        // Only the small image is slowed down; the erase case relies on its 32 MiB image to last
        // long enough.
        if (k.during == SessionProgress::Phase::writing)
            settings.latency = std::chrono::milliseconds (1);
        t.prepare (k.driver, k.firmware, settings);

        // Another file the module would take: a newer build of the same model.
        auto newer = t.firmware;
        // The file must be one the module would accept when idle, so that its refusal below can
        // only come from the running update.
        newer.buildCode = "20240301";
        const auto newerFile = t.firmwareFile.getSiblingFile (firmwareFileName (newer));
        ASSERT_TRUE (writeSampleFile (newerFile.getFullPathName().toStdString(), firmwareImageBytes (newer)));

        t.startUpdate();
        // A fraction above 0 shows that the phase is really moving and has not just been
        // announced. Should the update end first, the wait stops and the next assertion reports
        // it.
        ASSERT_TRUE (t.waitFor ([&] {
            const auto& p = t.recorder.progress;
            return (! p.empty() && p.back().visible && p.back().phase == k.during && p.back().fraction > 0.0) || t.finishedOrWarned();
        })) << t.recorder.summary();
        ASSERT_TRUE (t.session->isUpdateRunning()) << t.recorder.summary();

        // Both snapshots are compared with no pumpFor or waitFor in between. A wait added there
        // would let progress reports of the running update raise the event count.
        const auto linesBefore = t.session->getLines();
        const auto eventsBefore = t.recorder.events.size();
        EXPECT_FALSE (linesBefore.browseEnabled);
        EXPECT_FALSE (linesBefore.modelEnabled);
        EXPECT_FALSE (linesBefore.updateEnabled);

        EXPECT_FALSE (t.session->chooseFile (newerFile).has_value());
        t.session->chooseModel (modelIndexOf ("QM310"));
        t.session->pressUpdate();
        t.session->keyPressed();

        EXPECT_TRUE (t.session->getLines() == linesBefore) << SessionRecorder::describe (t.session->getLines());
        EXPECT_EQ (t.session->getModelIndex(), modelIndexOf (t.firmware.model));
        EXPECT_EQ (t.recorder.events.size(), eventsBefore);
        EXPECT_TRUE (t.session->isUpdateRunning());

        ASSERT_TRUE (t.waitForEnd()) << t.recorder.summary();
        pumpFor (300);
        const auto& r = t.recorder;
        ASSERT_TRUE (r.warnings.empty()) << r.summary();
        EXPECT_EQ (r.completions, 1);
        // The key pressed during the update must not be kept for later: after completion a key
        // ends the program, so a remembered one would show up as a quit here.
        EXPECT_EQ (r.quits, 0);
        EXPECT_EQ (t.firstFlashDifference(), -1);
        t.expectOneRecordOfTheFile (0);   // of the file chosen before UPDATE, once
    }
}
