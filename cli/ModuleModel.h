#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The model a single update or verification treats its module as. Where the
    module's port names its model, that model, and a --model given must be the
    same one; where the port names none, the --model given (-1: none given).
    Nothing, with the reason in whyNot, when --model contradicts the port or
    neither names a model: the module is then left alone, nothing written. */
std::optional<int> modelForModule (const juce::String& portName, int givenModelIndex, juce::String& whyNot);
