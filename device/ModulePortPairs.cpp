/*
 * Pairs each input name that the Identify scan accepts and that is also a model's output name with
 * the identical name among the outputs, keeping the order of the inputs.
 */
#include "device/ModulePortPairs.h"

#include "device/ModuleSearch.h"
#include "update/ModelTable.h"

#include <algorithm>

std::vector<ModulePortPair> findModulePortPairs (const std::vector<std::string>& inputs,
                                                 const std::vector<std::string>& outputs)
{
    std::vector<ModulePortPair> pairs;

    for (const auto& input : inputs)
    {
        if (! ModuleSearch::isScannedInput (input) || ! isModelOutputName (input))
            continue;
        if (std::find (outputs.begin(), outputs.end(), input) == outputs.end())
            continue;

        const ModulePortPair pair { input, input };
        // A name listed twice among the inputs still gives one pair.
        if (std::find (pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back (pair);
    }

    return pairs;
}
