#include "demo/DemoCli.h"

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "demo/DemoRig.h"
#include "update/ModelTable.h"
#include "update/UpdateHistory.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
/** Where the simulated module keeps its flash between runs, and its model. */
juce::File moduleStateFolder (const juce::File& folder)
{
    return folder.getChildFile ("SimulatedModule");
}

juce::String savedModel (const juce::File& folder)
{
    return moduleStateFolder (folder).getChildFile ("model.txt").loadFileAsString().trim();
}

void copyMissingFiles (const juce::File& from, const juce::File& to)
{
    for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
    {
        const auto target = to.getChildFile (entry.getFile().getRelativePathFrom (from));
        if (! target.exists())
        {
            target.getParentDirectory().createDirectory();
            entry.getFile().copyFileTo (target);
        }
    }
}

void restoreFlash (SimulatedModule& module, const juce::File& folder)
{
    juce::MemoryBlock bytes;
    if (moduleStateFolder (folder).getChildFile ("flash.bin").loadFileAsData (bytes) && bytes.getSize() > 0)
    {
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
        module.writeFlash (0, SimulatedModule::Bytes (data, data + bytes.getSize()));
    }
}

void saveFlash (SimulatedModule& module, const juce::File& folder, const juce::String& model, std::uint32_t size)
{
    const auto state = moduleStateFolder (folder);
    if (! state.createDirectory())
        return;

    const auto bytes = module.readFlash (0, size);
    state.getChildFile ("flash.bin").replaceWithData (bytes.data(), bytes.size());
    state.getChildFile ("model.txt").replaceWithText (model);
}
} // namespace

int runDemoCli (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI messageLoop;

    juce::StringArray arguments;
    for (int i = 2; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // The folder and the module's model, as the command line gives them.
    arguments = joinOptionValues (arguments);
    juce::ArgumentList args ("velmora-updater-demo", arguments);
    auto folderText = args.getValueForOption ("--folder");
    auto folder = folderText.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (folderText)
                                          : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-updater-demo-cli");
    if (folderText.isEmpty())
        arguments.insert (0, "--folder=" + folder.getFullPathName());

    const auto modelIndex = findModelIndex (args.getValueForOption ("--model"));
    auto model = modelIndex >= 0 ? juce::String (firmwareModels[(size_t) modelIndex]) : savedModel (folder);
    if (findModelIndex (model) < 0)
        model = "QM4200";

    std::unique_ptr<DemoRig> rig;
    if (! args.containsOption ("--help|-h") && ! args.containsOption ("--version"))
    {
        if (! folder.createDirectory())
        {
            std::cerr << "velmora-updater-demo: cannot make the folder " << folder.getFullPathName() << std::endl;
            return CliExit::usage;
        }

        // A module of another model than last time starts afresh.
        if (savedModel (folder) != model)
            moduleStateFolder (folder).deleteRecursively();

        // The sample files are made aside and copied where the folder lacks
        // them: a file the user changed or replaced stays as it is.
        const auto samples = moduleStateFolder (folder).getChildFile ("samples");
        std::string error;
        rig = DemoRig::create (samples.getFullPathName().toStdString(), model.toStdString(), error);
        if (rig == nullptr)
        {
            std::cerr << "velmora-updater-demo: " << error << std::endl;
            return CliExit::usage;
        }
        copyMissingFiles (samples, folder);
        restoreFlash (rig->getModule(), folder);
    }

    CliSurroundings surroundings;
    surroundings.programName = "velmora-updater-demo --cli";
    surroundings.version = "(simulated module)";
    surroundings.ports = rig != nullptr ? &rig->getPorts() : nullptr;
    surroundings.historyFile = juce::SystemStats::getEnvironmentVariable ("VELMORA_HISTORY_FILE", {}).isNotEmpty()
                                   ? defaultHistoryFile()
                                   : folder.getChildFile ("history.jsonl");

    const auto status = runCli (arguments, surroundings);

    if (rig != nullptr)
        saveFlash (rig->getModule(), folder, model, demoFirmwareSamples (model.toStdString()).front().size);

    return status;
}
