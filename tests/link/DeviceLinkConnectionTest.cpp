// Finding the module: the Identify scan, the Boot query, the searching ticks,
// the choice of ports and the hand-over, against simulated modules and other
// devices' ports.

#include "DeviceLinkTestKit.h"

#include <optional>

namespace
{
using namespace linktest;
using linktest::operator<<;

// The byte before the closing F7 is the position of the output in the port list, counted from 0.
// The reply has the same frame with 09 in place of 08, and its index tells the link which output
// leads to the module.
Bytes identifyOn (int index) { return { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, std::uint8_t (index), 0xF7 }; }
Bytes bootQuery()            { return { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0xF7 }; }
Bytes identifyReply (int index) { return { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, std::uint8_t (index), 0xF7 }; }

class DeviceLinkConnectionTest : public LinkRig {};

TEST_F (DeviceLinkConnectionTest, ModulePresentAtStartIsConnectedBeforeAnyTickAndTheIdleTickKeepsOnlyItsPorts)
{
    addModule();
    buildLink (100);
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return ! recorder.events.empty(); }));
    // The connection has to be the very first event; a searching tick before it would stand at the
    // front instead.
    EXPECT_EQ (recorder.codes().front(), MessageCode::moduleConnected);

    // The first idle tick releases the other ports and stops the timer.
    ASSERT_TRUE (pumpUntil ([&] { return backend.getOpenInputCount() == 1 && backend.getOpenOutputCount() == 1; }));
    // Time for more ticks, had the timer gone on: a searching event or a second connection would
    // then show in the list below.
    pumpFor (500);
    EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::moduleConnected });
    EXPECT_TRUE (link().isConnected());

    const auto identifies = received (SimMessageKind::identify);
    ASSERT_EQ (identifies.size(), 1u);
    // The module's output is second in the list, hence index 1. The output ahead of it is not
    // probed at all, as the check on `otherOutput` shows.
    EXPECT_EQ (hex (identifies[0].bytes), hex (identifyOn (1)));
    EXPECT_TRUE (received (SimMessageKind::bootQuery).empty());
    EXPECT_TRUE (backend.getSentToDevice (otherOutput).empty());

    // A scan while the module's input is still listed changes nothing.
    link().scanPorts();
    pumpFor (300);
    EXPECT_EQ (received (SimMessageKind::identify).size(), 1u);
    EXPECT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (backend.getOpenInputCount(), 1);
}

TEST_F (DeviceLinkConnectionTest, ModuleThatAppearsLaterIsFoundAfterSearchingTicks)
{
    auto& sim = addModule();
    // Hidden before the link is built, so that the first scan already finds no module.
    backend.setModulePresent (sim, false);
    buildLink();
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.count (MessageCode::searching) >= 3; }));
    backend.setModulePresent (sim, true);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::moduleConnected); }));
    pumpFor (200);

    // The last code is taken off and the rest must be searching alone. This rules out a second
    // connection as well as a `noModule` on the way.
    auto codes = recorder.codes();
    ASSERT_EQ (codes.back(), MessageCode::moduleConnected);
    codes.pop_back();
    EXPECT_GE (codes.size(), 3u);
    EXPECT_TRUE (std::all_of (codes.begin(), codes.end(), [] (int c) { return c == MessageCode::searching; }));
}

