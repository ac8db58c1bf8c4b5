// The main component as a view of its session: the lines, the progress bar
// and the warnings the session reports, and the file chooser behind BROWSE.

#include "ui/MainComponent.h"

#include "ui/WarningMsg.h"

#include <iostream>

namespace
{
// Leaves the label's listeners out, so showing a report triggers no callback.
void setText (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
}
} // namespace

// Each report replaces every line, so an empty string clears its label. Visibility and enabled
// states are taken over as they come; nothing is decided here.
void MainComponent::linesChanged (const SessionLines& lines)
{
    setText (*statusLabel, lines.status);
    setText (*filePathLabel, lines.filePath);
    filePathLabel->setTooltip (lines.filePathTooltip);
    setText (*hintLabel, lines.hint);

    setText (*devFirmwareLabel, lines.devFirmware);
    setText (*devFirmwareValueLabel, lines.devFirmwareValue);
    setText (*fileFirmwareLabel, lines.fileFirmware);
    setText (*fileFirmwareValueLabel, lines.fileFirmwareValue);
    setText (*devSoundVersionLabel, lines.devSoundVersion);
    setText (*devSoundVersionValueLabel, lines.devSoundVersionValue);
    setText (*fileSoundVersionLabel, lines.fileSoundVersion);
    setText (*fileSoundVersionValueLabel, lines.fileSoundVersionValue);
    setText (*devSoundRomLabel, lines.devSoundRom);
    setText (*devSoundRomValueLabel, lines.devSoundRomValue);
    setText (*fileSoundRomLabel, lines.fileSoundRom);
    setText (*fileSoundRomValueLabel, lines.fileSoundRomValue);

    // The casts give the braced list one element type, as the controls are of different classes.
    // statusLabel isn't in it, so its visibility is left alone.
    for (auto* control : { static_cast<juce::Component*> (filePathLabel.get()), static_cast<juce::Component*> (modelComboBox.get()),
                           static_cast<juce::Component*> (browseButton.get()), static_cast<juce::Component*> (updateButton.get()) })
        control->setVisible (lines.controlsVisible);

    browseButton->setEnabled (lines.browseEnabled);
    modelComboBox->setEnabled (lines.modelEnabled);
    updateButton->setEnabled (lines.updateEnabled);
}

void MainComponent::progressChanged (const SessionProgress& p)
{
    // The bar holds a reference to this variable, so assigning it is enough.
    progress = p.fraction;
    const auto erasing = p.phase == SessionProgress::Phase::erasing;
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (erasing ? 0xffff0000 : 0xffbce9fe));
    // showsPercentage remembers what the bar was last told, so repeated reports don't set it
    // again.
    if (p.showsPercentage != showsPercentage)
    {
        showsPercentage = p.showsPercentage;
        progressBar->setPercentageDisplay (showsPercentage);
    }

    // Two reports in a row with the same text reach progressTextChanged only once.
    if (p.text != progressText)
        setProgressText (p.text);

    progressBar->setVisible (p.visible);
}

// The text is stored before the hook runs, so a hook that calls getProgressText() gets the new
// one.
void MainComponent::setProgressText (const juce::String& text)
{
    progressText = text;
    progressBar->setTextToDisplay (text);

    if (options.progressTextChanged)
        options.progressTextChanged (text);
}

void MainComponent::historyNotWritten (const juce::String& error)
{
    // The window shows nothing of it: the update's outcome is what counts.
    std::cerr << "The update history could not be written: " << error.toStdString() << std::endl;
}

// Returns only once the dialog is closed, so the session's call waits that long.
void MainComponent::warningRaised (const SessionWarning& warning)
{
    showWarning (warning.title, warning.text);
}

void MainComponent::showWarning (const juce::String& title, const juce::String& text)
{
    // showModalDialog() doesn't take ownership: the panel has to live until the dialog is closed
    // and is deleted at the end of this method.
    auto panel = std::make_unique<warningMsg>();
    panel->messageLabel->setText (text, juce::dontSendNotification);

    // The true lets Escape close the dialog; the two false values rule out resizing.
    juce::DialogWindow::showModalDialog (title, panel.get(), this, juce::Colour (0xffffffff),
                                         true, false, false);
}

void MainComponent::updateCompleted()
{
    // From now on any key ends the program: make sure keys reach this component.
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
void MainComponent::setTextWithTooltip (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setTooltip (text);
}

void MainComponent::chooseFirmwareFile()
{
    juce::File chosen;

    // Calling an empty std::function would throw, so the native chooser takes over then; it blocks
    // until the user closes it.
    if (options.chooseFile)
    {
        chosen = options.chooseFile();
    }
    else
    {
        juce::FileChooser chooser ("Choose a bin file to save sound bank...", juce::File(), "*.bin;*.rom");
        if (chooser.browseForFileToOpen())
            chosen = chooser.getResult();
    }

    // After a cancel in the native chooser the path is still empty and the session isn't told. The
    // test is for an empty path, not for whether the file exists.
    if (chosen != juce::File())
        session->chooseFile (chosen);
}
