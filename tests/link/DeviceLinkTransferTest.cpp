// Uploads, erases, writes, read-backs and compares run through the job queue
// against the simulated module, with its faults switched on.

#include "DeviceLinkTestKit.h"

namespace
{
using namespace linktest;
using linktest::operator<<;
using Kind = SimMessageKind;

// Payload size the tests expect of one upload, write or read block. Block counts are rounded up to
// it: 98000 bytes make (98000 + 4095) / 4096 = 24 blocks.
constexpr int blockBytes = 4096;

// Base for the tests that use a module with default settings. SetUp leaves the link built but not
// connected, so each test that needs the module calls connect or startDriver first.
class DeviceLinkTransferTest : public LinkRig
{
protected:
    void SetUp() override
    {
        // The module's ports have to exist before connect scans for them, and connect waits until
        // one input and one output are left open among the four ports added here.
        addModule();
        buildLink();
    }

    /** Nothing more is posted once a job has ended, however long the link waits. */
    void expectQuietAfterwards()
    {
        // The count is taken before pumping, so the check covers late messages only. The failure
        // text reads the entry at this index only if the list has grown, as otherwise the index is
        // one past the end.
        const auto before = recorder.events.size();
        // With the default period of 20 ms, 26 ticks take 520 ms, so a timeout still running when
        // the job ended would show up within this time.
        pumpFor (600);   // well over 26 ticks at every test period
        EXPECT_EQ (recorder.events.size(), before) << "first late code: "
            << (recorder.events.size() > before ? recorder.events[before].code : -1);
    }

