#include "app/MainWindow.h"

#include "ui/Pictures.h"

MainWindow::MainWindow (const juce::String& name, MainComponentOptions options)
    : DocumentWindow (name, juce::Colour (0xffd3d3d3), DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    onCloseRequest = options.session.platform.requestQuit;
    setUsingNativeTitleBar (true);
    setIcon (ProgramPictures::windowIcon());
    setContentOwned (new MainComponent (std::move (options)), true);
    setName ("Velmora Firmware Updater V4.15");
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    // While an update runs the user is asked first; after a warning that ends
    // the program, or with no update, the window closes at once.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        if (! content->mayClose())
            return;

    if (onCloseRequest)
        onCloseRequest();
    else if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
