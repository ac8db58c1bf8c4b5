// The session's message handler: every event of an update turns here, through
// the workflow, into the next step, and into what the session reports.

#include "session/UpdateSession.h"

#include "session/CCustomMessage.h"
#include "session/HandOverNotice.h"
#include "session/WarningTable.h"
#include "session/WindowText.h"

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

/** A warning that answers what the user chose (no file, a missing or
    refused one, no room to copy it): it warns, and ends nothing. */
bool answersAChoice (int code)
{
    return code == MessageCode::noFileSelected || code == MessageCode::fileMissing
        || code == MessageCode::fileIncorrect || code == MessageCode::noRoomForCopy;
}
} // namespace

void UpdateSession::handleSelf (int code, int param1, int param2)
{
    handleMessage (CCustomMessage (code, param1, param2));
}

void UpdateSession::moduleLeft()
{
    if (! ending)
        handleSelf (MessageCode::noOutputDevice);
}

void UpdateSession::report (WorkflowProblem problem)
{
    handleSelf (messageCodeFor (problem));
}

void UpdateSession::linkMessage (int code, int param1, int param2)
{
    postMessage (new CCustomMessage (code, param1, param2));
}

void UpdateSession::handleMessage (const juce::Message& message)
{
    if (const auto* handOver = dynamic_cast<const HandOverNotice*> (&message))
    {
        state.outcome = SessionOutcome::handedOver;
        state.handOverProgram = handOver->programName;
        publishState();
        if (listener != nullptr)
            listener->handOverRequested (handOver->programName);
        return;
    }

    const auto* custom = dynamic_cast<const CCustomMessage*> (&message);
    if (custom == nullptr)
        return;

    // After a warning that ends the program nothing else may happen: no
    // rescan, no further warning while the quit takes effect.
    if (ending)
        return;

    const auto code = custom->code;

    if (findWarning (code, {}, {}, custom->param1).has_value())
    {
        raiseWarning (code, custom->param1, custom->param2);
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
            noteVerifiedBlock();
            if (jobQueue.runNext() != 0)
                runWorkflowPhase();
            showStepPhase();
            followJob();
            break;

        case MessageCode::moduleConnected:
            moduleConnected();
            break;

        case MessageCode::searching:
            workflow.connectStage = ConnectStage::searching;
            if (! updateRunning)
            {
                state.module.connected = state.module.read = false;
                if (state.phase != SessionPhase::finished)
                    state.phase = SessionPhase::searching;
            }
            // The build code read is of a module that may be gone.
            state.module.found = false;
            moduleVersions.buildCodeRead = false;
            refreshUpdateButton();
            break;

        case MessageCode::stepProgress:
            stepDid ((StepWork) custom->param1, custom->param2);
            break;

        case MessageCode::bootModeConfirmed:
            handOverBootModule();
            break;

        case MessageCode::readoutDone:
            workflow.readoutHasEnded();
            takeModuleFacts();
            state.module.read = true;
            if (! updateRunning && state.phase != SessionPhase::finished)
                state.phase = SessionPhase::ready;
            refreshUpdateButton();
            if (listener != nullptr)
                listener->readoutFinished (lines);
            break;

        case MessageCode::bootProbeRepeated:
            workflow.secondBootProbeSent();
            break;

        default:
            break;
    }

    publish();
}

void UpdateSession::raiseWarning (int code, int param1, int param2)
{
    const auto entry = findWarning (code, driversFolder.getFullPathName(), appFolder.getFullPathName(), param1);
    jassert (entry.has_value());

    SessionWarning warning { code, param1, param2, entry->title, entry->text, entry->quitAfter };

    // A verification that finds other bytes in the flash has its answer.
    if (verifying && code == MessageCode::compareMismatch)
    {
        finishVerify (false);
        return;
    }
    verifying = false;

    // A refused file or a press of UPDATE warns, and ends nothing.
    const auto userCommand = answersAChoice (code);
    state.warningCode = code;
    if (updateRunning || ! userCommand || warning.endsProgram)
        state.outcome = SessionOutcome::warning;
    if (updateRunning)
        state.phase = SessionPhase::finished;
    if (warning.endsProgram)
        state.phase = SessionPhase::ended;

    if (updateRunning)
        recordUpdate (code);

    if (warning.endsProgram)
    {
        ending = true;
        finishJob();
        jobQueue.deviceLink.shutDown();
        publish();
        if (listener != nullptr)
            listener->warningRaised (warning);
        requestQuit();
        return;
    }

    publish();
    if (listener != nullptr)
        listener->warningRaised (warning);

    // A refused file or a press of UPDATE has nothing to do with the
    // module's readout: ending its job would leave the module unread.
    if (readoutGoesOnAfter (code))
    {
        refreshUpdateButton();
        return;
    }

    finishJob();
    publish();
}