    /** On a fresh link with the driver started, starts a step whose requests of
        this kind the module answers with Status 02 ("wait"), for ever. */
    bool startAStepTheModuleAnswersWithWait (Kind kind)
    {
        // The module outlives the link when a test calls this in a loop. The endless fault of the
        // previous round must go first: left on Kind::start, it would make startDriver hang on its
        // own start step.
        module->clearFaults();
        // The new link takes the wait limits as they stand now, because buildLink copies them into
        // its timing. A test must therefore set waitAllowanceMs and waitTotalMs before it calls
        // this method.
        buildLink();
        if (! startDriver())
            return false;

        // The fault is added after startDriver, which sends a start request itself and needs the
        // normal answer to it.
        SimFault wait;
        wait.action = SimFaultAction::replaceWithStatus;
        wait.on = kind;
        wait.status = 0x02;
        // A count of -1 keeps the fault active for as long as it is installed, so repeated
        // requests are answered with "wait" as well.
        wait.times = -1;
        module->addFault (wait);

        queue->clear();
        // Each branch picks the step that sends the wanted request. A region write erases first,
        // the variant without erase goes straight to its blocks, and the read-back asks for 0x800
        // words, which is 4096 bytes or one block.
        if (kind == Kind::start)
            queue->addStart (0);
        else if (kind == Kind::eraseSector)
            queue->addWriteRegion (writeFile ("image.bin", pattern (blockBytes, 4)), 0, 0, 0, 0);
        else if (kind == Kind::writeBlock)
            queue->addWriteRegionNoErase (writeFile ("image.bin", pattern (blockBytes, 4)), 0, 0, 0, 0);
        else
            queue->addReadBack (temp.folder.getChildFile ("back.rom").getFullPathName().toStdString(), 0, 0, 0x800);
        // Starts the step without runJob, so the request is still open on return and the caller
        // can watch the wait. True means that the setup worked; it says nothing about how the step
        // ends.
        queue->runNext();
        return true;
    }
};

TEST_F (DeviceLinkTransferTest, UploadStreamsThreeBlocksAndStartFollowsItsLastAnswer)
{
    ASSERT_TRUE (connect());
    // 10000 bytes are two full blocks and 1808 bytes more, so three blocks are sent and the last
    // one carries 2288 filler bytes.
    const auto image = driverImage (defaultGeometry(), 10000);
    queue->addUpload (writeFile ("driver.bin", image));
    queue->addStart (300);

    ASSERT_TRUE (runJob());
    // The first event ends the upload and makes runJob start the next step; the second ends the
    // start step. The first two blocks of the upload leave no event of their own.
    EXPECT_EQ (recorder.events, (std::vector<LinkEvent> { { MessageCode::stepFinished, 0, 0 },
                                                           { MessageCode::continueJob, MessageCode::startDone, 0 } }));
    // Each block is followed by its status before the next one goes out, while uploadStart gets no
    // status of its own. The start request comes after the third status, so the driver is not
    // started while data is still on its way.
    EXPECT_EQ (conversation(), (std::vector<Kind> { Kind::uploadStart, Kind::uploadBlock, Kind::status,
                                                    Kind::uploadBlock, Kind::status, Kind::uploadBlock, Kind::status,
                                                    Kind::start, Kind::status }));

    auto expected = image;
    expected.resize (3 * blockBytes, 0xFF);   // the last block is filled with FF
    ASSERT_EQ (module->getUploads().size(), 1u);
    EXPECT_TRUE (module->getUploads()[0] == expected);
    // The start value travels as two 7-bit halves, high part first: 300 = 2 * 128 + 44, which
    // gives 02 2C.
    EXPECT_EQ (hex (received (Kind::start).at (0).bytes), "F0 00 20 54 7D 05 02 2C F7");
    EXPECT_EQ (module->getStartValues(), std::vector<int> { 300 });
    // The module took its sectors from the table in the uploaded image: two of 64 KiB and seven of
    // 128 KiB make nine.
    EXPECT_EQ (module->getGeometry().size(), 9u);

    // runJob has already got a non-zero answer from runNext. Asking again at the end of the job
    // must give 1 once more and leave no current step.
    EXPECT_EQ (queue->runNext(), 1);
    EXPECT_EQ (queue->getCurrent().kind, JobStepKind::none);
    expectQuietAfterwards();
}

//==============================================================================
struct StepErrorCase
{
    const char* name;
    // Receives the folder path with a trailing slash, so a row can append a file name directly.
    std::function<void (JobQueue&, const std::string& folder)> addStep;
    int code;
};

class DeviceLinkStepErrorTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<StepErrorCase> {};

// These steps fail on the host's side, before any message goes out. The check therefore needs a
// connected module, to show that its transcript stays empty, but no running driver.
TEST_P (DeviceLinkStepErrorTest, StepThatCannotStartReportsOnceAndSendsNothing)
{
    ASSERT_TRUE (connect());
    writeFile ("emptyTable.bin", driverImage ({}));
    writeFile ("data.bin", pattern (5000, 1));
    module->clearTranscript();

    GetParam().addStep (*queue, temp.folder.getFullPathName().toStdString() + "/");
    // False can mean a failure code or a timeout. The comparison of codes below tells the two
    // apart, since a step that stayed silent would leave the list empty.
    EXPECT_FALSE (runJob (2000));
    // Messages are posted and handled later, so a second report of the same failure would only be
    // seen after some more pumping.
    pumpFor (100);

    EXPECT_EQ (recorder.codes(), std::vector<int> { GetParam().code });
    EXPECT_TRUE (module->getTranscript().empty());
}

// The upload rows separate a file that can't be read (5) from one that is read but has a zero
// entry right after its 16 bytes of code (6). Both ways of writing share code 23, and a read-back
// fails with 32 when the folder of its target doesn't exist.
INSTANTIATE_TEST_SUITE_P (DeviceLinkSteps, DeviceLinkStepErrorTest,
    ::testing::Values (
        StepErrorCase { "uploadMissingFile", [] (JobQueue& q, const std::string& d) { q.addUpload (d + "none.bin"); }, 5 },
        StepErrorCase { "uploadEmptyPath", [] (JobQueue& q, const std::string&) { q.addUpload (""); }, 5 },
        StepErrorCase { "uploadEmptyTable", [] (JobQueue& q, const std::string& d) { q.addUpload (d + "emptyTable.bin"); }, 6 },
        StepErrorCase { "writeRegionMissingFile", [] (JobQueue& q, const std::string& d) { q.addWriteRegion (d + "none.bin", 0, 0, 0, 0); }, 23 },
        StepErrorCase { "noEraseMissingFile", [] (JobQueue& q, const std::string& d) { q.addWriteRegionNoErase (d + "none.bin", 0, 0, 0, 0); }, 23 },
        StepErrorCase { "readBackIntoMissingFolder", [] (JobQueue& q, const std::string& d) { q.addReadBack (d + "no/such/dir/r.rom", 0, 0, 0x800); }, 32 }),
    RowName());

//==============================================================================
struct EraseRangeCase
{
    const char* name;
    std::size_t fileSize;
    // Offset, start and length are in 16-bit words, while the expected addresses and sizes below
    // are in bytes. The offset counts in the file, the start in the flash page, and a length of 0
    // means up to the end of the file.
    int offsetWords, startWords, lengthWords;
    std::vector<int> codes;
    std::vector<std::uint32_t> erased;
    int written;   // bytes of file data written from the region start
};

class DeviceLinkEraseRangeTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<EraseRangeCase> {};

// Shows how far a region write erases and writes: it goes by whole sectors, but stops where the
// file's data stops.
TEST_P (DeviceLinkEraseRangeTest, RegionIsErasedSectorBySectorThenWrittenAsFarAsTheDataReaches)
{
    const auto& c = GetParam();
    ASSERT_TRUE (startDriver());
    const auto data = pattern (c.fileSize, 3);
    queue->addWriteRegion (writeFile ("region.bin", data), 0, c.offsetWords, c.startWords, c.lengthWords);

    // The result is left unread because some rows expect a failure; the codes below decide for
    // both kinds of row.
    runJob();
    pumpFor (50);
    EXPECT_EQ (recorder.codes(), c.codes);
    EXPECT_EQ (addressesOf (Kind::eraseSector), c.erased);

    const auto blocks = (c.written + blockBytes - 1) / blockBytes;
    EXPECT_EQ ((int) received (Kind::writeBlock).size(), blocks);
    if (c.written == 0)
        return;

    const auto start = (std::uint32_t) c.startWords * 2;
    const auto offset = (std::size_t) c.offsetWords * 2;
    // The address is sent once for the whole region, even when it spans several sectors; the
    // blocks then follow one another.
    EXPECT_EQ (addressesOf (Kind::writeAddress), std::vector<std::uint32_t> { start });
    EXPECT_TRUE (flash (start, (size_t) c.written) == Bytes (data.begin() + (long) offset, data.begin() + (long) offset + c.written));
    EXPECT_TRUE (flash (start + (std::uint32_t) c.written, (size_t) (blocks * blockBytes - c.written))
                 == Bytes ((size_t) (blocks * blockBytes - c.written), 0xFF));
}

// Start 0x4000 is byte 0x8000, the middle of the first 64 KiB sector, so that row is refused with
// 14 and nothing is erased. The half-sector row asks for 0x10000 bytes but gets the full 0x20000,
// as the file has enough data. In lengthBeyondTheFile the length would reach into a second sector,
// yet the 0x1000 bytes left after the offset end in the first, so one erase is enough.
INSTANTIATE_TEST_SUITE_P (DeviceLinkRegions, DeviceLinkEraseRangeTest,
    ::testing::Values (
        EraseRangeCase { "startInsideASector", 0x8000, 0, 0x4000, 0, { 14 }, {}, 0 },
        EraseRangeCase { "noDataAfterTheOffset", 0x1000, 0x800, 0, 0, { 15 }, {}, 0 },
        EraseRangeCase { "halfSectorWritesTheWholeSector", 0x30000, 0, 0x10000, 0x8000, { 0 }, { 0x20000 }, 0x20000 },
        EraseRangeCase { "toTheEndOfTheFile", 0x18000, 0, 0, 0, { 0 }, { 0, 0x10000 }, 0x18000 },
        EraseRangeCase { "lengthBeyondTheFile", 0x1000 + 100, 50, 0x8000, 0x10000, { 0 }, { 0x10000 }, 0x1000 },
        EraseRangeCase { "acrossSectorSizes", 0x30000, 0, 0x8000, 0, { 0 }, { 0x10000, 0x20000 }, 0x30000 }),
    RowName());

TEST_F (DeviceLinkTransferTest, EraseOnlyReportsEachSectorWithItsSizeThenContinues)
{
    ASSERT_TRUE (startDriver());
    // Set before the job runs, as a region step with this mode is what the test is about; the
    // other tests of erasing leave it at its default.
    workflow.eraseOnlyMode = 1;
    queue->addEraseOnly (0, 0, 0x20000);   // 256 KiB: two 64 KiB sectors and one of 128 KiB

    ASSERT_TRUE (runJob());
    // One event for each erased sector, its last value being the size in bytes: 0x10000 + 0x10000
    // + 0x20000 = 0x40000, the 256 KiB asked for. The step then ends with 43 instead of 0, and
    // runJob moves on for either code.
    EXPECT_EQ (recorder.events, (std::vector<LinkEvent> { { 38, 1, 0x10000 }, { 38, 1, 0x10000 }, { 38, 1, 0x20000 }, { 43, 0, 0 } }));
    EXPECT_EQ (addressesOf (Kind::eraseSector), (std::vector<std::uint32_t> { 0, 0x10000, 0x20000 }));
    EXPECT_TRUE (received (Kind::writeAddress).empty());
    EXPECT_TRUE (flash (0, 0x40000) == Bytes (0x40000, 0xFF));
    expectQuietAfterwards();
}

//==============================================================================
struct WriteCase
{
    const char* name;
    bool erase;
    int page, offsetWords, startWords, lengthWords;
    // Expected flash address and data length, both in bytes, worked out by hand so that the
    // conversion from page and words is tested too.
    std::uint32_t address;
    int length;
};

class DeviceLinkWriteTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P (DeviceLinkWriteTest, FlashHoldsTheFileRegionAndTheRestOfTheLastBlockStaysErased)
{
    const auto& c = GetParam();
    ASSERT_TRUE (startDriver());
    const auto data = pattern (100000, 9);
    const auto path = writeFile ("image.bin", data);
    const auto blocks = (c.length + blockBytes - 1) / blockBytes;

