#include "demo/DemoCli.h"

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "cli/InterruptSignals.h"
#include "demo/DemoOptions.h"
#include "demo/DemoRig.h"
#include "platform/ScratchFiles.h"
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

/** Where module `index` (0-based) keeps its flash: flash.bin for the first,
    as when the demo had one module, flash-2.bin, flash-3.bin ... for the others. */
juce::File flashFile (const juce::File& folder, int index)
{
    return moduleStateFolder (folder).getChildFile (index == 0 ? juce::String ("flash.bin")
                                                               : "flash-" + juce::String (index + 1) + ".bin");
}

void restoreFlash (SimulatedModule& module, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file.loadFileAsData (bytes) && bytes.getSize() > 0)
    {
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
        module.writeFlash (0, SimulatedModule::Bytes (data, data + bytes.getSize()));
    }
}

void saveFlash (DemoRig& rig, const juce::File& folder, const juce::String& model)
{
    const auto state = moduleStateFolder (folder);
    if (! state.createDirectory())
        return;

    for (int i = 0; i < rig.getModuleCount(); ++i)
    {
        const auto bytes = rig.getModule (i).readFlash (0, rig.getImageSize());
        flashFile (folder, i).replaceWithData (bytes.data(), bytes.size());
    }
    state.getChildFile ("model.txt").replaceWithText (model);
}
} // namespace

int runDemoCli (const juce::StringArray& programArguments)
{
    // However the run ends (Ctrl-C, SIGTERM, SIGHUP, a reader gone), the
    // module's flash is saved below.
    InterruptSignals::takeForGood();
    juce::ScopedJuceInitialiser_GUI messageLoop;

    // The demo's own options (how many modules, a failing one, the link's
    // pace) are taken out here: the command line knows nothing of them.
    std::vector<std::string> given;
    for (int i = 1; i < programArguments.size(); ++i)   // after "--cli"
        given.push_back (programArguments[i].toStdString());
    const auto demoOptions = takeDemoCliOptions (given);
    if (! demoOptions.options.has_value())
    {
        std::cerr << "velmora-updater-demo: " << demoOptions.error << std::endl;
        return CliExit::usage;
    }
    const auto& simulation = *demoOptions.options;

    juce::StringArray arguments;
    for (const auto& argument : simulation.rest)
        arguments.add (juce::String::fromUTF8 (argument.c_str()));

    // The folder and the module's model, as the command line gives them.
    juce::ArgumentList args ("velmora-updater-demo", arguments);
    // Without --folder, a fresh folder that only this user can enter: a
    // fixed name in the shared temp folder could be made ready by someone else.
    const bool runs = ! args.containsOption ("--help|-h") && ! args.containsOption ("--version");
    auto folderText = givenOptionValue (arguments, "--folder").value_or ("");
    auto folder = folderText.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (folderText)
                : runs ? makePrivateFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "velmora-updater-demo-cli-")
                       : juce::File();
    if (folderText.isEmpty() && runs)
    {
        if (folder == juce::File())
        {
            std::cerr << "velmora-updater-demo: cannot make a folder in the temp folder" << std::endl;
            return CliExit::usage;
        }
        std::cerr << "demo: working folder " << folder.getFullPathName() << " (give --folder to keep the module between runs)" << std::endl;
        arguments.insert (0, "--folder=" + folder.getFullPathName());
    }

    const auto modelIndex = findModelIndex (givenOptionValue (arguments, "--model").value_or (""));
    auto model = simulation.moduleModel.empty()
                     ? (modelIndex >= 0 ? juce::String (firmwareModels[(size_t) modelIndex]) : savedModel (folder))
                     : juce::String (simulation.moduleModel);
    if (findModelIndex (model) < 0)
        model = "QM4200";

    std::unique_ptr<DemoRig> rig;
    if (runs)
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
        rig = DemoRig::create (samples.getFullPathName().toStdString(), model.toStdString(), error, simulation.modules);
        if (rig == nullptr)
        {
            std::cerr << "velmora-updater-demo: " << error << std::endl;
            return CliExit::usage;
        }
        copyMissingFiles (samples, folder);

        for (int i = 0; i < rig->getModuleCount(); ++i)
            restoreFlash (rig->getModule (i), flashFile (folder, i));

        if (simulation.failingModule > 0)
            rig->failWhileWriting (simulation.failingModule - 1);
        if (simulation.linkRate >= 0)
            rig->setLinkRate (simulation.linkRate);
        if (simulation.lateModule > 0)
            rig->plugInLater (simulation.lateModule - 1, simulation.lateSeconds);
        if (simulation.unpluggedModule > 0)
            rig->unplugLater (simulation.unpluggedModule - 1, simulation.unpluggedSeconds);
    }

    CliSurroundings surroundings;
    surroundings.programName = "velmora-updater-demo --cli";
    surroundings.version = VELMORA_VERSION " (simulated module)";
    surroundings.ports = rig != nullptr ? &rig->getPorts() : nullptr;
    surroundings.historyFile = juce::SystemStats::getEnvironmentVariable ("VELMORA_HISTORY_FILE", {}).isNotEmpty()
                                   ? defaultHistoryFile()
                                   : folder.getChildFile ("history.jsonl");

    const auto status = runCli (arguments, surroundings);

    if (rig != nullptr)
        saveFlash (*rig, folder, model);
    else if (status == CliExit::done && args.containsOption ("--help|-h"))
        std::cout << "\nThe demo's own options, anywhere among the others:\n" << demoCliOptionsUsage() << std::flush;

    return status;
}