TEST_F (DeviceLinkConnectionTest, HundredAndFirstUnansweredTickReportsNoModuleAndProbingStops)
{
    backend.addInput ("LP46 Pad In");
    // Both names contain LP46, which makes the output worth probing, but no simulated module
    // stands behind them.
    backend.addOutput ("QM790 LP46 Out");   // another device: probes are recorded, never answered
    buildLink (10);
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::noModule); }, 30000));
    // A hundred ticks report searching, and the next one reports `noModule` in place of a hundred
    // and first.
    std::vector<int> expected (100, MessageCode::searching);
    expected.push_back (MessageCode::noModule);
    EXPECT_EQ (recorder.codes(), expected);

    // The first scan, then Boot query and Identify by turns, one per searching tick.
    std::vector<std::string> probes { hex (identifyOn (0)) };
    // Fifty turns of two probes are the hundred searching ticks; with the Identify of the first
    // scan that makes 101 messages. The tick that reports `noModule` sends nothing.
    for (int i = 0; i < 50; ++i)
        probes.insert (probes.end(), { hex (bootQuery()), hex (identifyOn (0)) });

    std::vector<std::string> sent;
    for (const auto& m : backend.getSentToDevice ("QM790 LP46 Out"))
        sent.push_back (hex (m));
    EXPECT_EQ (sent, probes);

    // Neither the events nor the probes may grow any more: after `noModule` the search does not
    // start again by itself.
    pumpFor (300);
    EXPECT_EQ (recorder.events.size(), 101u);
    EXPECT_EQ (backend.getSentToDevice ("QM790 LP46 Out").size(), probes.size());
}

//==============================================================================
struct ExtendedFlagCase
{
    const char* name;
    // No value means that the Identify reply comes without this byte, which is a different case
    // from a byte of 0.
    std::optional<std::uint8_t> flag;
    bool extended;
};

class DeviceLinkExtendedFlagTest : public LinkRig, public ::testing::WithParamInterface<ExtendedFlagCase> {};

// Only the value 01 turns extended read blocks on. The row with 02 shows that a byte other than
// zero is not enough, and the row without a flag that a missing byte counts as off.
TEST_P (DeviceLinkExtendedFlagTest, IdentifyReplyByteChoosesTheReadBlockSize)
{
    SimModuleSettings settings;
    settings.identifyFlag = GetParam().flag;
    addModule (settings);
    buildLink();
    ASSERT_TRUE (connect());
    EXPECT_EQ (link().usesExtendedReadBlocks(), GetParam().extended);
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkReplies, DeviceLinkExtendedFlagTest,
    ::testing::Values (ExtendedFlagCase { "flag01", std::uint8_t (0x01), true },
                       ExtendedFlagCase { "flag00", std::uint8_t (0x00), false },
                       ExtendedFlagCase { "flag02", std::uint8_t (0x02), false },
                       ExtendedFlagCase { "noFlag", std::nullopt, false }),
    RowName());

//==============================================================================
struct ReplyIndexCase
{
    const char* name;
    int index;
    // Whether `index` points into the list of two outputs the test sets up. The link connects
    // either way; the difference shows only when something has to be sent.
    bool outputChosen;
};

class DeviceLinkReplyIndexTest : public LinkRig, public ::testing::WithParamInterface<ReplyIndexCase> {};

TEST_P (DeviceLinkReplyIndexTest, ReplyConnectsAndChoosesTheOutputOnlyWhenItsIndexExists)
{
    backend.addInput ("LP46 Pad In");
    // This output takes index 0, so the one that is probed has index 1, the last valid one.
    backend.addOutput (otherOutput);
    backend.addOutput ("QM790 LP46 Out");
    buildLink (200);
    link().scanPorts();
    // The reply is put on the input by hand, as no simulated module is there to answer. That
    // allows an index that differs from the one in the Identify.
    backend.injectFromDevice ("LP46 Pad In", identifyReply (GetParam().index));

    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::moduleConnected); }));
    EXPECT_TRUE (link().isConnected());

    // A Start makes the choice of output visible: it either goes out on the chosen port or is
    // reported as having none.
    queue->addStart (300);
    queue->runNext();
    pumpFor (100);

    const auto sent = backend.getSentToDevice ("QM790 LP46 Out");
    if (GetParam().outputChosen)
    {
        EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::moduleConnected });
        ASSERT_EQ (sent.size(), 2u);
        // Follows the Identify as the second message. The value 300 travels as two bytes of seven
        // bits, high part first: 300 = 2 * 128 + 44, which gives 02 2C.
        EXPECT_EQ (hex (sent[1]), "F0 00 20 54 7D 05 02 2C F7");
    }
    else
    {
        // The connection stands although the index leads nowhere; the lack of an output is
        // reported when the Start is to be sent.
        EXPECT_EQ (recorder.codes(), (std::vector<int> { MessageCode::moduleConnected, MessageCode::noOutputDevice }));
        EXPECT_EQ (sent.size(), 1u);   // the Identify alone
    }
}