    if (c.erase)
        queue->addWriteRegion (path, c.page, c.offsetWords, c.startWords, c.lengthWords);
    else
    {
        // Nothing erases the target in this branch, so the test fills it with FF itself. The check
        // of the unused end of the last block can then be the same for both branches.
        module->writeFlash (c.address, Bytes ((size_t) blocks * blockBytes, 0xFF));
        queue->addWriteRegionNoErase (path, c.page, c.offsetWords, c.startWords, c.lengthWords);
    }

    ASSERT_TRUE (runJob());
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    EXPECT_EQ (received (Kind::eraseSector).empty(), ! c.erase);
    EXPECT_EQ (addressesOf (Kind::writeAddress), std::vector<std::uint32_t> { c.address });
    EXPECT_EQ ((int) received (Kind::writeBlock).size(), blocks);

    const auto offset = (long) c.offsetWords * 2;
    EXPECT_TRUE (flash (c.address, (size_t) c.length) == Bytes (data.begin() + offset, data.begin() + offset + c.length));
    // In the first row 98000 bytes go out in 24 blocks, or 98304 bytes, which leaves 304 bytes
    // that must read FF. In the second row the data fills its 8 blocks exactly and both sides are
    // empty.
    EXPECT_TRUE (flash (c.address + (std::uint32_t) c.length, (size_t) (blocks * blockBytes - c.length))
                 == Bytes ((size_t) (blocks * blockBytes - c.length), 0xFF));
    expectQuietAfterwards();
}

// A page is 0x20000 bytes, so word 0x800 of page 3 is byte 3 * 0x20000 + 0x1000 = 0x61000. The
// offset of 1000 words in the first row skips 2000 bytes of the file.
INSTANTIATE_TEST_SUITE_P (DeviceLinkWrites, DeviceLinkWriteTest,
    ::testing::Values (
        WriteCase { "writeRegionFromAnOffset", true, 0, 1000, 0x10000, 0, 0x20000, 100000 - 2000 },
        WriteCase { "noEraseOnALaterPage", false, 3, 0, 0x800, 0x4000, 3 * 0x20000 + 0x1000, 0x8000 }),
    RowName());

TEST_F (DeviceLinkTransferTest, WriteZerosClearsOneBlockAtItsPlaceInThePage)
{
    ASSERT_TRUE (startDriver());
    // The window holds three blocks: the one to be cleared at 0x2F000 and a neighbour on each
    // side, so a write that is misplaced or too long shows up as well.
    const auto before = flash (0x2E000, 0x3000);
    queue->addWriteZeros (1, 30720);   // byte 0xF000 of page 1

    ASSERT_TRUE (runJob());
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    EXPECT_EQ (addressesOf (Kind::writeAddress), std::vector<std::uint32_t> { 0x2F000 });
    EXPECT_EQ (received (Kind::writeBlock).size(), 1u);

    auto expected = before;
    std::fill (expected.begin() + 0x1000, expected.begin() + 0x2000, 0);
    EXPECT_TRUE (flash (0x2E000, 0x3000) == expected);
}

//==============================================================================
struct ReadCase
{
    const char* name;
    std::optional<std::uint8_t> identifyFlag;
    bool streamReads;
    int packetSize;
};

// Derives from LinkRig directly, because the SetUp of DeviceLinkTransferTest would already have
// added a module with default settings, and each row here needs its own.
class DeviceLinkReadBackTest : public LinkRig, public ::testing::WithParamInterface<ReadCase> {};

TEST_P (DeviceLinkReadBackTest, ReadBackOfTwoBlocksWritesExactlyTheRegion)
{
    SimModuleSettings settings;
    settings.identifyFlag = GetParam().identifyFlag;
    settings.streamReads = GetParam().streamReads;
    settings.readPacketSize = GetParam().packetSize;
    addModule (settings);
    buildLink();
    ASSERT_TRUE (startDriver());

    // Page 1 begins at byte 0x20000 and word 0x100 is byte 0x200 within it, the same place that
    // addReadBack is given below in page and words.
    const std::uint32_t address = 0x20000 + 0x200;
    module->writeFlash (address, pattern (2 * blockBytes, 5));
    const auto path = temp.folder.getChildFile ("read.rom").getFullPathName().toStdString();
    // The old file has 9000 bytes and the region 4098, so leftovers of the old content would make
    // the comparison fail.
    writeFile ("read.rom", Bytes (9000, 0x11));   // an old file is replaced
    queue->addReadBack (path, 1, 0x100, 2049);     // 4098 bytes: one block and two bytes

    ASSERT_TRUE (runJob());
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    EXPECT_TRUE (readFile (path) == flash (address, 4098));
    // The two bytes past the first block cost a second request at address + 4096. The file must
    // still end after 4098 bytes, although the module holds pattern data beyond that.
    EXPECT_EQ (addressesOf (Kind::readRequest), (std::vector<std::uint32_t> { address, address + blockBytes }));

    // With the flag 0x01 a block takes four bytes more on the wire, which can cost a packet: 4096
    // bytes fit in 16 packets of 256, but 4100 need 17.
    const auto blockSize = GetParam().identifyFlag == std::optional<std::uint8_t> (0x01) ? 4100 : 4096;
    const auto packets = (blockSize + GetParam().packetSize - 1) / GetParam().packetSize;
    // The first packet answers the read request and each further one has to be asked for, unless
    // the module streams. Two blocks of 17 packets thus take 2 * 16 = 32 requests, and two blocks
    // of a single packet take none.
    EXPECT_EQ ((int) received (Kind::continueRead).size(), GetParam().streamReads ? 0 : 2 * (packets - 1));
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkModes, DeviceLinkReadBackTest,
    ::testing::Values (ReadCase { "plain", std::nullopt, false, 256 },
                       ReadCase { "extended", std::uint8_t (0x01), false, 256 },
                       ReadCase { "extendedStreamed", std::uint8_t (0x01), true, 1000 },
                       ReadCase { "plainOnePacket", std::nullopt, false, 4096 },
                       ReadCase { "extendedOddPackets", std::uint8_t (0x01), false, 4099 }),
    RowName());

//==============================================================================
struct ChecksumCase
{
    const char* name;
    int badBlocks;   // -1: for ever
    bool completes;
};

class DeviceLinkChecksumTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<ChecksumCase> {};

// A bad block is asked for again at the same address. Nine bad ones in a row are tolerated; the
// tenth ends the step.
TEST_P (DeviceLinkChecksumTest, BadBlockIsAskedForAgainUntilTheTenthBadOne)
{
    ASSERT_TRUE (startDriver());
    module->addFault (SimFault::badChecksums (GetParam().badBlocks));
    const auto path = temp.folder.getChildFile ("read.rom").getFullPathName().toStdString();
    queue->addReadBack (path, 0, 0x1000, 0x1000);   // two blocks from byte 0x2000

    EXPECT_EQ (runJob(), GetParam().completes);
    pumpFor (100);
    const auto requests = addressesOf (Kind::readRequest);

    if (GetParam().completes)
    {
        EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
        EXPECT_TRUE (readFile (path) == flash (0x2000, 2 * blockBytes));
        // Each bad block costs one more request for 0x2000, and the good one then leads on to
        // 0x3000. Nine bad blocks give ten requests for 0x2000 and one for 0x3000.
        std::vector<std::uint32_t> expected ((size_t) GetParam().badBlocks + 1, 0x2000);
        expected.push_back (0x3000);
        EXPECT_EQ (requests, expected);
    }
    else
    {
        EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::noResponse });
        // The tenth bad block brings no eleventh request, and the second block of the region is
        // never asked for.
        EXPECT_EQ (requests, std::vector<std::uint32_t> (10, 0x2000));
        EXPECT_EQ (link().getOperation(), communication::Operation::idle);
    }
    expectQuietAfterwards();
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkFaults, DeviceLinkChecksumTest,
    ::testing::Values (ChecksumCase { "badOnce", 1, true },
                       ChecksumCase { "badNineTimes", 9, true },
                       ChecksumCase { "badTenTimes", 10, false },
                       ChecksumCase { "badForEver", -1, false }),
    RowName());

