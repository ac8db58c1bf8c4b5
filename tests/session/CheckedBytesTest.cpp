// What reaches the module is what was checked: a file changed under the
// updater's feet while it writes, links planted where the read-backs go, a
// disk that fills up, a killed run's leftovers, and two programs sharing one
// working folder.

#include "SessionRig.h"

#include "platform/ScratchSweep.h"

#include <juce_cryptography/juce_cryptography.h>

#include <filesystem>

#ifndef _WIN32
 #include <unistd.h>
#endif

namespace
{
using namespace sessiontest;

std::string sha256Of (const SampleBytes& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}
} // namespace

TEST (CheckedBytes, aFileChangedWhileItIsWrittenNeverReachesTheModule)
{
    struct Row { const char* name; std::function<void (const juce::File&)> change; };
    const Row rows[] {
        { "edited in place", [] (const juce::File& file)
          {
              // 8 bytes past the first block, as a second program would.
              juce::FileOutputStream out (file);
              out.setPosition (0xC0000);
              out.write ("CHANGED!", 8);
          } },
        { "replaced by rename", [] (const juce::File& file)
          {
              const auto other = file.getSiblingFile ("download.part");
              other.replaceWithData (std::vector<char> ((size_t) file.getSize(), 0x5a).data(), (size_t) file.getSize());
              other.moveFileTo (file);
          } },
        { "removed", [] (const juce::File& file) { file.deleteFile(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SessionRig rig;
        rig.prepare (qxr571Driver(), sampleFirmware (0x100000));
        const auto checked = rig.image();

        rig.startUpdate();
        ASSERT_TRUE (rig.waitFor ([&] { return rig.writing() || ! rig.recorder.warnings.empty(); })) << rig.recorder.summary();
        row.change (rig.firmwareFile);
        ASSERT_TRUE (rig.waitForEnd());

        // The bytes checked at UPDATE are written, compared and recorded.
        ASSERT_TRUE (rig.recorder.warnings.empty()) << rig.recorder.summary();
        EXPECT_EQ (rig.recorder.completions, 1);
        EXPECT_EQ (rig.firstFlashDifference(), -1);
        const auto records = rig.history();
        ASSERT_EQ (records.size(), 1u);
        EXPECT_EQ (records[0].fileSha256.toStdString(), sha256Of (checked));
        EXPECT_EQ (records[0].fileSize, (juce::int64) checked.size());
    }
}

TEST (CheckedBytes, aFileChangedBetweenBrowseAndUpdateIsRefusedBeforeAnythingIsErased)
{
    SessionRig rig;
    rig.prepare (qxr571Driver(), sampleFirmware (0x100000));
    rig.start();
    ASSERT_TRUE (rig.waitForReadout()) << rig.recorder.summary();
    ASSERT_EQ (rig.chooseFirmware(), FirmwareChoiceOutcome::accepted);

    {
        juce::FileOutputStream out (rig.firmwareFile);
        out.setPosition (0xC0000);
        out.write ("CHANGED!", 8);
    }
    const auto before = rig.module->readFlash (0, 0x100000);
    rig.pressUpdate();

    ASSERT_EQ (rig.recorder.warnings.size(), 1u) << rig.recorder.summary();
    EXPECT_EQ (rig.recorder.warnings[0].code, 46);
    EXPECT_FALSE (rig.session->isUpdateRunning());
    EXPECT_EQ (rig.module->readFlash (0, 0x100000), before);
}

#ifndef _WIN32
TEST (CheckedBytes, linksPlantedWhereTheReadBacksOnceWentAreNeverFollowed)
{
    SessionRig rig;
    rig.prepare (qxr571Driver(), sampleFirmware (0x40000));
    const auto doc = rig.temp.folder.getChildFile ("QxrDoc");

    // Someone else's files, reached through a symbolic link or a hard link
    // under each read-back's name.
    std::vector<juce::File> victims;
    int n = 0;
    for (const char* name : { "Versiontemp.rom", "Versiontemp_voice.rom", "Comparetemp.rom" })
    {
        const auto victim = rig.temp.folder.getChildFile ("victim-" + juce::String (++n));
        ASSERT_TRUE (victim.replaceWithText ("precious " + juce::String (n)));
        const auto link = doc.getChildFile (name).getFullPathName().toStdString();
        const auto target = victim.getFullPathName().toStdString();
        ASSERT_EQ (n == 2 ? ::link (target.c_str(), link.c_str()) : ::symlink (target.c_str(), link.c_str()), 0);
        victims.push_back (victim);
    }

    rig.startUpdate();
    ASSERT_TRUE (rig.waitForEnd());
    ASSERT_TRUE (rig.recorder.warnings.empty()) << rig.recorder.summary();
    EXPECT_EQ (rig.firstFlashDifference(), -1);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (victims[(size_t) i].loadFileAsString(), "precious " + juce::String (i + 1));

    // The session's own scratch goes with it; the planted links stay as they were.
    rig.session->setListener (nullptr);
    rig.session.reset();
    for (const auto& entry : std::filesystem::directory_iterator (doc.getFullPathName().toStdString()))
        EXPECT_NE (entry.path().filename().string().rfind ("Scratch-", 0), 0u) << entry.path();
}
#endif

#ifndef _WIN32
// A disk that fills up is never taken for a fault of the file or of the
// flash: with no room for the image's copy the file is refused for the disk's
// sake before anything is erased; with no room for the read-backs the
// compares take the bytes from memory; and a version readout that cannot be
// stored ends before the module is touched.
TEST (CheckedBytes, aFullDiskIsSaidBeforeAnythingIsErasedAndNeverMakesTheFlashDiffer)
{
    const auto image = 0x100000;
    {
        SCOPED_TRACE ("no room for the image's copy");
        SessionRig rig;
        rig.prepare (qxr571Driver(), sampleFirmware (image));
        rig.start();
        ASSERT_TRUE (rig.waitForReadout()) << rig.recorder.summary();
        const auto before = rig.module->readFlash (0, image);

        FullDiskAt full (0x10000);
        EXPECT_EQ (rig.chooseFirmware(), FirmwareChoiceOutcome::noRoomForCopy);
        rig.pressUpdate();
        ASSERT_FALSE (rig.recorder.warnings.empty());
        for (const auto& warning : rig.recorder.warnings)
            EXPECT_EQ (warning.code, MessageCode::noRoomForCopy) << rig.recorder.summary();
        const auto& file = rig.session->getState().file;
        EXPECT_EQ (file.verdict, FileVerdict::noRoom);
        EXPECT_EQ (file.bytesNeeded, image);
        EXPECT_EQ (file.scratchFolder, rig.temp.folder.getChildFile ("QxrDoc"));
        EXPECT_FALSE (rig.session->isUpdateRunning());
        EXPECT_EQ (rig.module->readFlash (0, image), before);
    }
    {
        SCOPED_TRACE ("room for the copy, none for the read-backs");
        SessionRig rig;
        rig.prepare (qxr571Driver(), sampleFirmware (image));
        rig.start();
        ASSERT_TRUE (rig.waitForReadout()) << rig.recorder.summary();
        ASSERT_EQ (rig.chooseFirmware(), FirmwareChoiceOutcome::accepted);

        FullDiskAt full (0x10000);   // a block's read-back is twice that
        rig.pressUpdate();
        ASSERT_TRUE (rig.waitForEnd());
        EXPECT_TRUE (rig.recorder.warnings.empty()) << rig.recorder.summary();
        EXPECT_EQ (rig.session->getState().outcome, SessionOutcome::updated);
        EXPECT_EQ (rig.firstFlashDifference(), -1);

        rig.session->startVerify();
        ASSERT_TRUE (rig.waitFor ([&] { return rig.session->getState().outcome == SessionOutcome::matches
                                               || ! rig.recorder.warnings.empty(); }, 120000));
        EXPECT_TRUE (rig.recorder.warnings.empty()) << rig.recorder.summary();
    }
    {
        SCOPED_TRACE ("no room for the module's versions");
        SessionRig rig;
        rig.prepare (qxr571Driver(), sampleFirmware (image));
        const auto before = rig.module->readFlash (0, image);
        FullDiskAt full (0x400);
        rig.start();
        ASSERT_TRUE (rig.waitFor ([&] { return ! rig.recorder.warnings.empty(); })) << rig.recorder.summary();
        EXPECT_EQ (rig.recorder.warnings[0].code, MessageCode::versionTempFileError) << rig.recorder.summary();
        EXPECT_EQ (rig.module->readFlash (0, image), before);
    }
}
#endif

#ifndef _WIN32
// A run that was killed leaves its scratch folder, with its copy of the
// image; the next session to start removes it. A live run's folder (its lock
// held), one just made, and one this program did not make are left alone.
TEST (CheckedBytes, theScratchOfAKilledRunIsSweptByTheNextAndNoOtherIsTouched)
{
    SessionRig rig;
    rig.prepare (qxr571Driver(), sampleFirmware (0x40000));
    const auto doc = rig.temp.folder.getChildFile ("QxrDoc");
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    const auto scratch = [&] (const char* name, bool withLock, juce::Time changed)
    {
        const auto folder = doc.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (folder.getChildFile ("Firmware.rom").replaceWithText ("an image's copy"));
        if (withLock)
        {
            EXPECT_TRUE (folder.getChildFile (ScratchFolderLock::fileName).create());
        }
        EXPECT_TRUE (folder.setLastModificationTime (changed));
        return folder;
    };
    const auto killed = scratch ("Scratch-k1ll3d", true, longAgo);
    const auto live = scratch ("Scratch-l1v3rn", true, longAgo);
    const auto justMade = scratch ("Scratch-n3wrun", true, juce::Time::getCurrentTime());
    const auto notOurs = scratch ("Scratch-0th3rs", false, longAgo);
    const ScratchFolderLock liveRun (live);
    ASSERT_TRUE (liveRun.isHeld());

    rig.start();
    ASSERT_TRUE (rig.waitForReadout()) << rig.recorder.summary();
    EXPECT_FALSE (killed.exists());
    for (const auto& kept : { live, justMade, notOurs })
        EXPECT_TRUE (kept.getChildFile ("Firmware.rom").existsAsFile()) << kept.getFullPathName();
}
#endif

TEST (CheckedBytes, twoSessionsInOneWorkingFolderEachReadTheirOwnModule)
{
    SessionRig a, b;
    a.prepare (qxr571Driver(), sampleFirmware (0x40000));
    b.prepare (qxr571Driver(), sampleFirmware (0x40000));
    auto older = sampleFirmware (0x40000);
    older.buildCode = "20220505";
    b.install (older);

    // b's session works in a's folder, as a second program started there would.
    auto options = b.options();
    options.workingFolder = a.temp.folder;
    a.start();
    b.session = std::make_unique<UpdateSession> (options);
    b.session->setListener (&b.recorder);
    b.session->start();

    ASSERT_TRUE (a.waitForReadout()) << a.recorder.summary();
    ASSERT_TRUE (b.waitForReadout()) << b.recorder.summary();
    EXPECT_TRUE (a.recorder.readoutLines.devFirmware.contains ("20231101")) << a.recorder.readoutLines.devFirmware;
    EXPECT_TRUE (b.recorder.readoutLines.devFirmware.contains ("20220505")) << b.recorder.readoutLines.devFirmware;
}

TEST (CheckedBytes, aReadingStoppedByTheProgramTakesNoFileAndWarnsOfNothing)
{
    SessionRig rig;
    rig.prepare (qxr571Driver(), sampleFirmware (0x200000));
    auto options = rig.options();
    options.stopReadingFile = [] { return true; };
    rig.session = std::make_unique<UpdateSession> (options);
    rig.session->setListener (&rig.recorder);
    rig.session->start();
    ASSERT_TRUE (rig.waitForReadout()) << rig.recorder.summary();

    EXPECT_EQ (rig.chooseFirmware(), FirmwareChoiceOutcome::stopped);
    EXPECT_TRUE (rig.recorder.warnings.empty()) << rig.recorder.summary();
    EXPECT_FALSE (rig.session->getLines().updateEnabled);
}
