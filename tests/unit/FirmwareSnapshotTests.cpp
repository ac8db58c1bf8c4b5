/*
 * Checks that one call to copyFirmwareFile gives a copy, a fingerprint and a SHA-256 that agree
 * with the source file, and that a failed or stopped copy leaves the last two unset. Images are
 * built in a temporary folder, and an output of limited room and a counting stop callback bring
 * about failures at chosen points. Outside Windows, further tests read link counts and mode bits
 * to check that scratch files and folders are new and open to their owner alone.
 */
#include "platform/ScratchFiles.h"
#include "update/FileDigest.h"
#include "update/FirmwareFileChoice.h"
#include "update/FirmwareSnapshot.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using updatetest::ImageBuilder;
using updatetest::TempFolder;

namespace
{
// Decodes the path as UTF-8 explicitly, because juce::String's plain char constructor is meant for
// ASCII only.
juce::File fileOf (const std::string& path) { return juce::File (juce::String::fromUTF8 (path.c_str())); }

/** An output that takes the first bytes it is given, then fails (a full disk). */
struct FullDisk final : juce::OutputStream
{
    size_t room;
    explicit FullDisk (size_t bytes) : room (bytes) {}
    void flush() override {}
    juce::int64 getPosition() override { return 0; }
    bool setPosition (juce::int64) override { return false; }
    // A block that does not fit is refused whole and leaves room unchanged. With room 0x100000,
    // the 3 MiB image fails as soon as the bytes offered pass 1 MiB.
    bool write (const void*, size_t size) override
    {
        if (size > room)
            return false;
        room -= size;
        return true;
    }
};
} // namespace

TEST (FirmwareSnapshot, oneReadGivesTheCopyItsFingerprintAndItsDigest)
{
    TempFolder folder;
    // Over a MiB with an odd size: the chunks and the last partial word count.
    const auto path = ImageBuilder (0x180007).at (0xFFF8, updatetest::bytesOf ("BD")).at (0x180000, { 1, 2, 3, 4, 5, 6, 7 })
                                             .writeTo (folder, "QM310.bin");
    const auto copyPath = folder.path ("copy.rom");
    FirmwareSnapshot snapshot;
    {
        // The output lives only inside this block, so it is closed before the copy is compared
        // with the source below.
        auto copy = createFreshFile (fileOf (copyPath));
        ASSERT_NE (copy, nullptr);
        ASSERT_EQ (copyFirmwareFile (path, *copy, 0x20000000, {}, snapshot), SnapshotResult::taken);
    }

    EXPECT_EQ (snapshot.fingerprint, fingerprintOf (path));
    EXPECT_EQ (snapshot.fingerprint.size, 0x180007u);
    // Wrapped in an optional to match sha256OfFile, so a digest that could not be computed never
    // equals the snapshot's string.
    EXPECT_EQ (std::optional<std::string> (snapshot.sha256), sha256OfFile (fileOf (path)));
    EXPECT_TRUE (fileOf (copyPath).hasIdenticalContentTo (fileOf (path)));
}

TEST (FirmwareSnapshot, whatCannotBeTakenWhole)
{
    TempFolder folder;
    const auto path = ImageBuilder (0x300000).writeTo (folder, "QM310.bin");

    struct Row { const char* name; std::string source; std::uint64_t limit; int stopAfter; size_t room; SnapshotResult result; };
    const Row rows[] {
        { "larger than the limit", path, 0x2FFFFF, -1, 1u << 30, SnapshotResult::tooLarge },
        { "missing", folder.path ("none.bin"), 0x20000000, -1, 1u << 30, SnapshotResult::unreadable },
        { "a folder", folder.path (""), 0x20000000, -1, 1u << 30, SnapshotResult::unreadable },
        { "no room for the copy", path, 0x20000000, -1, 0x100000, SnapshotResult::noRoom },
        { "stopped at once", path, 0x20000000, 0, 1u << 30, SnapshotResult::stopped },
        { "stopped after a MiB", path, 0x20000000, 1, 1u << 30, SnapshotResult::stopped },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FullDisk copy (row.room);
        int asked = 0;
        // A negative stopAfter never stops. Otherwise the first stopAfter calls answer false and
        // the next one true: 0 stops at the first question, 1 lets one pass and stops at the
        // second.
        const auto stop = [&] { return row.stopAfter >= 0 && asked++ >= row.stopAfter; };
        FirmwareSnapshot snapshot;
        EXPECT_EQ (copyFirmwareFile (row.source, copy, row.limit, stop, snapshot), row.result);
        EXPECT_FALSE (snapshot.fingerprint.valid);
        EXPECT_TRUE (snapshot.sha256.empty());
    }
}