void UpdateSession::moduleConnected()
{
    if (! updateRunning)
        window.browseHeld = false;

    state.module.found = true;
    takeModuleFacts();
    if (! updateRunning && state.phase != SessionPhase::finished)
        state.phase = SessionPhase::readingModule;

    if (workflow.moduleFound())
    {
        // A module found again may be another one: read it afresh.
        forgetModuleVersions();
        state.module.read = false;
        takeModuleFacts();
        handleSelf (MessageCode::continueJob, 1, 0);
    }

    window.controlsShown = true;
}

bool UpdateSession::readoutGoesOnAfter (int code) const
{
    return answersAChoice (code) && ! updateRunning && workflow.readoutRunning();
}

//==============================================================================
void UpdateSession::stepDid (StepWork work, int bytes)
{
    // The erase job's sectors, and the write job's blocks as each is found
    // equal to the image, move the bar; a verification's bar counts its steps.
    const auto job = jobProgress.job();
    const auto erasing = job == JobProgress::Job::erase && work == StepWork::erased && workflow.shared.eraseOnlyMode != 0;
    const auto writing = job == JobProgress::Job::write && work == StepWork::verified;
    if (! erasing && ! writing)
        return;

    jobProgress.stepDid (work, bytes);
    followJob();

    // The phase's own share, never past 100 per cent (past it the bar would
    // turn into the busy spinner).
    progress.fraction = jobProgress.figures().phaseFraction;
    progress.text = erasing ? WindowText::erasingText() : WindowText::writingText (progress.fraction);
    progress.phase = erasing ? SessionProgress::Phase::erasing : SessionProgress::Phase::writing;
    progress.visible = true;
}

void UpdateSession::showStepPhase()
{
    // While the bar shows a write, the step running says whether the block
    // is being written or read back and compared.
    if (! progress.visible || progress.phase == SessionProgress::Phase::erasing || verifying || ! jobQueue.holdsSteps())
        return;

    const auto kind = jobQueue.getCurrent().kind;
    if (kind == JobStepKind::readBack || kind == JobStepKind::compare)
        progress.phase = SessionProgress::Phase::verifying;
    else if (kind == JobStepKind::writeRegion || kind == JobStepKind::writeRegionNoErase)
        progress.phase = SessionProgress::Phase::writing;
}

//==============================================================================
void UpdateSession::runWorkflowPhase()
{
    const FirmwareImage image { firmwarePath(), fileChoice.fileSize, fileChoice.fingerprint };

    if (verifying && workflow.updatePhase() == UpdatePhase::lastJob)
    {
        finishVerify (true);
        return;
    }

    if (verifying && workflow.updatePhase() == UpdatePhase::driverStarted && workflow.connectStage != ConnectStage::found)
    {
        carryOut (workflow.startVerify (image));
        if (verifying && jobQueue.holdsSteps())
            jobProgress.begin (JobProgress::Job::verify, jobQueue.getSteps(), 0);
        return;
    }

    carryOut (workflow.stepsExhausted (image));
}

void UpdateSession::carryOut (const WorkflowAction& action)
{
    using Kind = WorkflowAction::Kind;

    switch (action.kind)
    {
        case Kind::report:
            report (action.problem);
            break;

        case Kind::appendSteps:
            jobQueue.addSteps (action.steps);
            jobProgress.extend (action.steps);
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

void UpdateSession::runSteps (const StepList& steps)
{
    // Steps that replace the queue's are no job of the update's own until
    // declared one (a verification's).
    jobProgress.end();
    jobQueue.clear();
    jobQueue.addSteps (steps);
    jobQueue.runNext();
}

void UpdateSession::showFirmwareVersion()
{
    jobQueue.clear();
    readModuleFirmwareVersion();
    finishJob();
    runSteps (workflow.soundReadoutSteps (moduleVersions.soundPage));
}

void UpdateSession::showSoundVersion()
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

void UpdateSession::completeUpdate()
{
    recordUpdate (0);
    state.phase = SessionPhase::finished;
    state.outcome = SessionOutcome::updated;
    state.progress.fraction = 1.0;
    state.progress.bytesDone = state.progress.bytesTotal;
    finishJob();
    window.browseHeld = true;
    fileChoice.hint = Hint::updated;
    publish();

    if (listener != nullptr)
        listener->updateCompleted();
}

void UpdateSession::handOverBootModule()
{
    state.updateMayStart = false;
    state.module.bootMode = true;
    publish();
    jobQueue.deviceLink.sendBootHandOver();

    if (! options.platform.startHandOverProgram (bootHandOverProgramName))
    {
        handleSelf (MessageCode::handOverFailed, MessageCode::bootHandOverProgram);
        return;
    }

    options.platform.quitAtOnce();
}