//==============================================================================
struct StatusCase
{
    const char* name;
    bool upload;   // else a WriteRegion
    SimFault fault;
    int code;
    // Blocks that reached the module, including the one whose answer ended the stream.
    int blocksSent;
};

SimFault waitBeforeEveryBlock() { return SimFault::waitStatusBefore (Kind::writeBlock, -1); }

// Lets the first block be answered normally and replaces the answer to the second with Status 01,
// so the module has received two blocks when the upload ends.
SimFault endUploadAfterOneBlock()
{
    SimFault fault;
    fault.action = SimFaultAction::replaceWithStatus;
    fault.on = Kind::uploadBlock;
    fault.skip = 1;
    fault.status = 0x01;
    return fault;
}

class DeviceLinkStatusTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<StatusCase> {};

// Checks both the outcome of the stream and that none of its five blocks is still waiting to be
// sent when the next step begins.
TEST_P (DeviceLinkStatusTest, StatusDuringAStreamWaitsEndsOrFailsAndLeavesNothingPending)
{
    const auto& c = GetParam();
    ASSERT_TRUE (startDriver());
    module->addFault (c.fault);
    if (c.upload)
        queue->addUpload (writeFile ("big-driver.bin", driverImage (defaultGeometry(), 5 * blockBytes)));
    else
        queue->addWriteRegion (writeFile ("image.bin", pattern (5 * blockBytes, 2)), 0, 0, 0, 0);

    runJob();
    pumpFor (50);
    EXPECT_EQ (recorder.codes(), std::vector<int> { c.code });
    EXPECT_EQ ((int) received (c.upload ? Kind::uploadBlock : Kind::writeBlock).size(), c.blocksSent);
    expectQuietAfterwards();

    // After this failure the link closes the module's ports, so there is no port left for a
    // further step and the test ends here.
    if (c.code == MessageCode::noResponse)
    {
        EXPECT_TRUE (pumpUntil ([&] { return backend.getOpenInputCount() == 0 && backend.getOpenOutputCount() == 0; }));
        return;
    }

    // The next step's answers belong to it alone.
    module->clearFaults();
    // Emptied so that the conversation below holds the new step alone; a late block of the ended
    // stream would then appear next to the start request.
    module->clearTranscript();
    recorder.events.clear();
    queue->clear();
    queue->addStart (0);
    EXPECT_TRUE (runJob());
    EXPECT_EQ (recorder.events, (std::vector<LinkEvent> { { MessageCode::continueJob, MessageCode::startDone, 0 } }));
    EXPECT_EQ (conversation(), (std::vector<Kind> { Kind::start, Kind::status }));
}

