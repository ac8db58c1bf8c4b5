#include "app/ZorvikApplication.h"

#include "app/DesktopCheck.h"

ZorvikApplication::~ZorvikApplication()
{
    mainWindow = nullptr;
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
        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void ZorvikApplication::shutdown()
{
    mainWindow = nullptr;
}

void ZorvikApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void ZorvikApplication::systemRequestedQuit()
{
    JUCEApplicationBase::quit();
}

void ZorvikApplication::memoryWarningReceived()
{
}

bool ZorvikApplication::backButtonPressed()
{
    return false;
}