TEST (FirmwareSnapshot, aFileLargerThanAnyFlashIsRefusedUnread)
{
    // 3 GiB, sparse: reading it would take long; its size alone refuses it.
    TempFolder folder;
    // The ull suffix is needed: 3 GiB does not fit in a 32-bit int.
    const auto path = ImageBuilder (3ull << 30).at (0xFFF8, updatetest::bytesOf ("BD")).writeTo (folder, "QM4200_huge.bin");

    FirmwareChoiceState state;
    int snapshots = 0;
    const auto outcome = checkFirmwareFile (state, path, 12, [&] (const std::string&, FirmwareSnapshot&)
                                            { ++snapshots; return SnapshotResult::taken; });
    EXPECT_EQ (outcome, FirmwareChoiceOutcome::tooLarge);
    // The callback would have reported success, so the zero count shows that the refusal came
    // before any snapshot was asked for.
    EXPECT_EQ (snapshots, 0);
    EXPECT_FALSE (state.mayWrite);
}

#ifndef _WIN32
TEST (ScratchFiles, aFreshFileReplacesLinksAndNeverWritesThroughThem)
{
    TempFolder folder;
    const auto victim = folder.write ("victim", updatetest::bytesOf ("precious"));

    struct Row { const char* name; int (*make) (const char*, const char*); };
    for (const auto& row : { Row { "symbolic link", ::symlink }, Row { "hard link", ::link } })
    {
        SCOPED_TRACE (row.name);
        const auto scratch = folder.path ("Comparetemp.rom");
        ASSERT_EQ (row.make (victim.c_str(), scratch.c_str()), 0);

        {
            auto out = createFreshFile (fileOf (scratch));
            ASSERT_NE (out, nullptr);
            EXPECT_TRUE (out->write ("read-back", 9));
        }

        EXPECT_EQ (fileOf (victim).loadFileAsString(), "precious");
        EXPECT_EQ (fileOf (scratch).loadFileAsString(), "read-back");
        struct stat info {};
        // lstat looks at the path itself; stat would follow a leftover symbolic link and report
        // its target as a regular file.
        ASSERT_EQ (::lstat (scratch.c_str(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        // A surviving hard link would count 2 here, one for each name.
        EXPECT_EQ (info.st_nlink, 1u);
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        // Both link calls fail if the name already exists, so the next row needs it gone.
        std::filesystem::remove (scratch);
    }
}

TEST (ScratchFiles, privateFoldersAreUniqueAndOnlyTheirOwnersEnter)
{
    TempFolder folder;
    const auto parent = fileOf (folder.path (""));
    const auto a = makePrivateFolder (parent, "Scratch-");
    const auto b = makePrivateFolder (parent, "Scratch-");

    ASSERT_TRUE (a.isDirectory());
    ASSERT_TRUE (b.isDirectory());
    EXPECT_NE (a, b);
    EXPECT_TRUE (a.getFileName().startsWith ("Scratch-"));
    struct stat info {};
    ASSERT_EQ (::stat (a.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A missing parent is not created; the result is an empty File.
    EXPECT_EQ (makePrivateFolder (fileOf (folder.path ("missing")), "Scratch-"), juce::File());
}
#endif
