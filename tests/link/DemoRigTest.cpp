// The demo's rig of several simulated modules (velmora-updater-demo --cli
// --modules N --failing-module K): one port name for all of them, each module
// on its own port pair, and a failing module that falls silent while writing.

#include "demo/DemoRig.h"
#include "device/SysexCodec.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;

/** What arrives on one input. */
class Arrivals : public MidiPortListener
{
public:
    // Copies the bytes while holding the lock, since `waitForOne` and `received` read the same
    // list from the test's thread. The inner block ends the lock before the notify, so a woken
    // waiter does not run straight into a mutex that is still held.
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            messages.emplace_back (data, data + size);
        }
        changed.notify_all();
    }

    // Checks the list before sleeping, so a message that came in before the call counts at once
    // and a spurious wake-up does not. Gives up with false after 5 seconds. Nothing empties the
    // list, so once this has held it goes on holding.
    bool waitForOne()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, 5s, [this] { return ! messages.empty(); });
    }

    // Hands out a copy made under the lock; the caller can walk through it while further messages
    // arrive.
    std::vector<sysex::Bytes> received() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return messages;
    }

private:
    // Mutable so that the const `received` can lock it too.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<sysex::Bytes> messages;
};

// Counts from the start of the transcript or its last clearing, so an answer to an earlier message
// is included. Messages the module took in are left out by the direction test.
int answersOfKind (const SimulatedModule& module, SimMessageKind kind)
{
    const auto transcript = module.getTranscript();
    return (int) std::count_if (transcript.begin(), transcript.end(), [kind] (const SimTranscriptEntry& e)
                                { return e.direction == SimDirection::out && e.kind == kind; });
}

// Goes straight to the module and past the rig's ports, so no port has to be opened and no answer
// is read from an input.
void send (SimulatedModule& module, const sysex::Bytes& message)
{
    module.receive (message.data(), message.size());
}
} // namespace

TEST (DemoRig, threeModulesShareOnePortNameEachOnItsOwnPair)
{
    TempFolder temp;
    std::string error;
    const auto rig = DemoRig::create (temp.folder.getFullPathName().toStdString(), "QM2350", error, 3);
    ASSERT_NE (rig, nullptr) << error;
    ASSERT_EQ (rig->getModuleCount(), 3);

    const std::string name = "QM2350 LP46 MIDI 1";
    // The through port holds index 0 and moves the modules up by one: module 0 is at port index 1,
    // module 2 at index 3. Since the three names are equal, only the index tells the ports apart.
    const std::vector<std::string> expected { "Midi Through Port-0", name, name, name };
    EXPECT_EQ (rig->getPortName(), name);
    EXPECT_EQ (rig->getPorts().getInputNames(), expected);
    EXPECT_EQ (rig->getPorts().getOutputNames(), expected);
    EXPECT_EQ (&rig->getModule(), &rig->getModule (0));

    // Module i answers an Identify sent on output i + 1 on input i + 1 only.
    Arrivals arrivals[3];
    // Declared after the listeners and therefore destroyed before them: no open input outlives the
    // `Arrivals` object it was given.
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    for (int i = 0; i < 3; ++i)
    {
        inputs.push_back (rig->getPorts().openInput (i + 1, arrivals[i]));
        ASSERT_NE (inputs.back(), nullptr);
        EXPECT_EQ (inputs.back()->getName(), name);
        inputs.back()->start();
    }

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto output = rig->getPorts().openOutput (i + 1);
        ASSERT_NE (output, nullptr);
        // The Identify carries the index of the output it is sent on, and the reply is expected to
        // bring the same number back as `portIndex`.
        const auto identify = sysex::identify (i + 1);
        ASSERT_TRUE (output->send (identify.data(), identify.size()));
        ASSERT_TRUE (arrivals[i].waitForOne());

        const auto reply = arrivals[i].received().front();
        const auto answer = sysex::classify (reply.data(), reply.size());
        EXPECT_EQ (answer.kind, sysex::MessageKind::identifyReply);
        EXPECT_EQ (answer.portIndex, i + 1);
        // The transcripts are not cleared between rounds, so the counts add up. After the round
        // with i = 1 they are 1, 1 and 0: modules 0 and 1 have each answered their own Identify
        // once, and module 2 has heard nothing yet.
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ (answersOfKind (rig->getModule (other), SimMessageKind::identifyReply), other <= i ? 1 : 0) << other;
    }

    // A rig of 17 modules is refused as a whole: the result is null and the reason is in `error`.
    EXPECT_EQ (DemoRig::create (temp.folder.getFullPathName().toStdString(), "QM2350", error, 17), nullptr);
    EXPECT_FALSE (error.empty());
}