// With two outputs, index 2 is the first that does not exist. 7F is the largest value a data byte
// inside a SysEx message can have.
INSTANTIATE_TEST_SUITE_P (DeviceLinkIndices, DeviceLinkReplyIndexTest,
    ::testing::Values (ReplyIndexCase { "lastOutput", 1, true },
                       ReplyIndexCase { "oneBeyond", 2, false },
                       ReplyIndexCase { "highest", 0x7F, false }),
    RowName());

//==============================================================================
struct SeveralModulesCase
{
    const char* name;
    // Both rows have two modules. True lets the second answer once, false lets it answer twice, so
    // that three replies come to one scan.
    bool secondModule;
};

class DeviceLinkSeveralModulesTest : public LinkRig, public ::testing::WithParamInterface<SeveralModulesCase> {};

TEST_F (DeviceLinkConnectionTest, OneModuleAnsweringTwiceIsOneModule)
{
    // The same reply twice from one port must not be taken for two modules: one connection is
    // reported and no `severalModules`.
    addModule().addFault (SimFault::answerTwice());
    buildLink (200);
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::moduleConnected); }));
    pumpFor (100);
    EXPECT_EQ (recorder.codes(), std::vector<int> { MessageCode::moduleConnected });

    // The ports must still be usable after the repeated reply, and the Start must reach the module
    // once and not twice.
    queue->addStart (0);
    queue->runNext();
    EXPECT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::continueJob); }));
    EXPECT_EQ (received (SimMessageKind::start).size(), 1u);
}

TEST_P (DeviceLinkSeveralModulesTest, TwoRepliesToOneScanLeaveNoPortsOpen)
{
    addModule();
    if (GetParam().secondModule)
        backend.addModule ("QM860 LP46 In", "QM860 LP46 Out");
    else
        backend.addModule ("QM860 LP46 In", "QM860 LP46 Out").addFault (SimFault::answerTwice());

    buildLink (200);
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::severalModules); }));
    // The first reply connects before the second can be known about, so both codes appear, in this
    // order. With a third reply the list must still be the same.
    EXPECT_EQ (recorder.codes(), (std::vector<int> { MessageCode::moduleConnected, MessageCode::severalModules }));
    EXPECT_TRUE (link().isConnected());
    // The link goes on calling itself connected while its ports are closed. `isConnected` alone
    // therefore does not say that a message can be sent.
    EXPECT_TRUE (pumpUntil ([&] { return backend.getOpenInputCount() == 0 && backend.getOpenOutputCount() == 0; }));

    // With no output left the Start ends in `noOutputDevice`, and the module receives none.
    queue->addStart (0);
    queue->runNext();
    EXPECT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::noOutputDevice); }));
    EXPECT_TRUE (received (SimMessageKind::start).empty());
}

INSTANTIATE_TEST_SUITE_P (DeviceLinkModules, DeviceLinkSeveralModulesTest,
    ::testing::Values (SeveralModulesCase { "twoModules", true },
                       SeveralModulesCase { "twoModulesOneAnsweringTwice", false }),
    RowName());

//==============================================================================
TEST_F (DeviceLinkConnectionTest, BootModeIsConfirmedOnlyByTheSecondBootReply)
{
    SimModuleSettings settings;
    settings.bootMode = true;
    addModule (settings);
    buildLink (100);
    link().scanPorts();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::bootModeConfirmed); }));
    // Leaves room for further ticks, so that a third Boot query or another event after the
    // confirmation would be seen by the checks below.
    pumpFor (400);

    // The first Boot reply, on the first tick, only connects; the second
    // Boot query is reported before its answer.
    EXPECT_EQ (recorder.codes(), (std::vector<int> { MessageCode::searching, MessageCode::bootProbeRepeated,
                                                     MessageCode::bootModeConfirmed }));
    // Nothing follows the second Boot reply in the transcript: the link sends no more probes once
    // boot mode is confirmed.
    EXPECT_EQ (module->getTranscript().back().kind, SimMessageKind::bootReply);
    EXPECT_EQ (received (SimMessageKind::bootQuery).size(), 2u);

    // Once confirmed, the Boot query does nothing; the hand-over goes to every opened output.
    link().queryBootMode();
    // Unlike the Boot query before it, this is still sent after the confirmation. It also reaches
    // `otherOutput`, which is not the module's port.
    link().sendBootHandOver();
    pumpFor (100);
    EXPECT_EQ (received (SimMessageKind::bootQuery).size(), 2u);
    EXPECT_EQ (received (SimMessageKind::bootHandOver).size(), 1u);
    EXPECT_EQ (backend.getSentToDevice (otherOutput).back(), (Bytes { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x08, 0x03, 0xF7 }));
}

