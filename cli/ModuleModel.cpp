/*
 * Settles which model a module is treated as, from its port's name and the --model given, and
 * refuses rather than guesses.
 */
#include "cli/ModuleModel.h"

#include "update/ModelTable.h"

std::optional<int> modelForModule (const juce::String& portName, int givenModelIndex, juce::String& whyNot)
{
    const auto named = modelIndexForPortName (portName.toStdString());

    // Must come first: the returns below would otherwise let the port's name silently win over a
    // different --model.
    if (named >= 0 && givenModelIndex >= 0 && named != givenModelIndex)
    {
        whyNot = "--model " + juce::String (firmwareModels[(size_t) givenModelIndex]) + " contradicts the module on port "
               + portName + ", which names itself " + juce::String (firmwareModels[(size_t) named]) + "; nothing was written";
        return std::nullopt;
    }

    if (named >= 0)
        return named;

    if (givenModelIndex >= 0)
        return givenModelIndex;

    whyNot = "the module on port " + portName + " does not name its model; give --model NAME (see --help for the models); "
             "nothing was written";
    return std::nullopt;
}