TEST (DemoRig, theFailingModuleFallsSilentWhileWritingAndTheOthersDoNot)
{
    TempFolder temp;
    std::string error;
    const auto rig = DemoRig::create (temp.folder.getFullPathName().toStdString(), "QM4200", error, 3);
    ASSERT_NE (rig, nullptr) << error;
    rig->setLinkRate (0);
    rig->failWhileWriting (1);

    const int blocks = rig->getBlocksBeforeFailure();
    // Half the image in whole blocks, rounded down by the integer divisions: an image of 7 blocks
    // would fail after 3.
    EXPECT_EQ (blocks, (int) (rig->getImageSize() / sysex::dataBlockSize / 2));

    auto driver = flashDriverBytes (SampleDriver());
    // Rounds the driver up to whole blocks and fills the rest with 0xFF: two and a half blocks
    // become three, and an exact multiple stays as it is. `dataBlock` is given a pointer without a
    // length, so the last block must be there in full.
    driver.resize ((driver.size() + sysex::dataBlockSize - 1) / sysex::dataBlockSize * sysex::dataBlockSize, 0xFF);
    const std::vector<std::uint8_t> data (sysex::dataBlockSize, 0x5A);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& module = rig->getModule (i);

        // The driver upload, a readout block and an erase: answered by all of them.
        send (module, sysex::uploadStart());
        for (std::size_t at = 0; at < driver.size(); at += sysex::dataBlockSize)
            send (module, sysex::dataBlock (driver.data() + at));
        send (module, sysex::start (0));
        send (module, sysex::readRequest (0x1F000));
        send (module, sysex::eraseSector (0));
        // The transcript is complete only once the module has worked through what it was sent, so
        // the wait comes before any counting.
        ASSERT_TRUE (module.waitUntilIdle (5000ms));
        EXPECT_TRUE (module.isDriverRunning());
        EXPECT_GE (answersOfKind (module, SimMessageKind::readData), 1);
        EXPECT_FALSE (module.isSilent());
        // Drops the answers to the upload and the erase, which would otherwise be counted with the
        // Status answers to the writing below.
        module.clearTranscript();

        // Writing: the failing module answers `blocks` Data blocks, then nothing.
        send (module, sysex::writeAddress (0));
        // One block more than the failing module answers. With `blocks` at 8, nine are sent: a
        // healthy module gives nine Status answers, the failing one eight. The exact count also
        // shows that the write address adds no Status of its own.
        for (int block = 0; block <= blocks; ++block)
            send (module, sysex::dataBlock (data.data()));
        // Shows that the silence covers other messages too: the failing module leaves even an
        // Identify unanswered.
        send (module, sysex::identify (i + 1));
        ASSERT_TRUE (module.waitUntilIdle (5000ms));

        const bool failing = i == 1;
        EXPECT_EQ (module.isSilent(), failing);
        EXPECT_EQ (answersOfKind (module, SimMessageKind::status), failing ? blocks : blocks + 1);
        EXPECT_EQ (answersOfKind (module, SimMessageKind::identifyReply), failing ? 0 : 1);
    }
}