// Status 01 counts as success: the step reports 0 although three of the five blocks were never
// sent. Status 03 fails on the first block, and a wait before an answer changes neither the code
// nor the number of blocks.
INSTANTIATE_TEST_SUITE_P (DeviceLinkStatuses, DeviceLinkStatusTest,
    ::testing::Values (StatusCase { "waitBeforeEachAnswer", false, waitBeforeEveryBlock(), 0, 5 },
                       StatusCase { "status01EndsAWriteAtOnce", false, SimFault::abortWriteAfter (1), 0, 2 },
                       StatusCase { "status01EndsAnUploadAtOnce", true, endUploadAfterOneBlock(), 0, 2 },
                       StatusCase { "status03Fails", false, SimFault::failureInsteadOf (Kind::writeBlock), 42, 1 }),
    RowName());

TEST_F (DeviceLinkTransferTest, Status02IsWatchedWithALongAllowanceUntilTheNextStatus)
{
    ASSERT_TRUE (startDriver());
    SimFault waitOnly;
    waitOnly.action = SimFaultAction::replaceWithStatus;
    waitOnly.on = Kind::writeBlock;
    // The first block is answered as usual and the second gets the wait status in place of its
    // answer, so the link waits in the middle of a stream of three blocks.
    waitOnly.skip = 1;
    waitOnly.status = 0x02;
    module->addFault (waitOnly);
    queue->addWriteRegionNoErase (writeFile ("image.bin", pattern (3 * blockBytes, 4)), 0, 0, 0, 0);

    queue->runNext();
    ASSERT_TRUE (pumpUntil ([&] { return received (Kind::writeBlock).size() == 2; }));
    pumpFor (600);   // far beyond 26 ticks
    EXPECT_TRUE (recorder.events.empty());
    // The waiting link must not send the second block again, nor go on to the third.
    EXPECT_EQ (received (Kind::writeBlock).size(), 2u);

    // Plays the answer that the module held back. The byte before F7 is the status, here 00; it
    // releases the third block, whose own answer then ends the step.
    backend.injectFromDevice (moduleInput, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 });
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder.events.empty(); }));
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    EXPECT_EQ (received (Kind::writeBlock).size(), 3u);
}

