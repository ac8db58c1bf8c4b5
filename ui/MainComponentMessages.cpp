// The main component's message handler: every event of the updater turns
// here into what the user sees and, through the workflow, into the next step
// of the update.

#include "ui/MainComponent.h"

#include "ui/CCustomMessage.h"
#include "ui/WarningMsg.h"
#include "ui/WarningTable.h"

namespace
{
int messageCodeFor (WorkflowProblem problem)
{
    switch (problem)
    {
        case WorkflowProblem::noDriverFiles:       return MessageCode::noDriverFiles;
        case WorkflowProblem::noSuitableDriver:    return MessageCode::noSuitableDriver;
        case WorkflowProblem::driverUnreadable:    return MessageCode::flashDriverError2;
        case WorkflowProblem::firmwareUnreadable:  return MessageCode::firmwareFileError;
        case WorkflowProblem::firmwareChanged:     return MessageCode::fileIncorrect;
        case WorkflowProblem::imageNotCovered:     return MessageCode::flashDriverError1;
        case WorkflowProblem::missingSpecialImage: return MessageCode::missingDriver;
    }

    return MessageCode::noSuitableDriver;
}
} // namespace

void MainComponent::handleSelf (int code, int param1, int param2)
{
    handleMessage (CCustomMessage (code, param1, param2));
}

void MainComponent::report (WorkflowProblem problem)
{
    handleSelf (messageCodeFor (problem));
}

void MainComponent::linkMessage (int code, int param1, int param2)
{
    postMessage (new CCustomMessage (code, param1, param2));
}

void MainComponent::handleMessage (const juce::Message& message)
{
    const auto* custom = dynamic_cast<const CCustomMessage*> (&message);
    if (custom == nullptr)
        return;

    // After a warning that ends the program nothing else may happen: no
    // rescan, no further warning while the quit takes effect.
    if (ending)
        return;

    const auto code = custom->code;

    if (const auto warning = findWarning (code, driversFolder.getFullPathName(), appFolder.getFullPathName(),
                                          custom->param1))
    {
        if (warning->quitAfter)
        {
            ending = true;
            finishJob();
            jobQueue.deviceLink.shutDown();
            showWarning (warning->title, warning->text);
            requestQuit();
            return;
        }

        showWarning (warning->title, warning->text);

        // A refused file or a press of UPDATE has nothing to do with the
        // module's readout: ending its job would leave the module unread.
        if (readoutGoesOnAfter (code))
        {
            refreshUpdateButton();
            return;
        }

        finishJob();
        return;
    }

    switch (code)
    {
        case MessageCode::continueJob:
            // The flash driver answered its Start with Done.
            if (custom->param1 == MessageCode::startDone)
                workflow.startAnsweredDone();
            [[fallthrough]];

        case MessageCode::stepFinished:
            showProgress (code, custom->param1, custom->param2);
            if (jobQueue.runNext() != 0)
                runWorkflowPhase();
            break;

        case MessageCode::moduleConnected:
            if (! updateRunning)
                browseButton->setEnabled (true);
            statusLabel->setText (logoPresent ? "Module Connected" : "QXR connected!", juce::dontSendNotification);
            if (workflow.moduleFound())
            {
                // A module found again may be another one: read it afresh.
                forgetModuleVersions();
                handleSelf (MessageCode::continueJob, 1, 0);
            }
            filePathLabel->setVisible (true);
            modelComboBox->setVisible (true);
            browseButton->setVisible (true);
            statusLabel->setVisible (true);
            updateButton->setVisible (true);
            break;

        case MessageCode::searching:
            workflow.connectStage = ConnectStage::searching;
            refreshUpdateButton();
            devFirmwareValueLabel->setText ({}, juce::dontSendNotification);
            devFirmwareLabel->setText ({}, juce::dontSendNotification);
            statusLabel->setText (logoPresent ? "Connecting to Module" : "QXR is connecting", juce::dontSendNotification);
            break;

        case MessageCode::eraseProgress:
            if (workflow.shared.eraseOnlyMode == 0)
                break;
            progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffff0000));
            setProgressText ("Erasing...");
            bytesWritten += custom->param1;
            // Past 100 per cent the bar would turn into the busy spinner.
            progress = workflow.plannedLength > 0 ? juce::jmin (1.0, (double) bytesWritten / (double) workflow.plannedLength) : 0.0;
            progressBar->setVisible (true);
            break;

        case MessageCode::bootModeConfirmed:
            handOverBootModule();
            break;

        case MessageCode::readoutDone:
            workflow.readoutHasEnded();
            refreshUpdateButton();
            break;

        case MessageCode::bootProbeRepeated:
            workflow.secondBootProbeSent();
            break;

        default:
            break;
    }
}

