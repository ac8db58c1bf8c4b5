// The main component's version and file lines: the module's versions read
// back from it, and the firmware file chosen and checked against them. Each
// operation is a thin shell around the window-free logic in update/.

#include "ui/MainComponent.h"

#include "ui/CCustomMessage.h"

namespace
{
void setLabel (juce::Label& label, const std::string& text)
{
    label.setText (juce::String::fromUTF8 (text.c_str()), juce::dontSendNotification);
}

std::string textOf (const juce::Label& label)
{
    return label.getText().toStdString();
}
} // namespace

//==============================================================================
void MainComponent::readModuleFirmwareVersion()
{
    ::readModuleFirmwareVersion (moduleVersions, versionTempPath.getFullPathName().toStdString());
    applyModuleVersions();
}

void MainComponent::readModuleSoundVersion()
{
    ::readModuleSoundVersion (moduleVersions, versionTempVoicePath.getFullPathName().toStdString());
    applyModuleVersions();
}

void MainComponent::applyModuleVersions()
{
    setLabel (*devFirmwareLabel, moduleVersions.devFirmwareLabel);
    setLabel (*devFirmwareValueLabel, moduleVersions.devFirmwareValueLabel);
    setLabel (*devSoundVersionLabel, moduleVersions.devSoundVersionLabel);
    setLabel (*devSoundVersionValueLabel, moduleVersions.devSoundVersionValueLabel);
    setLabel (*devSoundRomLabel, moduleVersions.devSoundRomLabel);
    setLabel (*devSoundRomValueLabel, moduleVersions.devSoundRomValueLabel);
    setLabel (*fileSoundVersionLabel, moduleVersions.fileSoundVersionLabel);
    setLabel (*fileSoundVersionValueLabel, moduleVersions.fileSoundVersionValueLabel);
    setLabel (*fileSoundRomLabel, moduleVersions.fileSoundRomLabel);
    setLabel (*fileSoundRomValueLabel, moduleVersions.fileSoundRomValueLabel);
}

void MainComponent::forgetModuleVersions()
{
    // What the file sound lines show belongs to the chosen file; everything
    // else came from the module that was connected before.
    ModuleVersionState fresh;
    fresh.fileSoundVersionLabel = moduleVersions.fileSoundVersionLabel;
    fresh.fileSoundVersionValueLabel = moduleVersions.fileSoundVersionValueLabel;
    fresh.fileSoundRomLabel = moduleVersions.fileSoundRomLabel;
    fresh.fileSoundRomValueLabel = moduleVersions.fileSoundRomValueLabel;
    moduleVersions = fresh;
    applyModuleVersions();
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

    if (chosen == juce::File())
        return;

    checkAndShowFile (chosen);
}

FirmwareChoiceOutcome MainComponent::checkAndShowFile (const juce::File& file)
{
    // The labels and values the check reads and writes, as they stand now.
    fileChoice.filePathLabel = textOf (*filePathLabel);
    fileChoice.filePathTooltip = filePathLabel->getTooltip().toStdString();
    fileChoice.hintLabel = textOf (*hintLabel);
    fileChoice.fileFirmwareLabel = textOf (*fileFirmwareLabel);
    fileChoice.fileFirmwareValueLabel = textOf (*fileFirmwareValueLabel);
    fileChoice.fileSoundRomLabel = textOf (*fileSoundRomLabel);
    fileChoice.fileSoundRomValueLabel = textOf (*fileSoundRomValueLabel);
    fileChoice.fileSoundVersionLabel = textOf (*fileSoundVersionLabel);
    fileChoice.fileSoundVersionValueLabel = textOf (*fileSoundVersionValueLabel);
    fileChoice.updateButtonEnabled = updateButton->isEnabled();
    takeModuleVersions (fileChoice, moduleVersions);

    const auto outcome = checkFirmwareFile (fileChoice, file.getFullPathName().toStdString(),
                                            modelComboBox->getSelectedItemIndex());
    fileAccepted = outcome == FirmwareChoiceOutcome::accepted && fileChoice.updateButtonEnabled;
    applyFileChoice();
    fileChecked = true;

    if (outcome == FirmwareChoiceOutcome::accepted)
        return outcome;

    handleSelf (MessageCode::fileIncorrect);

    if (outcome == FirmwareChoiceOutcome::rejectedWithName || outcome == FirmwareChoiceOutcome::rejectedWithoutName)
    {
        showFileRejected (fileChoice);
        filePathLabel->setText (rejectedFileText, juce::dontSendNotification);
    }

    return outcome;
}

bool MainComponent::fileStillAsChecked (const juce::File& file)
{
    const auto checked = fileChoice.fingerprint;
    const auto outcome = checkAndShowFile (file);

    // Refused now: the check has warned. Accepted but not to be used (an
    // image no newer than the module's): its hint says why.
    if (outcome != FirmwareChoiceOutcome::accepted || ! fileAccepted)
        return false;

    if (fileChoice.fingerprint == checked)
        return true;

    // Another file under the same name, or the same one changed: what it
    // holds now was not what the user saw checked. It has to be chosen again.
    fileAccepted = false;
    handleSelf (MessageCode::fileIncorrect);
    refreshUpdateButton();
    return false;
}

void MainComponent::applyFileChoice()
{
    setLabel (*filePathLabel, fileChoice.filePathLabel);
    filePathLabel->setTooltip (juce::String::fromUTF8 (fileChoice.filePathTooltip.c_str()));
    setLabel (*hintLabel, fileChoice.hintLabel);
    setLabel (*fileFirmwareLabel, fileChoice.fileFirmwareLabel);
    setLabel (*fileFirmwareValueLabel, fileChoice.fileFirmwareValueLabel);
    setLabel (*fileSoundRomLabel, fileChoice.fileSoundRomLabel);
    setLabel (*fileSoundRomValueLabel, fileChoice.fileSoundRomValueLabel);
    setLabel (*fileSoundVersionLabel, fileChoice.fileSoundVersionLabel);
    setLabel (*fileSoundVersionValueLabel, fileChoice.fileSoundVersionValueLabel);
    refreshUpdateButton();
    workflow.shared.fullImageSelected = fileChoice.fullImageSelected ? 1 : 0;
    workflow.shared.referenceFileSize = fileChoice.referenceFileSize;
}

void MainComponent::clearFileChoice()
{
    hintLabel->setText ({}, juce::dontSendNotification);
    filePathLabel->setText ({}, juce::dontSendNotification);
    fileFirmwareLabel->setText ({}, juce::dontSendNotification);
    fileFirmwareValueLabel->setText ({}, juce::dontSendNotification);
    fileChecked = false;
    fileAccepted = false;
    refreshUpdateButton();
}

//==============================================================================
juce::String MainComponent::firmwarePath() const
{
    // During an update, the file taken when UPDATE was pressed; the label may
    // have changed since.
    if (updateRunning)
        return updateFile.getFullPathName();

    return filePathLabel != nullptr ? filePathLabel->getText() : juce::String();
}
