/*
 * Runs the updater's window against a simulated module, from command line to exit code. initialise
 * settles the options, has prepare build the rig, then opens the window on the rig's ports and
 * attaches a watcher. From there either the autopilot drives the window or the user does, and the
 * flash is checked once the update completes. Both ways finish in end, which records the exit code
 * and asks the message loop to stop; shutdown then takes the objects apart, users before what they
 * use.
 */
#include "demo/DemoApplication.h"

#include "demo/DemoReport.h"
#include "app/DesktopCheck.h"
#include "platform/ScratchFiles.h"

#include <cstdio>

namespace
{
    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.c_str());
    }

    std::vector<std::string> argumentsOf (const juce::StringArray& parameters)
    {
        std::vector<std::string> arguments;
        for (const auto& p : parameters)
            arguments.push_back (p.toStdString());
        return arguments;
    }

    void printLine (const juce::String& text)
    {
        std::printf ("%s\n", text.toRawUTF8());
        std::fflush (stdout);
    }
}

const juce::String DemoApplication::getApplicationName()    { return "Velmora Firmware Updater Demo"; }
const juce::String DemoApplication::getApplicationVersion() { return "4.15"; }
bool DemoApplication::moreThanOneInstanceAllowed()          { return true; }
void DemoApplication::anotherInstanceStarted (const juce::String&) {}

void DemoApplication::initialise (const juce::String&)
{
    repaintPump = WineRepaintPump::startIfUnderWine();
    const auto parsed = parseDemoOptions (argumentsOf (getCommandLineParameterArray()));

    if (! parsed.options)
    {
        std::fprintf (stderr, "%s\n%s", parsed.error.c_str(), demoUsage().c_str());
        // quit() only asks the message loop to stop and then comes back here, so each early end in
        // this method needs its own return. The codes differ: 2 for a bad command line, 1 when the
        // demo cannot run.
        end (2);
        return;
    }

    options = *parsed.options;

    if (options.help)
    {
        std::printf ("%s", demoUsage().c_str());
        end (0);
        return;
    }

    if (! desktopIsAvailable())
    {
        reportNoDesktop ("velmora-updater-demo");
        end (1);
        return;
    }

    // Must come before the window is made: updaterOptions takes the ports from the rig and the
    // folder from the options, and both are settled here.
    if (! prepare())
    {
        end (1);
        return;
    }

    mainWindow = std::make_unique<MainWindow> ("Velmora Firmware Updater", updaterOptions());
    auto* component = dynamic_cast<MainComponent*> (mainWindow->getContentComponent());
    if (component == nullptr)
    {
        end (1);
        return;
    }

    watcher = std::make_unique<DemoWatcher> (*component);

    if (options.autopilot)
    {
        autopilot = std::make_unique<DemoAutopilot> (*mainWindow, *component, *watcher, *rig, options,
                                                     [this] (int exitCode) { end (exitCode); });
        return;
    }

    // The path is read from the label when the update completes, so the flash is compared with the
    // file the user picked, which need not be the sample. The bare component pointer holds because
    // shutdown drops the watcher before the window.
    watcher->onCompletion = [this, component]
    {
        const auto path = component->filePathLabel->getText().toStdString();
        watcher->print ("demo: " + fromUtf8 (checkFlashHoldsImage (rig->getModule(), path).report));
        watcher->print ("demo: press any key in the window to end the program");
    };
}

bool DemoApplication::prepare()
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = options.folder.empty()
                          ? makePrivateFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "velmora-demo-")
                          : cwd.getChildFile (fromUtf8 (options.folder));
    // Written back as a full path, since updaterOptions later makes a juce::File of it.
    options.folder = folder.getFullPathName().toStdString();

    if (options.screenshots.empty())
        options.screenshots = folder.getChildFile ("screenshots").getFullPathName().toStdString();
    // getChildFile leaves a full path as it is, so the default inside the working folder passes
    // through unchanged. A relative path counts from the current directory, not from the working
    // folder: "shots" started in /work becomes /work/shots.
    options.screenshots = cwd.getChildFile (fromUtf8 (options.screenshots)).getFullPathName().toStdString();

    std::string error;
    rig = DemoRig::create (options.folder, options.model, error);

    if (rig == nullptr)
    {
        std::fprintf (stderr, "velmora-updater-demo: %s\n", error.c_str());
        return false;
    }

    printLine ("working folder:   " + folder.getFullPathName());
    printLine ("simulated module: " + fromUtf8 (options.model) + " with build "
               + fromUtf8 (installedFirmwareFor (SampleFirmware()).buildCode) + " installed, on the ports \""
               + fromUtf8 (rig->getPortName()) + "\" next to \"Midi Through Port-0\"");
    printLine ("sample firmware:  " + fromUtf8 (rig->getFirmwarePath()));
    if (! options.autopilot)
        printLine ("Choose " + fromUtf8 (options.model) + " in the list, press BROWSE, pick the sample file and press UPDATE.");
    return true;
}

MainComponentOptions DemoApplication::updaterOptions()
{
    MainComponentOptions updater;
    updater.session.workingFolder = juce::File (fromUtf8 (options.folder));
    updater.session.ports = &rig->getPorts();
    // Both ways of quitting lead to the same method, so that the demo picks the exit code and
    // still goes through shutdown.
    updater.session.platform.requestQuit = [this] { updaterAskedToQuit(); };
    updater.session.platform.quitNow = [this] { updaterAskedToQuit(); };
    updater.session.platform.startProgram = [this] (const juce::File& program)
    {
        // The window is made before the watcher and outlives it in shutdown, so there are times
        // when a call could find no watcher.
        if (watcher != nullptr)
            watcher->print ("demo: the updater hands over to " + program.getFullPathName() + " (not started in the demo)");
        return true;
    };

    if (options.autopilot)
    {
        const juce::File sample (fromUtf8 (rig->getFirmwarePath()));
        updater.chooseFile = [sample] { return sample; };
    }
    else
    {
        updater.chooseFile = [this] { return chooseFirmwareInteractively(); };
    }

    return updater;
}

juce::File DemoApplication::chooseFirmwareInteractively()
{
    juce::FileChooser chooser ("Choose a bin file to save sound bank...",
                               juce::File (fromUtf8 (rig->getFirmwareFolder())), "*.bin;*.rom");
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

// While the autopilot is at work, a request to quit counts as a failed run and ends with 1. Once
// it is done the request has no effect there, and the result it already posted stands.
void DemoApplication::updaterAskedToQuit()
{
    if (autopilot != nullptr)
        autopilot->quitRequested();
    else
        end (0);
}

void DemoApplication::systemRequestedQuit()
{
    end (autopilot != nullptr ? 1 : 0);
}

void DemoApplication::end (int exitCode)
{
    // The first exit code wins: when the autopilot has ended the run with 0, a system quit that
    // follows cannot turn it into 1.
    if (ending)
        return;

    ending = true;
    setApplicationReturnValue (exitCode);
    quit();
}

void DemoApplication::shutdown()
{
    // The order matters: the autopilot refers to the window, the watcher and the rig, the watcher
    // to the component inside the window, and the window to the rig's ports. The rig goes last,
    // after its traffic has been printed; it is null when initialise ended before prepare built
    // it.
    autopilot = nullptr;
    watcher = nullptr;
    mainWindow = nullptr;
    repaintPump = nullptr;

    if (rig != nullptr)
        printLine ("simulated module: " + fromUtf8 (describeModuleTraffic (rig->getModule())));

    rig = nullptr;
}
