// The model a single update or verification takes: from the module's port
// where it names one, from --model where it does not, and never a --model
// that contradicts the port.

#include "cli/ModuleModel.h"
#include "update/ModelTable.h"

#include <gtest/gtest.h>

TEST (ModuleModel, thePortsModelComesFirstAndAContradictingModelIsRefused)
{
    struct Case
    {
        const char* port;
        const char* given;     // empty: no --model
        const char* model;     // null: refused
        const char* refusal;   // a piece of the reason
    };

    const Case cases[] {
        { "QM4200 LP46 MIDI 1", "", "QM4200", "" },
        { "QM4200 LP46 MIDI 1 #2", "QM4200", "QM4200", "" },
        { "QM640 LP46 MIDI 1", "", "Vexar 65", "" },
        { "QM4200 LP46 MIDI 1", "QM420",  nullptr,
          "--model QM420 contradicts the module on port QM4200 LP46 MIDI 1, which names itself QM4200; nothing was written" },
        { "QM310 LP46 MIDI 1", "QM4200", nullptr, "which names itself QM310" },
        { "LP46 MIDI 1", "QM310", "QM310", "" },
        { "LP46 MIDI 1", "", nullptr, "the module on port LP46 MIDI 1 does not name its model; give --model NAME" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.port) + " --model '" + c.given + "'");
        juce::String whyNot;
        const auto given = *c.given != 0 ? modelIndexOf (c.given) : -1;
        const auto model = modelForModule (c.port, given, whyNot);

        if (c.model != nullptr)
        {
            ASSERT_TRUE (model.has_value()) << whyNot;
            EXPECT_EQ (*model, modelIndexOf (c.model));
        }
        else
        {
            EXPECT_FALSE (model.has_value());
            EXPECT_TRUE (whyNot.contains (c.refusal)) << whyNot;
        }
    }
}
