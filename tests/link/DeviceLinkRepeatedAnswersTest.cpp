// Answers the link did not ask for, against every kind of step: an answer sent
// twice, an answer repeated after the step has moved on, a Status 00 with
// nothing outstanding, and a read packet left over from an earlier block. Each
// step, followed by a Start, must end exactly once with its work done, or end
// with a warning; it must never end twice or report success over wrong data.

#include "DeviceLinkTestKit.h"

#include <tuple>

namespace
{
using namespace linktest;
using linktest::operator<<;
using Kind = SimMessageKind;

constexpr int blockBytes = 4096;
// Differs from the 5 of the `start` step, so the two Starts can be told apart in the module's list
// of values.
constexpr int followUpValue = 7;

enum class Step { upload, start, writeRegion, writeRegionErase, writeZeros, readBack, eraseOnly, writeRegionNoErase };

struct StepCase
{
    const char* name;
    Step step;
    Kind answered;   // the host message whose answers the fault hits
    int answers;     // how many of those the step sends when nothing goes wrong
};

// Four of these are faults armed in the module before the step runs. `statusAfterTheEnd` is not:
// `runBothSteps` puts that message on the input itself, between the two steps.
enum class Stray { answerTwice, answerAgainLater, statusBeforeAnAnswer, statusAfterTheEnd, staleReadPacket };

struct StrayCase
{
    const char* name;
    Stray stray;
};

const Bytes status00 { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 };

/** A Read data packet of 256 bytes, paced by Continue, as an earlier block would have sent it. */
Bytes staleReadPacket()
{
    const auto data = pattern (256, 77);
    Bytes packet { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x00 };
    // Seven data bytes at a time, each cut to its low seven bits, followed by one byte with their
    // top bits. 256 bytes make 36 full groups and one of four, so 256 + 37 = 293 bytes are packed
    // between the header and the F7.
    for (std::size_t at = 0; at < data.size(); at += 7)
    {
        const auto end = std::min (data.size(), at + 7);
        std::uint8_t high = 0;
        for (auto i = at; i < end; ++i)
        {
            packet.push_back (data[i] & 0x7F);
            // The first byte of the group ends up in the highest place: the bytes 80 01 give
            // binary 10, which is 2. A full group fills seven bits, so this byte also stays below
            // 80, as SysEx data must.
            high = (std::uint8_t) ((high << 1) | (data[i] >> 7));
        }
        packet.push_back (high);
    }
    packet.push_back (0xF7);
    return packet;
}

class DeviceLinkRepeatedAnswersTest : public LinkRig,
                                      public ::testing::WithParamInterface<std::tuple<StepCase, StrayCase>>
{
protected:
    void SetUp() override
    {
        SimModuleSettings settings;
        // Larger than the 256 bytes of the stale packet, so that packet does not even have the
        // size of those this module sends.
        settings.readPacketSize = 1024;
        addModule (settings);
        buildLink();
        // The steps need a running driver. What this reports must not remain in the recorder,
        // since the test compares the whole list of codes from the step on.
        ASSERT_TRUE (startDriver());
        readBackPath = temp.folder.getChildFile ("read.rom").getFullPathName().toStdString();
    }

    /** Queues the step under test and prepares the flash it works on. */
    void queueStep (Step step)
    {
        switch (step)
        {
            case Step::upload:
                // 12188 bytes, 100 short of three blocks. The last block has to be filled up,
                // which `expectStepWorkDone` checks.
                upload = driverImage (defaultGeometry(), 3 * blockBytes - 100);
                queue->addUpload (writeFile ("driver3.bin", upload));
                break;
            case Step::start:
                queue->addStart (5);
                break;
            case Step::writeRegion:          // one 64 KiB sector, three blocks
                data = pattern (3 * blockBytes, 21);
                // The offset counts 16-bit words while `address` counts bytes: 0x8000 words are
                // byte 0x10000.
                queue->addWriteRegion (writeFile ("image.bin", data), 0, 0, 0x8000, 0);
                address = 0x10000;
                break;
            case Step::writeRegionErase:     // three sectors erased, the last one partly written
                // 0x28000 bytes, or two and a half sectors of 64 KiB: three erases, with the third
                // sector only half written.
                data = pattern (0x30000 - 0x8000, 22);
                queue->addWriteRegion (writeFile ("image.bin", data), 0, 0, 0, 0);
                address = 0;
                break;
            case Step::writeZeros:
                data = Bytes (blockBytes, 0);
                // 30720 words are 0xF000 bytes, and page 1 begins at 0x20000, which gives 0x2F000.
                queue->addWriteZeros (1, 30720);   // byte 0xF000 of page 1
                address = 0x2F000;
                break;
            case Step::readBack:
                data = pattern (3 * blockBytes, 23);
                // Put into the flash directly, so the file read back has something known to be
                // compared with. The length is in words too: 6144 for 12288 bytes.
                module->writeFlash (0x20000, data);
                queue->addReadBack (readBackPath, 1, 0, 3 * blockBytes / 2);
                address = 0x20000;
                break;
            case Step::eraseOnly:
                workflow.eraseOnlyMode = 1;
                data = Bytes (0x40000, 0xFF);
                // 0x20000 words are 0x40000 bytes, the sum of the three sectors. Erased flash
                // reads as FF, hence the expected data.
                queue->addEraseOnly (0, 0, 0x20000);   // two 64 KiB sectors and one of 128 KiB
                address = 0;
                break;
            case Step::writeRegionNoErase:
                data = pattern (3 * blockBytes, 24);
                // This step does not erase, and programming can only turn ones into zeros, so the
                // area has to hold FF beforehand.
                module->writeFlash (0x30000, Bytes (data.size(), 0xFF));
                queue->addWriteRegionNoErase (writeFile ("image.bin", data), 0, 0, 0x18000, 0);
                address = 0x30000;
                break;
        }
        queue->addStart (followUpValue);
    }

    void armFault (const StepCase& step, Stray stray)
    {
        switch (stray)
        {
            case Stray::answerTwice:
                module->addFault (SimFault::answerTwice (step.answered));
                break;
            case Stray::answerAgainLater:
                module->addFault (SimFault::answerAgainLater (step.answered, step.answers - 1));
                break;
            case Stray::statusBeforeAnAnswer:
                // Skipping `answers - 1` aims at the last answer of the step: with three blocks,
                // two pass and the stray comes ahead of the third. There the step is closest to
                // ending too early.
                module->addFault (injectBefore (step.answered, step.answers - 1, status00));
                break;
            case Stray::staleReadPacket:
                module->addFault (injectBefore (step.answered, step.answers - 1, staleReadPacket()));
                break;
            case Stray::statusAfterTheEnd:
                break;
        }
    }

    static SimFault injectBefore (Kind kind, int skip, const Bytes& message)
    {
        SimFault fault;
        fault.action = SimFaultAction::injectBefore;
        fault.on = kind;
        fault.skip = skip;
        fault.messages = { message };
        return fault;
    }

    // Some steps end with `stepFinished` and others with `continueJob`; both count as one end.
    static bool isEnd (const LinkEvent& e) { return e.code == MessageCode::stepFinished || e.code == MessageCode::continueJob; }

    int endsSoFar() const { return (int) std::count_if (recorder.events.begin(), recorder.events.end(), isEnd); }

    int failuresSoFar() const
    {
        return (int) std::count_if (recorder.events.begin(), recorder.events.end(), [] (const LinkEvent& e) { return isFailureCode (e.code); });
    }

    /** Runs the step, then the follow-up Start, each on its own, and waits well past any late answer or time-out. */
    void runBothSteps (bool statusBetween)
    {
        queue->runNext();
        // The result of the wait is not used: a step that never ends leaves its code missing from
        // the list the test compares.
        pumpUntil ([this] { return endsSoFar() >= 1 || failuresSoFar() > 0; });

        // After a warning the follow-up Start is not run, so an end that still appears comes from
        // the failed step itself.
        if (failuresSoFar() == 0)
        {
            if (statusBetween)
            {
                // Arrives while neither step is running. The pumping lets the link deal with it
                // before the next Start, whose answer it must not be taken for.
                backend.injectFromDevice (moduleInput, status00);
                pumpFor (100);
            }
            queue->runNext();
            pumpUntil ([this] { return endsSoFar() >= 2 || failuresSoFar() > 0; });
        }

        // A second end or a late warning would come in this time. The flash and the transcript are
        // looked at only after the module has come to rest.
        pumpFor (600);   // beyond the 26 ticks of silence
        module->waitUntilIdle (std::chrono::milliseconds (2000));
    }

    /** What the step left behind is what it was asked to do. */
    void expectStepWorkDone (Step step)
    {
        switch (step)
        {
            case Step::upload:
            {
                // The module receives whole blocks, so the 100 missing bytes are expected as FF.
                auto expected = upload;
                expected.resize (3 * blockBytes, 0xFF);
                EXPECT_TRUE (module->getUploads().back() == expected) << "the upload differs";
                break;
            }
            case Step::start:
            {
                const auto values = module->getStartValues();
                // Searched for anywhere in the list, because the follow-up Start may have added
                // its own value behind it.
                EXPECT_NE (std::find (values.begin(), values.end(), 5), values.end());
                break;
            }
            case Step::readBack:
                EXPECT_TRUE (readFile (readBackPath) == data) << "the read-back file differs from the flash";
                break;
            default:
            {
                // Covers the steps that write or erase; `queueStep` has set `address` and `data`
                // to what the flash must hold.
                const auto held = flash (address, data.size());
                const auto diff = std::mismatch (held.begin(), held.end(), data.begin());
                // The distance to the first difference is added to the start address: offset 0x20
                // in a region at 0x10000 is shown as 0x10020.
                EXPECT_TRUE (diff.first == held.end()) << "flash differs at 0x" << std::hex << address + (diff.first - held.begin());
                break;
            }
        }
    }

    Bytes upload, data;
    std::uint32_t address = 0;
    std::string readBackPath;
};

TEST_P (DeviceLinkRepeatedAnswersTest, StepEndsOnceWithItsWorkDoneOrWithAWarning)
{
    const auto& [step, stray] = GetParam();
    queueStep (step.step);
    armFault (step, stray.stray);

    runBothSteps (stray.stray == Stray::statusAfterTheEnd);

    std::vector<int> codes;
    // Progress is left out, as its number depends on the amount of data and says nothing about how
    // often a step ended.
    for (const auto& e : recorder.events)
        if (e.code != MessageCode::stepProgress)
            codes.push_back (e.code);

    const auto failures = failuresSoFar();
    ASSERT_LE (failures, 1) << ::testing::PrintToString (codes);

    if (failures == 1)
    {
        EXPECT_TRUE (isFailureCode (codes.back())) << "an end after the warning: " << ::testing::PrintToString (codes);
        // One end is allowed beside the warning: the step may have finished and the follow-up
        // Start failed. In that case the step has claimed success, and its work is checked as
        // strictly as without a warning.
        EXPECT_LE (endsSoFar(), 1) << ::testing::PrintToString (codes);
        if (endsSoFar() == 1)
            expectStepWorkDone (step.step);
        return;
    }

    // A Start and an erase-only step end with `continueJob`, the others with `stepFinished`. The
    // follow-up is a Start, so the second code is the same in each row.
    const int stepEnd = step.step == Step::start || step.step == Step::eraseOnly ? MessageCode::continueJob : MessageCode::stepFinished;
    EXPECT_EQ (codes, (std::vector<int> { stepEnd, MessageCode::continueJob })) << "each step ends exactly once";
    expectStepWorkDone (step.step);
    EXPECT_EQ (module->getStartValues().back(), followUpValue);
}

// Each of the eight steps meets each of the five strays, 40 tests in all. The number in a step row
// must match the data set up in `queueStep`, because the faults are aimed by it.
INSTANTIATE_TEST_SUITE_P (EveryStepKind, DeviceLinkRepeatedAnswersTest,
    ::testing::Combine (
        ::testing::Values (StepCase { "upload", Step::upload, Kind::uploadBlock, 3 },
                           StepCase { "start", Step::start, Kind::start, 1 },
                           StepCase { "writeRegion", Step::writeRegion, Kind::writeBlock, 3 },
                           StepCase { "writeRegionErasing", Step::writeRegionErase, Kind::eraseSector, 3 },
                           StepCase { "writeZeros", Step::writeZeros, Kind::writeBlock, 1 },
                           StepCase { "readBack", Step::readBack, Kind::readRequest, 3 },
                           StepCase { "eraseOnly", Step::eraseOnly, Kind::eraseSector, 3 },
                           StepCase { "writeRegionNoErase", Step::writeRegionNoErase, Kind::writeBlock, 3 }),
        ::testing::Values (StrayCase { "answerTwice", Stray::answerTwice },
                           StrayCase { "answerAgainLater", Stray::answerAgainLater },
                           StrayCase { "statusBeforeAnAnswer", Stray::statusBeforeAnAnswer },
                           StrayCase { "statusAfterTheEnd", Stray::statusAfterTheEnd },
                           StrayCase { "staleReadPacket", Stray::staleReadPacket })),
    [] (const ::testing::TestParamInfo<std::tuple<StepCase, StrayCase>>& row)
    {
        // Gives names such as `upload_answerTwice`. GoogleTest needs them unique and made of
        // letters, digits and underscores.
        return std::string (std::get<0> (row.param).name) + "_" + std::get<1> (row.param).name;
    });
} // namespace
