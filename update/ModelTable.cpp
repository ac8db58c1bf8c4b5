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