TEST_F (DeviceLinkConnectionTest, ModelNamedOutputWithoutLP46HandsOverToTheOtherUpdater)
{
    backend.addInput ("QM750 LP46 In");
    backend.addOutput (otherOutput);
    // The second output in the list, hence the index 1 in its Identify. It stands ahead of the
    // LP46 output on purpose: the scan goes in list order and must stop here.
    backend.addOutput ("Vexar 65 MIDI");
    backend.addOutput ("QM790 LP46 Out");
    buildLink (20);
    link().scanPorts();

    // Checked without pumping: the probe, the start of the other program and the request to quit
    // all happen inside `scanPorts`.
    EXPECT_EQ (backend.getSentToDevice ("Vexar 65 MIDI"), std::vector<Bytes> { identifyOn (1) });
    EXPECT_TRUE (backend.getSentToDevice ("QM790 LP46 Out").empty());   // the scan ended there
    ASSERT_EQ (startedPrograms.size(), 1u);
    // The program is looked for in the current working folder, so the expected path is built from
    // there.
    EXPECT_EQ (startedPrograms[0].getFullPathName().toStdString(),
               juce::File::getCurrentWorkingDirectory().getChildFile ("Velmora Firmware Updater.exe").getFullPathName().toStdString());
    EXPECT_EQ (quitRequests, 1);

    pumpFor (200);   // the timer was stopped: no searching ticks
    EXPECT_TRUE (recorder.events.empty());
}

//==============================================================================
struct ProbeRuleCase
{
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> probed;   // of the outputs below
};

// The same list in the same order for each row, because the position is part of the expected
// message: "QM750 LP46 Out" is at position 2 and must receive an Identify with index 2.
const std::vector<std::string> probeRuleOutputs { "Synth Out", "ZADIZ Out", "QM750 LP46 Out", "Keyboard LP46" };

class DeviceLinkProbeRuleTest : public LinkRig, public ::testing::WithParamInterface<ProbeRuleCase> {};

TEST_P (DeviceLinkProbeRuleTest, OpenedInputsDecideWhichOutputsAreProbed)
{
    for (const auto& name : GetParam().inputs)
        backend.addInput (name);
    for (const auto& name : probeRuleOutputs)
        backend.addOutput (name);

    buildLink (200);
    link().scanPorts();

    for (size_t j = 0; j < probeRuleOutputs.size(); ++j)
    {
        const auto& name = probeRuleOutputs[j];
        const auto probed = std::find (GetParam().probed.begin(), GetParam().probed.end(), name) != GetParam().probed.end();
        // Compares the whole list of messages: a probed output gets exactly one Identify with its
        // own position, the others get nothing.
        EXPECT_EQ (backend.getSentToDevice (name), probed ? std::vector<Bytes> { identifyOn ((int) j) } : std::vector<Bytes>())
            << name;
    }
    // None of these output names may lead to the hand-over to the other program, which would also
    // cut the scan short.
    EXPECT_TRUE (startedPrograms.empty());
}