bool MainComponent::readoutGoesOnAfter (int code) const
{
    const auto userCommand = code == MessageCode::noFileSelected || code == MessageCode::fileMissing
                          || code == MessageCode::fileIncorrect;
    return userCommand && ! updateRunning && workflow.readoutRunning();
}

void MainComponent::showWarning (const juce::String& title, const juce::String& text)
{
    auto panel = std::make_unique<warningMsg>();
    panel->messageLabel->setText (text, juce::dontSendNotification);

    juce::DialogWindow::showModalDialog (title, panel.get(), this, juce::Colour (0xffffffff),
                                         true, false, false);
}

void MainComponent::showProgress (int, int param1, int param2)
{
    if (param1 != MessageCode::writeProgress)
        return;

    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffbce9fe));
    bytesWritten += param2;

    // Guarded: no division by zero, and a job whose last verified block runs
    // past the end of the image never shows more than 100 per cent.
    const auto plannedLength = workflow.plannedLength;
    progress = plannedLength > 0 ? juce::jmin (1.0, (double) bytesWritten / (double) plannedLength) : 0.0;
    const auto percent = (int) (progress * 100.0);
    setProgressText ("Writing...." + juce::String (percent) + "%");
    progressBar->setVisible (true);
}

//==============================================================================
void MainComponent::runWorkflowPhase()
{
    carryOut (workflow.stepsExhausted ({ firmwarePath(), fileChoice.fileSize, fileChoice.fingerprint }));
}

void MainComponent::carryOut (const WorkflowAction& action)
{
    using Kind = WorkflowAction::Kind;

    switch (action.kind)
    {
        case Kind::report:
            report (action.problem);
            break;

        case Kind::appendSteps:
            jobQueue.addSteps (action.steps);
            jobQueue.runNext();
            break;

        case Kind::replaceSteps:
            runSteps (action.steps);
            break;

        case Kind::buildJob:
            buildJob (action.job);
            if (action.phaseAfter.has_value())
                workflow.setUpdatePhase (*action.phaseAfter);
            break;

        case Kind::showFirmwareVersion:
            showFirmwareVersion();
            break;

        case Kind::showSoundVersion:
            showSoundVersion();
            break;

        case Kind::completeUpdate:
            completeUpdate();
            break;
    }
}

void MainComponent::runSteps (const std::vector<JobStep>& steps)
{
    jobQueue.clear();
    jobQueue.addSteps (steps);
    jobQueue.runNext();
}

void MainComponent::showFirmwareVersion()
{
    jobQueue.clear();
    readModuleFirmwareVersion();
    finishJob();
    runSteps (workflow.soundReadoutSteps (moduleVersions.soundPage));
}

void MainComponent::showSoundVersion()
{
    jobQueue.clear();
    readModuleSoundVersion();
    finishJob();

    // A file chosen for another module was checked against that module's
    // versions: it has to be chosen again, as after a change of model.
    if (fileChecked && fileChoice.moduleBuildCode != moduleVersions.moduleBuildCode)
        clearFileChoice();

    handleSelf (MessageCode::readoutDone);
}

void MainComponent::completeUpdate()
{
    finishJob();
    modelComboBox->setEnabled (false);
    browseButton->setEnabled (false);
    hintLabel->setText ("Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. You can now quit this app. ",
                        juce::dontSendNotification);

    // From now on any key ends the program: make sure keys reach this component.
    if (isShowing())
        grabKeyboardFocus();
}

void MainComponent::handOverBootModule()
{
    updateButton->setEnabled (false);
    jobQueue.deviceLink.sendBootHandOver();

    if (! options.platform.startHandOverProgram (bootHandOverProgramName))
    {
        handleSelf (MessageCode::handOverFailed, MessageCode::bootHandOverProgram);
        return;
    }

    options.platform.quitAtOnce();
}