TEST_F (DeviceLinkTransferTest, Status02FollowedBySilenceEndsWithNoResponseAfterTheAllowance)
{
    // Must be set before the loop, as the link that SetUp built still has the long default and
    // each round builds a new one with this value.
    waitAllowanceMs = 1500;   // 75 ticks of 20 ms instead of 26

    for (const auto kind : { Kind::eraseSector, Kind::start, Kind::readRequest })
    {
        SCOPED_TRACE ((int) kind);
        ASSERT_TRUE (startAStepTheModuleAnswersWithWait (kind));

        // 900 ms are 45 ticks of 20 ms, between the ordinary limit of 26 and the 75 allowed here,
        // so a report at this point would mean that the wait status was ignored.
        pumpFor (900);   // beyond 26 ticks: still waiting
        EXPECT_TRUE (recorder.events.empty());

        // A read block is asked for again after each silence, as after any other.
        ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::noResponse); }, 60000));
        EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::noResponse });
    }
}

TEST_F (DeviceLinkTransferTest, aModuleThatSaysWaitForEverIsGivenUpOnAfterTheTotalAllowance)
{
    waitAllowanceMs = 1500;   // silence after a wait: 75 ticks of 20 ms
    // Twice the silence allowance, so that the two limits can be told apart: the waits injected
    // below keep restarting the shorter one, and the total alone can end the step.
    waitTotalMs = 3000;       // waiting in all: 150 ticks

    for (const auto kind : { Kind::eraseSector, Kind::writeBlock, Kind::start })
    {
        SCOPED_TRACE ((int) kind);
        ASSERT_TRUE (startAStepTheModuleAnswersWithWait (kind));

        // "Wait", again and again, each time well within the silence allowance.
        const Bytes waitStatus { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x02, 0xF7 };
        // The limit of 3000 ms should be reached after about 60 rounds of 50 ms. The bound of 400
        // rounds, about 20 seconds, keeps the test from hanging if the link never gives up.
        for (int i = 0; i < 400 && ! recorder.has (MessageCode::noResponse); ++i)
        {
            backend.injectFromDevice (moduleInput, waitStatus);
            pumpFor (50);
        }

        EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::noResponse });
    }
}

//==============================================================================
struct SilenceCase
{
    const char* name;
    // True if the step needs a running driver; otherwise the module is connected and nothing more.
    bool driver;
    bool eraseOnlyMode;
    std::function<void (JobQueue&, const std::string& folder)> addSteps;
    Kind silentFrom;
    // Number of read requests expected before the link gives up; 0 leaves this check out.
    int readRequests;
};

class DeviceLinkSilenceTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P (DeviceLinkSilenceTest, SilentModuleIsReportedOnceAndItsPortsAreReleased)
{
    const auto& c = GetParam();
    ASSERT_TRUE (c.driver ? startDriver() : connect());   // either way the link's timer is stopped now
    writeFile ("driver.bin", driverImage (defaultGeometry()));
    writeFile ("image.bin", pattern (3 * blockBytes, 8));
    workflow.eraseOnlyMode = c.eraseOnlyMode ? 1 : 0;
    // Added after the connection and the driver start, which need the module's answers.
    module->addFault (SimFault::silenceFromFirst (c.silentFrom));

    c.addSteps (*queue, temp.folder.getFullPathName().toStdString() + "/");
    // The read-back takes longest: 11 requests with 26 ticks of 20 ms each are about 5.7 seconds,
    // within runJob's limit of 10 seconds.
    EXPECT_FALSE (runJob());
    pumpFor (50);

    // Counted instead of comparing the whole list, so a step may report progress before the
    // silence begins; noResponse must come once and be the last code.
    EXPECT_EQ (recorder.count (MessageCode::noResponse), 1);
    EXPECT_EQ (recorder.codes().back(), MessageCode::noResponse);
    EXPECT_EQ (link().getOperation(), communication::Operation::idle);
    if (c.readRequests > 0)
    {
        // Word 0x2000 is byte 0x4000. The request is sent once and repeated ten times, one more in
        // all than when the module answers with bad blocks.
        EXPECT_EQ (addressesOf (Kind::readRequest), std::vector<std::uint32_t> ((size_t) c.readRequests, 0x4000));
    }

    EXPECT_TRUE (pumpUntil ([&] { return backend.getOpenInputCount() == 0 && backend.getOpenOutputCount() == 0; }));
    expectQuietAfterwards();
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkOperations, DeviceLinkSilenceTest,
    ::testing::Values (
        SilenceCase { "upload", false, false, [] (JobQueue& q, const std::string& d) { q.addUpload (d + "driver.bin"); }, Kind::uploadStart, 0 },
        SilenceCase { "start", false, false, [] (JobQueue& q, const std::string&) { q.addStart (0); }, Kind::start, 0 },
        SilenceCase { "erase", true, false, [] (JobQueue& q, const std::string& d) { q.addWriteRegion (d + "image.bin", 0, 0, 0, 0); }, Kind::eraseSector, 0 },
        SilenceCase { "write", true, false, [] (JobQueue& q, const std::string& d) { q.addWriteRegion (d + "image.bin", 0, 0, 0, 0); }, Kind::writeAddress, 0 },
        SilenceCase { "zeros", true, false, [] (JobQueue& q, const std::string&) { q.addWriteZeros (0, 0); }, Kind::writeAddress, 0 },
        SilenceCase { "eraseOnly", true, true, [] (JobQueue& q, const std::string&) { q.addEraseOnly (0, 0, 0x8000); }, Kind::eraseSector, 0 },
        SilenceCase { "readBack", true, false, [] (JobQueue& q, const std::string& d) { q.addReadBack (d + "r.rom", 0, 0x2000, 0x800); }, Kind::readRequest, 11 }),
    RowName());

//==============================================================================
struct NoOutputCase
{
    const char* name;
    bool eraseOnlyMode;
    std::function<void (JobQueue&, const std::string& folder)> addStep;
};

class DeviceLinkNoOutputTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<NoOutputCase> {};

