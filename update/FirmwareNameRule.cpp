#include "update/FirmwareNameRule.h"

namespace
{
    constexpr int qm420Index = 1;
    constexpr int qm4200Index = 12;

    /** True when name holds text starting at position pos. */
    bool hasAt (const std::string& name, std::size_t pos, const std::string& text)
    {
        return name.size() >= pos + text.size() && name.compare (pos, text.size(), text) == 0;
    }

    bool hasPrefix (const std::string& name)
    {
        return name.size() >= 2
            && (name[0] == 'Q' || name[0] == 'q')
            && (name[1] == 'M' || name[1] == 'm');
    }

    bool isPrefixAnd (const std::string& name, const std::string& digits)
    {
        return hasPrefix (name) && hasAt (name, 2, digits);
    }

    /** "?exar 6" (characters 1 to 6 of the model text) or "?exar65" (1 to 4, then 6 and 7). */
    bool isVexarForm (const std::string& name, const std::string& model)
    {
        return hasAt (name, 1, model.substr (1, 6))
            || (hasAt (name, 1, model.substr (1, 4)) && hasAt (name, 5, model.substr (6, 2)));
    }

    constexpr int vexarTryOrder[] { 5, 2, 9 };

    /** The model text at index, or an empty text when the index names no model. */
    std::string modelText (int index)
    {
        return index >= 0 && index < static_cast<int> (firmwareModels.size())
                 ? firmwareModels[static_cast<std::size_t> (index)] : "";
    }
}

std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ("/\\");
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

NameVerdict checkFirmwareName (const std::string& name, int modelIndex)
{
    if (modelIndex == qm4200Index)
        return isPrefixAnd (name, "4200") ? NameVerdict::acceptedForModel
                                          : NameVerdict::rejectedWithName;

    if (modelIndex == qm420Index && name.size() > 5 && name[5] == '0')
        return NameVerdict::rejectedWithName;

    const auto model = modelText (modelIndex);

    if (! model.empty() && isPrefixAnd (name, model.substr (2, 3)))
        return NameVerdict::acceptedForModel;

    // The Vexar models in the order their names are tried: 65, 35, 85.
    for (const int vexar : vexarTryOrder)
    {
        if (isVexarForm (name, modelText (vexar)) || isPrefixAnd (name, modelTable[(std::size_t) vexar].vexarDigits))
            return modelIndex == vexar ? NameVerdict::acceptedAsVexar
                                       : NameVerdict::rejectedWithoutName;
    }

    return NameVerdict::rejectedWithName;
}
