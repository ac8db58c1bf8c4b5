// The main component's message handler: every event of the updater turns
// here into what the user sees and into the next step of the workflow.

#include "ui/MainComponent.h"

#include "ui/CCustomMessage.h"
#include "ui/WarningMsg.h"
#include "ui/WarningTable.h"
#include "update/FileCoverage.h"

namespace
{
constexpr int writingJobLength = 0x20000;
constexpr int secondPassFileOffset = 0x1000000;
constexpr int secondPassPage = 0x400;
constexpr int onePassImageSize = 0x2000000;
constexpr int smallImageLimit = 0x60000;
const std::string eraseOnlyChipId = "S29GL256x2_R";
}

void MainComponent::handleSelf (int code, int param1, int param2)
{
    handleMessage (CCustomMessage (code, param1, param2));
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
        finishJob();
        return;
    }

    switch (code)
    {
        case MessageCode::continueJob:
            // The flash driver answered its Start with Done: the search for a
            // driver is over, unless a full image needs the 0x600-sector one.
            if (custom->param1 == MessageCode::startDone && workflow.updatePhase == 0
                && (workflow.fullImageSelected == 0 || workflow.driverSectorCount == 0x600))
                workflow.updatePhase = 1;
            [[fallthrough]];

        case MessageCode::stepFinished:
            showProgress (code, custom->param1, custom->param2);
            if (jobQueue.runNext() != 0)
                runWorkflowPhase();
            break;

        case MessageCode::moduleConnected:
            if (! updateRunning)
                browseButton->setEnabled (true);
            statusLabel->setText (logoPresent != 0 ? "Module Connected" : "QXR connected!", juce::dontSendNotification);
            if (connectStage == 0)
            {
                // A module found again may be another one: read it afresh.
                connectStage = 1;
                forgetModuleVersions();
                workflow.updatePhase = 0;
                handleSelf (MessageCode::continueJob, 1, 0);
            }
            filePathLabel->setVisible (true);
            modelComboBox->setVisible (true);
            browseButton->setVisible (true);
            statusLabel->setVisible (true);
            updateButton->setVisible (true);
            break;

        case MessageCode::searching:
            connectStage = 0;
            devFirmwareValueLabel->setText ({}, juce::dontSendNotification);
            devFirmwareLabel->setText ({}, juce::dontSendNotification);
            statusLabel->setText (logoPresent != 0 ? "Connecting to Module" : "QXR is connecting", juce::dontSendNotification);
            break;

        case MessageCode::eraseProgress:
            if (workflow.eraseOnlyMode == 0)
                break;
            progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xffff0000));
            setProgressText ("Erasing...");
            bytesWritten += custom->param1;
            // Past 100 per cent the bar would turn into the busy spinner.
            progress = plannedLength > 0 ? juce::jmin (1.0, (double) bytesWritten / (double) plannedLength) : 0.0;
            progressBar->setVisible (true);
            break;

        case MessageCode::bootModeConfirmed:
            handOverBootModule();
            break;

        case MessageCode::readoutDone:
            updateButton->setEnabled (true);
            break;

        case MessageCode::bootProbeRepeated:
            workflow.updatePhase = 0;
            break;

        default:
            break;
    }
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
    progress = plannedLength > 0 ? juce::jmin (1.0, (double) bytesWritten / (double) plannedLength) : 0.0;
    const auto percent = (int) (progress * 100.0);
    setProgressText ("Writing...." + juce::String (percent) + "%");
    progressBar->setVisible (true);
}

//==============================================================================
void MainComponent::runWorkflowPhase()
{
    switch (workflow.updatePhase.load())
    {
        case 0:
            findAndLoadDriver();
            break;

        case 1:
            if (connectStage == 1)
            {
                restartDriverIteration();
                jobQueue.clear();
                connectStage = 2;
                workflow.updatePhase = 10;
                jobQueue.addUpload (flashDriver.path);
                jobQueue.addReadBack (versionTempPath.getFullPathName().toStdString(), 0, 0xf800, 0x800);
                jobQueue.runNext();
            }
            else
            {
                startUpdate();
            }
            break;

        case 2:
            jobLength = jobFileOffset = jobFlashAddress = jobPage = 0;
            buildWriteJob();
            workflow.updatePhase = fileChoice.fileSize == onePassImageSize ? 8 : 3;
            break;

        case 3:
            setSecondPassParameters();
            buildEraseJob();
            workflow.updatePhase = 4;
            break;

        case 4:
            setSecondPassParameters();
            buildWriteJob();
            workflow.updatePhase = 8;
            break;

        case 10:
            continueVersionReadout();
            break;

        default:
            completeUpdate();
            break;
    }
}

void MainComponent::setSecondPassParameters()
{
    // The rest of an image beyond 32 MiB goes from its file offset into page 0x400.
    jobLength = 0;
    jobFileOffset = secondPassFileOffset;
    jobFlashAddress = 0;
    jobPage = secondPassPage;
}

void MainComponent::restartDriverIteration()
{
    driverIterator = std::make_unique<DriverFolderIterator> (driversFolder);
}

