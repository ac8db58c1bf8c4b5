/*
 * Starts and ends the program: initialise() checks for a display, starts the repaint pump and
 * opens the window, whose MIDI ports come from openTrace(). With VELMORA_TRACE set these are the
 * system's ports behind a recording wrapper, otherwise a null pointer. The window uses the
 * wrapper, which is built on the system ports and the trace, so shutdown() and the destructor
 * release them in that order.
 */
#include "app/ZorvikApplication.h"

#include "app/DesktopCheck.h"
#include "device/SystemMidiBackend.h"
#include "device/TracingMidiBackend.h"
#include "update/UpdateHistory.h"

#include <iostream>

ZorvikApplication::~ZorvikApplication()
{
    // After shutdown() these are already null and nothing happens; the order counts when it has
    // not run.
    mainWindow = nullptr;
    tracingPorts = nullptr;
    systemPorts = nullptr;
    trace = nullptr;
}

const juce::String ZorvikApplication::getApplicationName()    { return "Velmora Firmware Updater"; }
const juce::String ZorvikApplication::getApplicationVersion() { return "4.15"; }
bool ZorvikApplication::moreThanOneInstanceAllowed()          { return true; }

void ZorvikApplication::initialise (const juce::String&)
{
    // Without a display the main component's first call into the desktop
    // would crash: say why and end instead.
    if (! desktopIsAvailable())
    {
        reportNoDesktop ("velmora-updater");
        setApplicationReturnValue (1);
        // quit() just asks the message loop to end, so the return is what keeps the window from
        // being built.
        quit();
        return;
    }

    repaintPump = WineRepaintPump::startIfUnderWine();

    MainComponentOptions options;
    options.session.ports = openTrace();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::move (options));
}

MidiPortBackend* ZorvikApplication::openTrace()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("VELMORA_TRACE", {});
    if (path.isEmpty())
        return nullptr;

    // A trace that cannot be written changes nothing in the window: it is said on standard error only.
    std::string error;
    // A relative path is taken from the working directory, an absolute one as it stands.
    trace = MidiTrace::create (juce::File::getCurrentWorkingDirectory().getChildFile (path),
                               "velmora-updater " + getApplicationVersion().toStdString(), error, { defaultHistoryFile() });
    if (trace == nullptr)
    {
        std::cerr << "velmora-updater: " << error << " (VELMORA_TRACE); going on without a trace" << std::endl;
        return nullptr;
    }

    std::cerr << "velmora-updater: recording the MIDI talk in " << trace->getFile().getFullPathName() << std::endl;
    systemPorts = createSystemMidiBackend();
    tracingPorts = std::make_unique<TracingMidiBackend> (*systemPorts, *trace);
    return tracingPorts.get();
}

void ZorvikApplication::shutdown()
{
    mainWindow = nullptr;
    tracingPorts = nullptr;
    systemPorts = nullptr;
    trace = nullptr;
    repaintPump = nullptr;
}

void ZorvikApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void ZorvikApplication::systemRequestedQuit()
{
    // Ends without asking: MainWindow::closeButtonPressed() puts the question about a running
    // update before it requests the quit.
    JUCEApplicationBase::quit();
}

void ZorvikApplication::memoryWarningReceived()
{
}

bool ZorvikApplication::backButtonPressed()
{
    return false;
}