TEST_P (DeviceLinkNoOutputTest, StepAfterTheModulesPortsWereReleasedReportsNoOutputOnce)
{
    // A Status 03 releases the module's ports; the link still counts as connected.
    ASSERT_TRUE (startDriver());
    // The failed start is the means of getting the ports released without losing the connected
    // state.
    module->addFault (SimFault::failureInsteadOf (Kind::start));
    queue->addStart (0);
    ASSERT_FALSE (runJob());
    ASSERT_EQ (recorder.codes(), std::vector<int> { MessageCode::noResponse });

    recorder.events.clear();
    queue->clear();
    // The upload row needs driver.bin as well, which startDriver has left in the same folder. With
    // its files in place, a step can fail for want of an output only.
    writeFile ("image.bin", pattern (3 * blockBytes, 8));
    workflow.eraseOnlyMode = GetParam().eraseOnlyMode ? 1 : 0;
    GetParam().addStep (*queue, temp.folder.getFullPathName().toStdString() + "/");

    EXPECT_FALSE (runJob());
    expectQuietAfterwards();
    // Compared after the quiet period, so a second report that came late would be caught too.
    EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::noOutputDevice });
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkSteps, DeviceLinkNoOutputTest,
    ::testing::Values (
        NoOutputCase { "upload", false, [] (JobQueue& q, const std::string& d) { q.addUpload (d + "driver.bin"); } },
        NoOutputCase { "start", false, [] (JobQueue& q, const std::string&) { q.addStart (0); } },
        NoOutputCase { "writeRegion", false, [] (JobQueue& q, const std::string& d) { q.addWriteRegion (d + "image.bin", 0, 0, 0, 0); } },
        NoOutputCase { "noErase", false, [] (JobQueue& q, const std::string& d) { q.addWriteRegionNoErase (d + "image.bin", 0, 0, 0, 0); } },
        NoOutputCase { "zeros", false, [] (JobQueue& q, const std::string&) { q.addWriteZeros (0, 0); } },
        NoOutputCase { "eraseOnly", true, [] (JobQueue& q, const std::string&) { q.addEraseOnly (0, 0, 0x8000); } },
        NoOutputCase { "readBack", false, [] (JobQueue& q, const std::string& d) { q.addReadBack (d + "r.rom", 0, 0, 0x800); } }),
    RowName());

//==============================================================================
struct CompareCase
{
    const char* name;
    // Byte offset into the reference file at which the comparison with the read-back begins.
    int offset;
    std::function<Bytes (const Bytes& reference)> readBack;   // nothing: no file
    std::vector<LinkEvent> events;
};

// An equal block: reported verified, then the step ends.
const std::vector<LinkEvent> verifiedBlock { { MessageCode::stepProgress, (int) StepWork::verified, 0x20000 },
                                             { MessageCode::stepFinished, 0, 0 } };

class DeviceLinkCompareTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<CompareCase> {};

// Runs without a connection, as a compare works on two files and needs no answer from the module.
TEST_P (DeviceLinkCompareTest, CompareReportsAndAFailureDiscardsTheJob)
{
    const auto& c = GetParam();
    const auto reference = pattern (300000, 6);
    // The test fills in the open reference stream and its size itself; both must be set before the
    // step runs.
    workflow.referenceFile = std::make_unique<juce::FileInputStream> (juce::File (writeFile ("firmware.bin", reference)));
    workflow.referenceFileSize = (int) reference.size();

    const auto readBackPath = temp.folder.getChildFile ("Comparetemp.rom").getFullPathName().toStdString();
    if (c.readBack)
        writeFile ("Comparetemp.rom", c.readBack (reference));

    queue->addCompare ("firmware.bin", c.offset, readBackPath);
    // Never run here. It shows whether the job moves on to its next step or is thrown away.
    queue->addStart (0);   // what would follow

    // 0 says that the step was taken up, not that the files are equal; the result arrives as
    // messages. No handler is set on the recorder, so the end of the step doesn't start the next
    // one.
    EXPECT_EQ (queue->runNext(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.events.size() >= c.events.size(); }));
    EXPECT_EQ (recorder.events, c.events);

    if (c.events.back().code == MessageCode::stepFinished)
    {
        // The job is kept and the index points to the start step, which is next in turn.
        EXPECT_EQ (queue->getSteps().size(), 2u);
        EXPECT_EQ (queue->getIndex(), 1);
    }
    else
    {
        // A failed compare empties the list, so the step that would have followed can't run on bad
        // data, and the next runNext answers 1 as at the end of a job.
        EXPECT_TRUE (queue->getSteps().empty());
        EXPECT_EQ (queue->getIndex(), 1);
        EXPECT_EQ (queue->getCurrent().kind, JobStepKind::none);
        EXPECT_EQ (queue->runNext(), 1);
    }
}

// Copies length bytes beginning at from; the range must lie within b.
Bytes slice (const Bytes& b, std::size_t from, std::size_t length) { return Bytes (b.begin() + (long) from, b.begin() + (long) (from + length)); }