// An input with ZADIZ but without LP46 in its name limits the probing to the ZADIZ output, even
// beside an LP46 input. If its name has both, it counts as LP46. Without a fitting input the LP46
// outputs are probed all the same.
INSTANTIATE_TEST_SUITE_P (DeviceLinkInputs, DeviceLinkProbeRuleTest,
    ::testing::Values (
        ProbeRuleCase { "zadizOnlyInput", { "ZADIZ In" }, { "ZADIZ Out" } },
        ProbeRuleCase { "zadizOnlyAmongOthers", { "LP46 In", "ZADIZ In" }, { "ZADIZ Out" } },
        ProbeRuleCase { "zadizWithLP46", { "ZADIZ LP46 In" }, { "QM750 LP46 Out", "Keyboard LP46" } },
        ProbeRuleCase { "lp46Input", { "QM750 LP46 In" }, { "QM750 LP46 Out", "Keyboard LP46" } },
        ProbeRuleCase { "noMatchingInput", { "Keyboard In" }, { "QM750 LP46 Out", "Keyboard LP46" } }),
    RowName());

// A connection made by a late reply is put to the test by the Boot query that follows. As nobody
// answers it, the link has to fall back to searching and not stay connected to a silent port.
TEST_F (DeviceLinkConnectionTest, IdentifyReplyArrivingAfterABootQueryStillLeavesTheSearchRunning)
{
    backend.addInput ("LP46 Pad In");
    backend.addOutput ("QM790 LP46 Out");
    buildLink (300);
    link().scanPorts();

    // A late reply to the first scan, taken on the input the Boot query reopened.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::searching); }));
    backend.injectFromDevice ("LP46 Pad In", identifyReply (0));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::moduleConnected); }));

    // The next idle tick asks for boot mode and gets no answer; the search must go on.
    const auto identifiesSent = [&]
    {
        // Counts only the Identify messages, since Boot queries go to the same output. The index
        // is 0 because this is the only output.
        const auto sent = backend.getSentToDevice ("QM790 LP46 Out");
        return std::count (sent.begin(), sent.end(), identifyOn (0));
    };
    // Taken after the connection, so that only an Identify sent later satisfies the wait: with one
    // before, a second is needed.
    const auto before = identifiesSent();
    EXPECT_TRUE (pumpUntil ([&] { return identifiesSent() > before; }));
    // `moduleConnected` stays in the record, but it must not be the last word: searching has been
    // reported after it.
    EXPECT_EQ (recorder.codes().back(), MessageCode::searching);
}

//==============================================================================
TEST_F (DeviceLinkConnectionTest, ModuleInputVanishingFromTheListLeadsBackToSearching)
{
    addModule();
    buildLink();
    ASSERT_TRUE (connect());

    // Only the input disappears; the output remains listed. That is enough for the next scan to
    // drop the connection, and it does so before `scanPorts` returns.
    backend.setPortPresent (moduleInput, false);
    link().scanPorts();
    EXPECT_FALSE (link().isConnected());
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count (MessageCode::searching) >= 2; }));

    backend.setPortPresent (moduleInput, true);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.has (MessageCode::moduleConnected); }));
    // These checks rely on a record without the connection made at the start. An earlier
    // `moduleConnected` would end the wait above at once and would break the rule that only
    // searching comes before the last code.
    auto codes = recorder.codes();
    EXPECT_EQ (codes.back(), MessageCode::moduleConnected);
    codes.pop_back();
    EXPECT_TRUE (std::all_of (codes.begin(), codes.end(), [] (int c) { return c == MessageCode::searching; }));
}
} // namespace

TEST_F (DeviceLinkConnectionTest, Status02WhileSearchingDoesNotStopTheSearch)
{
    // The module stays silent from its first Identify on, so the link keeps searching with the
    // module's ports in the list.
    addModule().addFault (SimFault::silenceFromFirst (SimMessageKind::identify));
    buildLink();
    link().scanPorts();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count (MessageCode::searching) >= 1; }));

    backend.injectFromDevice (moduleInput, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x02, 0xF7 });
    // Counted after the Status was put in, and three more ticks are asked for: from 1 the count
    // has to reach 4. A single tick that was already under way would not prove that the search
    // goes on.
    const auto before = recorder.count (MessageCode::searching);
    EXPECT_TRUE (pumpUntil ([&] { return recorder.count (MessageCode::searching) >= before + 3; }));
}
