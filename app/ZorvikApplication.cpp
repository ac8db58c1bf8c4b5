#include "app/ZorvikApplication.h"

ZorvikApplication::~ZorvikApplication()
{
    mainWindow = nullptr;
}

const juce::String ZorvikApplication::getApplicationName()    { return "Velmora Firmware Updater"; }
const juce::String ZorvikApplication::getApplicationVersion() { return "4.15"; }
bool ZorvikApplication::moreThanOneInstanceAllowed()          { return true; }

void ZorvikApplication::initialise (const juce::String&)
{
    repaintPump = WineRepaintPump::startIfUnderWine();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void ZorvikApplication::shutdown()
{
    mainWindow = nullptr;
    repaintPump = nullptr;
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