// The reference has 300000 bytes, so 37856 are left from 0x40000 and the AB filler behind them in
// the read-back is not compared. An offset of exactly 300000 leaves nothing to compare and passes,
// still reported as 0x20000 verified, while 300001 fails with 33. A read-back one byte short
// counts as a difference (34), a missing one has its own code (48).
INSTANTIATE_TEST_SUITE_P (DeviceLinkCases, DeviceLinkCompareTest,
    ::testing::Values (
        CompareCase { "equalPage", 0x20000, [] (const Bytes& r) { return slice (r, 0x20000, 0x20000); }, verifiedBlock },
        CompareCase { "differenceInASecondChunk", 0x20000,
                      [] (const Bytes& r) { auto b = slice (r, 0x20000, 0x20000); b[70000] ^= 0x01; return b; }, { { 34, 0, 0 } } },
        CompareCase { "differenceInTheLastByte", 0x20000,
                      [] (const Bytes& r) { auto b = slice (r, 0x20000, 0x20000); b.back() ^= 0x80; return b; }, { { 34, 0, 0 } } },
        CompareCase { "readBackLongerThanTheRest", 0x40000,
                      [] (const Bytes& r) { auto b = slice (r, 0x40000, 300000 - 0x40000); b.resize (0x20000, 0xAB); return b; }, verifiedBlock },
        CompareCase { "offsetBeyondTheEnd", 300001, [] (const Bytes& r) { return slice (r, 0, 16); }, { { 33, 0, 0 } } },
        CompareCase { "offsetAtTheEnd", 300000, [] (const Bytes& r) { return slice (r, 0, 16); }, verifiedBlock },
        CompareCase { "missingReadBack", 0, nullptr, { { 48, 0, 0 } } },
        CompareCase { "readBackShorterThanTheRange", 0x20000,
                      [] (const Bytes& r) { return slice (r, 0x20000, 0x20000 - 1); }, { { 34, 0, 0 } } }),
    RowName());

//==============================================================================
struct JunkCase
{
    const char* name;
    bool write;
};

class DeviceLinkJunkTest : public DeviceLinkTransferTest, public ::testing::WithParamInterface<JunkCase> {};

TEST_P (DeviceLinkJunkTest, StrayMessagesBetweenAnswersChangeNothing)
{
    ASSERT_TRUE (startDriver());
    std::vector<Bytes> junk;
    for (auto kind : { SimJunk::truncated, SimJunk::oversized, SimJunk::foreignId, SimJunk::unknownCommand,
                       SimJunk::clock, SimJunk::activeSensing, SimJunk::noteOn, SimJunk::noteOff })
        junk.push_back (simJunkMessage (kind));
    // Added once the driver runs, so the stray messages fall among the answers of the tested step
    // and not into the connection.
    module->addFault (SimFault::injectBeforeAnswers (junk));

    // The 10 extra bytes make the last block a partial one. The size of 12298 is even, so halving
    // it to words for the read-back loses no byte.
    const auto data = pattern (3 * blockBytes + 10, 12);
    const auto path = temp.folder.getChildFile ("read.rom").getFullPathName().toStdString();
    if (GetParam().write)
        queue->addWriteRegion (writeFile ("image.bin", data), 0, 0, 0x8000, 0);
    else
    {
        module->writeFlash (0x10000, data);
        queue->addReadBack (path, 0, 0x8000, (int) data.size() / 2);
    }

    ASSERT_TRUE (runJob());
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    // Holds for both rows: the write put the data at byte 0x10000, and the read-back must have
    // left it there unchanged.
    EXPECT_TRUE (flash (0x10000, data.size()) == data);
    if (! GetParam().write)
    {
        EXPECT_TRUE (readFile (path) == data);
    }
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkOperations, DeviceLinkJunkTest,
    ::testing::Values (JunkCase { "write", true }, JunkCase { "readBack", false }),
    RowName());

TEST_F (DeviceLinkTransferTest, ReadPacketThatWouldOverfillTheBlockIsDropped)
{
    // Changed before startDriver, which is where the module is identified, so the link sees it
    // without the flag and reads plain blocks of 4096 bytes.
    SimModuleSettings plain = module->getSettings();
    plain.identifyFlag.reset();
    module->setSettings (plain);
    ASSERT_TRUE (startDriver());

    // After the first packet of a block, a packet of 4000 data bytes arrives
    // ahead of the module's own: it no longer fits.
    const Bytes big (4000, 0x5A);
    Bytes packet { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x00 };
    // SysEx data bytes have seven bits, so each group of up to seven bytes is followed by one byte
    // that collects their top bits. 4000 bytes make 571 full groups and one of three.
    for (std::size_t at = 0; at < big.size(); at += 7)
    {
        const auto end = std::min (big.size(), at + 7);
        std::uint8_t high = 0;
        for (auto i = at; i < end; ++i)
        {
            packet.push_back (big[i] & 0x7F);
            // The first byte's top bit ends up highest: in a full group it is shifted to bit 6, in
            // the last group of three to bit 2.
            high = (std::uint8_t) ((high << 1) | (big[i] >> 7));
        }
        packet.push_back (high);
    }
    packet.push_back (0xF7);

    SimFault stray;
    stray.action = SimFaultAction::injectBefore;
    // Comes before the answer to a continue request, when the block already holds its first
    // packet. Once more than 96 bytes are in, another 4000 would pass 4096.
    stray.on = Kind::continueRead;
    stray.times = 1;
    stray.messages = { packet };
    module->addFault (stray);

    const auto path = temp.folder.getChildFile ("read.rom").getFullPathName().toStdString();
    queue->addReadBack (path, 0, 0x800, 0x800);

    ASSERT_TRUE (runJob());
    EXPECT_EQ (recorder.codes(), std::vector<int> { 0 });
    EXPECT_TRUE (readFile (path) == flash (0x1000, blockBytes));
    // A single request shows that the dropped packet neither spoiled the block nor made the link
    // ask for it again.
    EXPECT_EQ (received (Kind::readRequest).size(), 1u);
}
} // namespace
