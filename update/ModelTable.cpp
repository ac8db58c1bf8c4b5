/*
 * Matches names against modelTable by case-sensitive comparison and search. isModelOutputName()
 * tests port-name fragments alone, while modelIndexForPortName() tries the model names too. A port
 * named just "QM310" therefore gets index 0 from the second but false from the first.
 */
#include "update/ModelTable.h"

int modelIndexOf (const std::string& name)
{
    for (std::size_t i = 0; i < modelTable.size(); ++i)
        if (name == modelTable[i].name)
            return static_cast<int> (i);
    return -1;
}

bool isModelOutputName (const std::string& portName)
{
    if (portName.find (ownInterfaceFragment) != std::string::npos)
        return true;

    for (const auto& model : modelTable)
        for (const auto* fragment : model.portNames)
            if (fragment != nullptr && portName.find (fragment) != std::string::npos)
                return true;

    return false;
}

int modelIndexForPortName (const std::string& portName)
{
    int best = -1;
    std::size_t bestLength = 0;

    // Only a longer match replaces the best, so on equal length the earlier model stays. For
    // "QM4200", the entry "QM420" scores 5 and "QM4200" then wins with 6.
    const auto consider = [&] (const char* fragment, std::size_t index)
    {
        if (fragment == nullptr)
            return;
        const std::string text (fragment);
        if (text.size() > bestLength && portName.find (text) != std::string::npos)
        {
            best = static_cast<int> (index);
            bestLength = text.size();
        }
    };

    for (std::size_t i = 0; i < modelTable.size(); ++i)
    {
        consider (modelTable[i].name, i);
        for (const auto* fragment : modelTable[i].portNames)
            consider (fragment, i);
    }

    return best;
}
