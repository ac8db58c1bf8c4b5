/*
 * Picks the firmware file for one model by file name alone, without opening any file. A file is
 * chosen only when exactly one fits; otherwise whyNot gets the reason, worded to follow a module's
 * name.
 */
#include "cli/FileForModel.h"

#include "update/FirmwareNameRule.h"
#include "update/ModelTable.h"

juce::String modelNameOf (int modelIndex)
{
    // Only the lower end is checked: an index of 0 or more must lie within firmwareModels.
    return modelIndex >= 0 ? juce::String (firmwareModels[(size_t) modelIndex]) : juce::String ("?");
}

std::optional<ModuleFile> fileForModel (const juce::Array<juce::File>& files, int modelIndex, juce::String& whyNot)
{
    if (modelIndex < 0)
    {
        whyNot = "its port names no model";
        return std::nullopt;
    }

    juce::Array<juce::File> fitting;
    for (const auto& file : files)
    {
        const auto verdict = checkFirmwareName (file.getFileName().toStdString(), modelIndex);
        if (verdict == NameVerdict::acceptedForModel || verdict == NameVerdict::acceptedAsVexar)
            fitting.add (file);
    }

    // On success whyNot keeps whatever it held, so callers should read it only when nothing is
    // returned.
    if (fitting.size() == 1)
        return ModuleFile { fitting.getFirst(), modelIndex };

    juce::StringArray names;
    for (const auto& file : fitting)
        names.add (file.getFileName());
    whyNot = fitting.isEmpty() ? "no file given fits " + modelNameOf (modelIndex)
                               : "several files fit " + modelNameOf (modelIndex) + " (" + names.joinIntoString (", ") + ")";
    return std::nullopt;
}