void MainComponent::findAndLoadDriver()
{
    if (driverIterator == nullptr || ! driverIterator->next())
    {
        handleSelf (MessageCode::noDriverFiles);
        return;
    }

    driverFile = driverIterator->getFile();
    while (driverFile.getFileExtension() != ".bin")
    {
        if (! driverIterator->next())
        {
            handleSelf (MessageCode::noSuitableDriver);
            return;
        }
        driverFile = driverIterator->getFile();
    }

    driverFilePath = driverFile;

    if (loadFlashDriverFile (flashDriver, driverFile.getFullPathName().toStdString()) != 0)
    {
        handleSelf (MessageCode::flashDriverError2);
        return;
    }

    workflow.driverSectorCount = flashDriver.sectorCount;
    jobQueue.addUpload (driverFilePath.getFullPathName().toStdString());
    jobQueue.addStart (0);
    jobQueue.runNext();
}

std::optional<std::vector<JobStep>> MainComponent::plannedFirmwareWrites() const
{
    // Every job of the update planned ahead, as the builders will plan them.
    const auto paths = updatePaths();
    const auto firmware = firmwarePath().toStdString();
    const auto size = fileChoice.fileSize;
    const auto planFor = [&] (int length, int fileOffset) { return ::planFlashRange (flashDriver.sectors, length, fileOffset, 0, size); };

    if (flashDriver.chipId == eraseOnlyChipId)
    {
        auto steps = writeSteps (planFor (0, 0), paths, flashDriver.path, firmware, 0);
        if (size != onePassImageSize)
        {
            const auto second = writeSteps (planFor (0, secondPassFileOffset), paths, flashDriver.path, firmware, secondPassPage);
            steps.insert (steps.end(), second.begin(), second.end());
        }
        return steps;
    }

    if ((unsigned int) size <= (unsigned int) smallImageLimit)
        return smallUpdateSteps (planFor (writingJobLength, 0), paths, flashDriver.path, firmware, 0);

    if (flashDriver.boardId == "QXR514")
        return qxr514UpdateSteps (planFor (0, 0), paths, flashDriver.path, firmware, 0, use1600Image);

    if (flashDriver.boardId == "QXR571")
        return qxr571UpdateSteps (planFor (0, 0), paths, flashDriver.path, firmware, 0);

    return std::nullopt;   // no procedure fits: said below
}

void MainComponent::startUpdate()
{
    workflow.referenceFile.reset();

    const auto path = firmwarePath();
    if (juce::File::isAbsolutePath (path))
    {
        auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
        if (stream->openedOk())
            workflow.referenceFile = std::move (stream);
    }

    if (workflow.referenceFile == nullptr)
    {
        handleSelf (MessageCode::firmwareFileError);
        return;
    }

    workflow.eraseOnlyMode = 0;
    use1600Image = flashDriver.chipId.find ("QM2700") != std::string::npos;

    // Nothing is erased before it is known that the jobs write the whole
    // image: data the plan would leave out (a small image cut to the small
    // job's length, or an image longer than the flash) is refused here.
    const auto writes = plannedFirmwareWrites();
    if (writes.has_value() && ! leftOutBytesAreErased (*writes, path.toStdString(), (unsigned int) fileChoice.fileSize))
    {
        handleSelf (MessageCode::flashDriverError1);
        return;
    }

    if (flashDriver.chipId == eraseOnlyChipId)
    {
        workflow.eraseOnlyMode = 1;
        workflow.updatePhase = 2;
        jobLength = jobFileOffset = jobFlashAddress = jobPage = 0;
        buildEraseJob();
        return;
    }

    if ((unsigned int) fileChoice.fileSize <= (unsigned int) smallImageLimit)
    {
        jobLength = writingJobLength;
        jobFileOffset = jobFlashAddress = jobPage = 0;
        buildSmallUpdateJob();
        workflow.updatePhase = 8;
        return;
    }

    if (flashDriver.boardId == "QXR514")
    {
        jobLength = jobFileOffset = jobFlashAddress = jobPage = 0;
        buildQxr514UpdateJob();
        workflow.updatePhase = 8;
        return;
    }

    if (flashDriver.boardId == "QXR571")
    {
        jobLength = jobFileOffset = jobFlashAddress = jobPage = 0;
        buildQxr571UpdateJob();
        workflow.updatePhase = 8;
        return;
    }

    // No procedure fits this driver and file: say so instead of leaving the
    // user waiting for an update that never starts.
    handleSelf (MessageCode::noSuitableDriver);
}

void MainComponent::continueVersionReadout()
{
    jobQueue.clear();

    if (soundReadDone == 0)
    {
        readModuleFirmwareVersion();
        finishJob();
        soundReadDone = 1;
        jobQueue.clear();
        jobQueue.addUpload (flashDriver.path);
        jobQueue.addReadBack (versionTempVoicePath.getFullPathName().toStdString(), moduleVersions.soundPage, 0xf800, 0x800);
        jobQueue.runNext();
        return;
    }

    readModuleSoundVersion();
    finishJob();

    // A file chosen for another module was checked against that module's
    // versions: it has to be chosen again, as after a change of model.
    if (fileChecked && fileChoice.moduleBuildCode != moduleVersions.moduleBuildCode)
        clearFileChoice();

    handleSelf (MessageCode::readoutDone);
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
    soundReadDone = 0;
    applyModuleVersions();
}

void MainComponent::completeUpdate()
{
    finishJob();
    modelComboBox->setEnabled (false);
    updateFinished = 1;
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

    const auto program = appFolder.getChildFile (bootHandOverProgramName);
    const auto started = options.startProgram ? options.startProgram (program) : startProgramWithoutShell (program);

    if (! started)
    {
        handleSelf (MessageCode::handOverFailed, MessageCode::bootHandOverProgram);
        return;
    }

    if (options.quitNow)
        options.quitNow();
    else
        juce::JUCEApplicationBase::quit();
}
